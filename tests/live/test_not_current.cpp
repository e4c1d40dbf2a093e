// Values that are not current do not look live: before the first measurement, after a
// loop that ended by a time-out or a lost line, and after the link started again (a port
// change), the value indicators show grey text without a tolerance colour; a new link
// keeps the roll graph's history, the statistics of RUN and the video signal.
#include <cstring>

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

TEST_F(NotCurrent, ANewLinkKeepsTheRollGraphStatisticsAndVideo)
{
    runFor(300);
    After(300, [] { UiClick(pPA, BTNStop); });
    UiClick(pPA, BTNVideo);
    ASSERT_GT(GraphPlotCount(pPA, GRAPHVideo), 0);
    const long counted = runStatsPx.count;
    ASSERT_GT(counted, 3);
    double history[600];
    std::memcpy(history, arrayNORM, sizeof history);
    uint16_t video[256];
    std::memcpy(video, adcbuf, sizeof video);
    bool lit = false;
    for (uint16_t v : video)
        lit = lit || v != 0;
    ASSERT_TRUE(lit);

    InitRS232(com);  // the link start a port change runs

    expectNotCurrent("after the new link");
    EXPECT_EQ(std::memcmp(history, arrayNORM, sizeof history), 0) << "the roll graph's history is kept";
    EXPECT_EQ(std::memcmp(video, adcbuf, sizeof video), 0) << "the video signal is kept";
    EXPECT_EQ(runStatsPx.count, counted) << "RUN's statistics are kept until the next RUN";
    // the video graph shows the kept signal under the threshold line
    int kind = 0, n = 0;
    double xs[256], ys[256];
    GraphGetPlot(pPA, GRAPHVideo, 0, &kind, nullptr, nullptr, nullptr, nullptr, nullptr, xs, ys, 256, &n, nullptr);
    ASSERT_EQ(n, 256);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(ys[i], double(video[i])) << "sample " << i;

    // the next RUN continues the history: the samples before it move on to the left
    static long frames = 0;
    frames = 0;
    SetFrameHook([](int replyKind) {
        if (replyKind == REPLY_MEASUREMENT && ++frames == 10)
            stop_flag = 1;  // what the STOP button's press does
    });
    const long before = rawGraphFrames;
    UiClick(pPA, BTNRun);
    SetFrameHook(nullptr);
    expectCurrent("after the next RUN");
    const long added = rawGraphFrames - before;
    ASSERT_EQ(added, 10);
    for (int k = 0; k < 600 - 6 * int(added); ++k)
        EXPECT_EQ(arrayNORM[k], history[k + 6 * added]) << "element " << k;
}

}  // namespace
