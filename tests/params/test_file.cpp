// The parameter file: save and load through the dialogs, the overwrite question, the
// reader's tolerance of layout, and files that must change nothing.
#include "tests/params/params_support.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>

#include "platform/util.h"

namespace {
// GoogleTest takes ownership of the environment and deletes it; the pointer exists only so that
// the registration runs as a static initializer, before the tests start.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ProgramWithoutSensor);

// A file that cannot be read gives the text "<unreadable>", so a comparison fails visibly and does
// not mistake it for an empty file. The buffer is static to keep 64 KiB off the stack, so the
// function is not reentrant.
std::string ReadFile(const std::string& path)
{
    static char buf[1 << 16];
    const long n = ReadWholeFile(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string("<unreadable>") : std::string(buf, size_t(n));
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // The length is passed along, so a NUL byte inside the text reaches the file too; the binary
    // case needs that. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(WriteFileSafely(path.c_str(), bytes.data(), int(bytes.size())), 1);
}

// 30 numbers, one a line, with a given layout of each line.
std::string Lines(const std::array<unsigned, 30>& v, const char* format)
{
    std::string s;
    char line[64];
    for (unsigned x : v) {
        // With "%6u\r\n" a number of up to six digits takes exactly 8 bytes, for example 777
        // becomes three blanks, "777", CR, LF. Line n therefore starts at byte 8 * (n - 1), which
        // the tests below use to cut and replace lines.
        std::snprintf(line, sizeof line, format, x);
        s += line;
    }
    return s;
}

// The record's 30 words as the file writes them.
std::array<unsigned, 30> RecordWordsAsUnsigned()
{
    // RecordWords puts the shared array pp back after use, so taking this snapshot does not
    // disturb a test.
    const auto w = RecordWords();
    std::array<unsigned, 30> out{};
    for (size_t i = 0; i < 30; ++i)
        out[i] = w[i];
    return out;
}

// A set of values of every kind, all inside their limits, and none a default.
const std::array<unsigned, 30> kValues = {
    777, 0,  0, 3,    17, 2000, 1500, 250, 300, 8,  2,  5,    1, 2,     1,  // set 0
    55,  66, 3, 4321, 2,  11,   12,   13,  14,  15, 16, 4464, 1, 33767, 0,  // set 1 (slope 70000, offset +1000)
};

// The file as memory target (a click on the radio button that is already on would switch it off).
void ChooseFile()
{
    if (target != DATFILE)
        UiClick(pPA, RBTFile);
}

// Each test starts from the default record and controls, with the file as target, a temporary
// folder and no left-over popups or status texts. Afterwards the target goes back to RAM, because
// it is program state that outlives the fixture.
class ParameterFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShowDefaults();
        ChooseFile();
        ASSERT_EQ(target, DATFILE);
        dir = TempDir();
        ClearPopups();
        // The result is dropped on purpose: the call clears the texts collected so far, so a later
        // call gives only what the test itself caused.
        StatusHistory();
    }
    void TearDown() override
    {
        // The same guard as in ChooseFile: the button is clicked only when it is not already on.
        if (target != RAM)
            UiClick(pPA, RBTRam);
    }

    void Load(const std::string& path)
    {
        // The answer has to be waiting before the click, because the dialog opens and is answered
        // while the click is handled. An empty path stands for a cancelled dialog.
        AnswerFile(path);
        UiClick(pPA, BTNGet);
    }
    void Save(const std::string& path)
    {
        // If the file already exists, a second question follows within the same click, so the test
        // must call AnswerConfirm before Save.
        AnswerFile(path);
        UiClick(pPA, BTNSend);
    }
    std::string dir;
};

TEST_F(ParameterFile, LoadFillsRecordAndControlsAndTalksToNobody)
{
    const std::string path = dir + "/QTAMpara.cfg";
    WriteFile(path, Lines(kValues, "%6u\r\n"));
    Load(path);

    // ASSERT, not EXPECT: the lines below index the first popup and must not run on an empty list.
    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_EQ(Popups()[0].title, "Q-TAM-VM-Series-Parameter-File");
    EXPECT_EQ(Popups()[0].mode, FILE_LOAD);
    EXPECT_EQ(Popups()[0].defaultName, "QTAMpara.cfg");
    EXPECT_EQ(Popups()[0].filter, "*.cfg");
    EXPECT_EQ(Popups()[0].startDir, std::string(proj_dir));

    const auto w = RecordWords();
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(w[size_t(i)], kValues[size_t(i)]) << "line " << i + 1;
    EXPECT_EQ(parameter.slope, 70000u);
    EXPECT_EQ(parameter.offset, 33767u);
    ExpectControlsShowRecord("after loading");
    // The controls show scaled values: 70000 / 1024 = 68.359375 for the slope, and 33767 - 32767 =
    // 1000 for the offset.
    EXPECT_DOUBLE_EQ(GetDouble(pCalib, NUMSlopeValue), 68.359375);
    EXPECT_DOUBLE_EQ(GetDouble(pCalib, NUMOffsetValue), 1000.0);
    EXPECT_EQ(StatusLine(), "Parameter-File loaded: QTAMpara.cfg") << "the load's outcome";
}

