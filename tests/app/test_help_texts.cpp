// The help texts, each compared whole with the text the operator is meant to read: every
// control that has help, its box, and its text letter for letter (odd spellings, the
// blanks before a line break and the line breaks included).  The table is written here
// from the description of the help, not taken from the program.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/app.h"
#include "platform/help_boxes.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/help.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

// Compares every help text whole, by right-clicking the control and reading the box that appears.
// The expected rows give a control, its box and its text, and the lower tolerance field has two
// texts of its own, picked by softversion. Each reading goes through shownText, which puts the
// panels back to their start first, because all cases share one running program. The first two
// tests prove that the expected help is there, and the last one proves that no other control has
// any.
struct HelpText {
    // Also the key to the control's panel: CtrlPanel(id) finds it, so a row needs no panel of its
    // own.
    int id;
    // HelpText1 or HelpText2. Both boxes belong to the main panel pPA, even for a control that
    // sits on a parameter page.
    int box;
    // Compared to the last character, so the line break that ends the two video graph texts counts
    // as well.
    const char* text;
};

// clang-format off
const HelpText kTexts[] = {
    {BTNRun, HelpText1, "RUN-BUTTON:\nStart the continuosly serial RS232-data-\ntransfer between PC and Q-TAM sensor...\nA frame of 16 meas.-values is transferred!"},
    {BTNStop, HelpText1, "STOP-BUTTON:\nStops the serial RS232-data-transfer\nbetween PC and Q-TAM sensor."},
    {BTNVideo, HelpText1, "VIDEO-BUTTON:\nTransfer video-signal (pixel information)\n= intensity profile at CCD-line, via\nserial communication interface to PC."},
    {ButtonReset, HelpText1, "RESET-BUTTON:\nReset the actual maxima und minima\nvalues at the Q-TAM-hardware.\nNo software/hardware reset is done !"},
    {TOGGButtonZoom, HelpText1, "ZOOM-TOGGLE-BUTTON:\nActivate / Deactivate automatic\nzoom function for y-axis of \nmeasurement-values. RUN-mode"},
    {BTNSend, HelpText1, "SEND-BUTTON:\nSend parameter-frame to EEPROM- or\nRAM-memory of the Q-TAM-sensor!"},
    {BTNGet, HelpText1, "GET-BUTTON:\nGet parameter-frame of Q-TAM sensor\nfrom EEPROM- or RAM-memory ..."},
    {NEDITEdgeLeft, HelpText1, "E-BEG:\nSet evaluation begin at the Q-TAM sensor\nEvaluation starts with this pixel ..."},
    {NEDITEdgeRight, HelpText1, "E-END:\nSet evaluation end at the Q-TAM sensor\nEvaluation ends with this pixel ..."},
    {DropDCom, HelpText2, "DROP-DOWN-CONNECT:\nSelect the port-number of the serial RS232 comunication interface of the PC.\n\nThe port-number can be found under:\n<Start>/System-Settings/Hardware/..."},
    {GRAPHRaw, HelpText2, "ROLL-GRAPH-WINDOW:\nVisualizes the actual measurement value\nin pixel. The Graph is displayed in a\n'roll-mode', the latest value is rolling from\nthe left (index=100) to the right.\nThe baudrate of the serial rs232-interface\nlimits the update-rate of this graph."},
    {GRAPHVideo, HelpText2, "VIDEO-GRAPH-WINDOW:\nVisualizes the actual video signal\nof the CCD-sensor. The video signal\nrepresents the analog-value of each pixel.\nBecause of the limited baudrate of the\nserial RS232 interface, the graph is\nrefreshed slowly.\n"},
    {GRAPHData, HelpText2, "VIDEO-GRAPH-WINDOW:\nVisualizes the actual video signal\nof the CCD-sensor. The video signal\nrepresents the analog-value of each pixel.\nBecause of the limited baudrate of the\nserial RS232 interface, the graph is\nrefreshed slowly.\n"},
    {DROPevalmode, HelpText1, "EVALUATION-MODE:\nDrop-down element to select an\nevaluation mode at the Q-TAM-sensor."},
    {DROPhardware, HelpText1, "HARDWARE OPERATION-MODE:\nDrop-down element to enable or disable \nharware components e.g. the button or\npotentiometer at the Q-TAM-housing."},
    {DROPtrigmode, HelpText1, "TRIGGER-MODE:\nSelect a trigger-mode at the Q-TAM-sensor.\nFor external-modes use <pin3/green>\nof 8-pole. fem. connector.\nApply active HIGH-voltage at <pin3/green>."},
    {DROPpolarity, HelpText1, "POLARITY:\nDrop-down element to change the polarity\n(0V,+24VDC) of the digital outputs OUTx,\nof the Q-TAM-sensor."},
    {DROPaverage, HelpText2, "AVERAGE:\nNumber of CCD-scans which are stored\nin a ring-buffer. On each main-loop-cycle\na mean-value is calculated out of the\nthe ring-buffer.\nThe switching frequency is not reduced!\nAveraging affects the analog output\nvoltage (lowpass-behaviour)."},
    {DROPanaMode, HelpText1, "ANALOG-OUT:\nDrop-down element to preset the mode\nof the analog output. The analog-output\nis connected to /pin8/red/8-pole socket."},
    {NEDITToleranceUP, HelpText1, "TOLERANCE-HIGH:\nNumerical input field to preset the upper\ntolerance limit in [pixel] at the hardware."},
    {SLIDEpower, HelpText1, "POWER:\nWith this slider, the power of the light-\nsource at the Q-TAM-sensor can be set."},
    {SLIDEVideoThreshold, HelpText1, "V-THD:\nWith this slider, the video-threshold for\nthe calculation of the edges can be set.\nIt is displayed by the green horiz. line!"},
    {BINSWopmode, HelpText1, "CCD-OPERATION-MODE:\nWith this binary-switch the operation mode for\nthe ccd-cmos receiver is set."},
    {DROP_Filtertype, HelpText1, "DIGITAL-FILTER:\nActivate/Deactivate digital filtering of the\nvideo-signal.\nA moving average of 3rd, 5th or 7th order \nis applied to the video-data."},
    {DROPvthdmode, HelpText1, "VIDEO-THD-MODE:\nFIXED: Horizontal video-threshold is used. \nAUTO:  Video-threshold is calculated from\nthe intensity profile."},
    {CBTNSaveThreshold, HelpText1, "SAVE V-THD:\nWith this button the actual video-threshold\nis stored to the EEPROM of the sensor.\nATTENTION: LIGHT-MEASURING \nSECTION MUST BE FREE !"},
    {CBTNGetThreshold, HelpText1, "GET V-THD:\nWith this button the actual video-threshold\nis read from the EEPROM of the sensor and \ndisplayed as a green graph in the \ngraphical user interface."},
    {ButtonTeach, HelpText1, "TEACH-BUTTON:\nStart teach procedure at Q-TAM-sensor.\nThe actual pixel-position == teach value"},
};
// clang-format on

