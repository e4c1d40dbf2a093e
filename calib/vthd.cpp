// The video threshold controls of parameter page 2: the slider that sets the fixed line
// or previews the automatic one, the mode drop-down, GET V-THD and SAVE V-THD, and the
// command that makes the sensor store a new automatic threshold line.
#include "calib/threshold.h"

#include <cstring>

#include "link/line.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/help.h"
#include "state/parameter.h"
#include "state/rules.h"

namespace {
constexpr int kModeFixed = 0;
constexpr int kModeAuto = 1;
// Pause after an action that ends a loop or makes the sensor write its EEPROM.
constexpr double kSettle = 0.1;
// A running VIDEO loop may be in the middle of a 64-word block whose raw bytes the
// receive path does not take: the line counts as free once no byte has come for
// this long (longer than a request's way to the sensor and its turn-round).
constexpr double kQuietGap = 0.05;
constexpr double kQuietMax = 0.3;

int thresholdMode() { return GetInt(pPara2, DROPvthdmode); }

void showVideoGraph() { GiveGraphArea(GRAPH_AREA_VIDEO); }

// A VIDEO loop that was running may have been in the middle of a 64-word block whose
// raw bytes the receive path does not take: the line counts as free once no byte has
// come for a while.
void waitLineQuiet()
{
    int last = PortBytesWaiting(com);
    const double start = Seconds();
    double quietSince = start;
    while (Seconds() - quietSince < kQuietGap && Seconds() - start < kQuietMax) {
        WaitEvents(0.01);
        const int n = PortBytesWaiting(com);
        if (n != last) {
            last = n;
            quietSince = Seconds();
        }
    }
}

int g_loopWasRunning = 0;

// A fresh video signal in adcbuf, read with the receive path suspended.
int readPreviewSignal()
{
    if (g_loopWasRunning)
        waitLineQuiet();
    SuspendReceive();
    FlushInput();  // a self-sent frame cut in two is noted
    PortFlushOut(com);
    src_flag = 0;
    int ok = 1;
    for (uint16_t first = 0; ok && first < 256; first += 64)
        ok = ReadData64(first, uint16_t(src_flag)) > 0;
    RestoreReceive();
    return ok;
}

// Slider press in AUTO mode: a fresh video signal for the preview the drag computes.  A
// running RUN or VIDEO loop ends first, the reply it still waits for let in.
void fetchPreviewSignal()
{
    g_loopWasRunning = stop_flag == 0;
    ActInsideLoop(readPreviewSignal, LOOP_ENDS);

    stop_flag = 1;
    ProcessEvents();
    Delay(kSettle);
}

// Slider value changed: the fixed line, or the preview over the stored line.  Nothing is
// sent and the record is not written.
void showSliderThreshold()
{
    showVideoGraph();
    const int mode = thresholdMode();
    const unsigned p = unsigned(GetInt(pPara2, SLIDEVideoThreshold));
    if (mode == kModeFixed) {
        FillThresholdLine(thdArray, p);
        PlotVIDEOCurve(adcbuf, thdArray, xArray);
        return;
    }
    ComputeThresholdPreview(p);
    PlotVIDEOCurve(adcbuf, thdArrayEE, xArray);
    GraphPlotXY(pPA, GRAPHVideo, xArray, thdArrayDYN, 256, COLOR_DARKGREEN, 0);
}

void switchThresholdMode()
{
    const int mode = thresholdMode();
    const int raw = GetInt(pPA, TOGGButtonRaw);
    if (mode == kModeFixed) {
        DimThresholdButtons(1);
        FillThresholdLine(thdArray, parameter.vthdfix);
        SetValue(pPara2, SLIDEVideoThreshold, unsigned(parameter.vthdfix));
        PlotVIDEOCurve(adcbuf, thdArray, xArray);
        return;
    }
    DimThresholdButtons(0);
    SetValue(pPara2, SLIDEVideoThreshold, unsigned(parameter.vthdauto));
    PlotVIDEOCurve(adcbuf, raw == 1 ? thdArrayDYN : thdArrayEE, xArray);
}

int getThreshold()
{
    showVideoGraph();
    GetEEThreshold();
    std::memcpy(thdArrayDYN, thdArrayEE, sizeof thdArrayDYN);
    SetValue(pPara2, SLIDEVideoThreshold, unsigned(parameter.vthdauto));
    return 1;
}

void saveThreshold()
{
    showVideoGraph();
    if (!ConfirmPopup("ATTENTION!", "Laser-Light measureing section must be uncovered!"))
        return;
    std::memcpy(thdArrayEE, thdArrayDYN, sizeof thdArrayEE);
    const uint16_t p = uint16_t(GetInt(pPara2, SLIDEVideoThreshold));
    const uint16_t f = uint16_t(GetInt(pPara2, DROP_Filtertype));
    parameter.vthdauto = p;
    ActivateAutoThdSave(p, f);
    // the sensor's stored line replaces the local copy, also after a time-out
    ProcessEvents();
    Delay(kSettle);
    GetEEThreshold();
}
}  // namespace

uint16_t ThresholdLevel(uint16_t value, unsigned percent)
{
    return static_cast<uint16_t>(uint32_t(value) * uint32_t(percent) / 100u);
}

void ComputeThresholdPreview(unsigned percent)
{
    for (int i = 0; i < 256; ++i)
        thdArrayDYN[i] = ThresholdLevel(adcbuf[i], percent);
}

int ActivateAutoThdSave(uint16_t percent, uint16_t filter)
{
    parameter.cmd = CMD_AUTO_THRESHOLD;
    parameter.arg = percent;
    std::memset(pp, 0, sizeof pp);
    pp[0] = filter;
    const int answered = Exchange(CMD_AUTO_THRESHOLD, percent, pp, FLUSH_BOTH, REPLY_ANSWER, "Reset Max/Min values...");
    SetStatus(answered ? "Auto video-threshold saved in EEPROM!" : "Timeout-RS-232...");
    ShowStatusBuffer();
    return answered;
}

int CC_SLIDEVideoThreshold(int panel, int control, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(panel, control);
    if (event == EV_VALUE_CHANGED)
        showSliderThreshold();
    else if (event == EV_LEFT_PRESS && thresholdMode() == kModeAuto && !RefuseWhileLineHeld())
        fetchPreviewSignal();
    return 0;
}

int CC_DROPvthdmode(int panel, int control, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(panel, control);
    if (event == EV_COMMIT)
        switchThresholdMode();
    return 0;
}

int CC_CBTNGetThreshold(int panel, int control, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(panel, control);
    if ((event == EV_LEFT_PRESS || event == EV_COMMIT) && RefuseWhileLineHeld())
        return 0;
    if (event == EV_LEFT_PRESS) {
        // a running loop ends before the commit talks to the sensor
        stop_flag = 1;
        ProcessEvents();
        Delay(kSettle);
    } else if (event == EV_COMMIT) {
        ActInsideLoop(getThreshold, LOOP_ENDS);
    }
    return 0;
}

int CC_CBTNSaveThreshold(int panel, int control, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(panel, control);
    if (event == EV_COMMIT && !RefuseWhileLineHeld())
        saveThreshold();
    return 0;
}
