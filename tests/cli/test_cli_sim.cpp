// The commands against the simulated sensor on a pseudo-terminal, each command a process
// of its own: get writes the file the window's save writes, send then get round-trips a
// file, --dry-run sends nothing, record writes the recorder's file, xflash sends the 257
// frames, and --simulate brings its own sensor.
#include <gtest/gtest.h>

#include <regex>

#include "app/app.h"
#include "platform/ui.h"
#include "sim/sim.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"
#include "tests/cli/cli_run.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/harness.h"

namespace {

// In-range values of every kind, none a default: [set][word].
const uint16_t kRam[2][15] = {{700, 1, 0, 2, 40, 3000, 1600, 120, 130, 2, 1, 2, 1, 2, 0},
                              {50, 75, 0, 9, 1, 1, 2, 3, 4, 5, 6, 2048, 0, 32000, 0}};
// Differs from kRam in 26 of its 30 words, so a command that reads or writes the wrong one of the
// two memories shows up in a comparison.
const uint16_t kEeprom[2][15] = {{650, 0, 1, 3, 17, 2000, 1500, 250, 300, 8, 2, 5, 1, 2, 1},
                                 {55, 66, 0, 4321, 2, 11, 12, 13, 14, 15, 16, 4464, 1, 33767, 0}};

std::vector<unsigned> wordsOf(const uint16_t sets[2][15])
{
    std::vector<unsigned> w;
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 15; ++i)
            w.push_back(sets[s][i]);
    return w;
}

// Reads a memory straight out of the simulator (mem 0 is the RAM, 1 the EEPROM), not through a
// command, so a send can be checked without relying on get. The order is that of wordsOf, which
// lets the two be compared directly.
std::vector<unsigned> simWords(SimSensor* sim, int mem)
{
    std::vector<unsigned> w;
    for (int s = 0; s < 2; ++s) {
        uint16_t set[15];
        SimGetSet(sim, mem, s, set);
        w.insert(w.end(), set, set + 15);
    }
    return w;
}

// Reading stops at the first piece of text that is not a number, and what follows it is dropped.
// The callers compare with the full 30 words, so a list that breaks off early fails there.
std::vector<unsigned> numbersOf(const std::string& text)
{
    std::vector<unsigned> v;
    std::istringstream s(text);
    unsigned x = 0;
    while (s >> x)
        v.push_back(x);
    return v;
}

// Gives each test a fresh simulated sensor with kRam in its RAM and kEeprom in its EEPROM, and a
// folder for its files. The commands reach the sensor through the path from port(), while the
// tests look into the same sensor through `sim`.
class CliOnSim : public ::testing::Test {
protected:
    SimSensor* sim = nullptr;
    std::string dir;
    void SetUp() override
    {
        SimOptions o;
        o.pace = false;
        sim = SimStart(o);
        // A fatal failure in SetUp keeps the test body from running, so the tests may use `sim`
        // without checking it again.
        ASSERT_NE(sim, nullptr);
        for (int s = 0; s < 2; ++s) {
            SimSetSet(sim, 0, s, kRam[s]);
            SimSetSet(sim, 1, s, kEeprom[s]);
        }
        dir = TempDir();
    }
    void TearDown() override { SimStop(sim); }
    std::string port() const { return SimDevicePath(sim); }
};

// The window on the same sensor: GET from the memory, then SEND with the file chosen.
void windowSaves(const std::string& device, int memory, const std::string& path)
{
    // The window runs inside the test's own process, and StopProgram ends it before the caller
    // starts a command on the same device.
    ASSERT_EQ(StartProgramOn(device.c_str()), 0);
    UiClick(pPA, memory == EEPROM ? RBTEeprom : RBTRam);
    // GET reads from whatever `target` names, so the click on the memory's button is confirmed
    // before the values are fetched.
    ASSERT_EQ(target, memory);
    UiClick(pPA, BTNGet);
    UiClick(pPA, RBTFile);
    ASSERT_EQ(target, DATFILE);
    // The path is supplied before the click, as SEND with DATFILE as the target saves to a file
    // and needs its name at that moment.
    AnswerFile(path);
    UiClick(pPA, BTNSend);
    StopProgram();
}

