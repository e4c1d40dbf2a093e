// The exit codes and the one line on the standard error stream a script relies on: a
// silent sensor, a missing port, bad files and bad arguments, each as a case of one
// table; and a recording ended by SIGTERM or SIGINT, which keeps every sample it took.
#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/cli/cli_sensor.h"
#include "tests/support/harness.h"

namespace {

struct Case {
    const char* name;
    bool silent;                    // the sensor on the line answers nothing
    std::vector<std::string> args;  // "PORT" is the sensor's device, "DIR" the test's folder
    int code;
    // Placeholders are filled in here too, so a row can expect the device or folder by its real
    // path. What follows this beginning on the line is left unchecked.
    const char* err;  // the stderr line begins with it (after "qtam-vuroz CMD: ")
    // False demands that the sensor saw no frame at all. True merely permits frames and does not
    // require them.
    bool talks;       // the command may send frames at all
};

TEST(CliExitCodes, EachFailureGivesItsCodeAndOneLineNamingTheCause)
{
    const std::string dir = TempDir();
    // Both contents are valid in form but one number short: 2047 of the 2048 of a table, 29 of the
    // 30 of a parameter file. So the count alone is the cause of the refusal.
    std::string lin2047, para29;
    for (int i = 0; i < 2047; ++i)
        lin2047 += "1\n";
    for (int i = 0; i < 29; ++i)
        para29 += "     1\r\n";
    WriteBytes(dir + "/short.dat", lin2047);
    WriteBytes(dir + "/short.cfg", para29);
    WriteBytes(dir + "/letters.cfg", "abc\n");

    // clang-format off
    const Case cases[] = {
        {"silent sensor",        true,  {"get", "--port", "PORT"}, 1, "PORT: the sensor does not answer", true},
        {"silent while sending", true,  {"send", "--port", "PORT", "DIR/short.cfg"}, 2, "DIR/short.cfg is no parameter file", false},
        {"missing port",         false, {"info", "--port", "/dev/qtam-no-such-port"}, 1, "No serial port found: /dev/qtam-no-such-port (no such device)", false},
        {"port is a folder",     false, {"get", "--port", "DIR"}, 1, "No serial port found: DIR (not a serial port)", false},
        {"29 numbers",           false, {"send", "--port", "PORT", "DIR/short.cfg"}, 2, "DIR/short.cfg is no parameter file", false},
        {"letters",              false, {"send", "--port", "PORT", "--to", "eeprom", "DIR/letters.cfg"}, 2, "DIR/letters.cfg is no parameter file", false},
        {"no such file",         false, {"send", "--port", "PORT", "DIR/none.cfg"}, 2, "DIR/none.cfg: no such file", false},
        {"a folder to send",     false, {"send", "--port", "PORT", "DIR"}, 2, "DIR is no plain file", false},
        {"table too short",      false, {"xflash", "--port", "PORT", "DIR/short.dat"}, 2, "DIR/short.dat: only 2047 of 2048 numbers", true},
        {"record into a folder", false, {"record", "--port", "PORT", "--samples", "3", "--out", "DIR"}, 2, "DIR is no plain file", false},
        {"memory unknown",       false, {"get", "--port", "PORT", "--from", "flash"}, 2, "--from takes ram or eeprom", false},
        {"no port",              false, {"info"}, 2, "--port DEV or --simulate is needed", false},
        {"port and simulate",    false, {"info", "--port", "PORT", "--simulate"}, 2, "--port and --simulate exclude", false},
        {"no samples",           false, {"record", "--port", "PORT", "--out", "DIR/r.dat"}, 2, "--samples N is needed", false},
        {"too many samples",     false, {"record", "--port", "PORT", "--samples", "65536", "--out", "DIR/r.dat"}, 2, "--samples takes", false},
        {"negative increment",   false, {"record", "--port", "PORT", "--samples", "3", "--increment", "-1", "--out", "DIR/r.dat"}, 2, "--increment takes", false},
        {"mode 4",               false, {"record", "--port", "PORT", "--samples", "3", "--mode", "4", "--out", "DIR/r.dat"}, 2, "--mode takes", false},
        {"no file to send",      false, {"send", "--port", "PORT"}, 2, "the file is missing", false},
        {"two files",            false, {"xflash", "--port", "PORT", "DIR/a", "DIR/b"}, 2, "unexpected argument", false},
        {"option of another",    false, {"info", "--port", "PORT", "--dry-run"}, 2, "unknown option --dry-run", false},
        {"value missing",        false, {"get", "--port"}, 2, "--port needs a value", false},
        {"blank port",           false, {"info", "--port", "  "}, 2, "--port needs a device", false},
        {"unknown sensor type",  false, {"info", "--simulate", "--sensor-type", "m99"}, 2, "unknown sensor type 'm99'", false},
        {"memory value missing", false, {"get", "--port", "PORT", "--from"}, 2, "--from needs a value", false},
        {"target value missing", false, {"send", "--port", "PORT", "DIR/short.cfg", "--to"}, 2, "--to needs a value", false},
        {"an option for a value", false, {"get", "--port", "PORT", "--out", "--quiet"}, 2, "--out needs a value", false},
        {"record: no folder",    false, {"record", "--port", "PORT", "--samples", "3", "--out", "DIR/none/r.dat"}, 2, "DIR/none/r.dat: no such folder", false},
        {"get: no folder",       false, {"get", "--port", "PORT", "--out", "DIR/none/p.cfg"}, 2, "DIR/none/p.cfg: no such folder", false},
        {"out twice",            false, {"get", "--port", "PORT", "--out", "DIR/a.cfg", "--out", "DIR/b.cfg"}, 2, "--out given twice", false},
        {"port twice",           false, {"info", "--port", "PORT", "--port", "PORT"}, 2, "--port given twice", false},
        {"samples twice",        false, {"record", "--port", "PORT", "--samples", "3", "--out", "DIR/r.dat", "--samples", "4"}, 2, "--samples given twice", false},
        {"quiet twice",          false, {"info", "--port", "PORT", "--quiet", "--quiet"}, 2, "--quiet given twice", false},
        {"increment below a step", false, {"record", "--port", "PORT", "--samples", "3", "--increment", "0.005", "--out", "DIR/r.dat"}, 2, "--increment takes seconds from 0.01", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliSensor::Setup s;
        s.silent = c.silent;
        // A new sensor for each row, so the frames counted below belong to this row's command
        // alone.
        CliSensor sensor(s);
        ASSERT_TRUE(sensor.Start());
        // Works on a copy, so the table's strings stay as they are. With the folder /tmp/x,
        // "DIR/short.cfg" becomes "/tmp/x/short.cfg". The search restarts from the beginning after
        // each replacement, so a value must not contain its own key, or the loop would not end.
        // Case matters: the option "--port" is left alone.
        auto fill = [&](std::string a) {
            for (const auto& [key, value] : {std::pair<std::string, std::string>{"PORT", sensor.Device()},
                                             std::pair<std::string, std::string>{"DIR", dir}})
                for (size_t at; (at = a.find(key)) != std::string::npos;)
                    a.replace(at, key.size(), value);
            return a;
        };
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(fill(a));
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        // An assertion here ends the whole test, so rows after a failing one are not run.
        ASSERT_EQ(r.errLines().size(), 1u) << r.err;
        // The command word is taken from the first argument, so a row has to begin with it and put
        // the options after it.
        const std::string head = "qtam-vuroz " + args[0] + ": " + fill(c.err);
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a test for a prefix.
        EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        // a path named once in its line
        for (const std::string& a : args) {
            // An argument with a slash counts as a path; options, numbers and command words are
            // skipped, since they may well recur in a message.
            if (a.find('/') == std::string::npos)
                continue;
            size_t n = 0;
            // Jumps past each hit by the full length of the path, so hits do not overlap.
            for (size_t at = r.err.find(a); at != std::string::npos; at = r.err.find(a, at + a.size()))
                ++n;
            // Zero is allowed as well, because many messages name an option and no path.
            EXPECT_LE(n, 1u) << a << " repeated in " << r.err;
        }
        if (!c.talks) {
            EXPECT_TRUE(sensor.Frames().empty()) << sensor.Frames().size() << " frames";
        }
        // Checked even for rows that may talk. Codes 1 and 3 carry parameter sets to RAM and
        // EEPROM, and 102 the blocks of an X-FLASH table, so the table of 2047 numbers has to be
        // refused before a block of it goes out.
        for (uint16_t code : {1, 3, 101, 102})
            EXPECT_TRUE(sensor.FramesWithCode(code).empty()) << "code " << code;
    }
}

// A word that names no command is refused at once, by name, before any window or port:
// without a display the window could not even start.
TEST(CliExitCodes, AnUnknownCommandWordIsAUsageErrorNamingTheWord)
{
    // The word need not come first. In the last row it follows an option and its value, so
    // "/dev/qtam-none" has to be taken as the value of --port and "gte" as the unknown word.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"frobnicate", {"frobnicate"}},
        {"recrod", {"recrod", "--port", "/dev/null"}},
        {"inf", {"--simulate", "inf"}},
        {"gte", {"--port", "/dev/qtam-none", "gte"}},
    };
    for (const auto& [word, args] : cases) {
        SCOPED_TRACE(word);
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, 2) << r.err;
        // No command was recognised, so the program's name is followed directly by the colon,
        // unlike in the table above.
        EXPECT_EQ(r.err.rfind("qtam-vuroz: unknown command '" + word + "'", 0), 0u) << r.err;
        EXPECT_LT(r.seconds, 5.0);
        EXPECT_EQ(r.out, "");
    }
}

