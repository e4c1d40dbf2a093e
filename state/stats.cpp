// Statistics of the measurement value, one value at a time (Welford's method): the
// mean and the sum of squared differences are updated from each new value, so that no
// list of values is kept and a long run of equal values leaves the mean exact and the
// deviation 0.  The window of the last values keeps only those values.
#include "state/stats.h"

#include <cmath>
#include <cstdio>

#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/rules.h"

RunningStats runStatsPx, runStatsMm;
WindowStats runLastPx, runLastMm;
RunningStats recStatsPx, recStatsMm;
ToleranceCounts runTolerance, recTolerance;

namespace {
constexpr double kShowEvery = 0.25;  // seconds between two showings of the RUN figures
double g_runShown = -1.0;
// What the first line's figures count from: the start of RUN, or the operator's CLEAR.
const char* g_runSince = "since RUN";

// The tolerance line against the band of the parameter set now.
void toleranceLine(const char* label, const ToleranceCounts* t, const RunningStats* mm, char* out, int size)
{
    double upper = 0, lower = 0;
    const int set = ToleranceLimitsMm(&upper, &lower);
    FormatToleranceLine(label, t, mm, set, upper, lower, out, size);
}
}  // namespace

void StatsClear(RunningStats* s)
{
    s->count = 0;
    s->mean = 0.0;
    s->m2 = 0.0;
    s->min = 0.0;
    s->max = 0.0;
}

void StatsAdd(RunningStats* s, double v)
{
    ++s->count;
    const double delta = v - s->mean;
    s->mean += delta / double(s->count);
    s->m2 += delta * (v - s->mean);
    if (s->count == 1 || v < s->min)
        s->min = v;
    if (s->count == 1 || v > s->max)
        s->max = v;
}

double StatsDeviation(const RunningStats* s)
{
    if (s->count < 2 || s->m2 <= 0.0)
        return 0.0;
    return std::sqrt(s->m2 / double(s->count - 1));
}

namespace {
// The window's mean and squared differences afresh from its values, so that the
// rounding of many replacements does not add up (by the same steps as the running
// figures, so that equal values still give their value exactly).
void recompute(WindowStats* w)
{
    RunningStats s;
    StatsClear(&s);
    for (int i = 0; i < w->count; ++i)
        StatsAdd(&s, w->ring[i]);
    w->mean = s.mean;
    w->m2 = s.m2;
}
}  // namespace

void WindowClear(WindowStats* w)
{
    w->head = 0;
    w->count = 0;
    w->added = 0;
    w->mean = 0.0;
    w->m2 = 0.0;
}

void WindowAdd(WindowStats* w, double v)
{
    ++w->added;
    if (w->count < kStatsWindow) {
        w->ring[w->head] = v;
        w->head = (w->head + 1) % kStatsWindow;
        ++w->count;
        const double delta = v - w->mean;
        w->mean += delta / double(w->count);
        w->m2 += delta * (v - w->mean);
        return;
    }
    // the oldest value leaves as the new one comes
    const double old = w->ring[w->head];
    w->ring[w->head] = v;
    w->head = (w->head + 1) % kStatsWindow;
    const double oldMean = w->mean;
    w->mean += (v - old) / double(kStatsWindow);
    w->m2 += (v - old) * (v - w->mean + old - oldMean);
    if (w->m2 < 0.0)
        w->m2 = 0.0;
    if (w->head == 0)
        recompute(w);
}

void WindowFigures(const WindowStats* w, RunningStats* out)
{
    out->count = w->count;
    out->mean = w->mean;
    out->m2 = w->m2;
    out->min = 0.0;
    out->max = 0.0;
    for (int i = 0; i < w->count; ++i) {
        if (i == 0 || w->ring[i] < out->min)
            out->min = w->ring[i];
        if (i == 0 || w->ring[i] > out->max)
            out->max = w->ring[i];
    }
}

int FormatStatsLines(const char* label, const RunningStats* px, const RunningStats* mm, char* out, int size)
{
    int n = 0;
    if (px->count == 0) {
        n = std::snprintf(out, size_t(size), "%-9s n %-6ld px  -\n%-18s mm  -", label, 0L, "");
    } else {
        n = std::snprintf(out, size_t(size),
                          "%-9s n %-6ld px  mean %-9.2f sd %-7.3f min %-7.0f max %.0f\n"
                          "%-18s mm  mean %-9.4f sd %-7.4f min %-7.4f max %.4f",
                          label, px->count, px->mean, StatsDeviation(px), px->min, px->max, "", mm->mean,
                          StatsDeviation(mm), mm->min, mm->max);
    }
    if (n < 0)
        n = 0;
    return n < size ? n : size - 1;
}

// ---- against the tolerance band ------------------------------------------------------------------

void ToleranceClear(ToleranceCounts* t) { t->inside = t->above = t->below = 0; }

