// The context help on the panels alone: where each box goes (its place from the control's,
// moved only to stay inside the main panel), the toggle, a second control, a click on a
// box, the two tolerance texts.
#include <gtest/gtest.h>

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

class Help : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartProgramOn(nullptr), 0); }
    static void TearDownTestSuite()
    {
        Harness h;
        StopProgram(h);
    }
    void SetUp() override { InitGUI(); }  // both boxes hidden at their start place
};

std::string textOf(int box)
{
    char buf[600];
    GetText(pPA, box, buf, sizeof buf);
    return buf;
}

struct Place {
    int left, top;
};
Place placeOf(int box)
{
    int t = 0, l = 0, h = 0, w = 0;
    GetCtrlRect(pPA, box, &t, &l, &h, &w);
    return {l, t};
}

// Places in the main panel (1000 x 700; both boxes 330 x 140; the parameter pages at
// left 8, top 105), by each control's rectangle (left L, top T, width W) and its entry of
// the help table.  A box that would leave the panel is moved inside by the least distance
// (left at most 1000 - 330 = 670, top at most 700 - 140 = 560, neither below 0); nowhere
// else does it leave its place, even where it covers its own control or the graph.
struct PlaceCase {
    int id;
    int box;
    int left, top;
    const char* firstLine;
};
// clang-format off
const PlaceCase kPlaces[] = {
    // main panel: L + W + 10, T - 10 (the right column leaves the panel: 670)
    {BTNRun,         HelpText1, 670,             46 - 10,  "RUN-BUTTON:"},          // 604 + 62 + 10 = 676
    {BTNStop,        HelpText1, 670,             46 - 10,  "STOP-BUTTON:"},         // 670 + 62 + 10, over STOP
    {BTNVideo,       HelpText1, 670,             46 - 10,  "VIDEO-BUTTON:"},        // 736 + 62 + 10
    {ButtonReset,    HelpText1, 670,             497 - 10, "RESET-BUTTON:"},        // 926 + 62 + 10
    {TOGGButtonZoom, HelpText1, 670,             103 - 10, "ZOOM-TOGGLE-BUTTON:"},  // 930 + 60 + 10
    // L + W + 20, T - 20
    {BTNSend,        HelpText1, 670,             46 - 20,  "SEND-BUTTON:"},         // 906 + 88 + 20
    {BTNGet,         HelpText1, 670,             46 - 20,  "GET-BUTTON:"},          // 810 + 88 + 20
    // E-BEG L + W + 10, E-END L - W - 100, both T - 20: 578 + 140 is below the panel
    {NEDITEdgeLeft,  HelpText1, 12 + 80 + 10,    560,      "E-BEG:"},
    {NEDITEdgeRight, HelpText1, 670,             560,      "E-END:"},               // 908 - 80 - 100 = 728
    // the port ring L + W + 20, T - 90: 11 - 90 is above the panel
    {DropDCom,       HelpText2, 670,             0,        "DROP-DOWN-CONNECT:"},   // 646 + 152 + 20
    // the large graph area, for each of its graphs: L + 80, T + 40 of GRAPHRaw, inside the graph
    {GRAPHRaw,       HelpText2, 504 + 80,        128 + 40, "ROLL-GRAPH-WINDOW:"},
    {GRAPHVideo,     HelpText2, 504 + 80,        128 + 40, "VIDEO-GRAPH-WINDOW:"},
    {GRAPHData,      HelpText2, 504 + 80,        128 + 40, "VIDEO-GRAPH-WINDOW:"},
    // parameter page 1: PL + L + W + 20, PT + T - 10
    {DROPevalmode,     HelpText1, 8 + 180 + 290 + 20, 105 + 30 - 10,  "EVALUATION-MODE:"},
    {DROPhardware,     HelpText1, 8 + 180 + 290 + 20, 105 + 208 - 10, "HARDWARE OPERATION-MODE:"},
    {DROPtrigmode,     HelpText1, 8 + 180 + 290 + 20, 105 + 60 - 10,  "TRIGGER-MODE:"},
    {DROPpolarity,     HelpText1, 8 + 180 + 290 + 20, 105 + 148 - 10, "POLARITY:"},
    {DROPaverage,      HelpText2, 8 + 180 + 290 + 20, 105 + 90 - 10,  "AVERAGE:"},
    {DROPanaMode,      HelpText1, 8 + 180 + 290 + 20, 105 + 178 - 10, "ANALOG-OUT:"},
    {NEDITToleranceUP, HelpText1, 8 + 180 + 100 + 20, 105 + 266 - 10, "TOLERANCE-HIGH:"},
    {NEDITTolerance,   HelpText1, 8 + 180 + 100 + 20, 105 + 296 - 10, "TOLERANCE-"},
    // parameter page 2: PL + L + W + the entry's distance, PT + T - 10; TEACH PL + L + 100
    {SLIDEpower,          HelpText1, 8 + 180 + 226 + 160, 105 + 28 - 10,  "POWER:"},
    {SLIDEVideoThreshold, HelpText1, 8 + 180 + 226 + 35,  105 + 118 - 10, "V-THD:"},
    {BINSWopmode,         HelpText1, 8 + 180 + 290 + 65,  105 + 268 - 10, "CCD-OPERATION-MODE:"},
    {DROP_Filtertype,     HelpText1, 8 + 180 + 290 + 20,  105 + 150 - 10, "DIGITAL-FILTER:"},
    {DROPvthdmode,        HelpText1, 8 + 180 + 100 + 20,  105 + 90 - 10,  "VIDEO-THD-MODE:"},
    {CBTNSaveThreshold,   HelpText1, 8 + 380 + 90 + 165,  105 + 90 - 10,  "SAVE V-THD:"},
    {CBTNGetThreshold,    HelpText1, 8 + 286 + 90 + 20,   105 + 90 - 10,  "GET V-THD:"},
    {ButtonTeach,         HelpText1, 8 + 370 + 100,       105 + 210 - 10, "TEACH-BUTTON:"},
};
// clang-format on