// Three sources have to agree: the file the window saves, the file the command writes, and the
// text built from the values put into the simulator. The last one catches a mistake that the
// window and the command would share.
TEST_F(CliOnSim, GetWritesTheFileTheWindowSavesForTheSameSensor)
{
    struct Case {
        const char* from;
        int memory;
        // Points to the rows of a [2][15] table, so a case names kRam or kEeprom without copying
        // it.
        const uint16_t (*sets)[15];
    };
    for (const Case& c : {Case{"ram", RAM, kRam}, Case{"eeprom", EEPROM, kEeprom}}) {
        SCOPED_TRACE(c.from);
        const std::string window = dir + "/window-" + c.from + ".cfg";
        const std::string command = dir + "/command-" + c.from + ".cfg";
        windowSaves(port(), c.memory, window);

        const CliResult r = RunCli({"get", "--port", port(), "--from", c.from, "--out", command});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "") << "with --out nothing goes to the standard output";
        EXPECT_EQ(FileBytes(command), FileBytes(window));
        EXPECT_EQ(FileBytes(command), ParaFileText(wordsOf(c.sets)));

        // without --out the same 30 numbers on the standard output
        const CliResult s = RunCli({"get", "--port", port(), "--from", c.from});
        EXPECT_EQ(s.code, 0) << s.err;
        EXPECT_EQ(numbersOf(s.out), wordsOf(c.sets));
    }
}

// The sets are crossed on purpose: each memory receives the values the other one started with.
// Sending a memory its own values would pass even if nothing had been written.
TEST_F(CliOnSim, SendThenGetRoundTripsAFileThroughEitherMemory)
{
    // the EEPROM's values into RAM and the RAM's into the EEPROM
    struct Case {
        const char* to;
        int mem;
        const uint16_t (*sets)[15];
    };
    for (const Case& c : {Case{"ram", 0, kEeprom}, Case{"eeprom", 1, kRam}}) {
        SCOPED_TRACE(c.to);
        const std::string file = dir + "/to-" + c.to + ".cfg";
        WriteBytes(file, ParaFileText(wordsOf(c.sets)));
        const CliResult r = RunCli({"send", "--port", port(), "--to", c.to, file});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(simWords(sim, c.mem), wordsOf(c.sets));
        // one line of what was done; none with --quiet
        EXPECT_EQ(r.out,
                  file + ": both parameter sets sent into the sensor's " + (c.mem ? "EEPROM" : "RAM") +
                      " and read back the same\n");
        // Repeats the same send, so the memory keeps its values and only the output differs from
        // the first run.
        const CliResult q = RunCli({"send", "--port", port(), "--to", c.to, "--quiet", file});
        EXPECT_EQ(q.code, 0) << q.err;
        EXPECT_EQ(q.out, "");
        EXPECT_EQ(q.err, "");

        const std::string back = dir + "/back-" + c.to + ".cfg";
        const CliResult g = RunCli({"get", "--port", port(), "--from", c.to, "--out", back});
        EXPECT_EQ(g.code, 0) << g.err;
        EXPECT_EQ(FileBytes(back), FileBytes(file));
    }
    // the other memory was not touched
    EXPECT_EQ(simWords(sim, 1), wordsOf(kRam));
}

