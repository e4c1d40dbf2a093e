// The publishing settings mean what they say: a value is read as the user wrote it
// (commas, semicolons and all), names are checked before anything is cut, each refusal
// names the setting and its rule, the password may come from a file or the environment,
// and a settings file that holds a password is its owner's only.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/settings.h"
#include "tests/publish/broker.h"
#include "tests/publish/publish_cli.h"
#include "tests/support/harness.h"
#include "tests/support/plant_sensor.h"
#include "tests/support/program_seams.h"

namespace {

// The comma, semicolon, equals sign and hash are characters a settings reader could take for a
// separator or a comment. It must hold no single quote, since the login test puts it between
// single quotes in a shell command.
const char kPassword[] = "pa,ss;wo=rd#1";

// Gives the nine permission bits alone, without the file type. A file that cannot be looked up
// gives -1, which equals no mode, so a missing file fails the comparison.
int modeOf(const std::string& path)
{
    // The word struct is needed here because the function stat hides the type of the same name.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

TEST(PublishSettings, AValueIsReadAsTheUserWroteIt)
{
    const std::string dir = TempDir(), file = dir + "/settings.ini";
    struct Case {
        const char* line;  // as written under [publish]
        // Counted after quotes and escapes are resolved, without the end byte: "a \"q\" b\\c" in
        // its quotes is read as 9 characters.
        long length;       // -1: not set
        std::string value;
    };
    // clang-format off
    const Case cases[] = {
        {"name=line,7",                      6,  "line,7"},
        {"name=line;7 ; no comment",         19, "line;7 ; no comment"},
        {"name=  blanks at the ends  ",      18, "blanks at the ends"},
        {"name=\"  kept in quotes  \"",      18, "  kept in quotes  "},
        {"name=\"a \\\"q\\\" b\\\\c\"",      9,  "a \"q\" b\\c"},
        {"name=\"tab\\there\"",              8,  "tab\there"},
        {"name=",                            0,  ""},
        {"other=x",                          -1, ""},
    };
    // clang-format on
    SettingsUseFile(file.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The same key stands in another group and in a comment line ahead of the one under test.
        // The row "other=x" expects -1, so it fails if either of these decoys is taken for the
        // value.
        WriteBytes(file, std::string("[other]\nname=not this group\n[publish]\n; name=a comment\n") + c.line + "\n");
        char out[64];
        EXPECT_EQ(SettingTextAsWritten("publish/name", out, sizeof out), c.length);
        // This holds for the row that is not set as well: out starts uninitialised, so the call
        // has to leave an empty string there even when it returns -1.
        EXPECT_EQ(std::string(out), c.value);
    }
    // a value longer than the room: its whole length is told, the copy cut
    WriteBytes(file, "[publish]\nname=" + std::string(70000, 'x') + "\n");
    // Room for 15 characters and the end byte, so a caller can tell a cut value by a returned
    // length of 16 or more.
    char small[16];
    EXPECT_EQ(SettingTextAsWritten("publish/name", small, sizeof small), 70000);
    EXPECT_EQ(std::string(small), std::string(15, 'x'));
    SettingsUseFile(nullptr);
}

TEST(PublishSettings, ASettingsFileThatHoldsAPasswordIsItsOwnersOnly)
{
    const std::string dir = TempDir();
    struct Case {
        const char* what;
        bool existsBefore;
    };
    for (const Case& c : {Case{"a new file", false}, Case{"a file others could read", true}}) {
        SCOPED_TRACE(c.what);
        // Each case has a file name of its own, so the second does not start from the file the
        // first has already narrowed to 0600.
        const std::string file = dir + "/" + (c.existsBefore ? "old" : "new") + ".ini";
        SettingsUseFile(file.c_str());
        // A setting that is no secret creates the file, and chmod then fixes its mode whatever the
        // umask is. Without the check of 0644, the later 0600 could be the mode the file had all
        // along.
        if (c.existsBefore) {
            SetSettingText("publish/name", "line1");
            chmod(file.c_str(), 0644);
            ASSERT_EQ(modeOf(file), 0644);
        }
        SetSettingText("publish/password", "s3cret");
        EXPECT_EQ(modeOf(file), 0600);
        // This write carries no password itself, but the file still holds one, so rewriting it
        // must not widen the mode.
        SetSettingText("publish/name", "line2");  // written again: kept so
        EXPECT_EQ(modeOf(file), 0600);
        char path[400];
        EXPECT_EQ(SettingsFileOpenToOthers(path, sizeof path), 0) << path;
        SettingsUseFile(nullptr);
    }
}

struct PublishSettingsCli : ::testing::Test {
    std::string dir = TempDir();
    // Runs after a failed ASSERT too. The variable belongs to the whole test process and would
    // otherwise carry over into later tests.
    void TearDown() override
    {
        UseOwnSettings();
        unsetenv("QTAM_PUBLISH_PASSWORD");
    }
};

TEST_F(PublishSettingsCli, NamesUrlsAndPasswordsAsATable)
{
    Broker open(dir);
    ASSERT_TRUE(open.Start());
    // One subscription serves the whole table, so its messages pile up from row to row.
    Subscriber sub(open.Port(), "plant/#");
    ASSERT_TRUE(sub.WaitSubscribed());
    // a broker with a login, and the password's own file
    const std::string loginDir = TempDir(), passwords = loginDir + "/passwords";
    // Without its option to create a file, mosquitto_passwd needs one that exists, hence the touch
    // first.
    ASSERT_EQ(std::system(("touch '" + passwords + "' && chmod 0700 '" + passwords + "' && mosquitto_passwd -b '" +
                           passwords + "' line7 '" + kPassword + "'")
                              .c_str()),
              0);
    Broker login(loginDir);
    login.loginFile = passwords;
    ASSERT_TRUE(login.Start()) << login.Log();
    // One file ends in a bare newline, the other in CR LF. Both rows expect exit code 0, so the
    // line ending must not count as part of the password.
    const std::string privateFile = dir + "/private-pw", sharedFile = dir + "/shared-pw";
    WriteBytes(privateFile, std::string(kPassword) + "\n");
    chmod(privateFile.c_str(), 0600);
    WriteBytes(sharedFile, std::string(kPassword) + "\r\n");
    chmod(sharedFile.c_str(), 0644);

    PlantSensor sensor;
    ASSERT_TRUE(sensor.Start());
    const std::string openUrl = open.Url("plant");
    // The URL carries the user only; the password comes from the settings, a file or the
    // environment, as the row says.
    const std::string loginUrl = "mqtt://line7@127.0.0.1:" + std::to_string(login.Port()) + "/plant";
    const std::string pw = kPassword;
    struct Case {
        const char* what;
        std::string settings;  // the [publish] group
        std::string url;       // --publish; "" for the setting publish/url
        const char* env;       // QTAM_PUBLISH_PASSWORD
        // In this table 0 means all was delivered, 2 that a setting was refused, and 3 that
        // measurements were not delivered.
        int code;
        // A regular expression, so a literal $ or + is escaped in the rows.
        const char* line;             // a line on the standard error stream ("" for none looked for)
        const char* topic;            // where the measurements went (nullptr: nowhere looked)
        const char* absent;           // a line that must not be there
        bool sharedSettings = false;  // the settings file readable by others
    };
    // clang-format off
    const Case cases[] = {
        {"a comma in the name",        "name=line,7\n", openUrl, nullptr, 0, "", "plant/line,7/measurement", nullptr},
        {"a semicolon in the name",    "name=line;7\n", openUrl, nullptr, 0, "", "plant/line;7/measurement", nullptr},
        {"a name of 70,000 bytes",     "name=" + std::string(70000, 'n') + "\n", openUrl, nullptr, 2,
         "publish/name is 70000 bytes long, at most 100", nullptr, nullptr},
        {"a tab in the name",          "name=\"tab\\there\"\n", openUrl, nullptr, 2,
         "publish/name cannot be a topic level: it holds a control character", nullptr, nullptr},
        {"a name beginning with $",    "name=$SYS\n", openUrl, nullptr, 2,
         "publish/name cannot be a topic level: it begins with \\$", nullptr, nullptr},
        {"a / in the name",            "name=a/b\n", openUrl, nullptr, 2,
         "publish/name cannot be a topic level: it holds / \\+ or #", nullptr, nullptr},
        {"no name, the port a pty",    "", openUrl, nullptr, 0,
         "warning: publish/name is not set, and the name .* comes from the pseudo-terminal /dev/pts/[0-9]+, whose "
         "number changes from run to run", nullptr, nullptr},
        {"an empty level in the URL",  "name=line1\nurl=" + openUrl + "//x\n", "", nullptr, 2,
         "is no broker URL: the topic prefix has an empty level", nullptr, nullptr},
        {"a URL prefix beginning with $", "name=line1\nurl=mqtt://127.0.0.1:1/$SYS\n", "", nullptr, 2,
         "is no broker URL: the topic prefix may not begin with \\$", nullptr, nullptr},
        {"the password in the settings", "name=line1\npassword=" + pw + "\n", loginUrl, nullptr, 0, "", nullptr,
         "others may read"},
        {"the password in settings others may read", "name=line1\npassword=" + pw + "\n", loginUrl, nullptr, 0,
         "warning: the settings file .*Q-TAM-VM-Vuroz.conf holds publish/password and others may read it \\(chmod 600",
         nullptr, nullptr, true},
        {"the password's own file",    "name=line1\npassword_file=" + privateFile + "\n", loginUrl, nullptr, 0, "",
         nullptr, "others may read"},
        {"a password file others may read", "name=line1\npassword_file=" + sharedFile + "\n", loginUrl, nullptr, 0,
         "warning: publish/password_file: others may read .*shared-pw \\(chmod 600", nullptr, nullptr},
        {"the environment before the settings", "name=line1\npassword=wrong\n", loginUrl, kPassword, 0, "", nullptr,
         nullptr},
        {"a password file not there",  "name=line1\npassword_file=" + dir + "/none\n", loginUrl, nullptr, 2,
         "publish/password_file: .*/none cannot be read", nullptr, nullptr},
        {"a wrong password",           "name=line1\npassword=wrong\n", loginUrl, nullptr, 3,
         "measurements not delivered", nullptr, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string settings = UseSettings(dir, c.settings, "");
        if (c.sharedSettings)
            chmod(settings.c_str(), 0644);
        // The variable outlives a row, so it has to be cleared as well as set. Left over from the
        // environment row, the right password would win over password=wrong in the last row, which
        // expects 3.
        if (c.env)
            setenv("QTAM_PUBLISH_PASSWORD", c.env, 1);
        else
            unsetenv("QTAM_PUBLISH_PASSWORD");
        // Taken before the run, so that only this row's messages count.
        const size_t before = c.topic ? sub.On(c.topic).size() : 0;
        std::vector<std::string> args = {"record",      "--port", sensor.Device(), "--samples",    "5",
                                         "--increment", "0.05",   "--out",         dir + "/R.DAT", "--quiet"};
        // Rows with an empty url leave the option out, and the program has to find publish/url in
        // the settings.
        if (!c.url.empty()) {
            args.push_back("--publish");
            args.push_back(c.url);
        }
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (*c.line) {
            EXPECT_TRUE(HasLine(r, c.line)) << r.err;
        }
        if (c.absent) {
            EXPECT_FALSE(HasLine(r, c.absent)) << r.err;
        }
        // The subscriber may get the last messages after the program has ended, hence the wait.
        // With five samples and 0 messages before, the count must come to exactly 5.
        if (c.topic) {
            EXPECT_TRUE(WaitFor([&] { return sub.On(c.topic).size() == before + 5; }, 10)) << r.err;
        }
        // Checked in every row, refused ones included. The search is for plain text, so a path or
        // message that merely contains "wrong" would fail it too.
        for (const char* secret : {kPassword, "wrong"})
            EXPECT_EQ(r.err.find(secret), std::string::npos) << "no password on the standard error stream";
    }
}

}  // namespace
