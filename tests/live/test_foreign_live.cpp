// RUN, STOP and VIDEO against a sensor written for the tests alone (none of the
// program's or the simulator's code), paced like a 19200-baud line: every frame asked
// for is shown, STOP ends the loop within a round trip, and VIDEO draws the sensor's
// video signal with its threshold line.  How fast RUN goes against it is the
// benchmark's business (bench-live).
#include <cstring>

#include "link/com232.h"
#include "link/line.h"
#include "platform/util.h"
#include "state/stats.h"
#include "tests/live/live_fixture.h"
#include "tests/support/line_sensor.h"
#include "tests/support/program_seams.h"

namespace {

class ForeignSensor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sensor.Start());
        ASSERT_EQ(StartProgramOn(sensor.Device().c_str()), 0);
        ASSERT_EQ(StatusLine().rfind("LINE-SENSOR test firmware 1.0", 0), 0u) << StatusLine();
    }
    void TearDown() override
    {
        StopProgram();
        sensor.Stop();
    }
    // Presses `button`, and STOP `ms` later; returns the seconds from STOP until the
    // loop had given the controls back.
    double runThenStop(int button, int ms)
    {
        double pressed = 0;
        After(ms, [&pressed] {
            pressed = Seconds();
            UiClick(pPA, BTNStop);
        });
        UiClick(pPA, button);
        return Seconds() - pressed;
    }

    LineSensor sensor;
};

}  // namespace

TEST_F(ForeignSensor, RunShowsEveryFrameItAsksForAndStopEndsItAtOnce)
{
    const long asked = runRequests, shown = barGraphFrames, rolled = rawGraphFrames;
    const double stopping = runThenStop(BTNRun, 1500);

    const long n = runRequests - asked;
    EXPECT_GT(n, 15) << "RUN asked for too few frames to judge";
    EXPECT_EQ(sensor.Measurements(), n);
    EXPECT_EQ(barGraphFrames - shown, n) << "every frame asked for reaches the indicators";
    EXPECT_EQ(rawGraphFrames - rolled, n) << "every frame asked for reaches the roll graph";
    EXPECT_EQ(GetInt(pPA, NUMValuePixel), sensor.LastValue());
    EXPECT_LT(stopping, 0.25) << "STOP waits for at most the frame on its way";
    EXPECT_FALSE(IsDimmed(pPA, BTNRun));
    EXPECT_FALSE(IsDimmed(pPA, BTNVideo));
}

// STOP handled in the same pass of events as the reply to the last request (a busy
// machine wakes the program late, with both waiting): that frame is shown like the rest.
TEST_F(ForeignSensor, TheFrameThatComesWithTheStopIsShown)
{
    static long frames = 0;
    frames = 0;
    SetFrameHook([](int kind) {
        if (kind == REPLY_MEASUREMENT && ++frames == 10)
            stop_flag = 1;  // what the STOP button's press does
    });
    const long asked = runRequests, shown = barGraphFrames, rolled = rawGraphFrames;
    UiClick(pPA, BTNRun);
    SetFrameHook(nullptr);
    const long n = runRequests - asked;
    EXPECT_EQ(n, 10);
    EXPECT_EQ(sensor.Measurements(), n);
    EXPECT_EQ(barGraphFrames - shown, n) << "the last frame was not shown";
    EXPECT_EQ(rawGraphFrames - rolled, n);
    EXPECT_EQ(GetInt(pPA, NUMValuePixel), sensor.LastValue());
}

TEST_F(ForeignSensor, VideoDrawsTheSignalWithItsThresholdLine)
{
    ASSERT_EQ(parameter.vthdmode, 0);
    ASSERT_EQ(parameter.vthdfix, 40);
    const long cycles = videoCycles;
    runThenStop(BTNVideo, 1500);
    EXPECT_GE(videoCycles - cycles, 2);

    ASSERT_EQ(GraphPlotCount(pPA, GRAPHVideo), 2);
    int kind = 0, rgb = 0, thick = 0, n = 0;
    double x[300], y[300];
    GraphGetPlot(pPA, GRAPHVideo, 0, &kind, &rgb, nullptr, nullptr, nullptr, nullptr, x, y, 300, &n, &thick);
    ASSERT_EQ(n, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(y[i], sensor.Video()[i]) << "sample " << i;
        EXPECT_EQ(x[i], 16.0 * i) << "a 4096-pixel line steps 16 pixels a sample";
    }
    GraphGetPlot(pPA, GRAPHVideo, 1, &kind, &rgb, nullptr, nullptr, nullptr, nullptr, x, y, 300, &n, &thick);
    ASSERT_EQ(n, 256);
    EXPECT_EQ(rgb, COLOR_DARKGREEN);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(y[i], uint32_t(ADCMAX) * 40 / 100) << "threshold at " << i;
}

