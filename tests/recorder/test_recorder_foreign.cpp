// The data recorder against a sensor written apart from the program and the simulator
// (rec_sensor.h), paced like a 19200-baud line: the file holds exactly the values the
// sensor sent, in order, whether asked for or sent by the sensor itself; a program
// killed while it records, or stopped by a file-size limit, leaves only whole lines.
#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/serial.h"
#include "platform/util.h"
#include "tests/recorder/rec_sensor.h"
#include "tests/recorder/rec_support.h"

extern char** environ;

namespace {

std::string lineOf(const RecSensor::Values& v)
{
    char text[80];
    std::snprintf(text, sizeof text, "%lld\t%lld\t%lld\t%lld\t%lld\r\n", (long long)v[0], (long long)v[1],
                  (long long)v[2], (long long)v[3], (long long)v[4]);
    return text;
}

// The sample lines of a file (after the seven header lines).
std::vector<std::string> samplesOf(const std::string& bytes)
{
    std::vector<std::string> lines = LinesOf(bytes);
    if (lines.size() <= 7)
        return {};
    return std::vector<std::string>(lines.begin() + 7, lines.end());
}

class ForeignRecorder : public ::testing::Test {
protected:
    RecSensor sensor{true};
    std::string dir;
    void SetUp() override
    {
        ASSERT_TRUE(sensor.Start());
        ASSERT_EQ(StartProgramOn(sensor.Device().c_str()), 0);
        dir = TempDir();
    }
    void TearDown() override
    {
        Harness h;
        StopProgram(h);
        sensor.Stop();
    }
};

TEST_F(ForeignRecorder, TwentySamplesAtATenthOfASecondAreExactlyWhatTheSensorSent)
{
    parameter.slope = 34052;
    parameter.offset = 32767 - 1250;
    RecordingSetup s;
    s.count = 20;
    s.increment = 0.1;
    s.file = dir + "/RECORD.DAT";
    const double t0 = Seconds();
    Record(s);
    const double took = Seconds() - t0;

    const std::string bytes = ReadBytes(s.file);
    std::string date, time;
    DateAndTimeOf(LinesOf(bytes), &date, &time);
    std::string want = ExpectedHeader(date, time, "0.1", "20", "-1250", "33.25390625", 0);
    const std::vector<RecSensor::Values> sent = sensor.Sent();
    ASSERT_EQ(sent.size(), 20u);
    for (const RecSensor::Values& v : sent)
        want += lineOf(v);
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(sensor.Requests(), 20);
    EXPECT_GT(took, 2.0);
    // The steps are due at start + k x 0.1 s: the requests come 0.1 s apart.  A loop that
    // timed each step from the end of the one before would add a round trip (about 40 ms
    // on this paced line) to every interval.  The median interval holds against a few
    // steps a loaded machine made late.
    std::vector<double> at = sensor.RequestTimes();
    ASSERT_EQ(at.size(), 20u);
    std::vector<double> gaps;
    for (size_t i = 1; i < at.size(); ++i)
        gaps.push_back(at[i] - at[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps[gaps.size() / 2];
    EXPECT_GT(median, 0.09);
    EXPECT_LT(median, 0.12) << "the intervals drift";
    EXPECT_EQ(BoxText(), "DATA-RECORDER COMPLETED!");
}

TEST_F(ForeignRecorder, FramesTheSensorSendsByItselfAreAllRecordedEvenTwoInOneRead)
{
    sensor.SelfSend(0.03, 2);  // two frames back to back, about 66 a second
    RecordingSetup s;
    s.mode = 1;
    s.count = 60;
    s.increment = 1.0;
    s.file = dir + "/TRIGGER.DAT";
    Record(s);
    sensor.SelfSend(0);
    const std::vector<std::string> lines = samplesOf(ReadBytes(s.file));
    const std::vector<RecSensor::Values> sent = sensor.Sent();
    ASSERT_EQ(lines.size(), 60u);
    // the recording starts with some frame the sensor sent; from there on, every one
    size_t first = 0;
    while (first < sent.size() && lineOf(sent[first]) != lines[0])
        ++first;
    ASSERT_LT(first, sent.size()) << lines[0];
    ASSERT_LE(first + lines.size(), sent.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], lineOf(sent[first + i])) << "frame " << i;
    EXPECT_EQ(sensor.Requests(), 0);
    EXPECT_EQ(BoxText(), "DATA-RECORDER COMPLETED!");
}

// The program in a process of its own (rec-child), recording from `sensor`.
struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
};

Child startChild(const std::string& device, const std::string& file, int count, double increment, long sizeLimit)
{
    Child c;
    int fds[2];
    if (pipe(fds) != 0)
        return c;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const std::string n = std::to_string(count), inc = std::to_string(increment), limit = std::to_string(sizeLimit);
    const char* argv[] = {REC_CHILD, device.c_str(), file.c_str(),
                          n.c_str(), inc.c_str(),    sizeLimit > 0 ? limit.c_str() : nullptr,
                          nullptr};
    if (posix_spawn(&c.pid, REC_CHILD, &fa, nullptr, const_cast<char**>(argv), environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    c.out = fdopen(fds[0], "r");
    return c;
}

std::string readLine(FILE* f)
{
    char line[512] = "";
    if (!f || !std::fgets(line, sizeof line, f))
        return "";
    line[std::strcspn(line, "\r\n")] = '\0';
    return line;
}

bool waitFor(const std::function<bool()>& done, double seconds)
{
    const double end = Seconds() + seconds;
    while (!done() && Seconds() < end)
        usleep(2000);
    return done();
}

TEST(ForeignRecorderProcess, KilledWhileRecordingTheFileHoldsEverySampleButAtMostTheLast)
{
    RecSensor sensor(true);
    ASSERT_TRUE(sensor.Start());
    const std::string file = TempDir() + "/KILLED.DAT";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        unlink(file.c_str());
        const long before = sensor.SentCount();
        Child c = startChild(sensor.Device(), file, 1000, 0.0, 0);
        ASSERT_GT(c.pid, 0);
        ASSERT_EQ(readLine(c.out), "recording");
        // somewhere in the middle of a round trip, a different place each round
        ASSERT_TRUE(waitFor([&] { return sensor.SentCount() - before >= 30 + 7 * round; }, 20));
        usleep(useconds_t(5000 * round));
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
        std::fclose(c.out);
        usleep(100000);  // a reply on its way is sent all the same

        const std::string bytes = ReadBytes(file);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << "the file ends with a whole line";
        const std::vector<std::string> lines = samplesOf(bytes);
        const std::vector<RecSensor::Values> all = sensor.Sent();
        const std::vector<RecSensor::Values> sent(all.begin() + before, all.end());
        ASSERT_GE(lines.size() + 1, sent.size()) << "at most the last sample is missing";
        ASSERT_LE(lines.size(), sent.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], lineOf(sent[i])) << "sample " << i;
    }
}

TEST(ForeignRecorderProcess, AFileSizeLimitEndsTheRecordingWithTheErrorAndWholeLines)
{
    RecSensor sensor(false);
    ASSERT_TRUE(sensor.Start());
    const std::string file = TempDir() + "/LIMITED.DAT";
    const long limit = 320;
    Child c = startChild(sensor.Device(), file, 100, 0.0, limit);
    ASSERT_GT(c.pid, 0);
    ASSERT_EQ(readLine(c.out), "recording");
    EXPECT_EQ(readLine(c.out), "DATA-REC. ERROR - FILE NOT WRITTEN!");
    EXPECT_EQ(readLine(c.out), "Data-Recorder error - cannot write file " + file);
    int status = 0;
    waitpid(c.pid, &status, 0);
    std::fclose(c.out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string bytes = ReadBytes(file);
    EXPECT_LE(long(bytes.size()), limit);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    const std::vector<std::string> lines = samplesOf(bytes);
    const std::vector<RecSensor::Values> sent = sensor.Sent();
    ASSERT_GT(lines.size(), 3u);
    ASSERT_LT(lines.size(), sent.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], lineOf(sent[i])) << "sample " << i;
}

}  // namespace

