// The linearisation table written into the X-FLASH of the simulated sensor: the frames
// on the line, the bar and the messages, the shorter table of hardware type 400, blocks
// that are not confirmed, the file reader with every file it must refuse, the table shown
// and asked about before the clear, and READ X-FLASH showing the table last read.  Then
// against a sensor written for the tests alone, in the window and by the command line:
// an answer that comes late still confirms its block, a slow erase costs nothing, the
// window closed or the line lost ends the write at once, keys on STOP (Esc, Space) do
// not end it and a confirmed click does, and a file longer than the table is read up to
// the table's length.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "calib/calib.h"
#include "link/line.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"
#include "tests/calib/calib_sensor.h"
#include "tests/cli/cli_run.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

std::vector<std::vector<uint8_t>> framesOf(SimSensor* sim, uint16_t code)
{
    std::vector<std::vector<uint8_t>> out;
    for (const SimRxEvent& e : SimReceived(sim))
        if (e.bytes.size() == 36 && e.bytes[0] == 0x00 && e.bytes[1] == 0x55 &&
            ((e.bytes[2] << 8) | e.bytes[3]) == code)
            out.push_back(e.bytes);
    return out;
}

uint16_t word(const std::vector<uint8_t>& f, int w) { return uint16_t((f[size_t(2 * w)] << 8) | f[size_t(2 * w + 1)]); }

std::string writeFile(const std::string& name, const std::string& text)
{
    const std::string path = TempDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

// `n` lines, number i from `number(i)`.
template <typename F>
std::string lines(int n, F number, const char* eol = "\n")
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += std::to_string(number(i)) + eol;
    return s;
}
std::string zeros(int n)
{
    return lines(n, [](int) { return 0; });
}

int timesShown(const std::vector<std::string>& texts, const std::string& t)
{
    int n = 0;
    for (const std::string& s : texts)
        n += s == t;
    return n;
}
bool showed(const std::vector<std::string>& texts, const std::string& t) { return timesShown(texts, t) > 0; }

struct Bar {
    int rgb;
    double x1, x2;
};
std::vector<Bar> bars()
{
    std::vector<Bar> out;
    for (int i = 0; i < GraphPlotCount(pPA, GRAPHBar); ++i) {
        int kind = 0, rgb = 0, np = 0, thick = 0;
        double x1, y1, x2, y2;
        GraphGetPlot(pPA, GRAPHBar, i, &kind, &rgb, &x1, &y1, &x2, &y2, nullptr, nullptr, 0, &np, &thick);
        if (kind == 2)
            out.push_back({rgb, x1, x2});
    }
    return out;
}

class XFlash : public ::testing::Test {
protected:
    Harness h;
    void start(const char* type = "m8")
    {
        SimOptions o = NoPace();
        o.sensorType = type;
        ASSERT_TRUE(StartProgram(h, o));
        ShowPage(3);
        SimClearReceived(h.sim);
        StatusHistory();
        ClearPopups();
    }
    void TearDown() override
    {
        TIMEOUT = 1.5;
        StopProgram(h);
    }
    // The service access shows the button; its click writes the file `path` (the table it
    // holds shown and answered with `yes`, when the file is read).
    static void write(const std::string& path, bool read = true, bool yes = true)
    {
        SetVisible(pCalib, BTNWriteXFLASH, 1);
        SetDimmed(pCalib, NUMSlopeValue, 0);
        AnswerFile(path);
        if (read)
            AnswerConfirm(yes);
        UiClick(pCalib, BTNWriteXFLASH);
    }
};

