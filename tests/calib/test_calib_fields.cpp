// The calibration fields hold every 32-bit slope and offset word: shown and read back,
// the record keeps the word it had, so a GET followed by a SEND or a file save never
// changes the sensor's calibration.
#include <gtest/gtest.h>

#include "app/app.h"
#include "link/line.h"
#include "params/params.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/harness.h"

namespace {

class CalibrationFields : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartProgramOn(nullptr), 0); }
    static void TearDownTestSuite()
    {
        Harness h;
        StopProgram(h);
    }
};

struct FieldCase {
    uint32_t slope, offset;
    double slopeShown, offsetShown;
};

TEST_F(CalibrationFields, EveryWordSurvivesShowAndReadBack)
{
    const FieldCase cases[] = {
        // offsets at the old field's limits and beyond them (82767 is +50 mm)
        {1024, 0, 1.0, -32767.0},
        {1024, 32767, 1.0, 0.0},
        {1024, 65535, 1.0, 32768.0},
        {1024, 65536, 1.0, 32769.0},
        {1024, 82767, 1.0, 50000.0},
        {1024, 4294967295u, 1.0, 4294934528.0},
        // slopes: the smallest step, one above 16 bits, the old field's top, the word's top
        {1, 32767, 0.0009765625, 0.0},
        {70000, 32767, 68.359375, 0.0},
        {67108863, 32767, 65535.9990234375, 0.0},
        {4294967295u, 32767, 4194303.9990234375, 0.0},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << ", offset " << c.offset);
        parameter.slope = c.slope;
        parameter.offset = c.offset;
        SetPanelValues();
        EXPECT_EQ(GetDouble(pCalib, NUMSlopeValue), c.slopeShown);
        EXPECT_EQ(GetDouble(pCalib, NUMOffsetValue), c.offsetShown);
        parameter.slope = 12345;
        parameter.offset = 54321;
        GetPanelValues();
        EXPECT_EQ(parameter.slope, c.slope);
        EXPECT_EQ(parameter.offset, c.offset);
        // and what a SEND of set 1 puts on the line
        CopyVarsToPP(1);
        EXPECT_EQ(pp[11] + 65536u * pp[12], c.slope);
        EXPECT_EQ(pp[13] + 65536u * pp[14], c.offset);
    }
}

TEST_F(CalibrationFields, EnteredValuesAreTruncatedIntoTheWords)
{
    struct Entry {
        double slope, offset;
        uint32_t slopeWord, offsetWord;
    } entries[] = {
        {68.36, 1.5, 70000, 32768},
        {1.0, -1.5, 1024, 32765},
        {1.0, -32767.0, 1024, 0},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(testing::Message() << "slope " << e.slope << ", offset " << e.offset);
        SetValue(pCalib, NUMSlopeValue, e.slope);
        SetValue(pCalib, NUMOffsetValue, e.offset);
        GetPanelValues();
        EXPECT_EQ(parameter.slope, e.slopeWord);
        EXPECT_EQ(parameter.offset, e.offsetWord);
    }
}

}  // namespace
