// The roll graph: the last 100 frames of the measurement value, the set value, the two
// tolerance limits and the two analog-output traces, newest at the right.
#include "live/live.h"
#include "state/stats.h"

#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/help.h"
#include "state/rules.h"

double arrayNORM[600];
long rawGraphFrames = 0;

namespace {
constexpr int kTraces = 6;
constexpr int kSamples = 100;
// trace order: upper limit, lower limit, set value, measurement value, analog B, analog A
const int kTraceColours[kTraces] = {COLOR_DARKGREEN, COLOR_DARKGREEN, COLOR_BLACK, COLOR_RED, COLOR_RED, COLOR_RED};

// The chart's settings, and the legend that says what its lines are: the red one the
// measurement value (with the analog-output traces, red too, while the analog output is
// on), the black one the set value, the two green ones the tolerance limits.
void setUpChart()
{
    StripSetup(pPA, GRAPHRaw, kSamples + 1, kTraces, kTraceColours);
    const char* const names[kTraces] = {"tolerance limits",
                                        nullptr,
                                        "set value",
                                        parameter.anamode > 1 ? "measurement value, analog output"
                                                              : "measurement value",
                                        nullptr,
                                        nullptr};
    StripSetLegend(pPA, GRAPHRaw, names, kTraces);
}
}  // namespace

void PlotRAWGraph()
{
    ++rawGraphFrames;
    const int32_t lastPixel = int32_t(ccdvirtpixel) - 1;

    // Analog traces by analog mode
    uint16_t A, B;
    switch (parameter.anamode) {
    case 0:
    case 1:
        A = Mvalue;
        B = Mvalue;
        break;
    case 2:
        A = anaMax;
        B = Mvalue;
        break;
    case 3:
        A = Mvalue;
        B = (int32_t(anaMin) == lastPixel) ? 1 : anaMin;
        break;
    case 4:
        A = anaMax;
        B = anaMin;
        break;
    default:
        A = 1;
        B = static_cast<uint16_t>(lastPixel);
        break;
    }

    // Tolerances, limits and the zoom window
    uint16_t Tup, Tlo;
    ToleranceBand(&Tup, &Tlo);
    if (windowShown) {
        LiveShowNumber(pPA, NUMTolUpper, Millimetres(parameter.slope, Tup));
        LiveShowNumber(pPA, NUMTolLower, Millimetres(parameter.slope, Tlo));
    }

    const int32_t S = parameter.teachval;
    int16_t U = static_cast<int16_t>(S + Tup);
    int16_t L = static_cast<int16_t>(S - Tlo);
    const int32_t M = Mvalue;
    int32_t Ymin, Ymax;
    if (Tlo < 40) {
        Ymin = S - 40;
        if (M < Ymin)
            Ymin = M - 60;
    } else {
        Ymin = S - 2 * int32_t(Tlo);
        if (M < Ymin)
            Ymin = M - 100;
    }
    if (Tup < 40) {
        Ymax = S + 40;
        if (M > Ymax)
            Ymax = M + 60;
    } else {
        Ymax = S + 2 * int32_t(Tup);
        if (M > Ymax)
            Ymax = M + 100;
    }

    // The history moves one sample towards its start
    ShiftArray(arrayNORM, 600, -kTraces, arrayNORM);

    // Clamps to the line
    if (U > lastPixel)
        U = static_cast<int16_t>(lastPixel);
    if (L < 1)
        L = 1;
    if (Ymax > lastPixel)
        Ymax = lastPixel;
    if (Ymin < 1)
        Ymin = 1;

    // Tolerance colours, as in the frame display
    if (windowShown) {
        const int colour = (M > U || M < L) ? COLOR_RED : COLOR_DARKGREEN;
        SetTextBgColor(pPA, NUMValueMM, colour);
        SetTextBgColor(pPA, NUMValuePixel, colour);
    }

    // The newest sample goes last
    double* newest = arrayNORM + 6 * (kSamples - 1);
    newest[0] = U;
    newest[1] = L;
    newest[2] = S;
    newest[3] = M;
    newest[4] = B;
    newest[5] = A;

    // the statistics line under the graph
    RunStatsAddFrame();
    if (!windowShown)
        return;  // a command of the command line: the history is kept, nothing is drawn

    // Chart settings (the chart keeps them when they do not change)
    setUpChart();

    // Vertical axis: the whole line, or the window about the set value
    if (GetInt(pPA, TOGGButtonZoom) == 0)
        GraphSetYRange(pPA, GRAPHRaw, 0.0, double(ccdvirtpixel));
    else
        GraphSetYRange(pPA, GRAPHRaw, double(Ymin), double(Ymax));

    // The whole history, oldest first; the chart draws it at the screen's pace
    StripPlot(pPA, GRAPHRaw, arrayNORM, 600, kTraces);
}

void PrepareRollGraph() { setUpChart(); }

int CC_TOGGButtonZoom(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPA, TOGGButtonZoom);
    // Only the right click is the toggle's own (its help text comes with the help
    // boxes); its state is read by every frame of the roll graph.
    return 0;
}