TEST_F(Help, EachControlPlacesItsBoxAndShowsItsText)
{
    for (const PlaceCase& c : kPlaces) {
        SCOPED_TRACE(CtrlName(c.id));
        InitGUI();
        const int other = c.box == HelpText1 ? HelpText2 : HelpText1;
        const Place otherBefore = placeOf(other);
        UiRightClick(CtrlPanel(c.id), c.id);
        EXPECT_TRUE(IsVisible(pPA, c.box));
        const Place p = placeOf(c.box);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.top, c.top);
        EXPECT_EQ(textOf(c.box).rfind(c.firstLine, 0), 0u) << textOf(c.box);
        // the other box is not touched
        EXPECT_FALSE(IsVisible(pPA, other));
        EXPECT_EQ(placeOf(other).left, otherBefore.left);
        EXPECT_EQ(textOf(other), other == HelpText1 ? "HELPTEXT1" : "HELPTEXT2");
    }
}

// Every control of the help table has its place in the table above.
TEST_F(Help, EveryControlWithHelpHasItsPlaceChecked)
{
    for (int id = 0; id < CTRL_COUNT; ++id) {
        if (ControlHelpBox(id) < 0)
            continue;
        bool listed = false;
        for (const PlaceCase& c : kPlaces)
            listed = listed || c.id == id;
        EXPECT_TRUE(listed) << CtrlName(id);
    }
}

// A box may cover the control it explains, as the help table puts it: a click on the box
// hides it and the control under it works again.
TEST_F(Help, ABoxOverItsOwnControlIsHiddenByAClickOnIt)
{
    UiRightClick(pPA, GRAPHRaw);
    ASSERT_TRUE(IsVisible(pPA, HelpText2));
    int t = 0, l = 0, h = 0, w = 0, bt = 0, bl = 0, bh = 0, bw = 0;
    GetCtrlRect(pPA, GRAPHRaw, &t, &l, &h, &w);
    GetCtrlRect(pPA, HelpText2, &bt, &bl, &bh, &bw);
    EXPECT_TRUE(bl < l + w && l < bl + bw && bt < t + h && t < bt + bh) << "inside the graph";
    UiClick(pPA, HelpText2);
    EXPECT_FALSE(IsVisible(pPA, HelpText2));
}

TEST_F(Help, TextsKeepTheirLineBreaks)
{
    UiRightClick(pPA, DropDCom);
    EXPECT_EQ(textOf(HelpText2),
              "DROP-DOWN-CONNECT:\nSelect the port-number of the serial RS232 comunication interface of the PC.\n\n"
              "The port-number can be found under:\n<Start>/System-Settings/Hardware/...");
    UiRightClick(pPA, GRAPHData);  // hides HelpText2 again, with the video graph's text
    EXPECT_FALSE(IsVisible(pPA, HelpText2));
    EXPECT_EQ(textOf(HelpText2),
              "VIDEO-GRAPH-WINDOW:\nVisualizes the actual video signal\nof the CCD-sensor. The video signal\n"
              "represents the analog-value of each pixel.\nBecause of the limited baudrate of the\n"
              "serial RS232 interface, the graph is\nrefreshed slowly.\n");
    UiRightClick(pPara2, ButtonTeach);
    EXPECT_EQ(textOf(HelpText1),
              "TEACH-BUTTON:\nStart teach procedure at Q-TAM-sensor.\nThe actual pixel-position == teach value");
}

