// Every way `record` ends, against the sensor written for these tests: the samples all
// taken (0), a sensor that answers nothing (1), one that stops answering part way (1), a
// file that can take no more (1), a signal before the recording began and one during it
// (1).  Each gives its code, one line naming the cause, and a file with whole lines of
// exactly the samples the sensor sent.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "tests/cli/cli_run.h"
#include "tests/cli/cli_sensor.h"
#include "tests/support/harness.h"

namespace {

// The sample lines of a recorder file (after its 7 header lines), without their CR LF.
std::vector<std::string> samplesOf(const std::string& bytes)
{
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(bytes.substr(at, end - at));
    return lines.size() > 7 ? std::vector<std::string>(lines.begin() + 7, lines.end()) : std::vector<std::string>();
}

std::string lineOf(const CliSensor::Compact& v)
{
    return std::to_string(v[0]) + "\t" + std::to_string(v[1]) + "\t" + std::to_string(v[2]) + "\t" +
        std::to_string(v[3]) + "\t" + std::to_string(v[4]);
}

// Runs the command with the files it writes limited to `bytes` (a full disk for the
// recorder file), the signal of a file too large ignored, as the child inherits both.
CliResult runWithFileLimit(const std::vector<std::string>& args, long bytes,
                           const std::function<void(pid_t, double)>& during)
{
    if (bytes < 0)
        return RunCli(args, during);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = rlim_t(bytes);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const CliResult r = RunCli(args, during);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return r;
}

struct Case {
    const char* name;
    CliSensor::Setup sensor;
    int count;        // samples asked for
    long fileLimit;   // bytes the recorder file may grow to, -1 no limit
    int signalAt;     // SIGTERM: 0 at the first frame the sensor receives, n after n samples, -1 never
    int code;         // exit code
    const char* err;  // the stderr line begins with it (after "qtam-vuroz record: "); "" none
    int samples;      // sample lines in the file, -1 no file at all
};

CliSensor::Setup sensorWith(bool silent, bool paced, int silentAfter)
{
    CliSensor::Setup s;
    s.silent = silent;
    s.paced = paced;
    s.silentAfter = silentAfter;
    return s;
}

TEST(CliRecord, EachEndingGivesItsCodeItsLineAndTheSamplesTaken)
{
    // clang-format off
    const Case cases[] = {
        {"all samples taken",       sensorWith(false, false, -1), 12,   -1,  -1, 0, "",                                   12},
        {"silent sensor",           sensorWith(true,  false, -1), 12,   -1,  -1, 1, "PORT: the sensor does not answer",   -1},
        {"stops answering",         sensorWith(false, false, 5),  12,   -1,  -1, 1, "PORT: the sensor stopped answering", 5},
        {"file full part way",      sensorWith(false, false, -1), 12,   300, -1, 1, "cannot write FILE",                  -2},
        {"signal before the start", sensorWith(false, true,  -1), 12,   -1,  0,  1, "stopped before the recording began", -1},
        {"signal while recording",  sensorWith(false, true,  -1), 1000, -1,  3,  1, "stopped by SIGTERM",                 -2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliSensor sensor(c.sensor);
        ASSERT_TRUE(sensor.Start());
        const std::string file = TempDir() + "/RECORD.DAT";
        bool sent = false;
        const CliResult r = runWithFileLimit({"record", "--port", sensor.Device(), "--samples", std::to_string(c.count),
                                              "--increment", "0.01", "--out", file, "--quiet"},
                                             c.fileLimit, [&](pid_t pid, double) {
                                                 const bool due = c.signalAt == 0 ? !sensor.Frames().empty()
                                                                                  : c.signalAt > 0 &&
                                                         sensor.SentCompact().size() >= size_t(c.signalAt);
                                                 if (due && !sent) {
                                                     kill(pid, SIGTERM);
                                                     sent = true;
                                                 }
                                             });
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, "");
        if (c.signalAt >= 0) {
            EXPECT_TRUE(sent);
        }
        if (*c.err) {
            ASSERT_EQ(r.errLines().size(), 1u) << r.err;
            std::string head = std::string("qtam-vuroz record: ") + c.err;
            for (const auto& [key, value] : {std::pair<std::string, std::string>{"PORT", sensor.Device()},
                                             std::pair<std::string, std::string>{"FILE", file}})
                for (size_t at; (at = head.find(key)) != std::string::npos;)
                    head.replace(at, key.size(), value);
            EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }

        const std::vector<CliSensor::Compact> frames = sensor.SentCompact();
        if (c.samples == -1) {
            EXPECT_TRUE(frames.empty()) << frames.size() << " compact frames";
            EXPECT_EQ(FileBytes(file), "") << "no recording, no file";
            continue;
        }
        const std::string bytes = FileBytes(file);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << "whole lines only";
        const std::vector<std::string> lines = samplesOf(bytes);
        if (c.samples >= 0) {
            EXPECT_EQ(lines.size(), size_t(c.samples));
        } else {
            EXPECT_GT(lines.size(), 0u);
            EXPECT_LT(lines.size(), size_t(c.count));
        }
        if (c.fileLimit >= 0) {
            EXPECT_LE(long(bytes.size()), c.fileLimit);
        }
        ASSERT_LE(lines.size(), frames.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], lineOf(frames[i])) << "sample " << i + 1;
        if (*c.err) {
            EXPECT_NE(r.err.find(std::to_string(lines.size()) + " of " + std::to_string(c.count) + " samples"),
                      std::string::npos)
                << r.err;
        }
    }
}

}  // namespace
