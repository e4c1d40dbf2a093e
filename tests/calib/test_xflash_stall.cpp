// The X-FLASH write against a sensor that stalls (written for the tests alone, on a real
// pseudo-terminal, its answers handed on in bursts of 1, 8 and 32 bytes): it stops
// answering at one block for seconds, the frames sent meanwhile wait in the line, and then
// it answers them all in order, each answer naming its block's offset and page.  Every
// late answer confirms its block, so a stall in the middle of the table costs no block
// and no more time than the stall itself; what is still unanswered when the write ends
// is counted and said, and a block never answered costs exactly one time-out.
#include <gtest/gtest.h>

#include <cstdio>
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
#include "tests/calib/calib_sensor.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

// Hardware type 400: a table of 1024 numbers, 128 blocks (pages 2 to 5).
constexpr int kEntries = 1024;
constexpr int kBlocks = kEntries / 8;

std::string tableFile()
{
    const std::string path = TempDir() + "/count.dat";
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int i = 0; f && i < kEntries; ++i)
        std::fprintf(f, "%d\n", i);
    if (f)
        std::fclose(f);
    return path;
}

// What the sensor's X-FLASH holds after the file of 0, 1, 2, ... is written whole.
std::vector<uint16_t> writtenTable()
{
    std::vector<uint16_t> w(2048, 0xFFFF);
    for (int i = 0; i < kEntries; ++i)
        w[size_t(i)] = uint16_t(i + 32767);
    return w;
}

// The blocks (0 for page 2 offset 0, counted on) in the order their frames reached the
// sensor, after the clear as the first frame (-1).
std::vector<int> frameOrder(const std::vector<Bytes>& frames)
{
    std::vector<int> out;
    for (const Bytes& f : frames)
        out.push_back(WordAt(f, 1) == CMD_XFLASH_CLEAR       ? -1
                          : WordAt(f, 1) == CMD_XFLASH_WRITE ? (WordAt(f, 3) - 2) * 32 + WordAt(f, 2) / 8
                                                             : -1000 - WordAt(f, 1));
    return out;
}
std::vector<int> clearThenEveryBlock()
{
    std::vector<int> out{-1};
    for (int i = 0; i < kBlocks; ++i)
        out.push_back(i);
    return out;
}

int timesShown(const std::vector<std::string>& texts, const std::string& t)
{
    int n = 0;
    for (const std::string& s : texts)
        n += s == t;
    return n;
}

int barColour()
{
    int kind = 0, rgb = 0, np = 0, thick = 0;
    double x1, y1, x2, y2;
    if (GraphPlotCount(pPA, GRAPHBar) != 1)
        return -1;
    GraphGetPlot(pPA, GRAPHBar, 0, &kind, &rgb, &x1, &y1, &x2, &y2, nullptr, nullptr, 0, &np, &thick);
    return rgb;
}

class XFlashStall : public ::testing::Test {
protected:
    void TearDown() override
    {
        StopProgram();
        if (sensor)
            sensor->Stop();
    }
    // A new sensor of hardware type 400 handing its answers on `burst` bytes at a time,
    // and the program on it.
    void start(int burst)
    {
        if (sensor) {
            StopProgram();
            sensor->Stop();
        }
        sensor = std::make_unique<CalibSensor>(false);
        sensor->SetHardwareType(400);
        ASSERT_TRUE(sensor->Start());
        ASSERT_EQ(StartProgramOn(sensor->Device().c_str()), 0);
        ASSERT_EQ(StatusLine().rfind("CALIB test sensor 1.0", 0), 0u) << StatusLine();
        ASSERT_EQ(LinTableEntries(), kEntries);
        sensor->SetBurst(burst);
        ShowPage(3);
    }
    // The service function writes the table (shown and confirmed); how long it took, the
    // texts it showed in *texts.
    double write(std::vector<std::string>* texts)
    {
        sensor->ClearFrames();
        StatusHistory();
        SetVisible(pCalib, BTNWriteXFLASH, 1);
        SetDimmed(pCalib, NUMSlopeValue, 0);
        AnswerFile(path);
        AnswerConfirm(true);
        const double t0 = Seconds();
        UiClick(pCalib, BTNWriteXFLASH);
        const double took = Seconds() - t0;
        *texts = StatusHistory();
        return took;
    }
    const std::string path = tableFile();
    std::unique_ptr<CalibSensor> sensor;
};