TEST_F(XFlash, A2048LineFileOfZeroGoesOutIn256BlocksAndCompletes)
{
    start();
    write(writeFile("zero.dat", zeros(2048)));

    // the dialog as the operator sees it, then what will be written
    ASSERT_EQ(Popups().size(), 2u);
    EXPECT_EQ(Popups()[0].title, "Q-TAM-HX-Series-Linearisation-File");
    EXPECT_EQ(Popups()[0].defaultName, "XF-LINEAR.DAT");
    EXPECT_EQ(Popups()[0].filter, "*.dat");
    EXPECT_EQ(Popups()[0].mode, FILE_LOAD);

    const auto clear = framesOf(h.sim, CMD_XFLASH_CLEAR);
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_EQ(word(clear[0], 2), 0);
    for (int w = 3; w < 18; ++w)
        EXPECT_EQ(word(clear[0], w), XFLASH_ERASE_GUARD);

    const auto blocks = framesOf(h.sim, CMD_XFLASH_WRITE);
    ASSERT_EQ(blocks.size(), 256u);
    const uint8_t head[8] = {0x00, 0x55, 0x00, 0x66, 0x00, 0x00, 0x00, 0x02};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(blocks[0][size_t(i)], head[i]) << "byte " << i;
    for (size_t n = 0; n < blocks.size(); ++n) {
        EXPECT_EQ(word(blocks[n], 2), (n % 32) * 8) << "offset of block " << n;
        EXPECT_EQ(word(blocks[n], 3), 2 + n / 32) << "page of block " << n;
        for (int w = 4; w < 12; ++w)
            EXPECT_EQ(word(blocks[n], w), 32767) << "block " << n;
        for (int w = 12; w < 18; ++w)
            EXPECT_EQ(word(blocks[n], w), XFLASH_ERASE_GUARD) << "block " << n;
    }
    EXPECT_EQ(word(blocks.back(), 2), 248);
    EXPECT_EQ(word(blocks.back(), 3), 9);

    uint16_t stored[2048];
    SimGetXFlash(h.sim, stored, 2048);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(stored[i], 32767) << "entry " << i;

    const std::vector<std::string> texts = StatusHistory();
    EXPECT_TRUE(showed(texts, "clearing X-FLASH..."));
    EXPECT_TRUE(showed(texts, "X-FLASH-cleared!"));
    for (int page = 2; page <= 9; ++page)
        EXPECT_TRUE(showed(texts, "X-FLASH-write OK: PAGE" + std::to_string(page) + " ..."));
    EXPECT_EQ(StatusLine(), "X-FLASH Data successfully written!");
    EXPECT_EQ(LinNumbersUnread(), 0);
    for (const std::string& t : texts)
        EXPECT_EQ(t.rfind("Linearisation file", 0), std::string::npos) << t;
    const std::vector<Bar> b = bars();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].rgb, COLOR_GREY160);
    EXPECT_EQ(b[0].x1, 1.0);
    EXPECT_EQ(b[0].x2, double(ccdsubpixel));
    EXPECT_EQ(GetInt(pPA, NUMAnaMax), 2040) << "base index of the last block";
    EXPECT_FALSE(IsVisible(pCalib, BTNWriteXFLASH));
    EXPECT_TRUE(IsDimmed(pCalib, NUMSlopeValue));
}

TEST_F(XFlash, TheTableWordsAreTheFileNumbersShiftedByHalfTheWordRange)
{
    start();
    // 32768 becomes 65535, the next number wraps to 0; a minus sign counts down from 32767
    const std::string text = "32768\n32769\r\n-32767\n  -1  \n\n65535\n" + lines(2043, [](int i) { return i; });
    const std::string path = writeFile("mixed.dat", text);
    write(path);
    EXPECT_EQ(StatusLine(), "X-FLASH Data successfully written!");

    // before the clear, the table as its file holds it
    ASSERT_EQ(Popups().size(), 2u);
    EXPECT_EQ(Popups()[1].kind, "confirm");
    EXPECT_EQ(Popups()[1].title, "X-FLASH write");
    const std::string& m = Popups()[1].message;
    for (const std::string& part :
         {"File: " + path + "\n", std::string("Values: 2048\n"), std::string("First: 32768    Last: 2042\n"),
          std::string("Lowest: -32767    Highest: 65535\n")})
        EXPECT_NE(m.find(part), std::string::npos) << part << " in " << m;
    const uint16_t expect[5] = {65535, 0, 0, 32766, 32766};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(linArray[i], expect[i]) << "entry " << i;
    uint16_t stored[2048];
    SimGetXFlash(h.sim, stored, 2048);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(stored[i], linArray[i]) << "entry " << i;
    EXPECT_EQ(linArray[2047], uint16_t(2042 + 32767));
}

TEST_F(XFlash, HardwareType400WritesPagesTwoToFiveAndCompletes)
{
    start("hx400");
    ASSERT_EQ(hwtype, 400);
    for (int i = 1024; i < 2048; ++i)
        linArray[i] = 4242;  // beyond the table: keeps its content
    write(writeFile("short.dat", zeros(1024)));
    const auto blocks = framesOf(h.sim, CMD_XFLASH_WRITE);
    ASSERT_EQ(blocks.size(), 128u);
    EXPECT_EQ(word(blocks.back(), 2), 248);
    EXPECT_EQ(word(blocks.back(), 3), 5);
    EXPECT_EQ(StatusLine(), "X-FLASH Data successfully written!");
    const std::vector<Bar> b = bars();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].rgb, COLOR_GREY160);
    EXPECT_EQ(linArray[1023], 32767);
    EXPECT_EQ(linArray[1024], 4242);
}

