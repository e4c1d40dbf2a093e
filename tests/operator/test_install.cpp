// The installation: `cmake --install` into a temporary prefix gives a program that says
// its version, a desktop file that passes desktop-file-validate, the icon, the man page
// (compressed, as Debian wants it),
// and a program that starts from there with its resource taken from the data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/harness.h"

namespace {

bool exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Runs a shell command; its exit status (or -1), and what it printed.
int run(const std::string& command, std::string* out = nullptr)
{
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    std::string text;
    while (fgets(buf, sizeof buf, p))
        text += buf;
    const int status = pclose(p);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Install : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix = new std::string(TempDir() + "/prefix");
        std::string log;
        status = run("'" CMAKE_COMMAND "' --install '" QTAM_BUILD_DIR "' --prefix '" + *prefix + "'", &log);
        if (status != 0)
            std::fprintf(stderr, "%s\n", log.c_str());
    }
    static void TearDownTestSuite() { delete prefix; }
    static std::string* prefix;
    static int status;
};
std::string* Install::prefix = nullptr;
int Install::status = -1;

TEST_F(Install, FilesWhereADesktopLooksForThem)
{
    ASSERT_EQ(status, 0);
    const std::string p = *prefix;
    for (const char* f : {"/bin/qtam-vuroz", "/share/qtam-vuroz/Q-TAM-VM-RaravI303.uir", "/share/qtam-vuroz/ov.bmp",
                          "/share/applications/qtam-vuroz.desktop", "/share/icons/hicolor/64x64/apps/qtam-vuroz.png",
                          "/share/icons/hicolor/scalable/apps/qtam-vuroz.svg", "/share/man/man1/qtam-vuroz.1.gz"})
        EXPECT_TRUE(exists(p + f)) << f;
    std::string out;
    EXPECT_EQ(run("desktop-file-validate '" + p + "/share/applications/qtam-vuroz.desktop'", &out), 0) << out;
    EXPECT_EQ(out, "") << "no warnings either";
    EXPECT_EQ(run("'" + p + "/bin/qtam-vuroz' --version", &out), 0);
    EXPECT_EQ(out, "qtam-vuroz (Q-TAM-VM-Vuroz) 3.03\n");
    EXPECT_EQ(run("zgrep -c 'in the viewer for recordings' '" + p + "/share/man/man1/qtam-vuroz.1.gz'", &out), 0)
        << "the man page is --help's";
    // and it has the sections a man page of a program with commands wants, and the
    // commands as a table: each command with its options as one entry, its use below
    const std::string man = "'" + p + "/share/man/man1/qtam-vuroz.1.gz'";
    for (const char* section : {"DESCRIPTION", "\"EXIT STATUS\"", "FILES", "EXAMPLES"})
        EXPECT_EQ(run(std::string("zgrep -qx '.SH ") + section + "' " + man), 0) << section;
    EXPECT_EQ(run("zgrep -A1 -x '^record .*FILE$' " + man + " | grep -qx 'a recording into a recorder file'"), 0)
        << "the record entry is one line, its use the next";
    EXPECT_EQ(run("zgrep -qx '^.*COMMAND.*OPTIONS.*$' " + man), 0) << "both forms in the synopsis";
}

// The installed program starts (it is still running when `timeout` ends it, status 124)
// with its resource from the data folder; without that folder it ends at once.
TEST_F(Install, ProgramStartsFromThePrefix)
{
    ASSERT_EQ(status, 0);
    const std::string p = *prefix;
    const std::string start = "QT_QPA_PLATFORM=offscreen timeout 3 '" + p + "/bin/qtam-vuroz' --port /nonexistent/tty";
    std::string out;
    EXPECT_EQ(run(start, &out), 124) << out;
    ASSERT_EQ(std::rename((p + "/share/qtam-vuroz").c_str(), (p + "/share/elsewhere").c_str()), 0);
    EXPECT_NE(run(start, &out), 124) << "no resource: the start-up fails";
    ASSERT_EQ(std::rename((p + "/share/elsewhere").c_str(), (p + "/share/qtam-vuroz").c_str()), 0);
}

}  // namespace