// A stall of 5 or 8 s at block 40: the blocks sent meanwhile (3 or 5 of them time out)
// are all confirmed by their late answers; the write ends in success, each block sent
// once in order, and it takes the stall's time more than a write without one.
TEST_F(XFlashStall, AStallInTheMiddleCostsNoBlockAndOnlyItsOwnTime)
{
    struct Case {
        double stall;
        int burst;
    } cases[] = {{5.0, 1}, {5.0, 8}, {5.0, 32}, {8.0, 1}, {8.0, 8}, {8.0, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stall) + " s stall, bursts of " + std::to_string(c.burst));
        start(c.burst);
        std::vector<std::string> texts;
        const double sound = write(&texts);
        ASSERT_EQ(StatusLine(), "X-FLASH Data successfully written!");

        sensor->SetSlowBlock(40, c.stall);
        const double stalled = write(&texts);

        EXPECT_EQ(frameOrder(sensor->Frames()), clearThenEveryBlock()) << "each block once, in order";
        EXPECT_EQ(sensor->XFlash(), writtenTable());
        EXPECT_GE(timesShown(texts, "Timeout-RS-232..."), 1) << "the stall was not felt";
        EXPECT_EQ(StatusLine(), "X-FLASH Data successfully written!");
        char which[64];
        EXPECT_EQ(LinBlocksNotConfirmed(which, sizeof which), 0) << which;
        EXPECT_EQ(barColour(), COLOR_GREY160);
        EXPECT_EQ(GetInt(pPA, NUMAnaMax), 1016) << "base index of the last block";
        EXPECT_LT(stalled, sound + c.stall + 1.0) << "sound " << sound << " s";
    }
}

// What no answer names by the end is lost and said: a block never answered costs its own
// time-out and no other block; a stall over the last two blocks leaves both unconfirmed
// (no later block waits for their answers), and the line serves the next command.
TEST_F(XFlashStall, WhatIsUnansweredAtTheEndIsCountedAndCostsOneTimeOutEach)
{
    struct Case {
        const char* what;
        int block;
        double seconds;  // < 0: written, never answered
        int burst;
        const char* outcome;
        const char* which;  // the blocks not confirmed, counted from 1
        int timeouts;       // the time-outs it costs
    } cases[] = {
        {"block 40 never answered", 40, -1, 8, "X-FLASH write incomplete: 1 of 128 blocks not confirmed!", "41", 1},
        {"block 40 never answered, bytes one by one", 40, -1, 1,
         "X-FLASH write incomplete: 1 of 128 blocks not confirmed!", "41", 1},
        {"a stall of 5 s over the last two blocks", 126, 5.0, 32,
         "X-FLASH write incomplete: 2 of 128 blocks not confirmed!", "127-128", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.burst);
        std::vector<std::string> texts;
        const double sound = write(&texts);
        ASSERT_EQ(StatusLine(), "X-FLASH Data successfully written!");

        sensor->SetSlowBlock(c.block, c.seconds);
        const double faulted = write(&texts);

        EXPECT_EQ(timesShown(texts, "Timeout-RS-232..."), c.timeouts);
        EXPECT_EQ(StatusLine(), c.outcome);
        char which[64];
        EXPECT_GT(LinBlocksNotConfirmed(which, sizeof which), 0);
        EXPECT_STREQ(which, c.which);
        EXPECT_EQ(barColour(), COLOR_RED);
        EXPECT_LT(faulted, sound + c.timeouts * TIMEOUT + 0.5) << "sound " << sound << " s";

        // once the stall is over: every block reached the sensor once, in order, and the
        // next command is served by its own reply, not by a late answer
        Pump(c.seconds > 0 ? c.seconds : 0.0);
        EXPECT_EQ(frameOrder(sensor->Frames()), clearThenEveryBlock()) << "each block once, in order";
        sensor->SetSlowBlock(-1, 0);
        UiClick(pPA, BTNGet);
        EXPECT_EQ(StatusLine(), "Parameter-frame received! - Line Ok!");
    }
}

}  // namespace