TEST_F(Help, SecondRightClickHidesAndAnotherControlMovesTheBoxHidden)
{
    UiRightClick(pPA, BTNStop);
    EXPECT_TRUE(IsVisible(pPA, HelpText1));
    UiRightClick(pPA, BTNStop);
    EXPECT_FALSE(IsVisible(pPA, HelpText1));

    UiRightClick(pPA, BTNStop);
    ASSERT_TRUE(IsVisible(pPA, HelpText1));
    UiRightClick(pPara2, ButtonTeach);  // visible box: moved there and hidden
    EXPECT_FALSE(IsVisible(pPA, HelpText1));
    EXPECT_EQ(placeOf(HelpText1).left, 8 + 370 + 100);
    EXPECT_EQ(textOf(HelpText1).rfind("TEACH-BUTTON:", 0), 0u);
    UiRightClick(pPara2, ButtonTeach);
    EXPECT_TRUE(IsVisible(pPA, HelpText1));
}

TEST_F(Help, AClickOnEitherBoxHidesBoth)
{
    for (int clicked : {HelpText1, HelpText2}) {
        for (bool right : {false, true}) {
            SCOPED_TRACE(testing::Message() << CtrlName(clicked) << (right ? " right" : " left"));
            UiRightClick(pPA, BTNRun);
            UiRightClick(pPara1, DROPaverage);
            ASSERT_TRUE(IsVisible(pPA, HelpText1));
            ASSERT_TRUE(IsVisible(pPA, HelpText2));
            if (right)
                UiRightClick(pPA, clicked);
            else
                UiClick(pPA, clicked);
            EXPECT_FALSE(IsVisible(pPA, HelpText1));
            EXPECT_FALSE(IsVisible(pPA, HelpText2));
        }
    }
}

TEST_F(Help, ToleranceTextFollowsTheFirmwareVersion)
{
    const uint16_t saved = softversion;
    struct Case {
        uint16_t version;
        const char* text;
    } cases[] = {
        {302,
         "TOLERANCE-VALUE:\nNumerical input field to preset the lower\nand upper tolerance limit in [pixel] \n"
         "at the hardware."},
        {303, "TOLERANCE-LOW:\nNumerical input field to preset the lower\ntolerance limit in [pixel] at the hardware."},
    };
    for (const Case& c : cases) {
        softversion = c.version;
        InitGUI();
        UiRightClick(pPara1, NEDITTolerance);
        EXPECT_EQ(textOf(HelpText1), c.text) << c.version;
    }
    softversion = saved;
}

TEST_F(Help, EveryBoxLiesInsideTheMainPanel)
{
    int ph = 0, pw = 0;
    UiGetPanelSize(pPA, &ph, &pw);
    ASSERT_GT(pw, 0);
    for (int id = 0; id < CTRL_COUNT; ++id) {
        const int box = ControlHelpBox(id);
        if (box < 0)
            continue;
        SCOPED_TRACE(CtrlName(id));
        InitGUI();
        UiRightClick(CtrlPanel(id), id);
        int t = 0, l = 0, h = 0, w = 0;
        GetCtrlRect(pPA, box, &t, &l, &h, &w);
        EXPECT_GE(l, 0);
        EXPECT_GE(t, 0);
        EXPECT_LE(l + w, pw);
        EXPECT_LE(t + h, ph);
    }
}

TEST_F(Help, ControlsWithoutHelpShowNothing)
{
    for (int id : {TOGGButtonRaw, NEDITTeach, RBTRam, TOGGBTN_Para1, NUMValuePixel, CBTNStartRecord, ButtonDoFit}) {
        SCOPED_TRACE(CtrlName(id));
        EXPECT_EQ(ControlHelpBox(id), -1);
        UiRightClick(CtrlPanel(id), id);
        EXPECT_FALSE(IsVisible(pPA, HelpText1));
        EXPECT_FALSE(IsVisible(pPA, HelpText2));
    }
}

}  // namespace
