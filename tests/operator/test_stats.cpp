// The statistics of the measurement value: the running figures against values of known
// mean and deviation, the window of the last 100, the reset, and RUN on the simulated
// sensor, whose statistics line must agree with the roll graph.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "live/live.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/stats.h"
#include "tests/operator/operator_support.h"
#include "tests/recorder/rec_support.h"
#include "tests/support/fixtures.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

namespace {

struct StatsCase {
    const char* what;
    std::vector<double> values;
    double mean, deviation, min, max;
};

// Deviations are those of a sample (divided by n - 1), as a spreadsheet's STDEV gives them.
// clang-format off
const StatsCase kCases[] = {
    {"single value",           {512},                        512.0, 0.0,                 512, 512},
    {"two values",             {510, 514},                   512.0, 2.8284271247461903,  510, 514},
    {"one to five",            {1, 2, 3, 4, 5},              3.0,   1.5811388300841898,  1,   5},
    {"textbook eight",         {2, 4, 4, 4, 5, 5, 7, 9},     5.0,   2.138089935299395,   2,   9},
    {"large offset, small spread", {4000000001, 4000000002, 4000000003}, 4000000002.0, 1.0, 4000000001, 4000000003},
    {"negative and fractional", {-1.5, 0.5, 2.5},            0.5,   2.0,                 -1.5, 2.5},
};
// clang-format on

TEST(Statistics, KnownMeanAndDeviation)
{
    for (const StatsCase& c : kCases) {
        RunningStats s;
        StatsClear(&s);
        for (double v : c.values)
            StatsAdd(&s, v);
        EXPECT_EQ(s.count, long(c.values.size())) << c.what;
        EXPECT_NEAR(s.mean, c.mean, 1e-9 * std::fabs(c.mean) + 1e-12) << c.what;
        EXPECT_NEAR(StatsDeviation(&s), c.deviation, 1e-9) << c.what;
        EXPECT_EQ(s.min, c.min) << c.what;
        EXPECT_EQ(s.max, c.max) << c.what;

        // the window gives the same figures while it holds every value
        WindowStats w;
        WindowClear(&w);
        for (double v : c.values)
            WindowAdd(&w, v);
        RunningStats f;
        WindowFigures(&w, &f);
        EXPECT_EQ(f.count, s.count) << c.what;
        EXPECT_NEAR(f.mean, c.mean, 1e-9 * std::fabs(c.mean) + 1e-12) << c.what;
        EXPECT_NEAR(StatsDeviation(&f), c.deviation, 1e-9) << c.what;
        EXPECT_EQ(f.min, c.min) << c.what;
        EXPECT_EQ(f.max, c.max) << c.what;
    }
}

TEST(Statistics, AMillionEqualValuesDoNotDrift)
{
    RunningStats s;
    StatsClear(&s);
    WindowStats w;
    WindowClear(&w);
    for (int i = 0; i < 1000000; ++i) {
        StatsAdd(&s, 1234.567);
        WindowAdd(&w, 1234.567);
    }
    EXPECT_EQ(s.count, 1000000);
    EXPECT_EQ(s.mean, 1234.567);
    EXPECT_EQ(StatsDeviation(&s), 0.0);
    RunningStats f;
    WindowFigures(&w, &f);
    EXPECT_EQ(f.count, kStatsWindow);
    EXPECT_EQ(f.mean, 1234.567);
    EXPECT_EQ(StatsDeviation(&f), 0.0);
}

TEST(Statistics, NoValuesGiveZeroFigures)
{
    RunningStats s;
    StatsClear(&s);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(StatsDeviation(&s), 0.0);
    char text[200];
    FormatStatsLines("since RUN", &s, &s, text, sizeof text);
    EXPECT_NE(std::strstr(text, "n 0"), nullptr) << text;
}

// The window holds the last 100 values only, also after many replacements: its figures
// are those of the last 100 values computed afresh.
TEST(Statistics, WindowFollowsTheLastHundred)
{
    WindowStats w;
    WindowClear(&w);
    std::vector<double> all;
    for (int i = 0; i < 100037; ++i) {
        const double v = 1000.0 + double((i * 7919) % 201) - 100.0 + (i % 3) * 0.25;
        all.push_back(v);
        WindowAdd(&w, v);
        if (i == 150 || i == 100036) {
            const size_t first = all.size() - 100;
            double sum = 0, mn = all[first], mx = all[first];
            for (size_t k = first; k < all.size(); ++k) {
                sum += all[k];
                mn = std::min(mn, all[k]);
                mx = std::max(mx, all[k]);
            }
            const double mean = sum / 100.0;
            double m2 = 0;
            for (size_t k = first; k < all.size(); ++k)
                m2 += (all[k] - mean) * (all[k] - mean);
            RunningStats f;
            WindowFigures(&w, &f);
            EXPECT_EQ(f.count, 100);
            EXPECT_NEAR(f.mean, mean, 1e-9) << "after " << i + 1 << " values";
            EXPECT_NEAR(StatsDeviation(&f), std::sqrt(m2 / 99.0), 1e-9) << "after " << i + 1 << " values";
            EXPECT_EQ(f.min, mn);
            EXPECT_EQ(f.max, mx);
        }
    }
}

// ---- on the panels and against the simulated sensor -----------------------------------------------

std::string statsText()
{
    char line[200], all[600] = "";
    for (int i = 0; i < 4; ++i) {
        TextBoxGetLine(pPA, TEXTBOXRunStats, i, line, sizeof line);
        std::strcat(all, line);
        std::strcat(all, "\n");
    }
    return all;
}

class RunStatistics : public ProgramOnSim {
protected:
    void SetUp() override
    {
        ProgramOnSim::SetUp();
        if (HasFatalFailure())
            return;
        // a moving object, so that the values spread
        SimSetObject(h.sim, 700, 300, 400);
    }
    // RUN until `frames` frames have been shown (or 20 s have passed), then STOP.
    void runFrames(long frames)
    {
        const long start = rawGraphFrames;
        const double until = Seconds() + 20.0;
        std::function<void()> look;
        look = [&look, start, frames, until] {
            if (rawGraphFrames - start >= frames || Seconds() > until)
                UiClick(pPA, BTNStop);
            else
                After(10, look);
        };
        After(10, look);
        UiClick(pPA, BTNRun);
    }
};

// After RUN the line shows the figures of every frame of that RUN, and those of the last
// 100 agree with the measurement trace of the roll graph.
TEST_F(RunStatistics, LineMatchesTheRollGraph)
{
    const long rolled0 = rawGraphFrames;
    runFrames(130);
    const long frames = rawGraphFrames - rolled0;
    ASSERT_GE(frames, 130);
    EXPECT_EQ(runStatsPx.count, frames);
    EXPECT_EQ(runStatsMm.count, frames);
    EXPECT_TRUE(IsVisible(pPA, TEXTBOXRunStats));
    EXPECT_TRUE(IsVisible(pPA, BTNResetStats));

    double trace[100];
    ASSERT_EQ(StripGetTrace(pPA, GRAPHRaw, 4, trace, 100), 100);
    RunningStats expect;
    StatsClear(&expect);
    for (double v : trace)
        StatsAdd(&expect, v);
    RunningStats last;
    WindowFigures(&runLastPx, &last);
    EXPECT_EQ(last.count, 100);
    EXPECT_NEAR(last.mean, expect.mean, 1e-9);
    EXPECT_NEAR(StatsDeviation(&last), StatsDeviation(&expect), 1e-9);
    EXPECT_EQ(last.min, expect.min);
    EXPECT_EQ(last.max, expect.max);
    EXPECT_GT(StatsDeviation(&last), 0.0) << "the object moves";
    // the newest frame is the one in the indicators
    EXPECT_EQ(trace[99], double(Mvalue));
    EXPECT_EQ(runLastMm.ring[(runLastMm.head + kStatsWindow - 1) % kStatsWindow], double(umValue) / 1000.0);

    // the text on the panel says the same
    char expected[200];
    FormatStatsLines("last 100", &last, &last, expected, sizeof expected);
    const std::string shown = statsText();
    const std::string firstLine(expected, std::strchr(expected, '\n'));
    EXPECT_NE(shown.find(firstLine), std::string::npos) << shown << "\nexpected: " << firstLine;
    char count[32];
    std::snprintf(count, sizeof count, "n %ld", frames);
    EXPECT_NE(shown.find(count), std::string::npos) << shown;
}

// CLEAR starts the figures afresh; a new RUN does as well, and VIDEO hides the line with
// the roll graph.
TEST_F(RunStatistics, ResetAndNewRunStartAfresh)
{
    runFrames(20);
    ASSERT_GE(runStatsPx.count, 20);
    UiClick(pPA, BTNResetStats);
    EXPECT_EQ(runStatsPx.count, 0);
    EXPECT_EQ(runLastPx.count, 0);
    EXPECT_NE(statsText().find("n 0"), std::string::npos) << statsText();

    const long rolled0 = rawGraphFrames;
    runFrames(10);
    EXPECT_EQ(runStatsPx.count, rawGraphFrames - rolled0) << "only the frames of the new RUN";

    After(300, [] { UiClick(pPA, BTNStop); });
    UiClick(pPA, BTNVideo);
    EXPECT_FALSE(IsVisible(pPA, TEXTBOXRunStats));
    EXPECT_FALSE(IsVisible(pPA, BTNResetStats));
}

// The first line says what its figures count from: RUN's start, or the CLEAR pressed
// since; and the box shows all its lines, none cut off at its bottom.
TEST_F(RunStatistics, TheLineNamesItsStartAndAllItsLinesShow)
{
    runFrames(20);
    EXPECT_EQ(statsText().rfind("since RUN", 0), 0u) << statsText();
    UiClick(pPA, BTNResetStats);
    EXPECT_EQ(statsText().rfind("since CLEAR", 0), 0u) << statsText();

    // CLEAR while RUN goes on: the figures from then on, under the same name
    std::function<void()> look;
    long cleared = -1;
    const long rolled0 = rawGraphFrames;
    const double until = Seconds() + 20.0;
    look = [&] {
        if (cleared < 0 && rawGraphFrames - rolled0 >= 5) {
            UiClick(pPA, BTNResetStats);
            cleared = rawGraphFrames;
        }
        if ((cleared >= 0 && rawGraphFrames - cleared >= 10) || Seconds() > until)
            UiClick(pPA, BTNStop);
        else
            After(5, look);
    };
    After(5, look);
    UiClick(pPA, BTNRun);
    ASSERT_GE(cleared, 0);
    EXPECT_EQ(statsText().rfind("since CLEAR", 0), 0u) << statsText();
    EXPECT_EQ(runStatsPx.count, rawGraphFrames - cleared);

    // a new RUN counts from its start again
    runFrames(5);
    EXPECT_EQ(statsText().rfind("since RUN", 0), 0u) << statsText();

    auto* box = WidgetNamed<QPlainTextEdit>("TEXTBOXRunStats");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->document()->blockCount(), 5) << "since, last 100 (two lines each) and the tolerance line";
    QTextCursor end(box->document());
    end.movePosition(QTextCursor::End);
    EXPECT_EQ(box->verticalScrollBar()->value(), 0) << "the first line at the top";
    EXPECT_LE(box->cursorRect(end).bottom(), box->viewport()->height()) << "the last line shows whole";
}

// The recorder's statistics box shows its three lines (the pixels, the millimetres and the
// tolerance line with Cp and Cpk) whole, from the top.
TEST_F(RunStatistics, TheRecordersBoxShowsAllItsLines)
{
    RecordingSetup s;
    s.count = 5;
    s.increment = 0.1;
    s.file = TempDir() + "/RECORD.DAT";
    ShowPage(2);
    Record(s);
    auto* box = WidgetNamed<QPlainTextEdit>("TEXTBOXRecStats");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible());
    ASSERT_EQ(box->document()->blockCount(), 3) << box->toPlainText().toStdString();
    EXPECT_NE(box->document()->lastBlock().text().indexOf(QStringLiteral("Cpk")), -1);
    QTextCursor end(box->document());
    end.movePosition(QTextCursor::End);
    EXPECT_EQ(box->verticalScrollBar()->value(), 0) << "the first line at the top";
    EXPECT_LE(box->cursorRect(end).bottom(), box->viewport()->height()) << "the last line shows whole";
    ShowPage(0);
}

}  // namespace