// A link start, on the same port too, keeps what RUN gathered: the roll graph's history,
// the video signal and RUN's statistics.  Only the marks stay that say the values are
// not current: grey numbers without a tolerance colour, the last frame's shadow grey;
// the tolerance band is drawn from the parameters in its colour.  The next RUN continues
// the history.
TEST_F(ForeignSensor, ALinkStartKeepsTheHistoryTheSignalAndTheStatistics)
{
    runThenStop(BTNVideo, 600);
    runThenStop(BTNRun, 600);
    ASSERT_GT(runStatsPx.count, 3);
    double history[600];
    std::memcpy(history, arrayNORM, sizeof history);
    uint16_t video[256];
    std::memcpy(video, adcbuf, sizeof video);
    ASSERT_EQ(video[120], sensor.Video()[120]);
    const long counted = runStatsPx.count;
    const int shownValue = GetInt(pPA, NUMValuePixel);
    // the set-point and the tolerances into the sensor, for the band the link start draws
    UiUserSetValue(pPara2, NEDITTeach, 2100);
    UiUserSetValue(pPara1, NEDITToleranceUP, 150);
    UiUserSetValue(pPara1, NEDITTolerance, 120);
    UiClick(pPA, BTNSend);
    Pump(0.3);

    InitRS232(com);  // the same port again
    ASSERT_EQ(parameter.teachval, 2100);
    ASSERT_EQ(parameter.tolup, 150);
    ASSERT_EQ(StatusLine().rfind("LINE-SENSOR test firmware 1.0", 0), 0u) << StatusLine();

    EXPECT_EQ(std::memcmp(history, arrayNORM, sizeof history), 0) << "the roll graph's history is kept";
    EXPECT_EQ(std::memcmp(video, adcbuf, sizeof video), 0) << "the video signal is kept";
    EXPECT_EQ(runStatsPx.count, counted) << "the statistics are kept";
    EXPECT_EQ(LiveValuesCurrent(), 0);
    EXPECT_EQ(GetInt(pPA, NUMValuePixel), shownValue) << "the last number stays";
    EXPECT_EQ(GetTextColor(pPA, NUMValuePixel), COLOR_GREY160);
    EXPECT_NE(GetTextBgColor(pPA, NUMValuePixel), COLOR_DARKGREEN);
    EXPECT_NE(GetTextBgColor(pPA, NUMValuePixel), COLOR_RED);
    // the bar graph: the old shadow grey, the band of the parameters green
    bool band = false, shadow = false;
    for (int i = 0; i < GraphPlotCount(pPA, GRAPHBar); ++i) {
        int kind = 0, rgb = 0, n = 0, thick = 0;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        GraphGetPlot(pPA, GRAPHBar, i, &kind, &rgb, &x1, &y1, &x2, &y2, nullptr, nullptr, 0, &n, &thick);
        EXPECT_NE(rgb, COLOR_RED) << "no shadow looks live";
        if (rgb == COLOR_GREEN) {
            band = true;
            EXPECT_EQ(x1, 2100.0 - 120.0);
            EXPECT_EQ(x2, 2100.0 + 150.0);
        }
        shadow = shadow || rgb == COLOR_GREY160;
    }
    EXPECT_TRUE(band) << "the tolerance band in its colour";
    EXPECT_TRUE(shadow) << "the last frame's shadow, grey";

    // the next RUN continues the history
    static long frames = 0;
    frames = 0;
    SetFrameHook([](int replyKind) {
        if (replyKind == REPLY_MEASUREMENT && ++frames == 10)
            stop_flag = 1;
    });
    UiClick(pPA, BTNRun);
    SetFrameHook(nullptr);
    for (int k = 0; k < 600 - 60; ++k)
        ASSERT_EQ(arrayNORM[k], history[k + 60]) << "element " << k;
    EXPECT_EQ(LiveValuesCurrent(), 1);
}