// The counter and the duration keep their last content until the next START: a port
// change (the same port again) after a recording that was stopped leaves them as the
// recording left them, not the planned duration of the entered count and increment.
TEST_F(ForeignRecorder, APortChangeKeepsTheCounterAndTheDuration)
{
    RecordingSetup s;
    s.count = 20;
    s.increment = 0.2;  // planned: 4 s
    s.file = dir + "/RECORD.DAT";
    After(1300, [] { UiClick(pRec, PICBTNStopRecord); });
    Record(s);
    const int counted = GetInt(pRec, NUMsamplecount);
    ASSERT_GE(counted, 3);
    ASSERT_LT(counted, 20);
    const int shown[4] = {GetInt(pRec, NUMrecdays), GetInt(pRec, NUMrechours), GetInt(pRec, NUMrecminutes),
                          GetInt(pRec, NUMrecseconds)};
    ASSERT_LE(shown[3], 2) << "the time the recording ran, not the 4 s planned";
    char of[40];
    GetText(pRec, TEXTrecof, of, sizeof of);

    UiUserSetValue(pPA, DropDCom, com);  // the port chosen again in the ring
    ASSERT_EQ(sensor.Device(), PortDeviceName(com));

    EXPECT_EQ(GetInt(pRec, NUMsamplecount), counted);
    EXPECT_EQ(GetInt(pRec, NUMrecdays), shown[0]);
    EXPECT_EQ(GetInt(pRec, NUMrechours), shown[1]);
    EXPECT_EQ(GetInt(pRec, NUMrecminutes), shown[2]);
    EXPECT_EQ(GetInt(pRec, NUMrecseconds), shown[3]);
    char ofAfter[40];
    GetText(pRec, TEXTrecof, ofAfter, sizeof ofAfter);
    EXPECT_STREQ(ofAfter, of);
}