TEST_F(XFlash, BlocksNotConfirmedAreCountedAndNoSuccessIsShown)
{
    start();
    SimFault silent;
    silent.kind = SimFault::Silent;
    silent.count = 3;
    silent.onlyCode = CMD_XFLASH_WRITE;
    SimSetFault(h.sim, silent);
    write(writeFile("zero.dat", zeros(2048)));
    EXPECT_EQ(framesOf(h.sim, CMD_XFLASH_WRITE).size(), 256u) << "a block that timed out is not repeated";
    const std::vector<std::string> texts = StatusHistory();
    EXPECT_TRUE(showed(texts, "Timeout-RS-232..."));
    EXPECT_FALSE(showed(texts, "X-FLASH Data successfully written!"));
    EXPECT_EQ(StatusLine(), "X-FLASH write incomplete: 3 of 256 blocks not confirmed!");
    char which[16];
    EXPECT_EQ(LinBlocksNotConfirmed(which, sizeof which), 3);
    EXPECT_STREQ(which, "1-3");
    EXPECT_EQ(LinBlocksNotConfirmed(which, 3), -1) << "a list that does not fit is not cut";
    EXPECT_STREQ(which, "");
    const std::vector<Bar> b = bars();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].rgb, COLOR_RED);
    EXPECT_FALSE(IsVisible(pCalib, BTNWriteXFLASH));
}

TEST_F(XFlash, ASilentSensorConfirmsNothing)
{
    start();
    SimFault silent;
    silent.kind = SimFault::Silent;
    silent.count = -1;
    SimSetFault(h.sim, silent);
    TIMEOUT = 0.02;  // 257 time-outs of the line's 1.5 s would take 6.4 minutes
    write(writeFile("zero.dat", zeros(2048)));
    EXPECT_EQ(framesOf(h.sim, CMD_XFLASH_WRITE).size(), 256u);
    EXPECT_EQ(StatusLine(), "X-FLASH write incomplete: 256 of 256 blocks not confirmed!");
    EXPECT_EQ(bars().at(0).rgb, COLOR_RED);
}

TEST_F(XFlash, AnUnansweredClearIsNotLookedAtWhenEveryBlockIsConfirmed)
{
    start();
    SimFault silent;
    silent.kind = SimFault::Silent;
    silent.count = 1;
    silent.onlyCode = CMD_XFLASH_CLEAR;
    SimSetFault(h.sim, silent);
    write(writeFile("zero.dat", zeros(2048)));
    EXPECT_EQ(framesOf(h.sim, CMD_XFLASH_WRITE).size(), 256u) << "the blocks are written all the same";
    EXPECT_TRUE(showed(StatusHistory(), "Timeout-RS-232..."));
    EXPECT_EQ(StatusLine(), "X-FLASH Data successfully written!");
}

TEST_F(XFlash, TheFileReaderRefusesWhatIsNoTableAndSaysWhere)
{
    start();
    const std::string dir = TempDir();
    const std::string fifo = dir + "/pipe.dat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string big(70 * 1024, ' ');
    big += "\n";
    const std::string prefix = "Linearisation file not loaded: ";
    struct Case {
        const char* what;
        std::string path;
        int result;
        std::string message;  // after the prefix
    } cases[] = {
        {"too few numbers", writeFile("few.dat", zeros(2047)), -3, "only 2047 of 2048 numbers (line 2048)!"},
        {"a word", writeFile("word.dat", zeros(4) + "abc\n" + zeros(2043)), -3, "line 5 is not a number!"},
        {"a decimal point", writeFile("point.dat", "1.5\n" + zeros(2047)), -3, "line 1 is not a number!"},
        {"two numbers a line", writeFile("two.dat", "1 2\n" + zeros(2047)), -3, "line 1 is not a number!"},
        {"a lone sign", writeFile("sign.dat", zeros(9) + "-\n" + zeros(2038)), -3, "line 10 is not a number!"},
        {"below the range", writeFile("low.dat", zeros(6) + "-32768\n" + zeros(2041)), -3,
         "line 7 outside -32767...65535!"},
        {"above the range", writeFile("high.dat", "65536\n" + zeros(2047)), -3, "line 1 outside -32767...65535!"},
        {"far above the range", writeFile("huge.dat", "99999999999999999999\n" + zeros(2047)), -3,
         "line 1 outside -32767...65535!"},
        {"larger than a table can be", writeFile("big.dat", zeros(2048) + big), -2, "larger than a table can be!"},
        {"a folder", dir, -1, "not a regular file!"},
        {"a named pipe", fifo, -1, "not a regular file!"},
        {"no such file", dir + "/none.dat", -1, "it cannot be read!"},
        {"cancelled", "", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 2048; ++i)
            linArray[i] = uint16_t(i);
        SetValue(pPA, TEXTStatus, "before");
        AnswerFile(c.path);
        EXPECT_EQ(ReadLinDataFromFile(), c.result);
        EXPECT_EQ(StatusLine(), c.message.empty() ? std::string("before") : prefix + c.message);
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ(linArray[i], uint16_t(i)) << "entry " << i << " changed";
    }
    // blank lines and CR-LF line ends are no fault
    AnswerFile(writeFile("crlf.dat",
                         "\r\n" +
                             lines(
                                 2048, [](int) { return 1; }, "\r\n") +
                             "\n\n"));
    EXPECT_EQ(ReadLinDataFromFile(), 0);
    EXPECT_EQ(linArray[2047], 32768);
}