// The lower tolerance field: one text for firmware with a common tolerance (302 and
// before), another for firmware with separate upper and lower limits.
const char kToleranceCommon[] = "TOLERANCE-VALUE:\nNumerical input field to preset the lower\nand upper tolerance "
                                "limit in [pixel] \nat the hardware.";
const char kToleranceLower[] =
    "TOLERANCE-LOW:\nNumerical input field to preset the lower\ntolerance limit in [pixel] at the hardware.";

// The program starts once for the whole suite, so whatever a test changes, softversion above all,
// is still changed in the next one unless it is put back.
class HelpTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartProgramOn(nullptr), 0); }
    static void TearDownTestSuite() { StopProgram(); }
};

// Returns what the box holds after one right click on the control. The visibility check does not
// end the function, so a box that stays hidden is reported and its text is still read and
// compared.
std::string shownText(int id, int box)
{
    // Needed before every click: a right click while the box is still visible from the control
    // before would hide it instead of showing it.
    InitGUI();  // both boxes hidden, with their start texts
    UiRightClick(CtrlPanel(id), id);
    EXPECT_TRUE(IsVisible(pPA, box)) << CtrlName(id);
    // Must stay longer than the longest text with its closing zero, or the comparison would be
    // made with a shortened text.
    char buf[1000];
    GetText(pPA, box, buf, sizeof buf);
    return buf;
}

TEST_F(HelpTexts, EachControlShowsItsWholeTextInItsBox)
{
    for (const HelpText& t : kTexts) {
        SCOPED_TRACE(CtrlName(t.id));
        // Asks the help table directly, while the next check goes through the real click; a wrong
        // box is thus told apart from a wrong text.
        EXPECT_EQ(ControlHelpBox(t.id), t.box);
        // shownText returns a std::string, so this compares characters and not two pointers.
        EXPECT_EQ(shownText(t.id, t.box), t.text);
    }
}

TEST_F(HelpTexts, TheLowerToleranceTextFollowsTheFirmware)
{
    const uint16_t saved = softversion;
    // The text changes between 302 and 303. The versions 301 and 400 lie further out on either
    // side, so a program that tested for exactly 302 or exactly 303 would fail here.
    struct Case {
        uint16_t version;
        const char* text;
    } const cases[] = {
        {301, kToleranceCommon}, {302, kToleranceCommon}, {303, kToleranceLower}, {400, kToleranceLower}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Set before shownText, so that both its InitGUI and its right click run under this
        // version.
        softversion = c.version;
        EXPECT_EQ(ControlHelpBox(NEDITTolerance), HelpText1);
        EXPECT_EQ(shownText(NEDITTolerance, HelpText1), c.text);
    }
    // Reached even when a comparison fails, because the checks in the loop are EXPECT and not
    // ASSERT; an ASSERT there would leave the test's version behind for the next one.
    softversion = saved;
}

// The reverse of the table test: a control that gains help in the program without a row in kTexts
// fails here by name. It only asks ControlHelpBox and clicks nothing, so it needs no InitGUI.
TEST_F(HelpTexts, NoControlOutsideTheTableHasHelp)
{
    // The lower tolerance field starts the set by hand, because its text depends on the version
    // and it therefore has no row in kTexts.
    std::set<int> listed = {NEDITTolerance};
    for (const HelpText& t : kTexts)
        listed.insert(t.id);
    for (int id = 0; id < CTRL_COUNT; ++id)
        if (!listed.count(id)) {
            // ControlHelpBox gives -1 for a control without help.
            EXPECT_EQ(ControlHelpBox(id), -1) << CtrlName(id) << " has help the table does not know";
        }
}

}  // namespace