// A number above 65535 gives its low 16 bits, and a value outside its field's range is
// sent as the window sends it; a note names each, with the range.
TEST_F(CliOnSim, AValueOutOfItsRangeIsSentAsTheWindowSendsItWithANote)
{
    // The low 16 bits are taken first and the range is applied to the result: 99999 - 65536 =
    // 34463, which is still above 1000. The replacement is not necessarily the nearest limit:
    // vthdfix goes to its upper limit 950, but power goes to 500. The spare word has no range
    // note, so 65539 just becomes 3.
    struct Case {
        const char* what;
        int line;        // 1 to 30
        unsigned value;  // in the file
        unsigned sent;
        std::vector<std::string> notes;
    } cases[] = {
        {"vthdfix above its range",
         16,
         2000,
         950,
         {"qtam-vuroz send: note: line 16 (vthdfix) 2000 of the file is outside its range 10...950: sent as 950"}},
        {"power above 65535 and its range",
         1,
         99999,
         500,
         {"qtam-vuroz send: note: line 1 (power) 99999 of the file is above 65535: its low 16 bits are used, 34463",
          "qtam-vuroz send: note: line 1 (power) 34463 of the file is outside its range 0...1000: sent as 500"}},
        {"a spare word above 65535",
         21,
         65536 + 3,
         3,
         {"qtam-vuroz send: note: line 21 (spare 1) 65539 of the file is above 65535: its low 16 bits are used, 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts again from kRam for each case, so the word changed by the case before is put back
        // by this send.
        std::vector<unsigned> words = wordsOf(kRam);
        words[size_t(c.line - 1)] = c.value;
        const std::string file = dir + "/wide.cfg";
        WriteBytes(file, ParaFileText(words));
        // There is no --to here; the check of memory 0 below therefore also holds the command to
        // RAM as its default.
        const CliResult r = RunCli({"send", "--port", port(), file});
        EXPECT_EQ(r.code, 0) << r.err;
        // Compares the complete list of lines, so a missing note and an extra one both fail.
        EXPECT_EQ(r.errLines(), c.notes);
        words[size_t(c.line - 1)] = c.sent;
        EXPECT_EQ(simWords(sim, 0), words);
    }
}

TEST_F(CliOnSim, DryRunPrintsTheTwoFramesAndWritesNothingIntoTheSensor)
{
    const std::string file = dir + "/dry.cfg";
    WriteBytes(file, ParaFileText(wordsOf(kRam)));
    // Empties the simulator's log, so the frames examined below are those that arrive from here
    // on.
    SimClearReceived(sim);
    const CliResult r = RunCli({"send", "--port", port(), "--to", "eeprom", "--dry-run", file});
    EXPECT_EQ(r.code, 0) << r.err;

    std::string want;
    // Builds the expected print of each frame: byte pairs with a space between them and a line end
    // after the last. For hex digits 0102, i = 0 gives "01 " and i = 2 gives "02" and the line
    // end.
    for (int set = 0; set < 2; ++set) {
        const std::string hex = Hex(CommandFrameOf(3, uint16_t(set), kRam[set]));
        for (size_t i = 0; i < hex.size(); i += 2)
            want += hex.substr(i, 2) + (i + 2 < hex.size() ? " " : "\n");
    }
    EXPECT_EQ(r.out, want);
    for (const SimRxEvent& e : SimReceived(sim)) {
        // Word 1 of a 36-byte frame is its command, and 3 is the one in the two printed frames.
        // Other commands may reach the sensor during a dry run; only 1 and 3 are ruled out.
        if (e.bytes.size() == 36) {
            EXPECT_TRUE(WordAt(e.bytes, 1) != 1 && WordAt(e.bytes, 1) != 3) << Hex(e.bytes);
        }
    }
    EXPECT_EQ(simWords(sim, 1), wordsOf(kEeprom));
}

TEST_F(CliOnSim, RecordWritesTheRecordersFileAndReplacesAnOldOne)
{
    const std::string file = dir + "/RECORD.DAT";
    // With this line left in place the file would have 16 lines instead of 15 and would not begin
    // with the date, so appending is caught as well.
    WriteBytes(file, "an old recording\r\n");
    const CliResult r = RunCli({"record", "--port", port(), "--samples", "8", "--increment", "0.05", "--out", file});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const std::string bytes = FileBytes(file);
    std::vector<std::string> lines;
    // Only pieces closed by CR LF are collected. An unfinished last line would be dropped here
    // without notice, which is why the end of the file is checked separately below.
    for (size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(bytes.substr(at, end - at));
    ASSERT_EQ(lines.size(), 7u + 8u) << bytes;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Date:\t[01][0-9]-[0-3][0-9]-20[0-9][0-9]"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Time:\t[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"))) << lines[1];
    EXPECT_EQ(lines[2], "Time-Increment[s]:\t0.05");
    EXPECT_EQ(lines[3], "Number of Samples:\t8");
    // The word 32000 comes from the second set of kRam and is stored with 32767 added. The micro
    // sign is the single byte B5 in this file, whereas `info` prints it as the two bytes of UTF-8.
    EXPECT_EQ(lines[4], "Offset-Value [\xB5m]:\t-767");  // 32000 - 32767
    EXPECT_EQ(lines[5], "Slope-Value [\xB5m/pixel]:\t2");
    EXPECT_EQ(lines[6], "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]");
    for (size_t i = 7; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex("(-?[0-9]+\t){4}-?[0-9]+"))) << lines[i];
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

