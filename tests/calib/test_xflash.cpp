// The linearisation table written into the X-FLASH of the simulated sensor: the frames
// on the line, the bar and the messages, the shorter table of hardware type 400, blocks
// that are not confirmed, and the file reader with every file it must refuse.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/controls.h"
#include "app/globals.h"
#include "calib/calib.h"
#include "link/line.h"
#include "platform/ui.h"
#include "tests/support/harness.h"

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

bool showed(const std::vector<std::string>& texts, const std::string& t)
{
    for (const std::string& s : texts)
        if (s == t)
            return true;
    return false;
}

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
    // The service access shows the button; its click writes the file `path`.
    static void write(const std::string& path)
    {
        SetVisible(pCalib, BTNWriteXFLASH, 1);
        SetDimmed(pCalib, NUMSlopeValue, 0);
        AnswerFile(path);
        UiClick(pCalib, BTNWriteXFLASH);
    }
};

TEST_F(XFlash, A2048LineFileOfZeroGoesOutIn256BlocksAndCompletes)
{
    start();
    write(writeFile("zero.dat", zeros(2048)));

    // the dialog as the operator sees it
    ASSERT_EQ(Popups().size(), 1u);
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
    write(writeFile("mixed.dat", text));
    EXPECT_EQ(StatusLine(), "X-FLASH Data successfully written!");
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

TEST_F(XFlash, AnUnansweredClearIsNoSuccess)
{
    start();
    SimFault silent;
    silent.kind = SimFault::Silent;
    silent.count = 1;
    silent.onlyCode = CMD_XFLASH_CLEAR;
    SimSetFault(h.sim, silent);
    write(writeFile("zero.dat", zeros(2048)));
    EXPECT_EQ(framesOf(h.sim, CMD_XFLASH_WRITE).size(), 256u) << "the blocks are written all the same";
    EXPECT_EQ(StatusLine(), "X-FLASH write incomplete: clearing not confirmed!");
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
        {"more than the table", writeFile("many.dat", zeros(2049)), -3, "line 2049 beyond the 2048-entry table!"},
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

TEST_F(XFlash, ARefusedOrCancelledFileSendsNothingAndHidesTheButton)
{
    start();
    for (const std::string& path : {writeFile("few.dat", zeros(10)), std::string()}) {
        SCOPED_TRACE(path.empty() ? "cancelled" : "refused");
        SimClearReceived(h.sim);
        write(path);
        EXPECT_TRUE(framesOf(h.sim, CMD_XFLASH_CLEAR).empty());
        EXPECT_TRUE(framesOf(h.sim, CMD_XFLASH_WRITE).empty());
        EXPECT_FALSE(IsVisible(pCalib, BTNWriteXFLASH));
        EXPECT_TRUE(IsDimmed(pCalib, NUMSlopeValue));
    }
}

TEST_F(XFlash, ReadPreparesTheBarGraphOnly)
{
    start();
    GraphPlotRect(pPA, GRAPHBar, 0, 0, 10, 1, COLOR_GREEN, COLOR_GREEN);
    UiClick(pCalib, BTNReadXFLASH);
    double lo = 0, hi = 0;
    GraphGetXRange(pPA, GRAPHBar, &lo, &hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, double(ccdsubpixel));
    EXPECT_EQ(GraphPlotCount(pPA, GRAPHBar), 0);
    EXPECT_TRUE(SimReceived(h.sim).empty()) << "nothing is sent";
}

}  // namespace
