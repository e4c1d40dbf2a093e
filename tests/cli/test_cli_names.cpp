// Names and files taken for what they are, each command a process of its own against a
// sensor written apart from the program: a device name or a path too long for the
// program's buffers is refused whole (a cut name would open another device or write
// another file), a device named relative to the current folder is the one there, and a
// failed write to the standard output is said on the standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/harness.h"
#include "tests/support/line_sensor.h"

namespace {

// Runs the command with its standard output on /dev/full; the exit code and the
// standard error.
CliResult RunToFullDisk(const std::vector<std::string>& args, const std::string& errFile)
{
    std::string line = std::string(QTAM_PROGRAM);
    for (const std::string& a : args)
        line += " '" + a + "'";
    line += " >/dev/full 2>'" + errFile + "'";
    CliResult r;
    const int status = std::system(line.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = FileBytes(errFile);
    return r;
}

// A path of exactly `length` characters below `dir`, through folders made for it; its
// last part is left to the caller.
std::string PathOfLength(const std::string& dir, size_t length)
{
    std::string p = dir;
    while (p.size() + 1 + 100 + 1 + 20 < length) {
        p += "/" + std::string(100, 'd');
        mkdir(p.c_str(), 0700);
    }
    p += "/";
    return p + std::string(length - p.size(), 'n');
}

struct Cwd {
    char saved[4096];
    explicit Cwd(const std::string& to)
    {
        if (!getcwd(saved, sizeof saved))
            saved[0] = '\0';
        EXPECT_EQ(chdir(to.c_str()), 0) << to;
    }
    ~Cwd()
    {
        if (saved[0] && chdir(saved) != 0)
            ADD_FAILURE() << "back to " << saved;
    }
};

}  // namespace

// Every case with its exit code: what the operator asked, what the program did with it.
TEST(CliNames, DevicesAndPathsAreTakenWholeOrRefusedWithTheirExitCodes)
{
    LineSensor sensor(false);
    ASSERT_TRUE(sensor.Start());
    const std::string dir = TempDir();
    const std::string pts = sensor.Device();  // /dev/pts/N

    // a name of 299 characters that leads to the sensor, and the same name one letter
    // longer, which names nothing: cut to 299 it would open the sensor behind the cut
    const std::string fits = PathOfLength(dir, 299);
    ASSERT_EQ(symlink(pts.c_str(), fits.c_str()), 0) << fits;
    const std::string tooLong = fits + "x";
    // a path for --out that is one letter too long for the recorder's and the parameter
    // file's buffers (259 characters and the end)
    mkdir((dir + "/out").c_str(), 0700);
    const std::string longOut = PathOfLength(dir + "/out", 260);
    ASSERT_EQ(symlink(pts.c_str(), (dir + "/link").c_str()), 0);

    struct Case {
        const char* what;
        std::string cwd;  // "" the test's own
        std::vector<std::string> args;
        int code;
        const char* err;  // a piece of the standard error ("" none expected)
    };
    // clang-format off
    const Case cases[] = {
        {"device name of 299 characters", "", {"info", "--port", fits}, 0, ""},
        {"device name of 300 characters", "", {"info", "--port", tooLong}, 2, "--port: the device name is longer than 299 characters"},
        {"get --out of 260 characters",  "", {"get", "--port", pts, "--out", longOut}, 2, "--out: the path is longer than 259 characters"},
        {"record --out of 260 characters", "", {"record", "--port", pts, "--samples", "2", "--out", longOut}, 2, "--out: the path is longer than 259 characters"},
        {"device ./link from its folder", dir, {"info", "--port", "./link"}, 0, ""},
        {"device pts/N from /dev",      "/dev", {"info", "--port", pts.substr(5)}, 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CliResult r;
        {
            const Cwd in(c.cwd.empty() ? dir : c.cwd);
            r = RunCli(c.args);
        }
        EXPECT_EQ(r.code, c.code) << r.err;
        if (*c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        if (c.code == 0 && c.args[0] == "info") {
            EXPECT_NE(r.out.find("LINE-SENSOR"), std::string::npos) << r.out;
        }
    }
    struct stat st;
    EXPECT_NE(lstat(longOut.substr(0, 259).c_str(), &st), 0) << "a cut --out was written";

    // the standard output on a full disk: exit 1 and the reason on the standard error
    for (const char* command : {"info", "get"}) {
        SCOPED_TRACE(command);
        const CliResult r = RunToFullDisk({command, "--port", pts}, dir + "/err.txt");
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("cannot write to the standard output"), std::string::npos) << r.err;
    }
}

// A firmware text that fills its 72 bytes is printed whole by `info`, not as the 71
// characters the status line's buffer holds.
TEST(CliNames, AFirmwareTextOfSeventyTwoCharactersIsPrintedWhole)
{
    std::string text = "LINE-SENSOR firmware 2.4 build 2026-12-19 channel A serial 0012345-XYZ";
    text += std::string(72 - text.size() - 1, '.') + "Z";
    ASSERT_EQ(text.size(), 72u);
    LineSensor sensor(false);
    sensor.SetFirmware(text);
    ASSERT_TRUE(sensor.Start());
    const CliResult r = RunCli({"info", "--port", sensor.Device()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("firmware: " + text + "\n"), std::string::npos) << r.out;
}