// The 2048 entries go out in blocks of 8, which makes 256 blocks, and the clear command before
// them gives 257 frames.
TEST_F(CliOnSim, XflashClearsAndSendsEveryBlockOfTheTable)
{
    const std::string file = dir + "/XF-LINEAR.DAT";
    std::string text;
    // The step of 37 makes neighbouring entries differ, so swapped or shifted blocks are noticed.
    // The product passes 65535 from entry 1772 on (65564 becomes 28), hence the remainder.
    for (int i = 0; i < 2048; ++i)
        text += std::to_string((i * 37) % 65536) + "\r\n";
    WriteBytes(file, text);
    SimClearReceived(sim);
    const CliResult r = RunCli({"xflash", "--port", port(), "--quiet", file});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::vector<Bytes> xflash;
    for (const SimRxEvent& e : SimReceived(sim))
        if (e.bytes.size() == 36 && (WordAt(e.bytes, 1) == 101 || WordAt(e.bytes, 1) == 102))
            xflash.push_back(e.bytes);
    ASSERT_EQ(xflash.size(), 257u);
    EXPECT_EQ(WordAt(xflash[0], 1), 101);
    for (size_t k = 1; k < xflash.size(); ++k) {
        EXPECT_EQ(WordAt(xflash[k], 1), 102);
        // A page takes 32 blocks, and the pages count from 2. Block 1 is offset 0 of page 2, block
        // 33 is offset 0 of page 3, and block 256 is offset 248 of page 9.
        EXPECT_EQ(WordAt(xflash[k], 2), ((k - 1) % 32) * 8) << "offset of block " << k;
        EXPECT_EQ(WordAt(xflash[k], 3), 2 + (k - 1) / 32) << "page of block " << k;
    }
    uint16_t stored[2048];
    SimGetXFlash(sim, stored, 2048);
    // The sensor holds each number with 32767 added, modulo 65536: entry 0 is stored as 32767, and
    // entry 886 (32782 in the file) wraps to 13. ASSERT stops at the first wrong entry instead of
    // reporting up to 2048 of them.
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(stored[i], uint16_t(((i * 37) % 65536 + 32767) % 65536)) << "entry " << i;
}

