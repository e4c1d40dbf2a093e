// The files the commands write, each command a process of its own: one rule for every
// file (a link is written through and stays a link, a read-only file is refused, the
// superuser too), a recording that holds its file so that a second program recording
// into it is refused and the first one's samples stay whole, and the temporary file a
// cut-off save of a parameter file leaves, which the next save removes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/cli/cli_sensor.h"
#include "tests/support/harness.h"

namespace {

bool IsLink(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The lines of a recorder file after its seven header lines.
std::vector<std::string> SamplesOf(const std::string& bytes)
{
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(bytes.substr(at, end - at));
    return lines.size() > 7 ? std::vector<std::string>(lines.begin() + 7, lines.end()) : std::vector<std::string>();
}

}  // namespace

// Every kind of target with its exit code, for each command that writes a file: what is
// refused stays as it was, what is written through a link lands in the file the link
// points at.
TEST(CliFiles, EveryWrittenFileFollowsOneRuleWithItsExitCode)
{
    const std::string dir = TempDir();
    const std::string old = "old content\r\n";
    struct Target {
        const char* what;
        int code;
        const char* err;  // a piece of the standard error ("" none expected)
        bool written;     // the job's content is in the file the path leads to
    };
    // clang-format off
    const Target targets[] = {
        {"new file",            0, "",                 true},
        {"writable file",       0, "",                 true},
        {"read-only file",      2, "is read-only",     false},
        {"link to a file",      0, "",                 true},
        {"link to a read-only file", 2, "is read-only", false},
        {"link to nothing",     2, "is no plain file", false},
    };
    // clang-format on
    struct Job {
        const char* name;
        std::vector<std::string> args;  // the path follows
        const char* extension;          // (a parameter file's name ends in .cfg)
        const char* content;            // a piece of what the job writes
        bool appends;                   // the trace goes on after what a file holds
    };
    const Job jobs[] = {
        {"record --out",
         {"record", "--simulate", "--samples", "2", "--increment", "0", "--quiet", "--out"},
         ".dat",
         "Date:\t",
         false},
        {"get --out", {"get", "--simulate", "--out"}, ".cfg", "     1\r\n", false},
        {"--trace", {"info", "--simulate", "--trace"}, ".txt", " STATUS ", true},
    };
    int n = 0;
    for (const Job& job : jobs) {
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(job.name) + ": " + t.what);
            const std::string what = t.what;
            const std::string path = dir + "/target" + std::to_string(++n) + job.extension;
            const std::string file = dir + "/file" + std::to_string(n) + job.extension;  // behind a link
            const bool link = what.rfind("link", 0) == 0;
            const std::string real = link ? file : path;
            if (what != "new file" && what != "link to nothing")
                WriteBytes(real, old);
            if (what.find("read-only") != std::string::npos) {
                ASSERT_EQ(chmod(real.c_str(), 0444), 0);
            }
            if (link) {
                ASSERT_EQ(symlink(file.c_str(), path.c_str()), 0);
            }

            std::vector<std::string> args = job.args;
            args.push_back(path);
            const CliResult r = RunCli(args);
            EXPECT_EQ(r.code, t.code) << r.err;
            if (*t.err) {
                EXPECT_NE(r.err.find(t.err), std::string::npos) << r.err;
            } else {
                EXPECT_EQ(r.err, "");
            }
            EXPECT_EQ(IsLink(path), link) << "a link stays a link";
            const std::string bytes = FileBytes(real);
            if (t.written) {
                EXPECT_NE(bytes.find(job.content), std::string::npos) << bytes;
                EXPECT_EQ(bytes.find("old content") == 0, job.appends && what != "new file") << bytes;
            } else if (what == "link to nothing") {
                EXPECT_FALSE(Exists(file)) << "nothing made behind a link that points at nothing";
            } else {
                EXPECT_EQ(bytes, old) << "a refused file is left as it was";
            }
        }
    }
}

// Two programs, two sensors, one --out: the second recording is refused while the first
// holds the file, and every sample of the first is in it.
TEST(CliFiles, ASecondRecordingIntoTheSameFileIsRefusedAndTheFirstStaysWhole)
{
    CliSensor::Setup s;
    s.paced = true;
    CliSensor first(s), second(s);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    const std::string file = TempDir() + "/SHARED.DAT";
    const std::string link = TempDir() + "/other-name.dat";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    std::vector<CliResult> refused;
    bool stopped = false;
    const CliResult r =
        RunCli({"record", "--port", first.Device(), "--samples", "1000", "--increment", "0", "--out", file, "--quiet"},
               [&](pid_t pid, double) {
                   if (stopped || first.SentCompact().size() < 10)
                       return;
                   // the same file by its name and through a link
                   for (const std::string& out : {file, link})
                       refused.push_back(RunCli({"record", "--port", second.Device(), "--samples", "3", "--increment",
                                                 "0", "--out", out, "--quiet"}));
                   kill(pid, SIGINT);
                   stopped = true;
               });
    ASSERT_TRUE(stopped);
    ASSERT_EQ(refused.size(), 2u);
    for (const CliResult& b : refused) {
        EXPECT_EQ(b.code, 1) << b.err;
        EXPECT_NE(b.err.find("in use by another program"), std::string::npos) << b.err;
    }
    EXPECT_EQ(r.code, 1) << r.err;  // ended by the signal
    EXPECT_NE(r.err.find("stopped"), std::string::npos) << r.err;

    const std::string bytes = FileBytes(file);
    EXPECT_EQ(bytes.rfind("Date:\t", 0), 0u) << bytes.substr(0, 40);
    const std::vector<std::string> lines = SamplesOf(bytes);
    const std::vector<CliSensor::Compact> frames = first.SentCompact();
    EXPECT_GE(lines.size(), 10u);
    ASSERT_EQ(lines.size(), frames.size()) << "every frame the first sensor sent is in the file";
    for (size_t i = 0; i < lines.size(); ++i) {
        const CliSensor::Compact& v = frames[i];
        EXPECT_EQ(lines[i],
                  std::to_string(v[0]) + "\t" + std::to_string(v[1]) + "\t" + std::to_string(v[2]) + "\t" +
                      std::to_string(v[3]) + "\t" + std::to_string(v[4]));
    }
    EXPECT_TRUE(IsLink(link));
}

// A save cut off before its last step leaves the whole new content in a temporary of a
// fixed name beside the file; the next save of that file removes it, and no other file.
TEST(CliFiles, TheNextSaveRemovesTheTemporaryACutOffSaveLeft)
{
    const std::string dir = TempDir();
    const std::string target = dir + "/PARAMS.cfg";
    const std::string leftover = target + ".saving";
    const std::vector<std::string> others = {dir + "/PARAMS.cfg.saving.keep", dir + "/PARAMS.saving",
                                             dir + "/OTHER.cfg.saving"};
    WriteBytes(target, "old content\r\n");
    WriteBytes(leftover, "a save cut off\r\n");
    for (const std::string& o : others)
        WriteBytes(o, "the user's\r\n");

    const CliResult r = RunCli({"get", "--simulate", "--out", target});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(Exists(leftover)) << "the leftover temporary is removed";
    const std::string saved = FileBytes(target);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 30) << saved;
    for (const std::string& o : others)
        EXPECT_EQ(FileBytes(o), "the user's\r\n") << o;
}
