// RUN, STOP and VIDEO against a sensor written for the tests alone (none of the
// program's or the simulator's code), paced like a 19200-baud line: every frame asked
// for is shown, STOP ends the loop within a round trip, and VIDEO draws the sensor's
// video signal with its threshold line.  How fast RUN goes against it is the
// benchmark's business (bench-live).
#include "link/com232.h"
#include "link/line.h"
#include "platform/util.h"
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