TEST(CliSimulate, InfoOnTheBuiltInSensorShowsItsFirmwareTypeAndPixels)
{
    const CliResult r = RunCli({"info", "--simulate", "--sim-no-pace", "--sensor-type", "m7"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    SimTypeInfo ti{};
    ASSERT_TRUE(SimTypeInfoFor("m7", &ti));
    const std::vector<uint8_t> fw = SimFirmwareBytes("m7");
    std::string firmware;
    // For pcbtype 0 the text has one character in every second byte, starting at index 1;
    // otherwise the bytes are read one after the other. A zero byte or the end of the array closes
    // the text, and the trailing spaces are then cut off before the comparison.
    for (size_t i = ti.pcbtype == 0 ? 1 : 0; i < fw.size() && fw[i]; i += ti.pcbtype == 0 ? 2 : 1)
        firmware += char(fw[i]);
    while (!firmware.empty() && firmware.back() == ' ')
        firmware.pop_back();
    EXPECT_EQ(r.out,
              "firmware: " + firmware +
                  "\ntype: -------- Q-TAM-M7 --------\ntype: 2048-subpixel;  3.125\xC2\xB5m pixel-pitch\n"
                  "type: working range = 6.4 mm\ntype: resolution    = +/- 3 \xC2\xB5m\npixels: " +
                  std::to_string(ti.ccdvirtpixel) + "\n");
}

// Each command lists the kinds of simulated sensor as the window's option does.
TEST(CliHelp, EachCommandListsTheSensorTypesAsTheWindowDoes)
{
    const CliResult w = RunCli({"--sensor-type", "list"});
    ASSERT_EQ(w.code, 0) << w.err;
    // Makes sure that the window's list has real content; otherwise two empty outputs would count
    // as equal in the loop.
    ASSERT_NE(w.out.find("m8\n"), std::string::npos) << w.out;
    for (const char* c : {"get", "send", "record", "watch", "xflash", "info"}) {
        SCOPED_TRACE(c);
        const CliResult r = RunCli({c, "--simulate", "--sensor-type", "list"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, w.out);
        EXPECT_EQ(r.err, "");
    }
}

// A trace file that is appended to: each run begins with a line of its date and time,
// the program's version and the port.
TEST(CliTrace, EachRunBeginsItsPartOfTheTraceWithAHeaderLine)
{
    const std::string trace = TempDir() + "/runs.trace";
    // Both runs name the same trace file, so the second has to append: if it started the file
    // anew, only one header would be found.
    for (int run = 0; run < 2; ++run) {
        const CliResult r = RunCli({"info", "--simulate", "--sim-no-pace", "--trace", trace});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    std::istringstream lines(FileBytes(trace));
    std::vector<std::string> all, heads;
    for (std::string l; std::getline(lines, l);) {
        all.push_back(l);
        if (l.find(" RUN ") != std::string::npos)
            heads.push_back(l);
    }
    ASSERT_EQ(heads.size(), 2u) << "one header line a run";
    EXPECT_EQ(all.front(), heads[0]) << "the trace begins with the first run's header";
    const std::regex head("[0-9.]+ RUN run [01][0-9]-[0-3][0-9]-20[0-9]{2} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]  "
                          "Q-TAM-VM-Vuroz Version 3\\.03beta  port /dev/pts/[0-9]+");
    for (const std::string& h : heads)
        EXPECT_TRUE(std::regex_match(h, head)) << h;
}

TEST(CliHelp, TheWindowsHelpListsTheCommandsAndEachCommandHasItsOwn)
{
    const CliResult w = RunCli({"--help"});
    EXPECT_EQ(w.code, 0);
    for (const char* c : {"get", "send", "record", "xflash", "info"}) {
        SCOPED_TRACE(c);
        // The two spaces before and the one after restrict the match to an entry of the command
        // list, so the word inside a sentence does not count.
        EXPECT_NE(w.out.find(std::string("  ") + c + " "), std::string::npos) << w.out;
        const CliResult h = RunCli({c, "--help"});
        EXPECT_EQ(h.code, 0);
        // rfind with position 0 can match only at the very start, so the command's help has to
        // begin with its own usage line.
        EXPECT_EQ(h.out.rfind(std::string("Usage: qtam-vuroz ") + c + " --port DEV", 0), 0u) << h.out;
        EXPECT_EQ(h.err, "");
    }
}

}  // namespace
