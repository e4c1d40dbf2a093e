// Calibration and X-FLASH write against a sensor written for these tests alone (none of
// the program's or the simulator's code), paced like a 19200-baud line: the full table
// goes out word for word and ends in success, and a calibration of two objects sends the
// line through the two accepted pixel values and the entered sizes.  How fast the write
// goes against it is the benchmark's business (bench-calib).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/app.h"
#include "calib/calib.h"
#include "link/line.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/calib/calib_sensor.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

class CalibForeign : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sensor.Start());
        ASSERT_EQ(StartProgramOn(sensor.Device().c_str()), 0);
        ASSERT_EQ(StatusLine().rfind("CALIB test sensor 1.0", 0), 0u) << StatusLine();
        ShowPage(3);
        sensor.ClearFrames();
        StatusHistory();
    }
    void TearDown() override
    {
        Harness none;
        StopProgram(none);
        sensor.Stop();
    }
    CalibSensor sensor;
};

TEST_F(CalibForeign, AFullTableIsWrittenWordForWordAndEndsInSuccess)
{
    // numbers over the whole accepted range, so that every table word differs
    std::string text;
    uint16_t expect[2048];
    for (int i = 0; i < 2048; ++i) {
        const long number = -32767 + long(i) * 47;
        text += std::to_string(number) + "\n";
        expect[i] = uint16_t((number + 32767) % 65536);
    }
    const std::string path = TempDir() + "/XF-LINEAR.DAT";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);

    SetVisible(pCalib, BTNWriteXFLASH, 1);
    AnswerFile(path);
    AnswerConfirm(true);  // the table it holds, before the clear
    UiClick(pCalib, BTNWriteXFLASH);

    const auto frames = sensor.Frames();
    ASSERT_EQ(frames.size(), 257u) << "the clear frame and 256 blocks, nothing else";
    EXPECT_EQ(WordAt(frames[0], 1), CMD_XFLASH_CLEAR);
    for (int w = 3; w < 18; ++w)
        EXPECT_EQ(WordAt(frames[0], w), XFLASH_ERASE_GUARD);
    for (size_t n = 1; n < frames.size(); ++n) {
        const auto& fr = frames[n];
        const int block = int(n) - 1;
        ASSERT_EQ(WordAt(fr, 0), 0x0055);
        ASSERT_EQ(WordAt(fr, 1), CMD_XFLASH_WRITE);
        ASSERT_EQ(WordAt(fr, 2), (block % 32) * 8);
        ASSERT_EQ(WordAt(fr, 3), 2 + block / 32);
        for (int k = 0; k < 8; ++k)
            ASSERT_EQ(WordAt(fr, 4 + k), expect[block * 8 + k]) << "block " << block << " word " << k;
    }
    EXPECT_EQ(StatusLine(), "X-FLASH Data successfully written!");
}

TEST_F(CalibForeign, TwoObjectsGiveTheLineThroughTheirPixelValues)
{
    // object 1: 812 pixels, 8000 um
    sensor.SetValue(812);
    SetValue(pCalib, NUMObject1, 8000);
    After(600, [] { UiClick(pCalib, ButtonAcceptObject1); });
    UiClick(pCalib, CheckStep1);
    EXPECT_EQ(pixel[0], 812.0);
    EXPECT_EQ(umeter[0], 8000.0);

    // object 2: 1497 pixels, 30000 um
    sensor.SetValue(1497);
    SetValue(pCalib, NUMObject2, 30000);
    After(600, [] { UiClick(pCalib, ButtonAcceptObject2); });
    UiClick(pCalib, CheckStep2);
    EXPECT_EQ(pixel[1], 1497.0);
    EXPECT_EQ(umeter[1], 30000.0);

    ASSERT_FALSE(IsDimmed(pCalib, ButtonDoFit));
    UiClick(pCalib, ButtonDoFit);
    sensor.ClearFrames();
    UiClick(pCalib, ButtonSaveCalValues);

    const double slope = (30000.0 - 8000.0) / (1497.0 - 812.0);  // 32.1167... um per pixel
    const double intercept = 8000.0 - slope * 812.0;             // -18078.8... um
    const auto frames = sensor.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(WordAt(frames[0], 1), CMD_CALIBRATION);
    EXPECT_EQ(WordAt(frames[0], 2), 2);
    EXPECT_EQ(WordAt(frames[0], 3), uint16_t(int32_t(1024.0 * slope)));
    EXPECT_EQ(WordAt(frames[0], 4), uint16_t(int32_t(32767.0 + intercept)));
    EXPECT_EQ(WordAt(frames[0], 3), 32887);
    EXPECT_EQ(WordAt(frames[0], 4), 14688);
    EXPECT_EQ(StatusLine(), "New Calibration values in activated in RAM!");
    EXPECT_EQ(parameter.slope, 32887u) << "the sensor's echo";
}

}  // namespace
