// Context help: the help texts of the controls, where each one's box goes, and the two
// help boxes of the main panel.
#include "state/help.h"

#include "platform/help_boxes.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"

namespace {
// Where a box goes, from the control's rectangle (left L, top T, width W) and, for a
// control on a child page, the page's place in the main panel (PL, PT):
//   left = PL + L + widthSign x W + dLeft,   top = PT + T + dTop
// The three graphs of the large graph area all place their box by GRAPHRaw.
struct HelpEntry {
    int id;
    int box;
    int widthSign;
    int dLeft, dTop;
    const char* text;
};

const char kToleranceLow[] =
    "TOLERANCE-LOW:\nNumerical input field to preset the lower\ntolerance limit in [pixel] at the hardware.";
const char kToleranceOne[] =
    "TOLERANCE-VALUE:\nNumerical input field to preset the lower\nand upper tolerance limit in [pixel] \n"
    "at the hardware.";
// Firmware above this version has separate upper and lower tolerances.
constexpr int kSeparateTolerances = 302;

// clang-format off
const HelpEntry kHelp[] = {
    // main panel
    {BTNRun, HelpText1, 1, 10, -10,
     "RUN-BUTTON:\nStart the continuosly serial RS232-data-\ntransfer between PC and Q-TAM sensor...\n"
     "A frame of 16 meas.-values is transferred!"},
    {BTNStop, HelpText1, 1, 10, -10,
     "STOP-BUTTON:\nStops the serial RS232-data-transfer\nbetween PC and Q-TAM sensor."},
    {BTNVideo, HelpText1, 1, 10, -10,
     "VIDEO-BUTTON:\nTransfer video-signal (pixel information)\n= intensity profile at CCD-line, via\n"
     "serial communication interface to PC."},
    {ButtonReset, HelpText1, 1, 10, -10,
     "RESET-BUTTON:\nReset the actual maxima und minima\nvalues at the Q-TAM-hardware.\n"
     "No software/hardware reset is done !"},
    {TOGGButtonZoom, HelpText1, 1, 10, -10,
     "ZOOM-TOGGLE-BUTTON:\nActivate / Deactivate automatic\nzoom function for y-axis of \n"
     "measurement-values. RUN-mode"},
    {BTNSend, HelpText1, 1, 20, -20,
     "SEND-BUTTON:\nSend parameter-frame to EEPROM- or\nRAM-memory of the Q-TAM-sensor!"},
    {BTNGet, HelpText1, 1, 20, -20,
     "GET-BUTTON:\nGet parameter-frame of Q-TAM sensor\nfrom EEPROM- or RAM-memory ..."},
    {NEDITEdgeLeft, HelpText1, 1, 10, -20,
     "E-BEG:\nSet evaluation begin at the Q-TAM sensor\nEvaluation starts with this pixel ..."},
    {NEDITEdgeRight, HelpText1, -1, -100, -20,
     "E-END:\nSet evaluation end at the Q-TAM sensor\nEvaluation ends with this pixel ..."},
    {DropDCom, HelpText2, 1, 20, -90,
     "DROP-DOWN-CONNECT:\nSelect the port-number of the serial RS232 comunication interface of the PC.\n\n"
     "The port-number can be found under:\n<Start>/System-Settings/Hardware/..."},
    {GRAPHRaw, HelpText2, 0, 80, 40,
     "ROLL-GRAPH-WINDOW:\nVisualizes the actual measurement value\nin pixel. The Graph is displayed in a\n"
     "'roll-mode', the latest value is rolling from\nthe left (index=100) to the right.\n"
     "The baudrate of the serial rs232-interface\nlimits the update-rate of this graph."},
    {GRAPHVideo, HelpText2, 0, 80, 40,
     "VIDEO-GRAPH-WINDOW:\nVisualizes the actual video signal\nof the CCD-sensor. The video signal\n"
     "represents the analog-value of each pixel.\nBecause of the limited baudrate of the\n"
     "serial RS232 interface, the graph is\nrefreshed slowly.\n"},
    {GRAPHData, HelpText2, 0, 80, 40, nullptr},   // the text of GRAPHVideo
    // parameter page 1
    {DROPevalmode, HelpText1, 1, 20, -10,
     "EVALUATION-MODE:\nDrop-down element to select an\nevaluation mode at the Q-TAM-sensor."},
    {DROPhardware, HelpText1, 1, 20, -10,
     "HARDWARE OPERATION-MODE:\nDrop-down element to enable or disable \nharware components e.g. the button or\n"
     "potentiometer at the Q-TAM-housing."},
    {DROPtrigmode, HelpText1, 1, 20, -10,
     "TRIGGER-MODE:\nSelect a trigger-mode at the Q-TAM-sensor.\nFor external-modes use <pin3/green>\n"
     "of 8-pole. fem. connector.\nApply active HIGH-voltage at <pin3/green>."},
    {DROPpolarity, HelpText1, 1, 20, -10,
     "POLARITY:\nDrop-down element to change the polarity\n(0V,+24VDC) of the digital outputs OUTx,\n"
     "of the Q-TAM-sensor."},
    {DROPaverage, HelpText2, 1, 20, -10,
     "AVERAGE:\nNumber of CCD-scans which are stored\nin a ring-buffer. On each main-loop-cycle\n"
     "a mean-value is calculated out of the\nthe ring-buffer.\nThe switching frequency is not reduced!\n"
     "Averaging affects the analog output\nvoltage (lowpass-behaviour)."},
    {DROPanaMode, HelpText1, 1, 20, -10,
     "ANALOG-OUT:\nDrop-down element to preset the mode\nof the analog output. The analog-output\n"
     "is connected to /pin8/red/8-pole socket."},
    {NEDITToleranceUP, HelpText1, 1, 20, -10,
     "TOLERANCE-HIGH:\nNumerical input field to preset the upper\ntolerance limit in [pixel] at the hardware."},
    {NEDITTolerance, HelpText1, 1, 20, -10, nullptr},   // by the firmware version
    // parameter page 2
    {SLIDEpower, HelpText1, 1, 160, -10,
     "POWER:\nWith this slider, the power of the light-\nsource at the Q-TAM-sensor can be set."},
    {SLIDEVideoThreshold, HelpText1, 1, 35, -10,
     "V-THD:\nWith this slider, the video-threshold for\nthe calculation of the edges can be set.\n"
     "It is displayed by the green horiz. line!"},
    {BINSWopmode, HelpText1, 1, 65, -10,
     "CCD-OPERATION-MODE:\nWith this binary-switch the operation mode for\nthe ccd-cmos receiver is set."},
    {DROP_Filtertype, HelpText1, 1, 20, -10,
     "DIGITAL-FILTER:\nActivate/Deactivate digital filtering of the\nvideo-signal.\n"
     "A moving average of 3rd, 5th or 7th order \nis applied to the video-data."},
    {DROPvthdmode, HelpText1, 1, 20, -10,
     "VIDEO-THD-MODE:\nFIXED: Horizontal video-threshold is used. \nAUTO:  Video-threshold is calculated from\n"
     "the intensity profile."},
    {CBTNSaveThreshold, HelpText1, 1, 165, -10,
     "SAVE V-THD:\nWith this button the actual video-threshold\nis stored to the EEPROM of the sensor.\n"
     "ATTENTION: LIGHT-MEASURING \nSECTION MUST BE FREE !"},
    {CBTNGetThreshold, HelpText1, 1, 20, -10,
     "GET V-THD:\nWith this button the actual video-threshold\nis read from the EEPROM of the sensor and \n"
     "displayed as a green graph in the \ngraphical user interface."},
    {ButtonTeach, HelpText1, 0, 100, -10,
     "TEACH-BUTTON:\nStart teach procedure at Q-TAM-sensor.\nThe actual pixel-position == teach value"},
};
// clang-format on

const HelpEntry* entryOf(int control)
{
    for (const HelpEntry& e : kHelp)
        if (e.id == control)
            return &e;
    return nullptr;
}

int clampInto(int start, int size, int limit)
{
    if (start + size > limit)
        start = limit - size;
    return start < 0 ? 0 : start;
}

}  // namespace

