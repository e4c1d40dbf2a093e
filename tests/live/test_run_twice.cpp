// RUN against a sensor that sends each measurement frame twice (tests/support/
// twice_sensor.h, written apart from the program): the copy at once behind the frame, or
// a moment later, while the next request is on its way.  One request, at most one frame
// shown and counted, and no frame shown for which the sensor had not answered a request;
// every correct frame is still taken, on a 19200-baud line and on a line as fast as a
// pseudo-terminal, whatever bursts the bytes come in.
#include <gtest/gtest.h>

#include <string>

#include "link/line.h"
#include "live/live.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/stats.h"
#include "tests/support/harness.h"
#include "tests/support/twice_sensor.h"

namespace {

struct Counts {
    long asked, shown, rolled, counted;
};
Counts Now() { return {runRequests, barGraphFrames, rawGraphFrames, long(runStatsPx.count)}; }

// One RUN of `ms` milliseconds; what it asked, showed, added to the roll graph and counted.
Counts RunFor(int ms)
{
    const Counts before = Now();
    After(ms, [] { stop_flag = 1; });
    PushRUN();
    const Counts after = Now();
    return {after.asked - before.asked, after.shown - before.shown, after.rolled - before.rolled, after.counted};
}

// clang-format off
struct Case {
    const char* what;
    TwiceSensor::Copy copy;
    double copyAfter;
};
const Case kCases[] = {
    {"every frame once",              TwiceSensor::NoCopy,     0},
    {"the copy right behind",         TwiceSensor::CopyAtOnce, 0},
    {"the copy 2 ms later",           TwiceSensor::CopyLater,  0.002},
    {"the copy 8 ms later",           TwiceSensor::CopyLater,  0.008},
};
// clang-format on
const int kBursts[] = {1, 8, 32};

class RunTwice : public ::testing::TestWithParam<bool> {
protected:
    TwiceSensor sensor;
    void SetUp() override
    {
        TwiceSensor::Setup s;
        s.paced = GetParam();
        sensor.Configure(s);
        ASSERT_TRUE(sensor.Start());
        ASSERT_EQ(StartProgramOn(sensor.Device().c_str()), 0);
        ASSERT_EQ(StatusLine().rfind("TWICE-SENSOR test firmware 1.0", 0), 0u) << StatusLine();
    }
    void TearDown() override
    {
        StopProgram();
        sensor.Stop();
    }
};

}  // namespace

// The link start has told how fast the line is: a 19200-baud line is taken for one, a
// pseudo-terminal answering at once for a faster one.
TEST_P(RunTwice, TheLinkStartTellsHowFastTheLineIs) { EXPECT_EQ(LineFasterThanSerial(), GetParam() ? 0 : 1); }

TEST_P(RunTwice, OneFrameShownForEachRequestTheSensorAnswered)
{
    const bool paced = GetParam();
    for (const Case& c : kCases) {
        for (const int burst : kBursts) {
            SCOPED_TRACE(std::string(c.what) + ", bursts of " + std::to_string(burst) + (paced ? ", paced" : ""));
            TwiceSensor::Setup s;
            s.paced = paced;
            s.burst = burst;
            s.copy = c.copy;
            s.copyAfter = c.copyAfter;
            sensor.Configure(s);
            Pump(0.05);  // what the sensor still sent goes before the counts start
            sensor.ResetCounts();
            StatusHistory();
            const Counts n = RunFor(paced ? 700 : 300);
            // on a paced line a frame shown before its request was answered is shown now;
            // unpaced, the sensor answers within a moment of the program's last request
            if (!paced)
                Pump(0.05);
            const long answered = sensor.Answered(), had = sensor.Had();

            EXPECT_GT(n.shown, paced ? 10 : 50) << "frames the sensor sent were not taken";
            EXPECT_LE(n.shown, n.asked) << n.asked << " asked, " << n.shown << " shown";
            // (one more at the most: a machine that kept both the program and this sensor
            // waiting at the very end can let a copy look in time; it is out of step only
            // until the sensor's next answer, and the fault this checks costs many)
            EXPECT_LE(n.shown, answered + 1)
                << answered << " requests answered by the sensor (" << had << " had), " << n.shown
                << " frames shown; the sensor was up to " << sensor.Late() << " s behind the line's time";
            if (c.copy == TwiceSensor::NoCopy) {
                EXPECT_LE(n.asked - n.shown, 1) << "a frame of a working sensor was refused";
            }
            EXPECT_EQ(n.rolled, n.shown) << "the indicators and the roll graph showed different frames";
            EXPECT_EQ(n.counted, n.shown) << "the statistics counted another number of frames";
            for (const std::string& st : StatusHistory())
                EXPECT_NE(st, "Timeout RS232-Line!");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Line, RunTwice, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Paced" : "Unpaced"; });

// A line that has not shown it is fast (every answer of the link start came slowly) and
// a sensor that sends its frames at once: the first frame, sooner than a serial line
// carries it, is held back for half the reply time and then taken, and the line is
// taken for a fast one from then on; RUN never waits for a time-out.
TEST(RunOnAFastLine, FramesComeSoonerThanTheLinkStartShowed)
{
    TwiceSensor sensor;
    TwiceSensor::Setup s;
    s.paced = false;
    s.answerAfter = 0.05;
    sensor.Configure(s);
    ASSERT_TRUE(sensor.Start());
    ASSERT_EQ(StartProgramOn(sensor.Device().c_str()), 0);
    EXPECT_EQ(LineFasterThanSerial(), 0);
    StatusHistory();
    const Counts n = RunFor(1500);
    EXPECT_EQ(LineFasterThanSerial(), 1);
    EXPECT_GT(n.shown, 50);
    EXPECT_LE(n.asked - n.shown, 1);
    for (const std::string& st : StatusHistory())
        EXPECT_NE(st, "Timeout RS232-Line!");
    StopProgram();
    sensor.Stop();
}
