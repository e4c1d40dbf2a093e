// One program per device: while the program records on a sensor, a second program that
// opens the same device (under a link, or under the device's own name) is refused at
// once with the device's path and the reason, and the recording goes on untouched;
// once the port is closed the device is free again.  And the open errors in the status
// line name the path and the reason the system gave.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "link/com232.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "recorder/recorder.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/cli/cli_run.h"
#include "tests/recorder/rec_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/program_seams.h"

extern char** environ;

namespace {

// The command line's `get` as a process of its own, started now and looked at from the
// event loop, so that the program in this process records on meanwhile.
struct SecondProgram {
    pid_t pid = -1;
    double started = 0, took = -1;
    int code = -1;
    bool recordingWhenItEnded = false;
    std::string errFile;

    bool Start(const std::string& device, const std::string& dir)
    {
        errFile = dir + "/second.err";
        const std::string out = dir + "/second.cfg";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0)
                env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {QTAM_PROGRAM, "get", "--port", device, "--out", out};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        started = Seconds();
        const int rc = posix_spawn(&pid, QTAM_PROGRAM, &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        return rc == 0;
    }
    // Looks every 10 ms, from the event loop, whether the program has ended.
    void Watch()
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            took = Seconds() - started;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            recordingWhenItEnded = stop_flag == 0;
            return;
        }
        After(10, [this] { Watch(); });
    }
    // Ends it if it is still running (a failed test).
    void Reap()
    {
        if (pid > 0 && took < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string Err() const { return ReadBytes(errFile); }
};

class OneProgramPerDevice : public ProgramOnSim {
protected:
    void SetUp() override
    {
        SimOptions o;
        o.pace = true;  // a recording at the line's speed: seconds long
        Start(o);
        SimSetObject(h.sim, 800, 300, 0);
        dir = TempDir();
    }
    void TearDown() override
    {
        if (!link.empty())
            unlink(link.c_str());
        ProgramOnSim::TearDown();
    }
    std::string dir, link;
};

}  // namespace

TEST_F(OneProgramPerDevice, ASecondProgramIsRefusedUnderEveryNameAndTheRecordingGoesOnUntouched)
{
    link = dir + "/sensor-line";
    ASSERT_EQ(symlink(h.device.c_str(), link.c_str()), 0);
    constexpr int kSamples = 150;  // about 5.6 s at 19200 baud

    struct Case {
        const char* what;
        std::string device;
    };
    const Case cases[] = {
        {"through a link to the device", link},
        {"under the device's own name", h.device},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimClearReceived(h.sim);
        SecondProgram second;
        After(300, [&] {
            ASSERT_TRUE(second.Start(c.device, dir));
            second.Watch();
        });
        RecordingSetup s;
        s.count = kSamples;
        s.increment = 0;
        s.file = dir + "/RECORD.DAT";
        RemoveFile(s.file.c_str());
        Record(s);
        WaitUntil([&] { return second.took >= 0; }, 5.0);
        second.Reap();

        // the second program: refused at once, naming the device and the reason
        ASSERT_GE(second.took, 0) << "the second program did not end";
        EXPECT_LT(second.took, 3.0);
        EXPECT_TRUE(second.recordingWhenItEnded) << "it ended only after the recording";
        EXPECT_EQ(second.code, 1);
        const std::string want = "Cannot open port " + c.device + ": in use by another program";
        EXPECT_NE(second.Err().find(want), std::string::npos) << second.Err();

        // the first: every sample, every request its own, nothing else on the line
        EXPECT_EQ(BoxText(), "DATA-RECORDER COMPLETED!");
        EXPECT_EQ(StatusLine(), "Data-Recorder completed successfully!");
        EXPECT_EQ(LinesOf(ReadBytes(s.file)).size(), 7u + kSamples);
        const std::vector<SimRxEvent> rx = SimReceived(h.sim);
        int requests = 0;
        for (const SimRxEvent& e : rx) {
            const bool compact = e.bytes.size() == 36 && HeadOf(e.bytes) == FrameHead(CMD_COMPACT, 0);
            requests += compact;
            EXPECT_TRUE(compact) << "the sensor got " << Hex(e.bytes);
        }
        EXPECT_EQ(requests, kSamples);
        EXPECT_EQ(PortIsOpen(com), 1);
        EXPECT_EQ(PortLostCount(com), 0);
    }

    // the port closed, the device is free: the same command now reads both sets
    PortClose(com);
    const CliResult r = RunCli({"get", "--port", link, "--out", dir + "/after.cfg"});
    EXPECT_EQ(r.code, 0) << r.err;
}

// The open errors in the status line: the Part's text, then the path, then the reason.
TEST_F(OneProgramPerDevice, OpenErrorsNameThePathAndTheReason)
{
    const std::string file = dir + "/plain-file";
    std::ofstream(file) << "x";
    link = dir + "/sensor-line";
    ASSERT_EQ(symlink(h.device.c_str(), link.c_str()), 0);
    const std::string dangling = dir + "/unplugged";
    ASSERT_EQ(symlink("/dev/qtam-no-such-adapter", dangling.c_str()), 0);

    struct Case {
        const char* what;
        std::string device, status;
    };
    // clang-format off
    const Case cases[] = {
        {"no such device",        "/dev/qtam-no-such-device", "No serial port found: /dev/qtam-no-such-device (no such device)"},
        {"a link to nothing",     dangling,                   "No serial port found: " + dangling + " (no such device)"},
        {"a plain file",          file,                       "No serial port found: " + file + " (not a serial port)"},
        {"a folder",              dir,                        "No serial port found: " + dir + " (not a serial port)"},
        {"the port in use, by a link", link,                  "Cannot open port " + link + ": in use by another program"},
    };
    // clang-format on
    const int inUse = com;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // the port in use stays open: its device is held by this program already
        const int n = PortAddDevice(c.device.c_str(), 0);
        const int rc = PortOpen(n, "", 19200, PARITY_NONE, 8, 1, 4096, 4096);
        EXPECT_LT(rc, 0);
        EXPECT_EQ(PortIsOpen(n), 0);
        com = n;
        InitRS232(n);
        EXPECT_EQ(StatusLine(), c.status);
        com = inUse;
    }
    EXPECT_EQ(PortIsOpen(inUse), 1);
}
