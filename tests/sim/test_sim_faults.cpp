// Faults on demand, and the command-line program that sets them.
#include "sim/sim.h"
#include "tests/sim/sim_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/support/pty_peer.h"

using namespace simtest;

namespace {

// Injects faults into a simulated sensor and checks, from the client's end of the pty, how a reply
// is spoilt and that the line works again afterwards. The fixture tests share one order: set a
// fault, send a request, read for a limited time, compare the bytes with a frame built by hand.
// The later tests run the simulator as a child process, where the first line it prints gives the
// port to open, and serve one end of an existing pty pair. The sensor has to be up before a client
// can open its path, so the fixture starts it first and closes the client before stopping it.
struct FaultFixture : ::testing::Test {
    SimSensor* sim = nullptr;
    std::unique_ptr<Client> c;
    void SetUp() override
    {
        SimOptions o;
        // With pacing off, the read windows of a few tenths of a second below time the fault and
        // not the transmission of the bytes.
        o.pace = false;
        sim = SimStart(o);
        ASSERT_NE(sim, nullptr);
        c = std::make_unique<Client>(SimDevicePath(sim));
        ASSERT_GE(c->fd, 0);
    }
    void TearDown() override
    {
        c.reset();
        SimStop(sim);
    }
};

Bytes Echo() { return AnswerFrame(5, 0, {1, 2, 3}); }

// Keeps the bytes from `from` up to but not including `to`: (0, 35) is the echo less its last
// byte, (2, 36) the echo less its sync word.
Bytes EchoWithout(size_t from, size_t to)
{
    Bytes e = Echo();
    return Bytes(e.begin() + long(from), e.begin() + long(to));
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

struct FaultCase {
    const char* name;
    SimFault::Kind kind;
    // Gets whatever arrived in the read window, so the reply can be empty or longer than a frame;
    // a check that indexes words asserts the size first.
    std::function<void(const Bytes& reply)> check;
};

TEST_F(FaultFixture, EachFaultSpoilsOneReplyThenTheLineRecovers)
{
    const std::vector<FaultCase> cases = {
        {"silent", SimFault::Silent, [](const Bytes& r) { EXPECT_TRUE(r.empty()); }},
        {"short", SimFault::Short, [](const Bytes& r) { EXPECT_EQ(r, EchoWithout(0, 35)); }},
        {"long", SimFault::Long,
         [](const Bytes& r) {
             // Four bytes are added behind the 36 of an intact reply.
             ASSERT_EQ(r.size(), 40u);
             EXPECT_EQ(Bytes(r.begin(), r.begin() + 36), Echo());
         }},
        {"wrong sync", SimFault::WrongSync,
         [](const Bytes& r) {
             ASSERT_EQ(r.size(), 36u);
             EXPECT_EQ(WordAt(r, 0), 0x00BB);
             EXPECT_EQ(Bytes(r.begin() + 2, r.end()), EchoWithout(2, 36));
         }},
        {"wrong code", SimFault::WrongCode,
         [](const Bytes& r) {
             ASSERT_EQ(r.size(), 36u);
             // The request's code 5 comes back with 0x0100 added, while the sync word stays right,
             // so a reader has to compare the code to notice.
             EXPECT_EQ(WordAt(r, 1), 0x0105);
             EXPECT_EQ(WordAt(r, 0), 0x00AA);
         }},
        {"garbage", SimFault::Garbage,
         [](const Bytes& r) {
             ASSERT_EQ(r.size(), 36u);
             EXPECT_NE(WordAt(r, 0), 0x00AA);
             EXPECT_NE(r, Echo());
         }},
    };
    for (const FaultCase& k : cases) {
        SCOPED_TRACE(k.name);
        // The count keeps its default, which spoils a single reply; the Ask at the end of the loop
        // relies on that.
        SimFault f;
        f.kind = k.kind;
        SimSetFault(sim, f);
        c->Send(5, 0, {1, 2, 3});
        // 64 bytes are more than the longest reply here, so the read runs its full 0.2 s. That
        // shows surplus bytes as well as missing ones, and leaves nothing on the line for the next
        // Ask to pick up.
        k.check(c->Read(64, 0.2));
        EXPECT_EQ(c->Ask(5, 0, {1, 2, 3}), Echo());  // only the next reply was spoilt
    }
}

TEST_F(FaultFixture, LateReplyComesAfterItsDelay)
{
    SimFault f;
    f.kind = SimFault::Late;
    f.lateSeconds = 0.3;
    SimSetFault(sim, f);
    // Taken before the request goes out, so the time checked at the end cannot come out shorter
    // than the delay itself.
    auto t0 = std::chrono::steady_clock::now();
    c->Send(5, 0, {1, 2, 3});
    // This window closes at about 0.2 s, before the 0.3 s delay is over; the next read then
    // catches the whole reply, undamaged.
    EXPECT_TRUE(c->Read(36, 0.2).empty());
    EXPECT_EQ(c->Read(36, 1.0), Echo());
    EXPECT_GE(Seconds(t0), 0.3);
}

TEST_F(FaultFixture, CountAndCodeSelectTheReplies)
{
    SimFault f;
    f.kind = SimFault::Silent;
    // The count goes down with replies to the selected code. The requests with codes 5 and 8 in
    // between are answered and use up none of the two.
    f.count = 2;
    f.onlyCode = 10;
    SimSetFault(sim, f);
    EXPECT_EQ(c->Ask(5, 0, {1, 2, 3}), Echo());  // another code: untouched
    c->Send(10, 0);
    EXPECT_TRUE(c->Read(36, 0.15).empty());  // first of two
    EXPECT_EQ(c->Ask(8, 0).size(), 36u);
    c->Send(10, 0);
    EXPECT_TRUE(c->Read(36, 0.15).empty());  // second of two
    EXPECT_EQ(c->Ask(10, 0).size(), 36u);    // used up

    // A negative count does not run out, and -1 as the code matches any code, so this fault lasts
    // until SimClearFaults.
    f.count = -1;  // every reply, until cleared
    f.onlyCode = -1;
    f.kind = SimFault::WrongSync;
    SimSetFault(sim, f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WordAt(c->Ask(5, 0), 0), 0x00BB);
    SimClearFaults(sim);
    EXPECT_EQ(WordAt(c->Ask(5, 0), 0), 0x00AA);
}

TEST_F(FaultFixture, FaultsApplyToRawRepliesToo)
{
    SimFault f;
    f.kind = SimFault::Short;
    f.onlyCode = 9;
    SimSetFault(sim, f);
    c->Send(9, 0, {0});
    // Code 9 answers with 128 bytes without a header and code 7 with 72. They lose one byte and
    // gain four just as a 36-byte frame does: 127 and 76.
    EXPECT_EQ(c->Read(200, 0.2).size(), 127u);
    f.kind = SimFault::Long;
    f.onlyCode = 7;
    SimSetFault(sim, f);
    c->Send(7, 0);
    EXPECT_EQ(c->Read(200, 0.2).size(), 76u);
}

TEST_F(FaultFixture, DropClosesTheLine)
{
    SimFault f;
    f.kind = SimFault::Drop;
    SimSetFault(sim, f);
    EXPECT_TRUE(SimLineUp(sim));
    c->Send(5, 0);
    // The request sets off the drop. The client takes an end of file, or a read error other than
    // EAGAIN and EINTR, as the end of the line and returns before the 0.5 s are up.
    Bytes r = c->Read(36, 0.5);
    EXPECT_TRUE(r.empty());
    EXPECT_TRUE(c->dead);  // the port reports its end
    EXPECT_FALSE(SimLineUp(sim));
}

TEST_F(FaultFixture, TimedDropWithoutTraffic)
{
    SimFault f;
    f.kind = SimFault::Drop;
    // For a drop the seconds are a time until the line closes. The request sent straight away is
    // still answered, then the line goes down at 0.1 s with no further request, inside the 0.3 s
    // read.
    f.lateSeconds = 0.1;
    SimSetFault(sim, f);
    EXPECT_EQ(c->Ask(5, 0, {1, 2, 3}), Echo());
    c->Read(1, 0.3);
    EXPECT_TRUE(c->dead);
    EXPECT_FALSE(SimLineUp(sim));
}

TEST(SimFaultText, ParsesTheCommandLineForm)
{
    struct Case {
        const char* text;
        bool ok;
        SimFault::Kind kind;
        int count, code;
        double seconds;
    };
    // The form is kind:count:code:seconds, with trailing fields optional and an empty one keeping
    // its default, as in "long::10". Defaults are count 1, code -1 and 0 seconds, but 2 seconds
    // for late. Refused are an unknown kind, a field that is no number, a count of 0, negative
    // seconds and a fifth field.
    const Case cases[] = {
        {"silent", true, SimFault::Silent, 1, -1, 0},
        {"late:3:8:0.5", true, SimFault::Late, 3, 8, 0.5},
        {"late", true, SimFault::Late, 1, -1, 2.0},
        {"short:-1", true, SimFault::Short, -1, -1, 0},
        {"long::10", true, SimFault::Long, 1, 10, 0},
        {"wrongsync:2", true, SimFault::WrongSync, 2, -1, 0},
        {"wrongcode:1:5", true, SimFault::WrongCode, 1, 5, 0},
        {"garbage", true, SimFault::Garbage, 1, -1, 0},
        {"drop:1:-1:4", true, SimFault::Drop, 1, -1, 4},
        {"loud", false, SimFault::None, 0, 0, 0},
        {"silent:x", false, SimFault::None, 0, 0, 0},
        {"silent:0", false, SimFault::None, 0, 0, 0},
        {"late:1:2:-1", false, SimFault::None, 0, 0, 0},
        {"late:1:2:3:4", false, SimFault::None, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        SimFault f;
        ASSERT_EQ(SimParseFault(k.text, &f), k.ok);
        // A refused text leaves nothing to compare; the zeros in those rows are fillers.
        if (!k.ok)
            continue;
        EXPECT_EQ(f.kind, k.kind);
        EXPECT_EQ(f.count, k.count);
        EXPECT_EQ(f.onlyCode, k.code);
        EXPECT_DOUBLE_EQ(f.lateSeconds, k.seconds);
    }
}

// ---------------------------------------------------------------------------
// The program qtam-sensor-sim.

namespace {

// A child process with its standard output on a pipe. A pid above 0 means the child has not been
// waited for yet, so whoever waits for it must set pid back to -1, or the destructor would signal
// a number the system may have given to another process.
struct Program {
    pid_t pid = -1;
    FILE* out = nullptr;
    std::string firstLine;

    // Returns once the child has printed a line or closed its output, so a test can use the port
    // named in firstLine at once. firstLine stays empty if nothing was printed.
    explicit Program(const std::vector<std::string>& args)
    {
        int p[2];
        if (pipe(p) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(p[1], 1);
            close(p[0]);
            close(p[1]);
            std::vector<char*> av;
            std::string exe = QTAM_SENSOR_SIM;
            av.push_back(exe.data());
            // execv wants writable char pointers, so they point into this copy and into exe, which
            // both live until the call replaces the process.
            std::vector<std::string> copy = args;
            for (auto& a : copy)
                av.push_back(a.data());
            av.push_back(nullptr);
            execv(exe.c_str(), av.data());
            // Reached when execv fails. _exit leaves out the exit handlers and stdio buffers
            // inherited from the test process.
            _exit(127);
        }
        // While the parent held a write end, fgets would see no end of file from a child that
        // exits without printing.
        close(p[1]);
        out = fdopen(p[0], "r");
        char line[512];
        if (out && std::fgets(line, sizeof line, out)) {
            firstLine = line;
            if (!firstLine.empty() && firstLine.back() == '\n')
                firstLine.pop_back();
        }
    }
    int Stop(int sig)
    {
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        // The exit code, or -1 if the signal itself killed the child; a 0 therefore shows that the
        // program caught the signal and ended by its own path.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Program()
    {
        // Ends a child left running when a failed ASSERT returns from the test early.
        if (pid > 0)
            Stop(SIGKILL);
        if (out)
            std::fclose(out);
    }
};

int RunToEnd(const std::vector<std::string>& args)
{
    Program p(args);
    int status = 0;
    waitpid(p.pid, &status, 0);
    // The child is already reaped here, so the destructor must not signal this pid.
    p.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SimProgram, ServesAPtyAndEndsCleanlyOnSignals)
{
    std::string link = ::testing::TempDir() + "qtam-sim-link-" + std::to_string(getpid());
    // Both rounds use the same link path, so the second one also needs the first to have removed
    // its link.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Program p({"--no-pace", "--link", link, "--sensor-type", "m7", "--fault", "silent:1:5"});
        ASSERT_EQ(p.firstLine.rfind("/dev/pts/", 0), 0u) << p.firstLine;
        char target[256] = {0};
        // readlink writes no terminator; the zeroed array and the byte held back supply it.
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(p.firstLine, target);
        {
            // The inner scope closes the client before the program gets its signal.
            Client c(link);
            ASSERT_GE(c.fd, 0);
            c.Send(5, 0);
            EXPECT_TRUE(c.Read(36, 0.2).empty());  // the fault from the command line
            Bytes r = c.Ask(10, 0);
            ASSERT_EQ(r.size(), 36u);
            EXPECT_EQ(WordAt(r, 2), 4);    // m7: family 4
            EXPECT_EQ(WordAt(r, 11), 60);  // hwtype 60
            // The fault was for one reply to code 5, so the second such request is answered.
            EXPECT_EQ(c.Ask(5, 0).size(), 36u);
        }
        EXPECT_EQ(p.Stop(sig), 0);
        // lstat looks at the link itself; stat would also fail on a link left behind whose target
        // has gone.
        struct stat st;
        EXPECT_NE(lstat(link.c_str(), &st), 0);  // the link is gone
    }
}

// A second calibration object is put in while the sensor runs, through its control
// file: the width measured follows the file's line, and a line it does not know changes
// nothing.
TEST(SimProgram, TheControlFileChangesTheObjectWhileItRuns)
{
    const std::string control = ::testing::TempDir() + "qtam-sim-control-" + std::to_string(getpid());
    // A file left by an earlier run would otherwise change the width before the first check.
    std::remove(control.c_str());
    Program p({"--no-pace", "--object-speed", "0", "--object-width", "300", "--control", control});
    ASSERT_EQ(p.firstLine.rfind("/dev/pts/", 0), 0u) << p.firstLine;
    Client c(p.firstLine);
    ASSERT_GE(c.fd, 0);
    // evaluation mode 2: the value is the shadow's width
    std::vector<uint16_t> set0 = {500, 1, 1, 2, 1, 4096, 512, 100, 100, 1, 0, 0, 0, 1, 0};
    // Code 1 sends no reply. The measurement request follows it on the same line, so the set is in
    // force by then.
    c.Send(1, 0, set0);
    auto width = [&] {
        const Bytes r = c.Ask(8, 0);
        return r.size() == 36 ? int(WordAt(r, 4)) : -1;
    };
    // the value once the file has been looked at (five times a second)
    auto widthAfterLook = [&](int near) {
        int w = -1;
        // Tries for at least 1.5 s (30 times 50 ms), several looks at the file. The last width is
        // returned even if it is off, so that the failing check prints it.
        for (int i = 0; i < 30 && std::abs((w = width()) - near) > 4; ++i)
            usleep(50 * 1000);
        return w;
    };
    EXPECT_NEAR(width(), 300, 4);
    auto write = [&](const char* text) {
        FILE* f = std::fopen(control.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    write("width 620\n");
    EXPECT_NEAR(widthAfterLook(620), 620, 4);
    write("# object 1 again\nwidth 300\n");
    EXPECT_NEAR(widthAfterLook(300), 300, 4);
    write("height 5\n");
    // The width is already 300, so there is no change to wait for; half a second covers at least
    // two looks at the file.
    usleep(500 * 1000);
    EXPECT_NEAR(width(), 300, 4);
    EXPECT_EQ(p.Stop(SIGTERM), 0);
    std::remove(control.c_str());
}

// Exit code 0 is for the information options, 2 for a command line that is not accepted, including
// an option without its value, and 1 for a device that cannot be opened.
TEST(SimProgram, OptionsHelpVersionAndErrors)
{
    EXPECT_EQ(RunToEnd({"--help"}), 0);
    EXPECT_EQ(RunToEnd({"--version"}), 0);
    EXPECT_EQ(RunToEnd({"--bogus"}), 2);
    EXPECT_EQ(RunToEnd({"--sensor-type", "m99"}), 2);
    EXPECT_EQ(RunToEnd({"--fault", "loud"}), 2);
    EXPECT_EQ(RunToEnd({"--seed"}), 2);
    EXPECT_EQ(RunToEnd({"--device", "/nonexistent/tty"}), 1);
}

TEST(SimDevice, ServesAnExistingSerialDevice)
{
    // A pty pair stands in for the null-modem cable: the sensor serves one end.
    PtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    const int m = pty.master;
    const char* name = pty.name;
    SimOptions o;
    o.pace = false;
    o.sensorType = "m3";
    SimSensor* sim = SimStartOnDevice(o, name);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(SimDevicePath(sim), name);
    // The client writes on the master side of the same pair.
    Bytes f = CommandFrame(10, 0);
    ASSERT_EQ(write(m, f.data(), f.size()), 36);
    Bytes r;
    auto t0 = std::chrono::steady_clock::now();
    // Client opens a port by its path, while here there is just the master's descriptor, so the
    // reply is gathered by hand. Polling in 100 ms slices keeps the 1 s limit in force, and the
    // loop joins a reply that comes in pieces.
    while (r.size() < 36 && Seconds(t0) < 1.0) {
        pollfd p{m, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            uint8_t b[64];
            ssize_t k = read(m, b, sizeof b);
            if (k > 0)
                r.insert(r.end(), b, b + k);
        }
    }
    ASSERT_EQ(r.size(), 36u);
    EXPECT_EQ(WordAt(r, 2), 101);
    EXPECT_EQ(WordAt(r, 11), 20160);
    SimStop(sim);
}