const char* ControlHelpText(int control)
{
    const HelpEntry* e = entryOf(control);
    if (!e)
        return nullptr;
    if (control == GRAPHData)
        return entryOf(GRAPHVideo)->text;
    if (control == NEDITTolerance)
        return softversion > kSeparateTolerances ? kToleranceLow : kToleranceOne;
    return e->text;
}

int ControlHelpBox(int control)
{
    const HelpEntry* e = entryOf(control);
    return e ? e->box : -1;
}

void ControlHelpPlace(int control, int* left, int* top)
{
    const HelpEntry* e = entryOf(control);
    if (!e)
        return;
    // The control's rectangle; the graph area's for the three graphs
    const int placedBy = (control == GRAPHVideo || control == GRAPHData) ? GRAPHRaw : control;
    int t = 0, l = 0, h = 0, w = 0;
    GetCtrlRect(CtrlPanel(placedBy), placedBy, &t, &l, &h, &w);
    // A child page's own place in the main panel
    int pt = 0, pl = 0;
    if (CtrlPanelIndex(placedBy) != 0)
        UiGetPanelPos(CtrlPanel(placedBy), &pt, &pl);
    int x = pl + l + e->widthSign * w + e->dLeft;
    int y = pt + t + e->dTop;
    // Some places of the table lie partly outside the main panel (beside the controls
    // at its right edge, above the top row, below the bottom row); the box then goes
    // inside by the least distance, so that its text can be read whole.
    int bt = 0, bl = 0, bh = 0, bw = 0, ph = 0, pw = 0;
    GetCtrlRect(pPA, e->box, &bt, &bl, &bh, &bw);
    UiGetPanelSize(pPA, &ph, &pw);
    *left = clampInto(x, bw, pw);
    *top = clampInto(y, bh, ph);
    // A box may cover neighbouring controls (and, in the graph area, the graph) while it
    // is shown: the next right click or a click on the box hides it.
}

int ShowControlHelp(int, int control)
{
    const int box = ControlHelpBox(control);
    if (box < 0)
        return 0;
    int left = 0, top = 0;
    ControlHelpPlace(control, &left, &top);
    SetCtrlPos(pPA, box, left, top);
    SetVisible(pPA, box, IsVisible(pPA, box) ? 0 : 1);
    UiRaiseControl(pPA, box);  // in front of the parameter pages
    SetValue(pPA, box, ControlHelpText(control));
    return 0;
}

// ---- the boxes themselves: a click on either hides both ------------------------------------------

namespace {
int hideBoxes(int event)
{
    if (event == EV_LEFT_PRESS || event == EV_RIGHT_CLICK) {
        SetVisible(pPA, HelpText1, 0);
        SetVisible(pPA, HelpText2, 0);
    }
    return 0;
}
}  // namespace

int CC_HelpText1(int, int, int event, void*, int, int) { return hideBoxes(event); }
int CC_HelpText2(int, int, int event, void*, int, int) { return hideBoxes(event); }

// ---- the three graphs of the graph area have help and nothing else --------------------------------

int CC_GRAPHRaw(int panel, int control, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(panel, control);
    return 0;
}

int CC_GRAPHVideo(int panel, int control, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(panel, control);
    return 0;
}

int CC_GRAPHData(int panel, int control, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(panel, control);
    return 0;
}