// Line ends and a byte-order mark as a parameter file takes them: LF, CR LF, CR alone, a
// UTF-8 mark in front; the line a fault names counts CR LF as one line end.
TEST_F(XFlash, TheFileReaderTakesEveryLineEndAndAByteOrderMarkAsTheParameterFileDoes)
{
    start();
    const std::string bom = "\xEF\xBB\xBF";
    const auto numbered = [](const char* end) {
        return lines(
            2048, [](int i) { return i % 100; }, end);
    };
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"LF", numbered("\n")},
        {"CR LF", numbered("\r\n")},
        {"CR alone", numbered("\r")},
        {"a byte-order mark and LF", bom + numbered("\n")},
        {"a byte-order mark and CR alone", bom + numbered("\r")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 2048; ++i)
            linArray[i] = 1;
        AnswerFile(writeFile("ends.dat", c.text));
        EXPECT_EQ(ReadLinDataFromFile(), 0) << StatusLine();
        for (int i : {0, 1, 99, 2047})
            EXPECT_EQ(linArray[i], uint16_t(i % 100 + 32767)) << "entry " << i;
    }
    AnswerFile(writeFile("ends.dat", bom + "1\r2\r\nx\r" + zeros(2045)));
    EXPECT_EQ(ReadLinDataFromFile(), -3);
    EXPECT_EQ(StatusLine(), "Linearisation file not loaded: line 3 is not a number!");
}

