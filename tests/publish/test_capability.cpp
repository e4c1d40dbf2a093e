// The figures for the quality engineer: the share inside the tolerance band, the count
// outside, Cp and Cpk against the band's limits in millimetres ("–" where a limit is 0
// or the values do not spread), in the recorder's statistics and in the viewer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "platform/ui.h"
#include "platform/util.h"
#include "platform/viewer.h"
#include "recorder/recview.h"
#include "recorder/viewer.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"
#include "state/rules.h"
#include "state/stats.h"
#include "tests/recorder/rec_support.h"
#include "tests/support/harness.h"

namespace {

const std::string kDash = "\xE2\x80\x93";

RunningStats statsOf(const std::vector<double>& values)
{
    RunningStats s;
    StatsClear(&s);
    for (double v : values)
        StatsAdd(&s, v);
    return s;
}

TEST(Capability, FiguresAndTheDashWhereNoneCanBeGiven)
{
    // mean 10, sample deviation 1 (values 9, 10, 11 repeated)
    const RunningStats spread = statsOf({9, 10, 11, 9, 10, 11, 9, 10, 11});
    const double sd = StatsDeviation(&spread);
    struct Case {
        const char* what;
        RunningStats mm;
        int limitsSet;
        double upper, lower;
        ToleranceCounts t;
        std::string share, out, cp, cpk;
    };
    char cp[16], cpk[16];
    std::snprintf(cp, sizeof cp, "%.2f", (13.0 - 8.0) / (6 * sd));
    std::snprintf(cpk, sizeof cpk, "%.2f", (13.0 - 10.0 < 10.0 - 8.0 ? 3.0 : 2.0) / (3 * sd));
    // clang-format off
    const Case cases[] = {
        {"both limits, values spread", spread, 1, 13, 8, {7, 1, 1}, "77.8 %", "2", cp, cpk},
        {"a limit of 0",               spread, 0, 13, 8, {9, 0, 0}, "100.0 %", "0", kDash, kDash},
        {"no deviation",               statsOf({5, 5, 5}), 1, 13, 8, {0, 3, 0}, "0.0 %", "3", kDash, kDash},
        {"one value",                  statsOf({10}), 1, 13, 8, {1, 0, 0}, "100.0 %", "0", kDash, kDash},
        {"no values",                  statsOf({}), 1, 13, 8, {0, 0, 0}, kDash, "0", kDash, kDash},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char line[200];
        FormatToleranceLine("since RUN", &c.t, &c.mm, c.limitsSet, c.upper, c.lower, line, sizeof line);
        std::string want = "since RUN in tolerance " + c.share;
        EXPECT_EQ(std::string(line).rfind(want, 0), 0u) << line;
        EXPECT_NE(std::strstr(line, (" out " + c.out + " ").c_str()), nullptr) << line;
        EXPECT_NE(std::strstr(line, (" Cp " + c.cp + " ").c_str()), nullptr) << line;
        const std::string l = line;
        EXPECT_EQ(l.substr(l.rfind("Cpk ") + 4), c.cpk) << line;
    }
    // Cpk takes the nearer limit: off-centre values give Cpk below Cp
    double p = 0, k = 0;
    ASSERT_TRUE(Capability(&spread, 1, 13, 8, &p, &k));
    EXPECT_NEAR(p, 5.0 / (6 * sd), 1e-12);
    EXPECT_NEAR(k, 2.0 / (3 * sd), 1e-12);
}

TEST(Capability, TheToleranceLimitsInMillimetresFollowTheCalibrationAndTheBand)
{
    ccdvirtpixel = 4096;
    parameter.hwmode = 0;
    parameter.teachval = 2000;
    parameter.tolup = 30;
    parameter.tollow = 20;
    parameter.slope = 2048;            // 2 um a pixel
    parameter.offset = YOFFSET - 500;  // -500 um
    double upper = 0, lower = 0;
    EXPECT_EQ(ToleranceLimitsMm(&upper, &lower), 1);
    EXPECT_NEAR(upper, (2.0 * 2030 - 500) / 1000.0, 1e-12);
    EXPECT_NEAR(lower, (2.0 * 1980 - 500) / 1000.0, 1e-12);
    EXPECT_EQ(ToleranceTest(2030), TOL_INSIDE);
    EXPECT_EQ(ToleranceTest(2031), TOL_ABOVE);
    EXPECT_EQ(ToleranceTest(1980), TOL_INSIDE);
    EXPECT_EQ(ToleranceTest(1979), TOL_BELOW);
    parameter.tollow = 0;
    EXPECT_EQ(ToleranceLimitsMm(&upper, &lower), 0) << "a limit of 0: no figures";
}

class RecorderCapability : public ::testing::Test {
protected:
    Harness h;
    std::string dir = TempDir();
    void SetUp() override
    {
        ASSERT_TRUE(StartProgram(h));
        SimSetObject(h.sim, 700, 300, 400);  // an object that moves, so that values spread
    }
    void TearDown() override
    {
        ViewerClose();
        StopProgram(h);
    }
};

// The recorder's line counts what the file holds against the band, and the viewer gives
// the same figures for the same file.
TEST_F(RecorderCapability, TheRecordersLineAndTheViewerCountTheFileAgainstTheBand)
{
    RecordingSetup s;
    s.count = 300;
    s.increment = 0.0;
    s.file = dir + "/RECORD.DAT";
    Record(s);
    ASSERT_EQ(recStatsPx.count, 300);
    // the band about the middle of what was recorded
    parameter.hwmode = 0;
    parameter.teachval = uint16_t(std::lround(recStatsPx.mean));
    parameter.tolup = uint16_t(std::lround(StatsDeviation(&recStatsPx)));
    parameter.tollow = parameter.tolup;
    SimSetObject(h.sim, 700, 300, 400);  // the same motion again
    ClearPopups();
    AnswerConfirm(true);  // the file of the first recording is overwritten
    Record(s);
    EXPECT_TRUE(Popups().size() == 1 && Popups()[0].kind == "confirm") << "one question, answered";
    ASSERT_EQ(recStatsPx.count, 300);

    ASSERT_EQ(OpenRecordViewer(s.file.c_str()), 1);
    ToleranceCounts want;
    ToleranceClear(&want);
    for (int i = 0; i < recView.n; ++i)
        ToleranceAdd(&want, ToleranceTest(uint16_t(recView.col[VIEW_MVALUE][i])));
    EXPECT_EQ(recTolerance.inside, want.inside);
    EXPECT_EQ(recTolerance.above, want.above);
    EXPECT_EQ(recTolerance.below, want.below);
    EXPECT_GT(want.inside, 0);
    EXPECT_GT(want.above + want.below, 0);

    double upper = 0, lower = 0;
    const int set = ToleranceLimitsMm(&upper, &lower);
    ASSERT_EQ(set, 1);
    char line[200];
    FormatToleranceLine("recording", &want, &recStatsMm, set, upper, lower, line, sizeof line);
    char shown[200];
    TextBoxGetLine(pRec, TEXTBOXRecStats, 2, shown, sizeof shown);
    EXPECT_STREQ(shown, line);
    EXPECT_EQ(std::string(line).find(kDash), std::string::npos) << line;

    // the viewer with the parameter set's band, the limits by the file's calibration
    ViewerBandFromParameters();
    char header[8], figures[2000], message[200];
    ViewerTexts(header, sizeof header, figures, sizeof figures, message, sizeof message);
    RunningStats px, mm;
    RecViewStats(&recView, 0, recView.n - 1, &px, &mm);
    const double fu = (recView.slope * (parameter.teachval + parameter.tolup) + recView.offset) / 1000.0;
    const double fl = (recView.slope * (parameter.teachval - parameter.tollow) + recView.offset) / 1000.0;
    FormatToleranceLine("whole file", &want, &mm, 1, fu, fl, line, sizeof line);
    EXPECT_NE(std::strstr(figures, line), nullptr) << figures << "\nexpected: " << line;
}

// RUN counts every frame it shows by the frame display's test and shows the line with
// the figures of those frames.
TEST_F(RecorderCapability, RunCountsEveryFrameShownAndShowsTheLine)
{
    long frames = 0;
    std::function<void()> look;
    const double until = Seconds() + 20.0;
    look = [&] {
        if (runStatsPx.count >= 200 || Seconds() > until)
            UiClick(pPA, BTNStop);
        else
            After(10, look);
    };
    After(10, look);
    UiClick(pPA, BTNRun);
    frames = runStatsPx.count;
    ASSERT_GE(frames, 200);
    EXPECT_EQ(runTolerance.inside + runTolerance.above + runTolerance.below, frames);
    double upper = 0, lower = 0;
    const int set = ToleranceLimitsMm(&upper, &lower);
    char line[200], shown[200];
    FormatToleranceLine("since RUN", &runTolerance, &runStatsMm, set, upper, lower, line, sizeof line);
    TextBoxGetLine(pPA, TEXTBOXRunStats, 4, shown, sizeof shown);
    EXPECT_STREQ(shown, line);
}

}  // namespace