TEST_F(ParameterFile, SaveThenLoadGivesTheSameRecord)
{
    const std::string path = dir + "/set.cfg";
    WriteFile(path, Lines(kValues, "%u\n"));
    Load(path);
    const auto shown = RecordWords();

    const std::string copy = dir + "/copy.cfg";
    Save(copy);
    // The source had bare numbers and LF only; the saved copy must have the fixed layout, so
    // saving does not carry over the layout that was read.
    EXPECT_EQ(ReadFile(copy), Lines(kValues, "%6u\r\n"));

    // Back to the defaults first, otherwise the values of the first load would still be there and
    // the second load would prove nothing.
    ShowDefaults();
    ChooseFile();
    Load(copy);
    EXPECT_EQ(RecordWords(), shown);
    EXPECT_EQ(parameter.slope, 70000u) << "a slope above 65535 survives the file";
}

TEST_F(ParameterFile, ReaderTakesBlanksAndEitherLineEnding)
{
    const char* layouts[] = {"%6u\r\n", "%6u\n", "%u\n", "%-6u\r\n", " \t%u \t\r\n", "%u\n\n", "%6u\r", "%u\r\r"};
    for (const char* layout : layouts) {
        // Eight layouts, each with and without the mark, make 16 loads. The layouts with a doubled
        // line end put an empty line after each number, which must not count as a line of its own.
        for (const char* mark : {"", "\xEF\xBB\xBF"}) {  // with and without a UTF-8 byte-order mark
            SCOPED_TRACE(std::string(layout) + (*mark ? " after a byte-order mark" : ""));
            // None of kValues is a default, so after this reset a load that did nothing fails the
            // comparison below.
            ShowDefaults();
            ChooseFile();
            const std::string path = dir + "/layout.cfg";
            WriteFile(path, mark + Lines(kValues, layout));
            Load(path);
            const auto w = RecordWords();
            for (int i = 0; i < 30; ++i)
                EXPECT_EQ(w[size_t(i)], kValues[size_t(i)]) << "line " << i + 1;
        }
    }
    // the last line may lack its line end
    ShowDefaults();
    ChooseFile();
    std::string text = Lines(kValues, "%u\r\n");
    text.resize(text.size() - 2);
    WriteFile(dir + "/noend.cfg", text);
    Load(dir + "/noend.cfg");
    EXPECT_EQ(parameter.offset, 33767u);
}

TEST_F(ParameterFile, NumbersAreCutToSixteenBitsAndShownWithTheLimits)
{
    std::array<unsigned, 30> v = kValues;
    v[14] = 0;          // FIXED
    v[15] = 2000;       // vthdfix
    v[19] = 65536 + 3;  // filtertype
    const std::string path = dir + "/big.cfg";
    WriteFile(path, Lines(v, "%u\n"));
    Load(path);
    // Two different corrections are at work: 2000 fits in 16 bits but is brought down to the limit
    // 950, while 65539 loses its upper bits and becomes 65539 - 65536 = 3. Only the second is
    // named in the status line.
    EXPECT_EQ(parameter.vthdfix, 950);
    EXPECT_EQ(parameter.filtertype, 3);
    EXPECT_EQ(GetInt(pPara2, SLIDEVideoThreshold), 950) << "FIXED mode shows vthdfix";
    EXPECT_EQ(StatusLine(), "Parameter-File line 20: 65539 > 65535, its low 16 bits used: 3");
}