TEST_F(XFlash, ARefusedOrCancelledFileOrANoToItsTableSendsNothingAndHidesTheButton)
{
    start();
    struct Case {
        const char* what;
        std::string path;
        bool read;  // the table is shown and asked about
        const char* status;
    } cases[] = {
        {"refused", writeFile("few.dat", zeros(10)), false,
         "Linearisation file not loaded: only 10 of 2048 numbers (line 11)!"},
        {"cancelled", "", false, "before"},
        {"its table answered No", writeFile("zero.dat", zeros(2048)), true, "X-FLASH write cancelled - nothing sent!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimClearReceived(h.sim);
        ClearPopups();
        SetValue(pPA, TEXTStatus, "before");
        write(c.path, c.read, false);
        EXPECT_EQ(Popups().size(), c.read ? 2u : 1u);
        EXPECT_TRUE(framesOf(h.sim, CMD_XFLASH_CLEAR).empty());
        EXPECT_TRUE(framesOf(h.sim, CMD_XFLASH_WRITE).empty());
        EXPECT_EQ(StatusLine(), c.status);
        EXPECT_FALSE(IsVisible(pCalib, BTNWriteXFLASH));
        EXPECT_TRUE(IsDimmed(pCalib, NUMSlopeValue));
    }
}

TEST_F(XFlash, ReadPreparesTheBarGraphAndShowsTheTableLastRead)
{
    start();
    // nothing read yet
    GraphPlotRect(pPA, GRAPHBar, 0, 0, 10, 1, COLOR_GREEN, COLOR_GREEN);
    UiClick(pCalib, BTNReadXFLASH);
    double lo = 0, hi = 0;
    GraphGetXRange(pPA, GRAPHBar, &lo, &hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, double(ccdsubpixel));
    EXPECT_EQ(GraphPlotCount(pPA, GRAPHBar), 0);
    EXPECT_EQ(StatusLine(), "No linearisation table read yet!");

    // a table rising from file number -32767 (word 0) up by 48 a line, written
    write(writeFile("rise.dat", lines(2048, [](int i) { return -32767 + i * 48; })));
    ASSERT_EQ(StatusLine(), "X-FLASH Data successfully written!");
    SimClearReceived(h.sim);
    UiClick(pCalib, BTNReadXFLASH);
    GraphGetXRange(pPA, GRAPHBar, &lo, &hi);
    EXPECT_EQ(hi, double(ccdsubpixel));
    EXPECT_EQ(StatusLine(), "rise.dat: 2048 values, -32767...65489, lowest -32767, highest 65489");
    const std::vector<Bar> b = bars();
    ASSERT_EQ(b.size(), 128u) << "the table in columns of 16 words";
    EXPECT_EQ(b.front().x1, 1.0);
    EXPECT_DOUBLE_EQ(b.back().x2, double(ccdsubpixel));
    for (size_t i = 1; i < b.size(); ++i)
        EXPECT_DOUBLE_EQ(b[i].x1, b[i - 1].x2);
    double top = 0;
    int kind = 0, rgb = 0, np = 0, thick = 0;
    double x1, y1, x2;
    GraphGetPlot(pPA, GRAPHBar, 127, &kind, &rgb, &x1, &y1, &x2, &top, nullptr, nullptr, 0, &np, &thick);
    EXPECT_DOUBLE_EQ(top, (65489 + 32767) % 65536 / 65535.0) << "the last column reaches the last word";
    EXPECT_TRUE(SimReceived(h.sim).empty()) << "nothing is sent";
}

// ---- against a sensor written for the tests alone -------------------------------------------------

// The table words a file of the numbers 0, 1, 2, ... gives.
std::vector<uint16_t> countingWords(int n)
{
    std::vector<uint16_t> w;
    for (int i = 0; i < n; ++i)
        w.push_back(uint16_t((i + 32767) % 65536));
    return w;
}
std::string counting(int n)
{
    return lines(n, [](int i) { return i; });
}

// The record's two parameter sets (the frame header words are every sender's scratch).
std::vector<uint8_t> recordSets()
{
    ParameterRecord r = parameter;
    r.sync = r.cmd = r.arg = 0;
    const auto* b = reinterpret_cast<const uint8_t*>(&r);
    return std::vector<uint8_t>(b, b + sizeof r);
}

// The offsets and pages of the block frames in the order they reached the sensor.
std::vector<int> blockOrder(const std::vector<Bytes>& frames)
{
    std::vector<int> out;
    for (const Bytes& f : frames)
        if (WordAt(f, 1) == CMD_XFLASH_WRITE)
            out.push_back((WordAt(f, 3) - 2) * 32 + WordAt(f, 2) / 8);
    return out;
}
std::vector<int> inOrder(int n)
{
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(i);
    return out;
}

int okTexts(const std::vector<std::string>& texts)
{
    int n = 0;
    for (const std::string& t : texts)
        n += t.rfind("X-FLASH-write OK: PAGE", 0) == 0;
    return n;
}

// 2.25 s late: past the block's own time-out (1.5 s), and early enough for the next
// block's answer to follow well within that block's time-out.
constexpr double kLate = 2.25;

class XFlashForeign : public ::testing::Test {
protected:
    void TearDown() override
    {
        StopProgram();
        if (sensor)
            sensor->Stop();
    }
    // A new sensor of hardware type `hwtype` (answering at once, or paced like the line)
    // and the program on it.
    void start(uint16_t hwtype = 1, bool paced = false)
    {
        if (sensor) {
            StopProgram();
            sensor->Stop();
        }
        sensor = std::make_unique<CalibSensor>(paced);
        sensor->SetHardwareType(hwtype);
        ASSERT_TRUE(sensor->Start());
        ASSERT_EQ(StartProgramOn(sensor->Device().c_str()), 0);
        ASSERT_EQ(StatusLine().rfind("CALIB test sensor 1.0", 0), 0u) << StatusLine();
        ASSERT_EQ(LinTableEntries(), hwtype == 400 ? 1024 : 2048);
        ShowPage(3);
        sensor->ClearFrames();
        StatusHistory();
    }
    // The service function writes the file `path` (its table shown and confirmed); the
    // texts it showed.
    static std::vector<std::string> write(const std::string& path)
    {
        SetVisible(pCalib, BTNWriteXFLASH, 1);
        SetDimmed(pCalib, NUMSlopeValue, 0);
        AnswerFile(path);
        AnswerConfirm(true);
        UiClick(pCalib, BTNWriteXFLASH);
        return StatusHistory();
    }
    std::unique_ptr<CalibSensor> sensor;
};

// A late answer names its block: it confirms the block while the next block waits, so the
// write ends in success after the one time-out the late answer cost.
TEST_F(XFlashForeign, OneSlowAnswerCostsOneTimeOutAndConfirmsItsBlockLate)
{
    struct Case {
        const char* what;
        bool paced;     // the next answer follows the late one a frame's time later, or at once
        int slowBlock;  // answered kLate seconds late (-1: none)
        double eraseSeconds;
    } cases[] = {
        {"block 100 answered late, paced", true, 100, 0},
        {"block 100 answered late", false, 100, 0},
        {"the first block answered late", false, 0, 0},
        // the clear's answer is not looked at; it comes while the first block waits
        {"a slow erase", false, -1, kLate},
    };
    const std::string path = writeFile("count.dat", counting(2048));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(1, c.paced);
        sensor->SetSlowBlock(c.slowBlock, kLate);
        sensor->SetEraseSeconds(c.eraseSeconds);
        const std::vector<std::string> texts = write(path);

        // the clear, then each block once, in order; nothing repeated, nothing else
        const std::vector<Bytes> frames = sensor->Frames();
        ASSERT_EQ(frames.size(), 257u);
        EXPECT_EQ(WordAt(frames[0], 1), CMD_XFLASH_CLEAR);
        EXPECT_EQ(blockOrder(frames), inOrder(256));
        EXPECT_EQ(sensor->XFlash(), countingWords(2048));

        // the slow answer's own time-out, every other block confirmed by its own answer
        // in its wait, the slow one by its late answer
        EXPECT_EQ(timesShown(texts, "Timeout-RS-232..."), 1);
        EXPECT_EQ(okTexts(texts), c.slowBlock < 0 ? 256 : 255);
        EXPECT_EQ(StatusLine(), "X-FLASH Data successfully written!");
        EXPECT_EQ(GetInt(pPA, NUMAnaMax), 2040) << "base index of the last block";
        EXPECT_EQ(bars().at(0).rgb, COLOR_GREY160);
    }
}