// The window's options are refused when given twice too, and --view without a display
// ends with a clear line and the usage code, not with the toolkit's abort.
TEST(CliExitCodes, TheWindowRefusesAnOptionTwiceAndAViewWithoutADisplay)
{
    const std::string dir = TempDir();
    // The file exists, so a missing file cannot be the reason --view is refused.
    WriteBytes(dir + "/r.dat", "not read\n");
    struct WindowCase {
        std::vector<std::string> args;
        const char* err;
    };
    const WindowCase cases[] = {
        {{"--trace", dir + "/a.log", "--trace", dir + "/b.log"}, "qtam-vuroz: option given twice: --trace"},
        {{"--simulate", "--simulate"}, "qtam-vuroz: option given twice: --simulate"},
        {{"--view", dir + "/r.dat"}, "qtam-vuroz: --view shows a window, and there is no display"},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CliResult r = RunCli(c.args);  // the child has no display
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_LT(r.seconds, 5.0);
    }
}

// The sample lines of a recorder file, without their CR LF.
std::vector<std::string> samplesOf(const std::string& bytes)
{
    // Text after the last CR LF is dropped: "a\r\nb" yields the single line "a".
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(bytes.substr(at, end - at));
    // Seven header lines come first, the column titles being the seventh. A file of 27 lines gives
    // 20 samples; one of seven or fewer gives an empty list, which also keeps the iterator inside
    // the vector.
    return lines.size() > 7 ? std::vector<std::string>(lines.begin() + 7, lines.end()) : std::vector<std::string>();
}