// The status line after a load names the first number cut to 16 bits: its line, the
// number, 65535 and the bits used.
TEST_F(ParameterFile, TheFirstNumberCutToSixteenBitsIsNamed)
{
    // The expected bits are the number modulo 65536: 99999 gives 34463 and 131073 gives 1. 65535
    // still fits and is not reported. The 25-digit number is beyond 64 bits, so the message says
    // "a number", yet its low bits are right: a power of ten that large is a multiple of 65536,
    // which leaves 65537 and so 1.
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> lines;  // line (1 to 30), its number
        const char* status;
    } cases[] = {
        {"none", {}, "Parameter-File loaded: cut.cfg"},
        {"99999 on line 1", {{1, "99999"}}, "Parameter-File line 1: 99999 > 65535, its low 16 bits used: 34463"},
        {"65536 on line 30, 65535 on line 29",
         {{29, "65535"}, {30, "65536"}},
         "Parameter-File line 30: 65536 > 65535, its low 16 bits used: 0"},
        {"two, the first named",
         {{7, "131073"}, {12, "70000"}},
         "Parameter-File line 7: 131073 > 65535, its low 16 bits used: 1"},
        {"25 digits",
         {{2, "1000000000000000000065537"}},
         "Parameter-File line 2: a number > 65535, its low 16 bits used: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> numbers;
        for (unsigned x : kValues)
            numbers.push_back(std::to_string(x));
        // Lines count from 1 as in the message, the vector from 0.
        for (const auto& [line, number] : c.lines)
            numbers[size_t(line - 1)] = number;
        std::string text;
        for (const std::string& n : numbers)
            text += n + "\n";
        WriteFile(dir + "/cut.cfg", text);
        Load(dir + "/cut.cfg");
        EXPECT_EQ(StatusLine(), c.status);
    }
}

// The ranges a note of the command line names are the ranges the record is kept in: a
// field at either end of its range stays, one step outside it is corrected.
TEST_F(ParameterFile, TheNamedRangesAreTheRangesTheRecordIsKeptIn)
{
    int ranged = 0;
    for (int line = 1; line <= 30; ++line) {
        unsigned low = 0, high = 0;
        if (!ParameterLineRange(line, &low, &high))
            continue;
        ++ranged;
        SCOPED_TRACE("line " + std::to_string(line));
        // Both ends of the range must stay, and their outer neighbours must not.
        struct Probe {
            long value;
            bool kept;
        } probes[] = {{long(low), true}, {long(high), true}, {long(low) - 1, false}, {long(high) + 1, false}};
        for (const Probe& p : probes) {
            // A word of pp cannot hold -1 or 65536; the cast would wrap them to 65535 and 0 and
            // test another value. A range that starts at 0 or ends at 65535 thus has no probe on
            // that side.
            if (p.value < 0 || p.value > 65535)
                continue;
            ShowDefaults();
            CopyVarsToPP(line <= 15 ? 0 : 1);
            pp[(line - 1) % 15] = uint16_t(p.value);
            CopyPPtoVars(line <= 15 ? 0 : 1);
            SetPanelValues();
            // Reading the set back after both the copy and the panel update shows what the record
            // finally holds, whichever of the two corrected the value.
            CopyVarsToPP(line <= 15 ? 0 : 1);
            EXPECT_EQ(pp[(line - 1) % 15] == uint16_t(p.value), p.kept) << "value " << p.value;
        }
    }
    // Without this the test would pass even if no line had a range and nothing was probed.
    EXPECT_GT(ranged, 0);
}

