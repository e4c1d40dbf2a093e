// The frame display: value indicators, tolerance colours and the bar graph of the CCD
// line with the object's shadow, the measured position and the tolerance band; and the
// RESET button of the analog-output maximum and minimum.
#include "live/live.h"

#include <cmath>

#include "link/line.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/help.h"
#include "state/rules.h"

long barGraphFrames = 0;

namespace {
ShownFrameHook g_shownHook = nullptr;

// The indicators of a frame: shown grey while their numbers are not current.
const int kFrameIndicators[] = {NUMValuePixel, NUMValueMM, NUMLedge, NUMRedge, NUMAnaValue, NUMAnaMax, NUMAnaMin};
constexpr int kNotCurrentText = COLOR_GREY160;
int g_notCurrent = 0;  // the indicators show no current frame
}  // namespace

namespace {
// The bar graph's shadow and tolerance band of the last frame, in grey: the edges it shows
// are not current.  Other pictures on the bar graph (a transfer's progress) stay.
void greyBarGraph()
{
    constexpr int kMax = 3;
    const int n = GraphPlotCount(pPA, GRAPHBar);
    if (n == 0 || n > kMax)
        return;
    double r[kMax][4];
    int rgb[kMax];
    for (int i = 0; i < n; ++i) {
        int kind = 0, np = 0, thick = 0;
        GraphGetPlot(pPA, GRAPHBar, i, &kind, &rgb[i], &r[i][0], &r[i][1], &r[i][2], &r[i][3], nullptr, nullptr, 0, &np,
                     &thick);
        if (kind != 2 || (rgb[i] != COLOR_RED && rgb[i] != COLOR_GREEN))
            return;
    }
    GraphDeleteAllPlots(pPA, GRAPHBar);
    for (int i = 0; i < n; ++i) {
        const int grey = rgb[i] == COLOR_RED ? COLOR_GREY160 : COLOR_LIGHTGREY;
        GraphPlotRect(pPA, GRAPHBar, r[i][0], r[i][1], r[i][2], r[i][3], grey, grey);
    }
}

// The numbers may stay, but nothing looks live: grey text, no tolerance colour.
void greyIndicators()
{
    for (int id : kFrameIndicators)
        SetTextColor(pPA, id, kNotCurrentText);
    SetTextBgColor(pPA, NUMValuePixel, COLOR_LIGHTGREY);
    SetTextBgColor(pPA, NUMValueMM, COLOR_LIGHTGREY);
    g_notCurrent = 1;
}
}  // namespace

void LiveValuesNotCurrent()
{
    greyBarGraph();
    greyIndicators();
}

int LiveValuesCurrent() { return !g_notCurrent; }

void SetShownFrameHook(ShownFrameHook hook) { g_shownHook = hook; }

void LiveShowNumber(int panel, int id, double v)
{
    // An indicator repaints on every write, even of the value it already shows; at the
    // line's frame rate most indicators hold still, so only what changes the shown
    // digits is written.
    const double half = 0.5 * std::pow(10.0, -GetPrecision(panel, id));
    if (std::fabs(GetDouble(panel, id) - v) >= half * (1.0 - 1e-9))
        SetValue(panel, id, v);
}

