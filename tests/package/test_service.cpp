// The watch service as systemd runs it: the command line of the unit installed by the
// package (its specifiers and ${CONFIGURATION_DIRECTORY} put in as systemd does), the
// program installed from the package into a temporary root, the simulated sensor on a
// pseudo-terminal and a broker started by the test.  Stopped with the unit's signal, it
// ends with 0 within the unit's time-out, the plant told "offline" and kept so; its
// lines are fit for the journal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {
std::string g_program;  // the program in the root, for cli_run.h
}
#define QTAM_PROGRAM g_program.c_str()
#include "sim/sim.h"
#include "tests/cli/cli_run.h"
#include "tests/publish/broker.h"
#include "tests/support/harness.h"

namespace {

const char kUnit[] = "/usr/lib/systemd/system/qtam-vuroz-watch@.service";

// The value of KEY= in the unit (the last one given).
std::string unitValue(const std::string& unit, const std::string& key)
{
    std::istringstream s(unit);
    std::string line, value;
    while (std::getline(s, line))
        if (line.rfind(key + "=", 0) == 0)
            value = line.substr(key.size() + 1);
    return value;
}

// An instance name as `systemd-escape --path` makes it from a device path of letters,
// digits and slashes (a pseudo-terminal's), and back (%I).
std::string escapePath(const std::string& path)
{
    std::string s = path.substr(1);
    for (char& c : s)
        if (c == '/')
            c = '-';
    return s;
}

// ExecStart's words with %i, %I and ${CONFIGURATION_DIRECTORY} put in.
std::vector<std::string> commandLine(const std::string& execStart, const std::string& instance,
                                     const std::string& device, const std::string& configDir)
{
    std::vector<std::string> words;
    std::istringstream s(execStart);
    std::string w;
    while (s >> w) {
        EXPECT_EQ(w.find_first_of("\"'\\;"), std::string::npos) << "a word the test does not expand: " << w;
        std::string out;
        for (size_t i = 0; i < w.size(); ++i) {
            if (w.compare(i, 2, "%i") == 0) {
                out += instance, ++i;
            } else if (w.compare(i, 3, "/%I") == 0) {
                out += device, i += 2;
            } else if (w.compare(i, 26, "${CONFIGURATION_DIRECTORY}") == 0) {
                out += configDir, i += 25;
            } else {
                EXPECT_NE(w[i], '%') << "a specifier the test does not expand: " << w;
                out += w[i];
            }
        }
        words.push_back(out);
    }
    return words;
}

class Service : public ::testing::Test {
protected:
    std::string dir = TempDir();
    std::string root = dir + "/root";
    std::string unit;
    SimSensor* sim = nullptr;