TEST_F(ParameterFile, BadFilesChangeNothing)
{
    const std::string good = Lines(kValues, "%6u\r\n");
    std::string binary = good;
    binary[20] = '\0';
    binary[21] = char(0xFF);
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"29 numbers", good.substr(0, good.size() - 8)},
        {"31 numbers", good + "     7\r\n"},
        {"a word", good.substr(0, 8 * 4) + "   abc\r\n" + good.substr(8 * 5)},
        {"a negative number", good.substr(0, 8 * 4) + "    -1\r\n" + good.substr(8 * 5)},
        {"a signed number", good.substr(0, 8 * 4) + "    +1\r\n" + good.substr(8 * 5)},
        {"a decimal point", good.substr(0, 8 * 4) + "   1.5\r\n" + good.substr(8 * 5)},
        {"two numbers on a line", good.substr(0, 8 * 4) + "  1  2\r\n" + good.substr(8 * 5)},
        {"binary bytes", binary},
        {"huge", good + std::string(70000, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShowDefaults();
        ChooseFile();
        // 4711 differs from the default of this word, so a refused load that resets the record to
        // its defaults is noticed as well.
        parameter.spare[0] = 4711;          // the record as it is...
        SetValue(pPara2, SLIDEpower, 123);  // ...and an unsent edit
        const auto before = RecordWords();
        const std::string path = dir + "/bad.cfg";
        WriteFile(path, c.text);
        SetStatus("previous message");
        // Emptied after SetStatus, so "previous message" can turn up below only if the load itself
        // shows it again.
        StatusHistory();
        Load(path);
        EXPECT_EQ(RecordWords(), before);
        EXPECT_EQ(GetInt(pPara2, SLIDEpower), 500) << "the controls show the record again";
        // the refusal is said, and the earlier text is not shown as the load's outcome
        const std::vector<std::string> said = StatusHistory();
        // Calling back() on an empty vector is undefined, so the test has to stop here.
        ASSERT_FALSE(said.empty());
        for (const std::string& s : said)
            EXPECT_NE(s, "previous message");
        EXPECT_EQ(said.back(), "Parameter-File not loaded - no parameter file: bad.cfg");
    }
    // a chosen file that cannot be read, and a cancelled dialog (no message: the status
    // line shows the status buffer as it was)
    const std::pair<std::string, std::string> refused[] = {
        {dir + "/missing.cfg", "Parameter-File not loaded - no parameter file: missing.cfg"},
        {dir, "Parameter-File not loaded - not a regular file!"},
        {std::string(), "previous message"},
    };
    for (const auto& [path, said] : refused) {
        SCOPED_TRACE(path);
        ShowDefaults();
        ChooseFile();
        SetValue(pPara2, SLIDEpower, 123);
        const auto before = RecordWords();
        SetStatus("previous message");
        Load(path);
        EXPECT_EQ(RecordWords(), before);
        // 500 is the default power held by the record: the unsent 123 is discarded even when the
        // dialog is cancelled.
        EXPECT_EQ(GetInt(pPara2, SLIDEpower), 500);
        EXPECT_EQ(StatusLine(), said);
    }
}

TEST_F(ParameterFile, TheLoadDialogProposesTheFileSavedLast)
{
    const std::string sub = dir + "/kept";
    ASSERT_EQ(std::system(("mkdir -p '" + sub + "'").c_str()), 0);
    Save(sub + "/line-3.cfg");
    ASSERT_EQ(StatusLine(), "Parameter-File saved: line-3.cfg");
    // Drops the popup of the save, so that index 0 below is the load dialog.
    ClearPopups();
    Load(sub + "/line-3.cfg");
    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_EQ(Popups()[0].mode, FILE_LOAD);
    EXPECT_EQ(Popups()[0].defaultName, "line-3.cfg");
    EXPECT_EQ(Popups()[0].startDir, sub);
}

TEST_F(ParameterFile, OverwriteIsAskedAndNoLeavesTheFileUntouched)
{
    const std::string path = dir + "/QTAMpara.cfg";
    WriteFile(path, "old content\n");
    AnswerConfirm(false);
    Save(path);
    EXPECT_EQ(ReadFile(path), "old content\n");
    // The file dialog comes first and the question second, hence index 1.
    ASSERT_EQ(Popups().size(), 2u);
    EXPECT_EQ(Popups()[1].kind, "confirm");
    EXPECT_EQ(Popups()[1].title, "ATTENTION!");
    EXPECT_EQ(Popups()[1].message, "Parameter-File already exists - overwrite ?");

    AnswerConfirm(true);
    Save(path);
    // These are the defaults that SetUp put into the controls. Slope words 1024 and 0 mean 1.0,
    // and 32767 means an offset of 0.
    EXPECT_EQ(ReadFile(path),
              Lines({500, 1,  1, 1, 1, 1024, 512, 100, 100, 1, 0, 0,    0, 1,     0,
                     40,  70, 0, 1, 0, 0,    0,   0,   0,   0, 0, 1024, 0, 32767, 0},
                    "%6u\r\n"));
}

TEST_F(ParameterFile, SaveTakesTheControlsNotTheRecord)
{
    // SetValue changes only the control; the record gets the value when Save reads the panels.
    SetValue(pPara1, DROPtrigmode, 2);
    SetValue(pPA, NEDITEdgeLeft, 42);
    const std::string path = dir + "/edited.cfg";
    Save(path);
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.substr(8 * 4, 8), "    42\r\n");
    EXPECT_EQ(text.substr(8 * 10, 8), "     2\r\n");
    EXPECT_EQ(parameter.trigmode, 2);
}