namespace {
// Vertical spans of the bar graph (its axis runs from 0 to 1).
constexpr double kShadowLow = 0.25, kShadowHigh = 1.0;
constexpr double kBandLow = 0.0, kBandHigh = 0.35;
constexpr double kCursorY = 0.75;

// The rectangles of one frame: the shadow and up to two bands.
struct BarRect {
    double x1, y1, x2, y2;
    int rgb;
};
struct BarPicture {
    BarRect r[3];
    int n = 0;
};

void addShadow(BarPicture& p, int32_t from, int32_t to)
{
    p.r[p.n++] = {double(from), kShadowLow, double(to), kShadowHigh, COLOR_RED};
}

// A band's start below 0 becomes pixel 1, its end beyond the last pixel the line's end.
void addBand(BarPicture& p, int32_t from, int32_t to, bool correct)
{
    if (correct) {
        if (from < 0)
            from = 1;
        if (to > int32_t(ccdvirtpixel) - 1)
            to = int32_t(ccdvirtpixel);
    }
    p.r[p.n++] = {double(from), kBandLow, double(to), kBandHigh, COLOR_GREEN};
}

// True when the bar graph already shows exactly these rectangles.
bool barGraphShows(const BarPicture& p)
{
    if (GraphPlotCount(pPA, GRAPHBar) != p.n)
        return false;
    for (int i = 0; i < p.n; ++i) {
        int kind = 0, rgb = 0, np = 0, thick = 0;
        double x1, y1, x2, y2;
        GraphGetPlot(pPA, GRAPHBar, i, &kind, &rgb, &x1, &y1, &x2, &y2, nullptr, nullptr, 0, &np, &thick);
        const BarRect& r = p.r[i];
        if (kind != 2 || rgb != r.rgb || x1 != r.x1 || y1 != r.y1 || x2 != r.x2 || y2 != r.y2)
            return false;
    }
    return true;
}

// Cursors and axis range are set only when they move, so a still picture is not redrawn.
void placeCursor(int cursor, double x)
{
    double cx, cy;
    GraphGetCursor(pPA, GRAPHBar, cursor, &cx, &cy);
    if (cx != x || cy != kCursorY)
        GraphSetCursor(pPA, GRAPHBar, cursor, x, kCursorY);
}
}  // namespace

namespace {
// The bar graph's picture of the last frame unpacked into the measurement variables,
// with the evaluation window and the tolerance band of the parameters.
BarPicture framePicture(double* marker)
{
    // Marker position by evaluation mode
    uint16_t P;
    switch (parameter.evalmode) {
    case 0: P = Ledge; break;
    case 1: P = Redge; break;
    default: P = (Ledge == 0 || Redge == 0) ? 1 : static_cast<uint16_t>((uint32_t(Ledge) + Redge) / 2); break;
    }

    // Tolerances: set at the sensor in hardware modes 1 and 3, else from the record
    uint16_t Tup, Tlo;
    ToleranceBand(&Tup, &Tlo);
    const int32_t S = parameter.teachval;

    // Marker, kept inside the window and the line
    if (P < pixB)
        P = pixB;
    if (P > pixE)
        P = pixE;
    if (P < 1)
        P = 1;
    if (P > ccdvirtpixel)
        P = ccdvirtpixel;
    *marker = double(P);

    // The object's shadow by the number of edges found
    BarPicture pic;
    if (edcnt == 1) {
        if (mvstart < mvend)
            addShadow(pic, Ledge, pixE);
        else
            addShadow(pic, 1, Ledge);
    } else if (edcnt >= 2) {
        addShadow(pic, Ledge, Redge);
    }

    // Tolerance band: a window about the set position, or in centre mode the two
    //     nominal edges of an object of width S centred on the marker
    const int32_t p = P, up = Tup, lo2 = Tlo;
    if (parameter.evalmode == 2) {
        if (edcnt >= 1) {
            addBand(pic, p - S / 2 - up / 2, p - S / 2 + lo2 / 2, true);
            addBand(pic, p + S / 2 - lo2 / 2, p + S / 2 + up / 2, false);
        }
    } else {
        addBand(pic, S - lo2, S + up, true);
    }
    return pic;
}

// The frame of the bar graph (the line, the evaluation window, the marker) and the picture.
void drawBarGraph(const BarPicture& pic, double marker)
{
    double lo, hi;
    GraphGetXRange(pPA, GRAPHBar, &lo, &hi);
    if (lo != 1.0 || hi != double(ccdvirtpixel))
        GraphSetXRange(pPA, GRAPHBar, 1.0, double(ccdvirtpixel));
    placeCursor(2, double(parameter.ebeg));
    placeCursor(3, double(parameter.eend));
    placeCursor(1, marker);

    // every plot of the last frame goes, this frame's are drawn (unless they are the same)
    if (!barGraphShows(pic)) {
        GraphDeleteAllPlots(pPA, GRAPHBar);
        for (int i = 0; i < pic.n; ++i) {
            const BarRect& r = pic.r[i];
            GraphPlotRect(pPA, GRAPHBar, r.x1, r.y1, r.x2, r.y2, r.rgb, r.rgb);
        }
    }
}
}  // namespace