TEST_F(XFlashForeign, ALateAnswerToTheLastBlockIsNotTakenForTheNextCommandsReply)
{
    start();
    UiClick(pPA, BTNGet);
    ASSERT_EQ(StatusLine(), "Parameter-frame received! - Line Ok!");
    const auto sets = recordSets();

    sensor->SetSlowBlock(255, kLate);
    write(writeFile("count.dat", counting(2048)));
    EXPECT_EQ(StatusLine(), "X-FLASH write incomplete: 1 of 256 blocks not confirmed!");

    // at once, while the last block's answer is still on its way
    parameter.power = 4321;
    UiClick(pPA, BTNGet);
    EXPECT_EQ(StatusLine(), "Parameter-frame received! - Line Ok!");
    EXPECT_EQ(recordSets(), sets) << "the block's answer was taken for a parameter set";
}

TEST_F(XFlashForeign, ClosingTheWindowOrLosingTheLineEndsTheWriteAtOnce)
{
    struct Case {
        const char* what;
        bool closeWindow;  // else the sensor's line goes away
    } cases[] = {{"the window closed", true}, {"the line lost", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        sensor->SetSlowBlock(20, -1);  // never answered: the write waits there
        double actedAt = 0;
        std::function<void()> watch = [&] {
            if (sensor->Blocks() < 21) {
                After(5, watch);
                return;
            }
            actedAt = Seconds();
            if (c.closeWindow)
                UiClosePanel(pPA);
            else
                sensor->Stop();
        };
        After(5, watch);
        const std::vector<std::string> texts = write(writeFile("count.dat", counting(2048)));
        const double took = Seconds() - actedAt;

        ASSERT_GT(actedAt, 0.0) << "the write ended before block 20";
        // the aim is 0.3 s (of which the window's close takes 0.2 s); the bound leaves room
        // for a loaded machine
        EXPECT_LT(took, 1.0);

        EXPECT_EQ(sensor->Blocks(), 21) << "blocks sent after the line was gone";
        EXPECT_EQ(PortIsOpen(com), 0);
        EXPECT_TRUE(showed(texts, "Timeout-RS-232..."));
        EXPECT_EQ(StatusLine(), "X-FLASH write incomplete: 236 of 256 blocks not confirmed!");
        EXPECT_FALSE(IsVisible(pCalib, BTNWriteXFLASH));
    }
}

// The main window and its STOP button, for the operator's own keys and mouse.
QWidget* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "PANEL" && w->isVisible())
            return w;
    return nullptr;
}
QAbstractButton* stopButton()
{
    QWidget* w = mainWindow();
    return w ? w->findChild<QAbstractButton*>("BTNStop") : nullptr;
}
const char kStopQuestion[] = "the table will be incomplete";