TEST(CliExitCodes, ASignalEndsARecordingWithCodeOneAndEverySampleInTheFile)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        CliSensor::Setup s;
        // At the paced line's 37.5 ms a round trip, 1000 samples take about 37 s, so a signal
        // after some 25 frames comes long before the recording would end by itself.
        s.paced = true;
        CliSensor sensor(s);
        ASSERT_TRUE(sensor.Start());
        const std::string file = TempDir() + "/STOPPED.DAT";
        // The callback runs repeatedly while the child lives; this flag keeps it to one signal.
        bool sent = false;
        const CliResult r = RunCli(
            {"record", "--port", sensor.Device(), "--samples", "1000", "--increment", "0", "--out", file, "--quiet"},
            [&](pid_t pid, double) {
                // part way through a round trip, once the recording has run a while
                if (!sent && sensor.SentCompact().size() >= 25) {
                    // 7 ms is a fraction of the 37.5 ms round trip, so the signal tends to arrive
                    // while an answer is still under way.
                    usleep(7000);
                    kill(pid, sig);
                    sent = true;
                }
            });
        // Without this, a recording that ended early for another reason could be mistaken for one
        // that was stopped.
        EXPECT_TRUE(sent);
        EXPECT_EQ(r.code, 1);
        ASSERT_EQ(r.errLines().size(), 1u) << r.err;
        EXPECT_NE(r.err.find("stopped"), std::string::npos) << r.err;

        const std::string bytes = FileBytes(file);
        // Guards the next line: with fewer than two bytes the subtraction would wrap around and
        // substr would throw.
        ASSERT_GE(bytes.size(), 2u);
        // A half-written last line has to be caught here, because samplesOf would drop it without
        // a word.
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        const std::vector<std::string> lines = samplesOf(bytes);
        // Read after the child has ended, so no further request can add to the list.
        const std::vector<CliSensor::Compact> frames = sensor.SentCompact();
        EXPECT_GE(lines.size(), 25u);
        // Stops on a mismatch, since the loop below uses one index for both lists. A frame sent
        // just before the signal counts too and must have reached the file.
        ASSERT_EQ(lines.size(), frames.size()) << "every frame the sensor sent is in the file";
        for (size_t i = 0; i < lines.size(); ++i) {
            // The five values become one line of decimals with tabs between them, so 1, 2, 3, 4, 5
            // must read "1\t2\t3\t4\t5".
            const CliSensor::Compact& v = frames[i];
            EXPECT_EQ(lines[i],
                      std::to_string(v[0]) + "\t" + std::to_string(v[1]) + "\t" + std::to_string(v[2]) + "\t" +
                          std::to_string(v[3]) + "\t" + std::to_string(v[4]));
        }
        // The reported count has to agree with the file: 26 sample lines call for "26 of 1000
        // samples".
        EXPECT_NE(r.err.find(std::to_string(lines.size()) + " of 1000 samples"), std::string::npos) << r.err;
    }
}

}  // namespace