void PlotVIDEOBarGraph()
{
    ++barGraphFrames;
    if (g_shownHook)
        g_shownHook();
    if (!windowShown)
        return;  // a command of the command line: nothing is shown
    if (g_notCurrent) {
        for (int id : kFrameIndicators)
            SetTextColor(pPA, id, COLOR_BLACK);
        g_notCurrent = 0;
    }

    // Indicators
    LiveShowNumber(pPA, NUMLedge, int(Ledge));
    LiveShowNumber(pPA, NUMRedge, int(Redge));
    LiveShowNumber(pPA, NUMValuePixel, int(Mvalue));
    LiveShowNumber(pPA, NUMAnaMax, int(anaMax));
    LiveShowNumber(pPA, NUMAnaMin, int(anaMin));

    // Analog-output value by analog mode
    int32_t ana;
    switch (parameter.anamode) {
    case 2: ana = anaMax; break;
    case 3: ana = anaMin; break;
    case 4: ana = int32_t(anaMax) - int32_t(anaMin); break;
    default: ana = Mvalue; break;
    }
    LiveShowNumber(pPA, NUMAnaValue, int(ana));

    // Millimetres
    uint16_t Tup, Tlo;
    ToleranceBand(&Tup, &Tlo);
    LiveShowNumber(pPA, NUMValueMM, double(umValue) / 1000.0f);
    LiveShowNumber(pPA, NUMTolUpper, Millimetres(parameter.slope, Tup));
    LiveShowNumber(pPA, NUMTolLower, Millimetres(parameter.slope, Tlo));

    // Tolerance test against the band's limits on the line; the bounds count as inside
    const int colour = ToleranceTest(Mvalue) == TOL_INSIDE ? COLOR_DARKGREEN : COLOR_RED;
    SetTextBgColor(pPA, NUMValueMM, colour);
    SetTextBgColor(pPA, NUMValuePixel, colour);

    // The calibration page takes the value while a step is being taken
    if (GetInt(pCalib, CheckStep1) == 1)
        LiveShowNumber(pCalib, NUMPixel1, int(Mvalue));
    if (GetInt(pCalib, CheckStep2) == 1)
        LiveShowNumber(pCalib, NUMPixel2, int(Mvalue));

    // The bar graph: the line, the evaluation window, the marker, the shadow and the band
    double marker = 1.0;
    const BarPicture pic = framePicture(&marker);
    drawBarGraph(pic, marker);
}

void LiveBarGraphNotCurrent()
{
    // the band and the window are the parameters' and current; the shadow and the marker
    // are of the last frame measured, which is not: its shadow is grey
    double marker = 1.0;
    BarPicture pic = framePicture(&marker);
    for (int i = 0; i < pic.n; ++i)
        if (pic.r[i].rgb == COLOR_RED)
            pic.r[i].rgb = COLOR_GREY160;
    drawBarGraph(pic, marker);
}

void LiveLinkStarting()
{
    // the numbers stay, grey; the history, the video signal and the statistics stay
    greyIndicators();
    LiveBarGraphNotCurrent();
}

namespace {
// The sensor clears its stored analog maximum and minimum; the payload goes as it stands.
int resetAnalog()
{
    parameter.cmd = CMD_RESET_ANALOG;
    SendCommand(CMD_RESET_ANALOG, 0, pp, FLUSH_BOTH, REPLY_ANSWER);
    ShowStatus("Reset Max/Min values...");
    const int answered = WaitForReply(REPLY_ANSWER);
    if (!answered) {
        SetStatus("Timeout-RS-232...");
        stop_flag = 1;
    } else {
        SetStatus("Reset of analog-output Max/Min OK!");
    }
    ShowStatusBuffer();
    return answered;
}
}  // namespace

int CC_ButtonReset(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPA, ButtonReset);
    if (event != EV_COMMIT)
        return 0;  // the right click's help text comes with the help boxes

    if (RefuseWhileLineHeld())
        return 0;
    ActInsideLoop(resetAnalog, LOOP_GOES_ON);
    return 0;
}