// Once the X-FLASH is cleared, only an explicit click on STOP that the operator confirms
// ends the write: Esc, Space on the focused STOP, any other key on it, and a click
// answered No leave every block to be written and confirmed.
TEST_F(XFlashForeign, KeysOnStopAndAClickAnsweredNoDoNotEndTheWrite)
{
    struct Case {
        const char* what;
        std::function<void()> act;
        bool asked;  // the question came
    } cases[] = {
        {"Esc",
         [] {
             QWidget* w = mainWindow();
             w->activateWindow();
             QApplication::setActiveWindow(w);
             QTest::keyClick(w, Qt::Key_Escape);
         },
         false},
        {"Space on the focused STOP",
         [] {
             stopButton()->setFocus();
             QTest::keyClick(stopButton(), Qt::Key_Space);
         },
         false},
        {"Enter and a letter on STOP",
         [] {
             QTest::keyClick(stopButton(), Qt::Key_Return);
             UiKeyPress(pPA, BTNStop, UI_KEY_LETTER);
         },
         false},
        {"a click answered No",
         [] {
             AnswerConfirm(false);
             QTest::mouseClick(stopButton(), Qt::LeftButton);
         },
         true},
    };
    const std::string path = writeFile("count.dat", counting(2048));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        ASSERT_NE(stopButton(), nullptr);
        ClearPopups();
        int actedAt = 0;
        std::function<void()> watch = [&] {
            if (sensor->Blocks() < 21) {
                After(2, watch);
                return;
            }
            actedAt = sensor->Blocks();
            c.act();
        };
        After(2, watch);
        const std::vector<std::string> texts = write(path);

        ASSERT_GT(actedAt, 0) << "the write ended before block 20";
        EXPECT_LT(actedAt, 256) << "the keys came after the write";
        EXPECT_EQ(blockOrder(sensor->Frames()), inOrder(256));
        EXPECT_EQ(sensor->XFlash(), countingWords(2048));
        EXPECT_EQ(okTexts(texts), 256) << "every block confirmed";
        EXPECT_EQ(StatusLine(), "X-FLASH Data successfully written!");
        // the table's question before the clear, and STOP's only after a click
        ASSERT_EQ(Popups().size(), c.asked ? 3u : 2u);
        if (c.asked) {
            EXPECT_EQ(Popups()[2].title, "ATTENTION!");
            EXPECT_NE(Popups()[2].message.find(kStopQuestion), std::string::npos) << Popups()[2].message;
        }
    }
}

