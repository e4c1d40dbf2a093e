// Values that are not current do not look live: before the first measurement, after a
// loop that ended by a time-out or a lost line, and after the link started again (a port
// change), the value indicators show grey text without a tolerance colour; a new link
// also starts the roll graph, the statistics of RUN and the video graph afresh.
#include "app/app.h"
#include "link/com232.h"
#include "platform/util.h"
#include "state/stats.h"
#include "tests/live/live_fixture.h"
#include "tests/support/program_seams.h"

namespace {

const int kIndicators[] = {NUMValuePixel, NUMValueMM, NUMLedge, NUMRedge, NUMAnaValue, NUMAnaMax, NUMAnaMin};

bool tolerance(int rgb) { return rgb == COLOR_RED || rgb == COLOR_DARKGREEN; }

void expectNotCurrent(const char* when)
{
    SCOPED_TRACE(when);
    EXPECT_EQ(LiveValuesCurrent(), 0);
    for (int id : kIndicators)
        EXPECT_EQ(GetTextColor(pPA, id), COLOR_GREY160) << "indicator " << id;
    EXPECT_FALSE(tolerance(GetTextBgColor(pPA, NUMValuePixel)));
    EXPECT_FALSE(tolerance(GetTextBgColor(pPA, NUMValueMM)));
}

void expectCurrent(const char* when)
{
    SCOPED_TRACE(when);
    EXPECT_EQ(LiveValuesCurrent(), 1);
    for (int id : kIndicators)
        EXPECT_EQ(GetTextColor(pPA, id), COLOR_BLACK) << "indicator " << id;
    EXPECT_TRUE(tolerance(GetTextBgColor(pPA, NUMValuePixel)));
    EXPECT_TRUE(tolerance(GetTextBgColor(pPA, NUMValueMM)));
}

class NotCurrent : public ProgramOnSim {
protected:
    void SetUp() override
    {
        ProgramOnSim::SetUp();
        if (HasFatalFailure())
            return;
        SimSetObject(h.sim, 800, 300, 0);
    }
    void runFor(int ms)
    {
        After(ms, [] { UiClick(pPA, BTNStop); });
        UiClick(pPA, BTNRun);
    }
};

TEST_F(NotCurrent, BeforeTheFirstMeasurementTheIndicatorsAreNeutral)
{
    expectNotCurrent("after start-up");
    runFor(200);
    expectCurrent("after RUN");
}

TEST_F(NotCurrent, ALoopEndedByATimeOutOrALostLineLeavesTheNumbersGrey)
{
    const SimFault::Kind faults[] = {SimFault::Silent, SimFault::Drop};
    for (SimFault::Kind kind : faults) {
        SCOPED_TRACE(kind == SimFault::Silent ? "silent sensor" : "line lost");
        if (kind == SimFault::Drop) {
            // the line again for the second case
            StopProgram(h);
            Start();
            SimSetObject(h.sim, 800, 300, 0);
        }
        runFor(200);
        expectCurrent("a run that was stopped");
        const int shown = GetInt(pPA, NUMValuePixel);
        After(200, [&] { SimSetFault(h.sim, SimFault{kind, -1}); });
        UiClick(pPA, BTNRun);  // ends by itself
        EXPECT_EQ(StatusLine(), "Timeout RS232-Line!");
        expectNotCurrent("after the run's end");
        EXPECT_NEAR(GetInt(pPA, NUMValuePixel), shown, 50) << "the last number may stay";
        // the bar graph's shadow and band of that frame are grey now
        const std::vector<Rect> rects = RectsOf(GRAPHBar);
        ASSERT_FALSE(rects.empty());
        for (const Rect& r : rects)
            EXPECT_TRUE(r.rgb == COLOR_GREY160 || r.rgb == COLOR_LIGHTGREY) << r.rgb;
    }
}

TEST_F(NotCurrent, ANewLinkStartsTheRollGraphStatisticsAndVideoAfresh)
{
    runFor(300);
    After(300, [] { UiClick(pPA, BTNStop); });
    UiClick(pPA, BTNVideo);
    ASSERT_GT(GraphPlotCount(pPA, GRAPHVideo), 0);
    ASSERT_GT(runStatsPx.count, 3);

    InitRS232(com);  // the link start a port change runs

    expectNotCurrent("after the new link");
    // the link start draws the new sensor's stored threshold over an empty signal
    if (GraphPlotCount(pPA, GRAPHVideo) > 0) {
        int kind = 0, n = 0;
        double xs[256], ys[256];
        GraphGetPlot(pPA, GRAPHVideo, 0, &kind, nullptr, nullptr, nullptr, nullptr, nullptr, xs, ys, 256, &n, nullptr);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(ys[i], 0.0) << "no earlier sensor's video signal, sample " << i;
    }
    EXPECT_EQ(runStatsPx.count, 0);
    double values[200];
    const int n = StripGetTrace(pPA, GRAPHRaw, 3, values, 200);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(values[i], 0.0) << "roll graph sample " << i;

    // the next RUN's history holds its own frames only
    runFor(200);
    expectCurrent("after the next RUN");
    EXPECT_GT(runStatsPx.count, 0);
    EXPECT_LE(rawGraphFrames - rollGraphStart, runStatsPx.count + 1);
}

}  // namespace