TEST_F(ParameterFile, CancelledSaveWritesNothing)
{
    AnswerFile("");
    UiClick(pPA, BTNSend);
    // The text from the start of the transfer stays, as a cancelled dialog reports no outcome. The
    // single popup shows that no overwrite question followed.
    EXPECT_EQ(StatusLine(), "Transmit...");
    EXPECT_EQ(Popups().size(), 1u);
}

TEST_F(ParameterFile, SaveThatCannotCreateTheFileSaysSo)
{
    Save(dir + "/no-such-folder/QTAMpara.cfg");
    EXPECT_EQ(StatusLine(), "Parameter-File not saved - write error!");
}

TEST_F(ParameterFile, SaveThatBreaksOffHalfWayKeepsTheOldFile)
{
    const std::string path = dir + "/QTAMpara.cfg";
    const std::string old = Lines(kValues, "%6u\r\n");
    WriteFile(path, old);
    // Clears the status line, so the error text checked at the end must come from this save.
    SetStatus("");
    ShowStatusBuffer();
    // Exceeding the file size limit raises SIGXFSZ, which by default ends the process. When it is
    // ignored, the write fails with an error that the program can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards. The old file is written before this, and the new one would need 240 bytes.
    rlimit small = saved;
    small.rlim_cur = 100;  // the new file breaks off after 100 bytes
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    AnswerConfirm(true);
    Save(path);
    // Restored before the checks, since the limit holds for the whole process and would also cut
    // other files it writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(StatusLine(), "Parameter-File not saved - write error!");
}
}  // namespace

TEST_F(ParameterFile, WhatIsNoRegularFileIsRefusedAtOnceWithAMessage)
{
    // Opening a pipe that has no partner normally blocks, so the kind of file must be found out
    // without waiting on it.
    const std::string fifo = dir + "/pipe.cfg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/folder.cfg").c_str(), 0700), 0);
    const auto before = RecordWords();
    struct Case {
        const char* name;
        std::string path;
        bool save;
        const char* text;
    };
    const Case cases[] = {
        {"load a named pipe", fifo, false, "Parameter-File not loaded - not a regular file!"},
        {"load a folder", dir, false, "Parameter-File not loaded - not a regular file!"},
        {"save over a named pipe", fifo, true, "Parameter-File not saved - not a regular file!"},
        {"save over a folder", dir + "/folder.cfg", true, "Parameter-File not saved - not a regular file!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double t0 = Seconds();
        // No confirm answer is prepared for the two saves: the refusal is expected in place of an
        // overwrite.
        c.save ? Save(c.path) : Load(c.path);
        EXPECT_LT(Seconds() - t0, 1.0) << "the program waited on the pipe";
        EXPECT_EQ(StatusLine(), c.text);
        EXPECT_EQ(RecordWords(), before);
    }
}

TEST_F(ParameterFile, ANameWithoutTheExtensionGetsIt)
{
    Save(dir + "/typed");
    EXPECT_EQ(ReadFile(dir + "/typed.cfg"), Lines(RecordWordsAsUnsigned(), "%6u\r\n"));
    // The bare name must not exist, or the save would have written a file under both names.
    EXPECT_FALSE(FileExists((dir + "/typed").c_str(), nullptr));
    Save(dir + "/Upper.CFG");  // an extension of another case is the same extension
    EXPECT_TRUE(FileExists((dir + "/Upper.CFG").c_str(), nullptr));
    // loading a name typed without it reads the file with it
    ShowDefaults();
    WriteFile(dir + "/other.cfg", Lines(kValues, "%6u\r\n"));
    Load(dir + "/other");
    // The default offset is 32767, so 33767 can only have come from other.cfg.
    EXPECT_EQ(parameter.offset, 33767u);
}

TEST_F(ParameterFile, APathTooLongForTheProgramIsRefusedWithAMessage)
{
    // The name alone has over 300 characters. The load must give the message about the length, not
    // the one for a file that is missing, and leave the record alone.
    const std::string longPath = dir + "/" + std::string(300, 'p') + ".cfg";
    Save(longPath);
    EXPECT_EQ(StatusLine(), "Parameter-File not saved - path too long!");
    const auto before = RecordWords();
    Load(longPath);
    EXPECT_EQ(StatusLine(), "Parameter-File not loaded - path too long!");
    EXPECT_EQ(RecordWords(), before);
}
