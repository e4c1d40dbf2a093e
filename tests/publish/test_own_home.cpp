// No test publishes into a plant: a user whose own settings name a broker (started here,
// standing in for the plant's) runs a test program, which starts the window and the
// command line with RUN; the broker hears from nobody but the test's subscriber, and the
// user's home is left as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/plant_link.h"
#include "state/stats.h"
#include "tests/cli/cli_run.h"
#include "tests/publish/broker.h"
#include "tests/support/harness.h"
#include "tests/support/plant_sensor.h"
#include "tests/support/program_seams.h"

namespace {

// Every file under `dir` with its bytes.
void listFiles(const std::string& dir, std::map<std::string, std::string>& out)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            listFiles(path, out);
        else
            out[path] = FileBytes(path);
    }
    closedir(d);
}

// Run by the test below as a program of its own, in the user's environment.
TEST(OwnHome, DISABLED_TheProgramAndItsCommandsInTheUsersEnvironment)
{
    const char* user = std::getenv("QTAM_TEST_USER_HOME");
    ASSERT_NE(user, nullptr);
    EXPECT_NE(std::string(std::getenv("HOME")), std::string(user));
    Harness h;
    ASSERT_TRUE(StartProgram(h));
    EXPECT_EQ(PublishRunning(), 0) << PublishStateText();
    std::function<void()> look = [&] {
        if (runStatsPx.count >= 50)
            UiClick(pPA, BTNStop);
        else
            After(10, look);
    };
    After(10, look);
    UiClick(pPA, BTNRun);
    EXPECT_GE(runStatsPx.count, 50);
    StopProgram(h);

    PlantSensor sensor;
    ASSERT_TRUE(sensor.Start());
    const CliResult r = RunCli({"watch", "--port", sensor.Device()}, [&](pid_t pid, double t) {
        if (t > 5.0 || sensor.SentMeasurements().size() > 30)
            kill(pid, SIGTERM);
    });
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_GT(sensor.SentMeasurements().size(), 30u);
}

TEST(OwnHome, ARunWithABrokerInTheUsersSettingsSendsItNothingAndLeavesTheUsersHomeAlone)
{
    const std::string dir = TempDir(), user = TempDir();
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), "#");
    ASSERT_TRUE(sub.WaitSubscribed());

    // the user's own settings, in the ordinary place, and documents
    mkdir((user + "/.config").c_str(), 0700);
    mkdir((user + "/.config/Q-TAM").c_str(), 0700);
    mkdir((user + "/Documents").c_str(), 0700);
    {
        std::ofstream f(user + "/.config/Q-TAM/Q-TAM-VM-Vuroz.conf");
        f << "[publish]\nurl=" << broker.Url("plant") << "\nname=line3\n";
    }
    std::map<std::string, std::string> before, after;
    listFiles(user, before);

    // the environment of a user logged in: HOME, nothing else of the user's folders
    std::vector<std::string> env = {"HOME=" + user, "QTAM_TEST_USER_HOME=" + user, "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_", 4) != 0 && std::strncmp(*e, "HOME=", 5) != 0 &&
            std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    std::string filter = "--gtest_filter=OwnHome.DISABLED_TheProgramAndItsCommandsInTheUsersEnvironment";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self, filter.data(), disabled.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the program in the user's environment failed";

    // nothing came, nobody but the subscriber connected
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(sub.Messages().empty()) << sub.Messages()[0].topic << " " << sub.Messages()[0].payload;
    broker.Stop();
    const std::string log = FileBytes(dir + "/mosquitto.log");
    size_t connects = 0;
    for (size_t at = log.find("New client connected"); at != std::string::npos;
         at = log.find("New client connected", at + 1))
        ++connects;
    EXPECT_EQ(connects, 1u) << log;
    listFiles(user, after);
    EXPECT_EQ(after, before) << "the user's home is left as it was";
}

}  // namespace
