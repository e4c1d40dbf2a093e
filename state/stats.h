// Statistics of the measurement value: count, mean, standard deviation, least and
// greatest value, kept one value at a time (Welford's method) in fixed memory, over all
// values since a start and over the last values of a window.
#pragma once

#include <cstdint>

// Figures over every value added since the last clear.
struct RunningStats {
    long count;
    double mean;
    double m2;  // sum of the squared differences from the mean
    double min, max;
};
void StatsClear(RunningStats* s);
void StatsAdd(RunningStats* s, double v);
// The standard deviation of the values as a sample (divided by count - 1); 0 for fewer
// than two values.
double StatsDeviation(const RunningStats* s);

// Figures over the last kStatsWindow values added since the last clear.
constexpr int kStatsWindow = 100;
struct WindowStats {
    double ring[kStatsWindow];
    int head;    // where the next value goes
    int count;   // values in the window, at most kStatsWindow
    long added;  // values added since the clear
    double mean;
    double m2;
};
void WindowClear(WindowStats* w);
void WindowAdd(WindowStats* w, double v);
// The window's figures as a RunningStats (count, mean, m2, min, max).
void WindowFigures(const WindowStats* w, RunningStats* out);

// Two lines of text for the operator: the figures of one set of values in pixels and in
// millimetres, headed by `label`.  The length written.
int FormatStatsLines(const char* label, const RunningStats* px, const RunningStats* mm, char* out, int size);

// ---- against the tolerance band ----------------------------------------------------------------
// The values inside the tolerance band and outside it (the frame display's test), and
// the process capability of the values in millimetres against the band's limits:
// Cp = (upper - lower) / (6 sd), Cpk = min(upper - mean, mean - lower) / (3 sd).
struct ToleranceCounts {
    long inside, above, below;
};
void ToleranceClear(ToleranceCounts* t);
void ToleranceAdd(ToleranceCounts* t, int test);  // TOL_INSIDE, TOL_ABOVE or TOL_BELOW (state/rules.h)
// Cp and Cpk; 0 when they cannot be given (`limitsSet` 0, fewer than two values, no
// deviation).
int Capability(const RunningStats* mm, int limitsSet, double upper, double lower, double* cp, double* cpk);
// One line for the operator: the share inside the band, the count outside, Cp and Cpk,
// each "\u2013" where it cannot be given.  The length written.
int FormatToleranceLine(const char* label, const ToleranceCounts* t, const RunningStats* mm, int limitsSet,
                        double upper, double lower, char* out, int size);

// ---- the statistics of RUN and of the data recorder ---------------------------------------------
// RUN: every frame since RUN started (or since the statistics were reset), and the last
// 100 frames, of `Mvalue` in pixels and of `umValue` / 1000 in millimetres.
extern RunningStats runStatsPx, runStatsMm;
extern WindowStats runLastPx, runLastMm;
extern ToleranceCounts runTolerance;  // every frame since RUN started, by the tolerance test
void RunStatsStart();                 // RUN started or the statistics were reset: all figures cleared and shown
// One frame more, from the measurement variables; the line shows it within 0.25 s.
void RunStatsAddFrame();
void ShowRunStats();  // the statistics line under the roll graph, now
int CC_BTNResetStats(int panel, int control, int event, void* data, int ed1, int ed2);

// The data recorder: every sample of the running recording.
extern RunningStats recStatsPx, recStatsMm;
extern ToleranceCounts recTolerance;
void RecStatsStart();  // a recording started: cleared and shown
void RecStatsAddSample(int32_t mvalue, int32_t umValue);
void ShowRecStats();
