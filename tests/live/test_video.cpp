// VIDEO against the simulated sensor: the video signal and its threshold line on the
// video graph, the raw/thresholded toggle in both threshold modes, STOP and faults.
#include <algorithm>
#include <cstdlib>

#include "link/com232.h"
#include "platform/serial.h"
#include "platform/util.h"
#include "tests/live/live_fixture.h"
#include "tests/support/program_seams.h"

namespace {

struct Curve {
    int rgb = 0, thick = 0, n = 0;
    double x[300], y[300];
};

Curve curveOf(int index)
{
    Curve c;
    int kind = 0;
    GraphGetPlot(pPA, GRAPHVideo, index, &kind, &c.rgb, nullptr, nullptr, nullptr, nullptr, c.x, c.y, 300, &c.n,
                 &c.thick);
    return c;
}

class Video : public ProgramOnSim {
protected:
    void SetUp() override
    {
        ProgramOnSim::SetUp();
        if (HasFatalFailure())
            return;
        SimSetObject(h.sim, 600, 400, 0);
        SimClearReceived(h.sim);
    }
    void TearDown() override
    {
        SetValue(pPA, TOGGButtonRaw, 0);
        ProgramOnSim::TearDown();
    }
    // Runs VIDEO until `cycles` more video signals are drawn, then presses STOP.
    void runCycles(int cycles)
    {
        const long target = videoCycles + cycles;
        poll(target);
        UiClick(pPA, BTNVideo);
    }
    void poll(long target)
    {
        After(20, [this, target] {
            if (videoCycles >= target || stop_flag)
                UiClick(pPA, BTNStop);
            else
                poll(target);
        });
    }
    void setThresholdMode(int mode)
    {
        SetValue(pPara2, DROPvthdmode, mode);
        parameter.vthdmode = static_cast<uint16_t>(mode);
    }
};

TEST_F(Video, FixedModeRawSignalWithFlatThresholdLine)
{
    setThresholdMode(0);
    FillThresholdLine(thdArray, 40);
    runCycles(2);
    ASSERT_EQ(GraphPlotCount(pPA, GRAPHVideo), 2);
    const Curve video = curveOf(0), thd = curveOf(1);
    EXPECT_EQ(video.rgb, COLOR_RED);
    EXPECT_TRUE(video.thick);
    EXPECT_EQ(thd.rgb, COLOR_DARKGREEN);
    EXPECT_TRUE(thd.thick);
    ASSERT_EQ(video.n, 256);
    ASSERT_EQ(thd.n, 256);
    uint16_t sensor[256];
    SimGetVideo(h.sim, sensor);
    int near = 0;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(video.x[i], xArray[i]);
        EXPECT_EQ(video.y[i], adcbuf[i]);
        EXPECT_EQ(thd.y[i], uint32_t(ADCMAX) * 40 / 100);
        near += std::abs(int(video.y[i]) - int(sensor[i])) <= int(ADCMAX) / 10;
    }
    EXPECT_GT(near, 240) << "the curve is the sensor's video signal";
    double lo, hi;
    GraphGetXRange(pPA, GRAPHVideo, &lo, &hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, double(ccdvirtpixel));
    GraphGetYRange(pPA, GRAPHVideo, &lo, &hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, double(ADCMAX));
    EXPECT_TRUE(IsVisible(pPA, GRAPHVideo));
    EXPECT_TRUE(IsVisible(pPA, TOGGButtonRaw));
    EXPECT_FALSE(IsVisible(pPA, GRAPHRaw));
    EXPECT_FALSE(IsVisible(pPA, TOGGButtonZoom));
    EXPECT_EQ(PortNotifyMask(com), PORT_EVENT_RECEIVE) << "the receive path is on again";
    EXPECT_FALSE(IsDimmed(pPA, BTNVideo));
}

TEST_F(Video, RawToggleThresholdsInFixedMode)
{
    setThresholdMode(0);
    parameter.vthdfix = 50;
    UiClick(pPA, TOGGButtonRaw);  // on: both lines flat at the present percentages
    ASSERT_EQ(GetInt(pPA, TOGGButtonRaw), 1);
    const uint16_t level = uint16_t(uint32_t(ADCMAX) * 50 / 100);
    EXPECT_EQ(thdArray[0], level);
    EXPECT_EQ(thdArray[255], level);

    // the sensor's raw signal as VIDEO reads it, to judge the thresholded form against
    runCycles(1);
    ASSERT_EQ(GraphPlotCount(pPA, GRAPHVideo), 2);
    const Curve video = curveOf(0), thd = curveOf(1);
    uint16_t raw[256];
    SimGetVideo(h.sim, raw);
    // the scene stands still; the noise may differ by a level or two between reads, so
    // judge only the samples clearly above or below the line
    int judged = 0;
    for (int i = 0; i < 256; ++i) {
        if (std::abs(int(raw[i]) - int(level)) < int(ADCMAX) / 10)
            continue;
        ++judged;
        if (raw[i] > level)
            EXPECT_NEAR(video.y[i], ADCMAX - raw[i], ADCMAX / 10) << "sample " << i;
        else
            EXPECT_EQ(video.y[i], 0) << "sample " << i;
    }
    EXPECT_GT(judged, 100);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(thd.y[i], level);
    // the stored signal itself holds the thresholded form
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(adcbuf[i], video.y[i]);
}

