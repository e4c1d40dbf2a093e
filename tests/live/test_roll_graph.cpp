// The roll graph: the history of six traces, the zoom window about the set value, the
// clamps to the line and the analog traces by mode.
#include <cstring>

#include "tests/live/live_fixture.h"
#include "tests/support/program_seams.h"

namespace {

// Starts each test with an empty history and the zoom off, and puts the zoom back off afterwards,
// because both are program-wide and would otherwise carry over from one test to the next.
class RollGraph : public PanelsOnly {
protected:
    void SetUp() override
    {
        // The tests read fixed positions in this array, and FirstFramesFillFromTheRight relies on
        // unfilled places reading 0.
        std::memset(arrayNORM, 0, sizeof arrayNORM);
        SetValue(pPA, TOGGButtonZoom, 0);
    }
    void TearDown() override { SetValue(pPA, TOGGButtonZoom, 0); }
};

struct ZoomCase {
    const char* what;
    // hwmode selects the tolerance in force: tolup and tollow in mode 0, the single tol for both
    // sides in modes 1 and 3.
    uint16_t hwmode, tolup, tollow, tol, teachval, Mvalue;
    double ymin, ymax;
};

TEST_F(RollGraph, ZoomWindowFollowsToleranceAndExcursion)
{
    // The window reaches twice the tolerance from the set value, but at least 40 pixels: tolerance
    // 39 about 500 gives 460 to 540, tolerance 40 gives 420 to 580. A value outside moves only the
    // end it passed, to the value plus or minus the margin: 600 with tolerance 39 gives 600 + 60 =
    // 660, while the lower end stays at 460. Each side uses its own tolerance, so 100 above and 10
    // below give 700 and 460.
    const ZoomCase cases[] = {
        {"small tolerance, value above: margin 60", 0, 39, 39, 0, 500, 600, 460, 660},
        {"small tolerance, value below: margin 60", 0, 39, 39, 0, 500, 400, 340, 540},
        {"tolerance 40, no excursion: twice the tolerance", 0, 40, 40, 0, 500, 500, 420, 580},
        {"tolerance 40, value below: margin 100", 0, 40, 40, 0, 500, 300, 200, 580},
        {"tolerance 40, value above: margin 100", 0, 40, 40, 0, 500, 700, 420, 800},
        {"value exactly at the window's end stays", 0, 39, 39, 0, 500, 540, 460, 540},
        {"upper and lower tolerance differ", 0, 100, 10, 0, 500, 500, 460, 700},
        {"below the line: clamped to 1", 0, 30, 30, 0, 10, 10, 1, 50},
        {"beyond the line: clamped to the last pixel but one", 0, 50, 50, 0, 2040, 2040, 1940, 2047},
        {"sensor tolerance in mode 1", 1, 10, 10, 50, 500, 500, 400, 600},
        {"sensor tolerance in mode 3", 3, 100, 100, 20, 500, 500, 460, 540},
    };
    SetValue(pPA, TOGGButtonZoom, 1);
    // The history is not cleared between cases, so each expected range must follow from the newest
    // frame alone.
    for (const ZoomCase& c : cases) {
        Frame f;
        f.hwmode = c.hwmode;
        f.tolup = c.tolup;
        f.tollow = c.tollow;
        f.tol = c.tol;
        f.teachval = c.teachval;
        f.Mvalue = c.Mvalue;
        PutFrame(f);
        PlotRAWGraph();
        double lo = 0, hi = 0;
        GraphGetYRange(pPA, GRAPHRaw, &lo, &hi);
        EXPECT_EQ(lo, c.ymin) << c.what;
        EXPECT_EQ(hi, c.ymax) << c.what;
    }
}

TEST_F(RollGraph, ZoomOffShowsTheWholeLine)
{
    Frame f;
    f.teachval = 500;
    f.Mvalue = 3000;  // far outside: the axis does not follow it
    PutFrame(f);
    PlotRAWGraph();
    double lo = 0, hi = 0;
    GraphGetYRange(pPA, GRAPHRaw, &lo, &hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 2048.0);
}

TEST_F(RollGraph, NewestSampleLastOldestDropsOut)
{
    // One sample more than the history holds: 600 entries at six per sample make 100, so value
    // 1001 drops out and 1002 to 1101 remain.
    for (uint16_t m = 1; m <= 101; ++m) {
        Frame f;
        f.Mvalue = static_cast<uint16_t>(1000 + m);
        PutFrame(f);
        PlotRAWGraph();
    }
    // the sample layout: upper limit, lower limit, set value, value, analog B, analog A
    EXPECT_EQ(arrayNORM[594], 1050);
    EXPECT_EQ(arrayNORM[595], 950);
    EXPECT_EQ(arrayNORM[596], 1000);
    EXPECT_EQ(arrayNORM[597], 1101);
    EXPECT_EQ(arrayNORM[598], 1101);
    EXPECT_EQ(arrayNORM[599], 1101);
    // Entry 3 is the measured value of the oldest sample, the fourth of its six.
    EXPECT_EQ(arrayNORM[3], 1002) << "the first of 101 samples has left the history";

    double trace[200];
    // Traces are numbered from 1, so trace 4 is the entry at offset 3 of each sample. The buffer
    // has room for 200 points, so a result of 100 is the trace's own length.
    ASSERT_EQ(StripGetTrace(pPA, GRAPHRaw, 4, trace, 200), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(trace[i], 1002 + i) << "point " << i << ": oldest first, newest last";
}

TEST_F(RollGraph, FirstFramesFillFromTheRight)
{
    Frame f;
    f.Mvalue = 777;
    PutFrame(f);
    // Each call adds a sample, even when no new frame was put in between, so one frame fills the
    // last two points.
    PlotRAWGraph();
    PlotRAWGraph();
    double trace[100];
    ASSERT_EQ(StripGetTrace(pPA, GRAPHRaw, 4, trace, 100), 100);
    EXPECT_EQ(trace[97], 0.0);
    EXPECT_EQ(trace[98], 777.0);
    EXPECT_EQ(trace[99], 777.0);
}

// The traces' colours, and the legend above the chart that says what the lines are (the
// analog traces, red too, named while the analog output is on).
TEST_F(RollGraph, TraceColoursAndTheirLegend)
{
    Frame f;
    PutFrame(f);
    PlotRAWGraph();
    const int expected[6] = {COLOR_DARKGREEN, COLOR_DARKGREEN, COLOR_BLACK, COLOR_RED, COLOR_RED, COLOR_RED};
    for (int t = 1; t <= 6; ++t)
        EXPECT_EQ(StripTraceColor(pPA, GRAPHRaw, t), expected[t - 1]) << "trace " << t;

    struct Case {
        uint16_t anamode;
        const char* legend;
    } cases[] = {
        {0, "tolerance limits | set value | measurement value"},
        {1, "tolerance limits | set value | measurement value"},
        {4, "tolerance limits | set value | measurement value, analog output"},
    };
    char legend[200];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anamode);
        // The mode is changed directly, without a new frame; the next plot must pick it up for the
        // legend.
        parameter.anamode = c.anamode;
        PlotRAWGraph();
        StripGetLegend(pPA, GRAPHRaw, legend, sizeof legend);
        EXPECT_STREQ(legend, c.legend);
    }
    // The legend still names the analog output from mode 4, so the check below passes only if
    // PrepareRollGraph rewrites it.
    parameter.anamode = 0;
    // already before the first frame (start-up prepares the chart)
    PrepareRollGraph();
    StripGetLegend(pPA, GRAPHRaw, legend, sizeof legend);
    EXPECT_STREQ(legend, "tolerance limits | set value | measurement value");
}