    void SetUp() override
    {
        const std::string unpack = "dpkg-deb -x \"$(ls '" QTAM_PACKAGE_DIR "'/qtam-vuroz_*.deb)\" '" + root + "'";
        ASSERT_EQ(std::system(unpack.c_str()), 0) << "the package of package_build is missing";
        unit = FileBytes(root + kUnit);
        ASSERT_FALSE(unit.empty());
        mkdir((dir + "/etc").c_str(), 0755);
        mkdir((dir + "/home").c_str(), 0700);
        // the child: neither the user's settings nor a display
        setenv("HOME", (dir + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/home").c_str(), 1);
        SimOptions o;  // paced like the line
        sim = SimStart(o);
        ASSERT_NE(sim, nullptr);
    }
    void TearDown() override
    {
        if (sim)
            SimStop(sim);
    }

    // The unit's command line for the instance of the simulated sensor's device, the
    // program where the root has it.
    std::vector<std::string> unitCommand(std::string* instance)
    {
        const std::string device = SimDevicePath(sim);
        *instance = escapePath(device);
        std::vector<std::string> words = commandLine(unitValue(unit, "ExecStart"), *instance, device, dir + "/etc");
        EXPECT_GE(words.size(), 2u);
        EXPECT_EQ(words[0], "/usr/bin/qtam-vuroz");
        g_program = root + words[0];
        return std::vector<std::string>(words.begin() + 1, words.end());
    }
};

TEST_F(Service, TheUnitsCommandPublishesUntilSigtermThenEndsWithZeroAndTheStatusOfflineKept)
{
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    std::string instance;
    const std::vector<std::string> args = unitCommand(&instance);
    {
        std::ofstream f(dir + "/etc/" + instance + ".conf");
        f << "[publish]\nurl=" << broker.Url("plant") << "\nname=line1\n";
    }
    Subscriber sub(broker.Port(), "plant/line1/#");
    ASSERT_TRUE(sub.WaitSubscribed());

    // the unit's stop: its signal, and how long systemd waits before it kills
    EXPECT_EQ(unitValue(unit, "KillSignal"), "SIGTERM");
    const std::string timeout = unitValue(unit, "TimeoutStopSec");
    ASSERT_TRUE(std::regex_match(timeout, std::regex("[0-9]+s"))) << timeout;
    const double stopLimit = std::atof(timeout.c_str());
    double termAt = -1;
    const CliResult r = RunCli(args, [&](pid_t pid, double t) {
        if (termAt < 0 && sub.On("/measurement").size() >= 20) {
            kill(pid, SIGTERM);
            termAt = t;
        }
        if (termAt < 0 && t > 60)
            kill(pid, SIGKILL);  // no measurement came: the checks below tell
    });
    ASSERT_GE(termAt, 0) << "no 20 measurements within a minute\n" << r.err;
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_LT(r.seconds - termAt, stopLimit) << "longer than the unit waits before it kills";

    // the last word on the status, and kept for a subscriber that comes later
    ASSERT_TRUE(
        WaitFor([&] { return !sub.On("/status").empty() && StatusState(sub.On("/status").back()) == "offline"; }, 10));
    Subscriber late(broker.Port(), "plant/line1/status");
    ASSERT_TRUE(WaitFor([&] { return !late.Messages().empty(); }, 10));
    EXPECT_EQ(StatusState(late.Messages()[0]), "offline");
    EXPECT_TRUE(late.Messages()[0].retained);

    // for the journal: whole lines of the command's own, no progress line (--quiet)
    for (const std::string& line : r.errLines()) {
        EXPECT_TRUE(std::regex_match(line, std::regex("qtam-vuroz watch: [^\r]*"))) << line;
        EXPECT_EQ(line.find("frames"), std::string::npos) << line;
    }
}

// The broker's login as a line PC has it: TLS against the plant's CA, the user in the
// settings, the password in a file of its own that only the service's user may read.
TEST_F(Service, TheLoginsPasswordComesFromAFileOfItsOwn)
{
    TlsFiles tls;
    const std::string tlsDir = dir + "/tls";
    mkdir(tlsDir.c_str(), 0700);
    ASSERT_TRUE(tls.Make(tlsDir));
    Broker broker(dir, &tls);
    ASSERT_TRUE(broker.Start());
    std::string instance;
    const std::vector<std::string> args = unitCommand(&instance);
    const std::string passwordFile = dir + "/etc/" + instance + ".password";
    {
        std::ofstream f(passwordFile);
        f << TlsFiles::kPassword << "\n";
    }
    ASSERT_EQ(chmod(passwordFile.c_str(), 0400), 0);
    {
        std::ofstream f(dir + "/etc/" + instance + ".conf");
        f << "[publish]\nurl=" << broker.Url("plant") << "\nname=line1\nuser=" << TlsFiles::kUser
          << "\npassword_file=" << passwordFile << "\ncafile=" << tls.ca << "\n";
    }
    Subscriber sub(broker.Port(), "plant/line1/#", "", &tls);
    ASSERT_TRUE(sub.WaitSubscribed());
    bool sent = false;
    const CliResult r = RunCli(args, [&](pid_t pid, double t) {
        if (!sent && sub.On("/measurement").size() >= 20) {
            kill(pid, SIGTERM);
            sent = true;
        }
        if (t > 60)
            kill(pid, SIGKILL);
    });
    ASSERT_TRUE(sent) << "no 20 measurements within a minute\n" << r.err;
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(
        WaitFor([&] { return !sub.On("/status").empty() && StatusState(sub.On("/status").back()) == "offline"; }, 10));
    EXPECT_EQ(r.err.find(TlsFiles::kPassword), std::string::npos) << "the password is never shown";
}

// A broker out of reach is said in the journal, and the command runs on (the
// measurements wait for the broker) until it is stopped; then the count not delivered is
// in the journal, and the exit status says so.
TEST_F(Service, ABrokerOutOfReachIsOneLineForTheJournalAndTheCommandRunsOn)
{
    std::string instance;
    const std::vector<std::string> args = unitCommand(&instance);
    {
        std::ofstream f(dir + "/etc/" + instance + ".conf");
        f << "[publish]\nurl=mqtt://127.0.0.1:" << FreePort() << "/plant\nname=line1\n";
    }
    bool sent = false;
    const CliResult r = RunCli(args, [&](pid_t pid, double t) {
        if (t > 4 && !sent) {
            kill(pid, SIGTERM);
            sent = true;
        }
        if (t > 30)
            kill(pid, SIGKILL);
    });
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(": [0-9]+ of [0-9]+ measurements not delivered"))) << r.err;
    int unreachable = 0;
    for (const std::string& line : r.errLines()) {
        EXPECT_TRUE(std::regex_match(line, std::regex("qtam-vuroz watch: [^\r]*"))) << line;
        unreachable += std::regex_search(line, std::regex(": unreachable")) ? 1 : 0;
    }
    EXPECT_GE(unreachable, 1) << r.err;
}

// A settings file that is not there is a fault of the set-up: exit 2, which the unit
// does not restart, and nothing reaches the broker.
TEST_F(Service, WithoutItsSettingsFileTheUnitsCommandEndsWithTwoAtOnce)
{
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), "#");
    ASSERT_TRUE(sub.WaitSubscribed());
    std::string instance;
    const std::vector<std::string> args = unitCommand(&instance);
    const CliResult r = RunCli(args, [&](pid_t pid, double t) {
        if (t > 20)
            kill(pid, SIGKILL);
    });
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(unitValue(unit, "RestartPreventExitStatus"), "2 3");
    ASSERT_EQ(r.errLines().size(), 1u) << r.err;
    EXPECT_NE(r.errLines()[0].find(dir + "/etc/" + instance + ".conf: no such file"), std::string::npos) << r.err;
    Pump(0.5);
    EXPECT_TRUE(sub.Messages().empty());
}

}  // namespace