TEST_F(XFlashForeign, AConfirmedClickOnStopEndsTheWriteAfterTheBlockItWaitsFor)
{
    struct Case {
        const char* what;
        bool mouse;  // the operator's mouse, or a click as the program's tests give it
    } cases[] = {{"the mouse", true}, {"a click", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        ClearPopups();
        int sentAtStop = 0;
        std::function<void()> watch = [&] {
            if (sensor->Blocks() < 21) {
                After(5, watch);
                return;
            }
            sentAtStop = sensor->Blocks();
            AnswerConfirm(true);
            if (c.mouse)
                QTest::mouseClick(stopButton(), Qt::LeftButton);
            else
                UiClick(pPA, BTNStop);
        };
        After(5, watch);
        write(writeFile("count.dat", counting(2048)));

        ASSERT_GT(sentAtStop, 0) << "the write ended before block 20";
        ASSERT_EQ(Popups().size(), 3u);
        EXPECT_NE(Popups()[2].message.find(kStopQuestion), std::string::npos);
        const int sent = sensor->Blocks();
        EXPECT_LE(sent, sentAtStop + 1) << "blocks sent after STOP";
        EXPECT_EQ(PortIsOpen(com), 1) << "STOP keeps the line";
        char outcome[96];
        snprintf(outcome, sizeof outcome, "X-FLASH write incomplete: %d of 256 blocks not confirmed!", 256 - sent);
        EXPECT_EQ(StatusLine(), outcome);
        EXPECT_EQ(stop_flag, 1);

        // the line is in step: a GET right after is served by its own replies
        UiClick(pPA, BTNGet);
        EXPECT_EQ(StatusLine(), "Parameter-frame received! - Line Ok!");
    }
}

TEST_F(XFlashForeign, AFileLongerThanTheTableIsReadUpToTheTablesLength)
{
    struct Case {
        const char* what;
        uint16_t hwtype;
        std::string text;
        int entries, unread;
    } cases[] = {
        {"2048 numbers for a table of 1024", 400, counting(2048), 1024, 1024},
        {"one number more than 2048", 1, counting(2049), 2048, 1},
        {"a line of text after the table", 1, counting(2048) + "end of table\n", 2048, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.hwtype);
        for (int i = 0; i < 2048; ++i)
            linArray[i] = 4242;
        const std::vector<std::string> texts = write(writeFile("long.dat", c.text));

        EXPECT_EQ(LinNumbersUnread(), c.unread);
        EXPECT_TRUE(showed(texts,
                           "Linearisation file: the first " + std::to_string(c.entries) + " numbers read, " +
                               std::to_string(c.unread) + " left unread!"));
        EXPECT_EQ(blockOrder(sensor->Frames()), inOrder(c.entries / 8));
        std::vector<uint16_t> expect = countingWords(c.entries);
        expect.resize(2048, 0xFFFF);  // beyond the table the sensor's X-FLASH stays clear
        EXPECT_EQ(sensor->XFlash(), expect);
        EXPECT_EQ(linArray[c.entries - 1], uint16_t(c.entries - 1 + 32767));
        if (c.entries < 2048) {
            EXPECT_EQ(linArray[c.entries], 4242) << "beyond the table linArray keeps its content";
        }
        EXPECT_EQ(StatusLine(), "X-FLASH Data successfully written!");
    }
}

// The test's own descriptors are not handed to a program it starts: a command-line
// program holding the sensor's side of a pty open would never see that line go away.
void keepDescriptorsFromChildren()
{
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            const int fd = std::atoi(e->d_name);
            if (fd > 2)
                fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
        }
        closedir(d);
    }
}

// The command line presses the same button: the same outcomes, as exit codes and lines.
TEST(XFlashCommandLine, EndsAsTheWindowDoesAgainstASlowOrLostSensor)
{
    const std::string dir = TempDir();
    const std::string full = dir + "/XF-LINEAR.DAT";
    WriteBytes(full, counting(2048));
    struct Case {
        const char* what;
        uint16_t hwtype;
        int slowBlock;  // -2: never answered, and the line goes away once it is out
        double eraseSeconds;
        int code;
        std::string err;  // "DEV": the sensor's device
    } cases[] = {
        {"block 100 answered late", 1, 100, 0, 0, ""},
        {"a slow erase", 1, -1, kLate, 0, ""},
        {"2048 numbers for a table of 1024", 400, -1, 0, 0,
         "qtam-vuroz xflash: note: " + full +
             " holds 1024 numbers after the 1024 of the table; they were left unread\n"},
        {"the line lost at block 20", 1, -2, 0, 1,
         "qtam-vuroz xflash: DEV: X-FLASH write incomplete: 236 of 256 blocks not confirmed!\n"
         "qtam-vuroz xflash: note: blocks not confirmed: 21-256\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CalibSensor sensor(false);
        sensor.SetHardwareType(c.hwtype);
        sensor.SetEraseSeconds(c.eraseSeconds);
        sensor.SetSlowBlock(c.slowBlock == -2 ? 20 : c.slowBlock, c.slowBlock == -2 ? -1 : kLate);
        ASSERT_TRUE(sensor.Start());
        const std::string device = sensor.Device();
        keepDescriptorsFromChildren();
        double lostAt = 0;
        const CliResult r = RunCli({"xflash", "--port", device, "--quiet", full}, [&](pid_t, double) {
            if (c.slowBlock == -2 && lostAt == 0 && sensor.Blocks() >= 21) {
                sensor.Stop();
                lostAt = CliNow();
            }
        });
        std::string err = c.err;
        if (const size_t at = err.find("DEV"); at != std::string::npos)
            err.replace(at, 3, device);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.err, err);
        if (c.slowBlock == -2) {
            ASSERT_GT(lostAt, 0.0);
            EXPECT_LT(CliNow() - lostAt, 1.5) << "the aim is 0.3 s and the program's end";
        } else {
            const int entries = c.hwtype == 400 ? 1024 : 2048;
            std::vector<uint16_t> expect = countingWords(entries);
            expect.resize(2048, 0xFFFF);
            EXPECT_EQ(sensor.XFlash(), expect) << "every block written, the last one's answer read";
            EXPECT_EQ(blockOrder(sensor.Frames()), inOrder(entries / 8));
        }
    }
}

}  // namespace