TEST_F(Video, AutoModeRawOnJudgesByStoredProfileShowsPreview)
{
    setThresholdMode(1);
    parameter.vthdauto = 30;
    SimGetThresholdProfile(h.sim, thdArrayEE);
    UiClick(pPA, TOGGButtonRaw);  // preview becomes a flat line at 30 %
    const uint16_t preview = uint16_t(uint32_t(ADCMAX) * 30 / 100);
    runCycles(1);
    const Curve video = curveOf(0), thd = curveOf(1);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(thd.y[i], preview) << "the green line is the preview";
        // each sample is 0 or the mirror of a sample above the stored profile
        if (video.y[i] != 0) {
            ASSERT_GT(ADCMAX - video.y[i], thdArrayEE[i]) << "sample " << i;
        }
    }
}

TEST_F(Video, AutoModeRawOffShowsStoredProfile)
{
    setThresholdMode(1);
    SimGetThresholdProfile(h.sim, thdArrayEE);
    runCycles(1);
    const Curve thd = curveOf(1);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(thd.y[i], thdArrayEE[i]);
}

TEST_F(Video, SampleEqualToItsThresholdBecomesZero)
{
    // the stored profile is made the signal of one cycle; the next cycle's signal differs
    // from it by the sensor's noise only, so many samples sit exactly on their threshold
    setThresholdMode(1);
    runCycles(1);
    std::copy(adcbuf, adcbuf + 256, thdArrayEE);
    UiClick(pPA, TOGGButtonRaw);
    runCycles(1);
    const Curve video = curveOf(0);
    int zeros = 0;
    for (int i = 0; i < 256; ++i) {
        if (video.y[i] == 0)
            ++zeros;
        else
            ASSERT_GT(ADCMAX - video.y[i], thdArrayEE[i]) << "only samples above the threshold are kept, " << i;
    }
    EXPECT_GT(zeros, 20);
    EXPECT_LT(zeros, 256);
}

TEST_F(Video, StopDuringTheBlockReadsEndsAfterTheCycle)
{
    // STOP pressed while the blocks of a cycle are on their way: that cycle is drawn, no other
    long drawnAtStop = -1;
    const long before = videoCycles;
    std::function<void()> watch;
    watch = [&] {
        if (PortNotifyMask(com) == 0) {  // the receive path is off: the block reads are running
            drawnAtStop = videoCycles;
            UiClick(pPA, BTNStop);
        } else {
            After(1, watch);
        }
    };
    After(1, watch);
    UiClick(pPA, BTNVideo);
    ASSERT_GE(drawnAtStop, before);
    EXPECT_EQ(videoCycles, drawnAtStop + 1) << "the cycle under way is finished and drawn";
    EXPECT_EQ(PortNotifyMask(com), PORT_EVENT_RECEIVE);
    EXPECT_FALSE(IsDimmed(pPA, BTNRun));
}

TEST_F(Video, ToggleOffChangesNothingAtOnce)
{
    SetValue(pPA, TOGGButtonRaw, 1);
    FillThresholdLine(thdArray, 10);
    FillThresholdLine(thdArrayDYN, 20);
    UiClick(pPA, TOGGButtonRaw);  // now off
    ASSERT_EQ(GetInt(pPA, TOGGButtonRaw), 0);
    EXPECT_EQ(thdArray[7], uint16_t(uint32_t(ADCMAX) * 10 / 100));
    EXPECT_EQ(thdArrayDYN[7], uint16_t(uint32_t(ADCMAX) * 20 / 100));
}

TEST_F(Video, SilentSensorEndsVideoWithTheTimeOut)
{
    After(600, [&] { SimSetFault(h.sim, SimFault{SimFault::Silent, -1}); });
    const double t0 = Seconds();
    UiClick(pPA, BTNVideo);  // ends by itself
    EXPECT_LT(Seconds() - t0, 4.0);
    const std::vector<std::string> texts = StatusHistory();
    bool timedOut = false;
    for (const std::string& s : texts)
        timedOut = timedOut || s == "Timeout RS232-Line!" || s == "Timeout-RS-232 while reading 64 data-words!";
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_FALSE(IsDimmed(pPA, BTNVideo));
    EXPECT_FALSE(IsDimmed(pPA, BTNRun));
    EXPECT_EQ(PortNotifyMask(com), PORT_EVENT_RECEIVE);
}

TEST_F(Video, VideoStartedWithFileChosenEndsWithRam)
{
    target = DATFILE;
    SetValue(pPA, RBTFile, 1);
    SetValue(pPA, RBTRam, 0);
    src_flag = 1;
    runCycles(1);
    EXPECT_EQ(target, RAM);
    EXPECT_EQ(src_flag, 0);
    EXPECT_EQ(GetInt(pPA, RBTRam), 1);
    EXPECT_EQ(GetInt(pPA, RBTFile), 0);
}

}  // namespace