TEST_F(RollGraph, LimitsClampedToTheLine)
{
    Frame f;
    // 10 - 30 lies below the line and 10 + 3000 beyond it, so the limits become 1 and 2047.
    f.teachval = 10;
    f.tollow = 30;
    f.tolup = 3000;
    f.Mvalue = 1;  // at the clamped lower limit: inside
    PutFrame(f);
    PlotRAWGraph();
    EXPECT_EQ(arrayNORM[594], 2047) << "upper limit";
    EXPECT_EQ(arrayNORM[595], 1) << "lower limit";
    EXPECT_EQ(GetTextBgColor(pPA, NUMValuePixel), COLOR_DARKGREEN);

    // Value 0 is above the unclamped limit of -20 but below the clamped 1, so red shows that the
    // clamped limit decides.
    f.Mvalue = 0;
    PutFrame(f);
    PlotRAWGraph();
    EXPECT_EQ(GetTextBgColor(pPA, NUMValuePixel), COLOR_RED);
    EXPECT_EQ(GetTextBgColor(pPA, NUMValueMM), COLOR_RED);
}

TEST_F(RollGraph, AnalogTracesByMode)
{
    struct {
        uint16_t mode, anaMax, anaMin;
        // The expected entries 599 and 598 for a measured value of 1000: a trace whose limit the
        // mode does not use repeats the measured value.
        double a, b;
    } cases[] = {
        {0, 1500, 600, 1000, 1000}, {1, 1500, 600, 1000, 1000}, {2, 1500, 600, 1500, 1000},
        {3, 1500, 600, 1000, 600},  {3, 1500, 2047, 1000, 1},  // the minimum at the last pixel but one sits at 1
        {4, 1500, 600, 1500, 600},  {9, 1500, 600, 1, 2047},
    };
    for (const auto& c : cases) {
        Frame f;
        f.anamode = c.mode;
        f.anaMax = c.anaMax;
        f.anaMin = c.anaMin;
        PutFrame(f);
        PlotRAWGraph();
        EXPECT_EQ(arrayNORM[599], c.a) << "trace A, analog mode " << c.mode;
        EXPECT_EQ(arrayNORM[598], c.b) << "trace B, analog mode " << c.mode;
    }
}

TEST_F(RollGraph, MillimetreTolerancesBySensorMode)
{
    Frame f;
    // With this slope a pixel counts as 0.1 mm, so 10 and 20 pixels read 1.0 and 2.0.
    f.slope = 102400;
    f.tolup = 10;
    f.tollow = 20;
    f.tol = 5;
    PutFrame(f);
    PlotRAWGraph();
    EXPECT_NEAR(GetDouble(pPA, NUMTolUpper), 1.0, 0.01);
    EXPECT_NEAR(GetDouble(pPA, NUMTolLower), 2.0, 0.01);
    // Mode 1 takes tol for both sides, 5 pixels or 0.5 mm, and ignores the unequal 10 and 20 still
    // in the frame.
    f.hwmode = 1;
    PutFrame(f);
    PlotRAWGraph();
    EXPECT_NEAR(GetDouble(pPA, NUMTolUpper), 0.5, 0.01);
    EXPECT_NEAR(GetDouble(pPA, NUMTolLower), 0.5, 0.01);
}

}  // namespace
