// The rules of the user interface that several actions apply.
#include "state/rules.h"

#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"
#include "state/views.h"

// The slope is micrometres per pixel x 1024, so 1024000 takes out that factor and turns
// micrometres into millimetres: slope 1024 at 500 pixels gives 0.5.
double Millimetres(uint32_t slope, double pixels) { return double(slope) * pixels / 1024000.0; }

int SensorSetsTolerance(int hwmode) { return hwmode == 1 || hwmode == 3; }

void ToleranceBand(uint16_t* up, uint16_t* low)
{
    // In modes 1 and 3 the single value tol serves both sides; otherwise each side has its own
    // width from the record.
    const int sensor = SensorSetsTolerance(parameter.hwmode);
    *up = sensor ? tol : parameter.tolup;
    *low = sensor ? tol : parameter.tollow;
}

void ToleranceLimits(int32_t* upper, int32_t* lower)
{
    uint16_t up = 0, low = 0;
    ToleranceBand(&up, &low);
    // Signed 32-bit sums let the lower limit go below zero instead of wrapping: set point 50 with
    // width 100 gives -50, which the clamp turns into 1.
    const int32_t setPoint = parameter.teachval;
    *upper = setPoint + up;
    *lower = setPoint - low;
    if (*upper > int32_t(ccdvirtpixel) - 1)
        *upper = int32_t(ccdvirtpixel) - 1;
    if (*lower < 1)
        *lower = 1;
}

int ToleranceTest(uint16_t mvalue)
{
    int32_t upper = 0, lower = 0;
    ToleranceLimits(&upper, &lower);
    // A value equal to a limit is still inside.
    return mvalue > upper ? TOL_ABOVE : mvalue < lower ? TOL_BELOW : TOL_INSIDE;
}

int ToleranceLimitsMm(double* upper, double* lower)
{
    uint16_t up = 0, low = 0;
    ToleranceBand(&up, &low);
    int32_t u = 0, l = 0;
    ToleranceLimits(&u, &l);
    const double offsetMm = (double(parameter.offset) - double(YOFFSET)) / 1000.0;
    *upper = Millimetres(parameter.slope, u) + offsetMm;
    *lower = Millimetres(parameter.slope, l) + offsetMm;
    // Both outputs are written even when the result is 0: a zero width or slope, or limits that
    // clamping made meet or cross, give no usable band.
    return up > 0 && low > 0 && parameter.slope > 0 && *upper > *lower;
}

void DimToleranceEntries(int hwmode)
{
    const int dimmed = SensorSetsTolerance(hwmode);
    SetDimmed(pPara1, NEDITToleranceUP, dimmed);
    SetDimmed(pPara1, NEDITTolerance, dimmed);
}

void ShowAnalogGroup(int anamode)
{
    const int visible = anamode > 1;
    SetVisible(pPA, NUMAnaValue, visible);
    SetVisible(pPA, NUMAnaMax, visible);
    SetVisible(pPA, NUMAnaMin, visible);
    SetVisible(pPA, ButtonReset, visible);
    SetVisible(pPA, DECOAnalog, visible);
}

void DimThresholdButtons(int dimmed)
{
    SetDimmed(pPara2, CBTNSaveThreshold, dimmed);
    SetDimmed(pPara2, CBTNGetThreshold, dimmed);
}

void ChooseRamTarget()
{
    SetValue(pPA, RBTRam, 1);
    target = RAM;
    SetValue(pPA, RBTEeprom, 0);
    SetValue(pPA, RBTFile, 0);
}

void GiveGraphArea(int graph)
{
    const int roll = graph == GRAPH_AREA_ROLL;
    // the graph that goes first, so that the two never show at once
    SetVisible(pPA, roll ? GRAPHVideo : GRAPHRaw, 0);
    SetVisible(pPA, GRAPHData, 0);
    SetVisible(pPA, roll ? TOGGButtonRaw : TOGGButtonZoom, 0);
    SetVisible(pPA, roll ? GRAPHRaw : TOGGButtonRaw, 1);
    SetVisible(pPA, roll ? TOGGButtonZoom : GRAPHVideo, 1);
    // the statistics line belongs to the roll graph
    SetVisible(pPA, TEXTBOXRunStats, roll);
    SetVisible(pPA, BTNResetStats, roll);
}

void ShowCalibrationValues()
{
    // Slope 1536 shows as 1.5, offset 32667 as -100.
    SetValue(pCalib, NUMSlopeValue, double(parameter.slope) / 1024.0);
    SetValue(pCalib, NUMOffsetValue, double(parameter.offset) - double(YOFFSET));
}

int ActInsideLoop(int (*action)(), int loop)
{
    // Taken before stop_flag may be set below, so an outstanding reply is still drained and its
    // frame shown when the action ends the loop.
    const int running = stop_flag == 0;
    if (running && loop == LOOP_ENDS)
        stop_flag = 1;
    if (running && rx_flag == 0)
        ViewDrainReply();
    // the frame that came in is the loop's: it is shown like every frame before it
    if (running && graph_flag == 1 && rx_flag == REPLY_MEASUREMENT)
        ViewShowFrame();
    graph_flag = 0;
    const int result = action();
    // Read afresh, because the action may have changed stop_flag. A loop that goes on finds no
    // frame to draw and a measurement reply marked as received.
    if (stop_flag == 0) {
        graph_flag = 0;
        rx_flag = REPLY_MEASUREMENT;
    }
    return result;
}

// On 1 the caller must drop its action; the line is only tested here, not claimed.
int RefuseWhileLineHeld()
{
    if (lineJob == 0)
        return 0;
    TraceText("LINE", "action refused: the line is held by another job");
    ShowStatus("Transfer busy - press again when it ends!");
    return 1;
}

int StopWanted(int event)
{
    // lineJob is a set of bits; without the X-FLASH bit a stop needs no question.
    if (!(lineJob & LINE_XFLASH))
        return 1;
    // Only a commit made with the pointer reaches the question, so a stray key cannot end the
    // write.
    if (event != EV_COMMIT || !CommitByPointer()) {
        TraceText("XFLASH", "STOP by a key or a press alone: the write goes on");
        return 0;
    }
    if (!ConfirmPopup("ATTENTION!",
                      "Stop the X-FLASH write?\n\nThe X-FLASH has been cleared: the table will be "
                      "incomplete, and the sensor linearises wrongly until the whole table is written "
                      "again."))
        return 0;
    return 1;
}

void PlotVIDEOCurve(const uint16_t* video, const uint16_t* threshold, const double* x)
{
    // The plot order counts: the video signal becomes plot 0 and the threshold line plot 1, the
    // index ShowThresholdLineState repaints. A new line starts dark green, so it needs that only
    // while unsent.
    GraphDeleteAllPlots(pPA, GRAPHVideo);
    GraphPlotXY(pPA, GRAPHVideo, x, video, 256, COLOR_RED, 1);
    GraphPlotXY(pPA, GRAPHVideo, x, threshold, 256, COLOR_DARKGREEN, 1);
    if (thresholdUnsent)
        ShowThresholdLineState();
}

void ShowThresholdLineState()
{
    if (GraphPlotCount(pPA, GRAPHVideo) >= 2)  // the video signal, then the threshold line
        GraphSetPlotLook(pPA, GRAPHVideo, 1, thresholdUnsent ? COLOR_ORANGE : COLOR_DARKGREEN, thresholdUnsent);
}