void ToleranceAdd(ToleranceCounts* t, int test)
{
    if (test == TOL_ABOVE)
        ++t->above;
    else if (test == TOL_BELOW)
        ++t->below;
    else
        ++t->inside;
}

int Capability(const RunningStats* mm, int limitsSet, double upper, double lower, double* cp, double* cpk)
{
    const double sd = StatsDeviation(mm);
    if (!limitsSet || !(upper > lower) || mm->count < 2 || !(sd > 0.0))
        return 0;
    *cp = (upper - lower) / (6.0 * sd);
    const double toUpper = upper - mm->mean, toLower = mm->mean - lower;
    *cpk = (toUpper < toLower ? toUpper : toLower) / (3.0 * sd);
    return 1;
}

int FormatToleranceLine(const char* label, const ToleranceCounts* t, const RunningStats* mm, int limitsSet,
                        double upper, double lower, char* out, int size)
{
    static const char kNone[] = "\xE2\x80\x93";  // an en dash (UTF-8): no figure
    const long all = t->inside + t->above + t->below;
    char share[24], cpText[24], cpkText[24];
    if (all > 0)
        std::snprintf(share, sizeof share, "%.1f %%", 100.0 * double(t->inside) / double(all));
    else
        std::snprintf(share, sizeof share, "%s", kNone);
    double cp = 0, cpk = 0;
    if (Capability(mm, limitsSet, upper, lower, &cp, &cpk)) {
        std::snprintf(cpText, sizeof cpText, "%.2f", cp);
        std::snprintf(cpkText, sizeof cpkText, "%.2f", cpk);
    } else {
        std::snprintf(cpText, sizeof cpText, "%s", kNone);
        std::snprintf(cpkText, sizeof cpkText, "%s", kNone);
    }
    int n = std::snprintf(out, size_t(size), "%-9s in tolerance %-8s out %-6ld Cp %-6s Cpk %s", label, share,
                          t->above + t->below, cpText, cpkText);
    if (n < 0)
        n = 0;
    return n < size ? n : size - 1;
}

// ---- RUN ---------------------------------------------------------------------------------------------

void RunStatsStart()
{
    g_runSince = "since RUN";
    StatsClear(&runStatsPx);
    StatsClear(&runStatsMm);
    WindowClear(&runLastPx);
    WindowClear(&runLastMm);
    ToleranceClear(&runTolerance);
    ShowRunStats();
}

void RunStatsAddFrame()
{
    const double mm = double(umValue) / 1000.0;
    StatsAdd(&runStatsPx, double(Mvalue));
    StatsAdd(&runStatsMm, mm);
    WindowAdd(&runLastPx, double(Mvalue));
    WindowAdd(&runLastMm, mm);
    ToleranceAdd(&runTolerance, ToleranceTest(Mvalue));
    // a text box costs more to redraw than the frame's numbers: a few times a second is
    // enough for the eye, and RUN shows the last figures when it ends (a command of the
    // command line shows nothing while it runs)
    if (windowShown && Seconds() - g_runShown >= kShowEvery)
        ShowRunStats();
}

void ShowRunStats()
{
    g_runShown = Seconds();
    char all[200], last[200], text[620];
    FormatStatsLines(g_runSince, &runStatsPx, &runStatsMm, all, sizeof all);
    RunningStats px, mm;
    WindowFigures(&runLastPx, &px);
    WindowFigures(&runLastMm, &mm);
    FormatStatsLines("last 100", &px, &mm, last, sizeof last);
    char band[200];
    toleranceLine(g_runSince, &runTolerance, &runStatsMm, band, sizeof band);
    std::snprintf(text, sizeof text, "%s\n%s\n%s", all, last, band);
    SetValue(pPA, TEXTBOXRunStats, text);
}

int CC_BTNResetStats(int, int, int event, void*, int, int)
{
    if (event == EV_COMMIT) {
        RunStatsStart();
        g_runSince = "since CLEAR";
        ShowRunStats();
    }
    return 0;
}

// ---- the data recorder ------------------------------------------------------------------------------

void RecStatsStart()
{
    StatsClear(&recStatsPx);
    StatsClear(&recStatsMm);
    ToleranceClear(&recTolerance);
    ShowRecStats();
}

void RecStatsAddSample(int32_t mvalue, int32_t um)
{
    StatsAdd(&recStatsPx, double(mvalue));
    // the micrometre word is read as unsigned, as in the value indicators
    StatsAdd(&recStatsMm, double(uint32_t(um)) / 1000.0);
    ToleranceAdd(&recTolerance, ToleranceTest(uint16_t(mvalue)));
}

void ShowRecStats()
{
    char text[400];
    const int n = FormatStatsLines("recording", &recStatsPx, &recStatsMm, text, sizeof text);
    text[n] = '\n';
    toleranceLine("recording", &recTolerance, &recStatsMm, text + n + 1, int(sizeof text) - n - 1);
    SetValue(pRec, TEXTBOXRecStats, text);
}
