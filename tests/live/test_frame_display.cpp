// The frame display: indicators, tolerance colours, marker, shadow and tolerance bands
// of the bar graph, read back from the controls after one frame.
#include <QString>

#include <cctype>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "platform/util.h"
#include "state/stats.h"
#include "tests/live/live_fixture.h"
#include "tests/support/program_seams.h"

namespace {

struct Span {
    double from, to;
};

struct DisplayCase {
    std::string name;
    Frame f;
    int colour;                  // background of both value indicators
    double marker;               // cursor 1
    std::optional<Span> shadow;  // red rectangle
    std::vector<Span> bands;     // green rectangles, in drawing order
};

Frame with(std::function<void(Frame&)> change)
{
    Frame f;
    change(f);
    return f;
}

const int RED = COLOR_RED, GREEN = COLOR_DARKGREEN;

// clang-format off
const DisplayCase kCases[] = {
    // position modes: the window about the set value, the value inside
    {"left edge, inside", with([](Frame& f) { f.Ledge = 990; }), GREEN, 990, Span{990, 1100}, {{950, 1050}}},
    {"right edge marks", with([](Frame& f) { f.evalmode = 1; f.Redge = 1111; }), GREEN, 1111, Span{900, 1111},
     {{950, 1050}}},
    // the bounds count as inside, one pixel beyond does not
    {"at the upper limit", with([](Frame& f) { f.Mvalue = 1050; }), GREEN, 900, Span{900, 1100}, {{950, 1050}}},
    {"beyond the upper limit", with([](Frame& f) { f.Mvalue = 1051; }), RED, 900, Span{900, 1100}, {{950, 1050}}},
    {"at the lower limit", with([](Frame& f) { f.Mvalue = 950; }), GREEN, 900, Span{900, 1100}, {{950, 1050}}},
    {"beyond the lower limit", with([](Frame& f) { f.Mvalue = 949; }), RED, 900, Span{900, 1100}, {{950, 1050}}},
    // lower tolerance larger than the set value: limit 1, band from pixel 1
    {"lower limit below the line", with([](Frame& f) { f.teachval = 30; f.tollow = 40; f.Mvalue = 1; }), GREEN, 900,
     Span{900, 1100}, {{1, 80}}},
    {"value 0 below limit 1", with([](Frame& f) { f.teachval = 30; f.tollow = 40; f.Mvalue = 0; }), RED, 900,
     Span{900, 1100}, {{1, 80}}},
    // upper limit beyond the line: the last pixel itself is outside, the band ends at the line's end
    {"last pixel beyond the limit", with([](Frame& f) { f.teachval = 2040; f.Mvalue = 2048; }), RED, 900,
     Span{900, 1100}, {{1990, 2048}}},
    {"last pixel but one inside", with([](Frame& f) { f.teachval = 2040; f.Mvalue = 2047; }), GREEN, 900,
     Span{900, 1100}, {{1990, 2048}}},
    // hardware modes 1 and 3 judge by the sensor's own tolerance
    {"sensor tolerance, mode 1", with([](Frame& f) { f.hwmode = 1; f.tol = 10; f.Mvalue = 1011; }), RED, 900,
     Span{900, 1100}, {{990, 1010}}},
    {"sensor tolerance, mode 3", with([](Frame& f) { f.hwmode = 3; f.tol = 10; f.Mvalue = 1010; }), GREEN, 900,
     Span{900, 1100}, {{990, 1010}}},
    // shadow by the number of edges
    {"no edge: no shadow", with([](Frame& f) { f.edcnt = 0; }), GREEN, 900, std::nullopt, {{950, 1050}}},
    {"one edge, shadow to the right", with([](Frame& f) { f.edcnt = 1; f.mvstart = 5; f.mvend = 9; f.pixE = 1800; }),
     GREEN, 900, Span{900, 1800}, {{950, 1050}}},
    {"one edge, start equals end", with([](Frame& f) { f.edcnt = 1; f.mvstart = 9; f.mvend = 9; }), GREEN, 900,
     Span{1, 900}, {{950, 1050}}},
    // marker kept inside the window
    {"marker clamped to the window end", with([](Frame& f) { f.Ledge = 1990; f.pixE = 1500; }), GREEN, 1500,
     Span{1990, 1100}, {{950, 1050}}},
    {"marker clamped to the window start", with([](Frame& f) { f.Ledge = 3; f.pixB = 20; }), GREEN, 20,
     Span{3, 1100}, {{950, 1050}}},
    // centre mode: two bands at the nominal edges of an object of width S centred on the marker;
    // odd values show that each term is halved on its own
    {"centre, two bands", with([](Frame& f) {
         f.evalmode = 2; f.teachval = 201; f.tolup = 21; f.tollow = 11; f.Mvalue = 201; }),
     GREEN, 1000, Span{900, 1100}, {{890, 905}, {1095, 1110}}},
    {"centre, one edge at 0: marker at 1", with([](Frame& f) {
         f.evalmode = 2; f.Ledge = 0; f.edcnt = 1; f.teachval = 200; f.tolup = 20; f.tollow = 10; f.Mvalue = 200; }),
     GREEN, 1, Span{1, 0}, {{1, -94}, {96, 111}}},
    {"centre, one edge at 0: marker at the window start", with([](Frame& f) {
         f.evalmode = 2; f.Redge = 0; f.edcnt = 1; f.pixB = 300; f.teachval = 200; f.tolup = 20; f.tollow = 10;
         f.Mvalue = 200; }),
     GREEN, 300, Span{1, 900}, {{190, 205}, {395, 410}}},
    {"centre, band A beyond the line's end", with([](Frame& f) {
         f.evalmode = 2; f.Ledge = 2000; f.Redge = 2046; f.teachval = 2; f.tolup = 20; f.tollow = 100; f.Mvalue = 2; }),
     GREEN, 2023, Span{2000, 2046}, {{2012, 2048}, {1974, 2034}}},
    {"centre, no edge: no band", with([](Frame& f) { f.evalmode = 2; f.edcnt = 0; f.teachval = 200; f.Mvalue = 200; }),
     GREEN, 1000, std::nullopt, {}},
    // another mode places the marker at the centre but keeps the one window about the set value
    {"unknown mode: centre marker, one band", with([](Frame& f) {
         f.evalmode = 7; f.teachval = 200; f.tolup = 20; f.tollow = 20; f.Mvalue = 200; }),
     GREEN, 1000, Span{900, 1100}, {{180, 220}}},
};
// clang-format on

class FrameDisplay : public PanelsOnly, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(FrameDisplay, ColoursMarkerShadowAndBands)
{
    const DisplayCase& c = GetParam();
    PutFrame(c.f);
    PlotVIDEOBarGraph();

    EXPECT_EQ(GetTextBgColor(pPA, NUMValuePixel), c.colour);
    EXPECT_EQ(GetTextBgColor(pPA, NUMValueMM), c.colour);
    double x = 0, y = 0;
    GraphGetCursor(pPA, GRAPHBar, 1, &x, &y);
    EXPECT_EQ(x, c.marker);
    EXPECT_EQ(y, 0.75);

    const std::vector<Rect> rects = RectsOf(GRAPHBar);
    size_t i = 0;
    if (c.shadow) {
        ASSERT_GE(rects.size(), 1u);
        EXPECT_EQ(rects[0].rgb, COLOR_RED);
        EXPECT_EQ(rects[0].x1, c.shadow->from);
        EXPECT_EQ(rects[0].x2, c.shadow->to);
        EXPECT_EQ(rects[0].y1, 0.25);
        EXPECT_EQ(rects[0].y2, 1.0);
        i = 1;
    }
    ASSERT_EQ(rects.size(), i + c.bands.size()) << "one rectangle for the shadow and one for each band";
    for (const Span& b : c.bands) {
        EXPECT_EQ(rects[i].rgb, COLOR_GREEN);
        EXPECT_EQ(rects[i].x1, b.from) << "band " << i;
        EXPECT_EQ(rects[i].x2, b.to) << "band " << i;
        EXPECT_EQ(rects[i].y1, 0.0);
        EXPECT_EQ(rects[i].y2, 0.35);
        ++i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameDisplay, ::testing::ValuesIn(kCases), [](const auto& row) {
    std::string n;
    for (char ch : row.param.name)
        n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

using FrameIndicators = PanelsOnly;

TEST_F(FrameIndicators, AnalogValueByMode)
{
    struct {
        uint16_t mode;
        int expected;
    } cases[] = {
        {0, 1000}, {1, 1000}, {2, 700}, {3, 900}, {4, -200}, {5, 1000},
    };
    for (const auto& c : cases) {
        Frame f;
        f.anamode = c.mode;
        f.anaMax = 700;  // the minimum above the maximum: mode 4 shows a negative difference
        f.anaMin = 900;
        PutFrame(f);
        PlotVIDEOBarGraph();
        EXPECT_EQ(GetInt(pPA, NUMAnaValue), c.expected) << "analog mode " << c.mode;
        EXPECT_EQ(GetInt(pPA, NUMAnaMax), 700);
        EXPECT_EQ(GetInt(pPA, NUMAnaMin), 900);
    }
}

TEST_F(FrameIndicators, ValuesEdgesMillimetresAndWindow)
{
    Frame f;
    f.Ledge = 812;
    f.Redge = 1234;
    f.Mvalue = 1023;
    f.umValue = 123456;
    f.slope = 10240;  // 10 micrometres a pixel
    f.tolup = 30;
    f.tollow = 40;
    f.ebeg = 111;
    f.eend = 1777;
    PutFrame(f);
    PlotVIDEOBarGraph();
    EXPECT_EQ(GetInt(pPA, NUMLedge), 812);
    EXPECT_EQ(GetInt(pPA, NUMRedge), 1234);
    EXPECT_EQ(GetInt(pPA, NUMValuePixel), 1023);
    EXPECT_NEAR(GetDouble(pPA, NUMValueMM), 123.456, 0.006);
    EXPECT_NEAR(GetDouble(pPA, NUMTolUpper), 0.3, 0.05);
    EXPECT_NEAR(GetDouble(pPA, NUMTolLower), 0.4, 0.05);
    double x, y, lo, hi;
    GraphGetCursor(pPA, GRAPHBar, 2, &x, &y);
    EXPECT_EQ(x, 111);
    GraphGetCursor(pPA, GRAPHBar, 3, &x, &y);
    EXPECT_EQ(x, 1777);
    GraphGetXRange(pPA, GRAPHBar, &lo, &hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 2048.0);
}

TEST_F(FrameIndicators, SensorToleranceGivesEqualMillimetreLimits)
{
    Frame f;
    f.hwmode = 3;
    f.tol = 77;
    f.tolup = 10;
    f.tollow = 500;
    f.slope = 102400;  // 100 micrometres a pixel: 7.7 mm
    PutFrame(f);
    PlotVIDEOBarGraph();
    EXPECT_NEAR(GetDouble(pPA, NUMTolUpper), 7.7, 0.05);
    EXPECT_EQ(GetDouble(pPA, NUMTolUpper), GetDouble(pPA, NUMTolLower));
}

TEST_F(FrameIndicators, CalibrationPageTakesTheValueOnlyDuringItsStep)
{
    SetValue(pCalib, NUMPixel1, 0);
    SetValue(pCalib, NUMPixel2, 0);
    SetValue(pCalib, CheckStep1, 1);
    SetValue(pCalib, CheckStep2, 0);
    Frame f;
    f.Mvalue = 1234;
    PutFrame(f);
    PlotVIDEOBarGraph();
    EXPECT_EQ(GetInt(pCalib, NUMPixel1), 1234);
    EXPECT_EQ(GetInt(pCalib, NUMPixel2), 0);

    SetValue(pCalib, CheckStep1, 0);
    SetValue(pCalib, CheckStep2, 1);
    f.Mvalue = 1300;
    PutFrame(f);
    PlotVIDEOBarGraph();
    EXPECT_EQ(GetInt(pCalib, NUMPixel1), 1234);
    EXPECT_EQ(GetInt(pCalib, NUMPixel2), 1300);
    SetValue(pCalib, CheckStep2, 0);
}

TEST_F(FrameIndicators, EachFrameReplacesTheBarGraphsPlots)
{
    Frame f;
    PutFrame(f);
    for (int i = 0; i < 5; ++i)
        PlotVIDEOBarGraph();
    EXPECT_EQ(GraphPlotCount(pPA, GRAPHBar), 2) << "a shadow and one band, not one set per frame";
}

}  // namespace

// A command of the command line shows nothing: the frame is counted and goes into the
// statistics and the roll graph's history, while indicators, colours and graphs keep
// what they showed.
TEST_F(FrameIndicators, WithoutTheWindowTheFrameIsCountedButNotShown)
{
    Frame shown;
    shown.Mvalue = 1000;
    PutFrame(shown);
    PlotVIDEOBarGraph();
    PlotRAWGraph();
    const int plots = GraphPlotCount(pPA, GRAPHBar);
    const long frames = barGraphFrames, rolled = rawGraphFrames, counted = runStatsPx.count;
    double cursor, y;
    GraphGetCursor(pPA, GRAPHBar, 1, &cursor, &y);

    windowShown = 0;
    Frame hidden;
    hidden.Mvalue = 1500;  // outside the band: red, were it shown
    hidden.Ledge = 1400;
    hidden.Redge = 1600;
    PutFrame(hidden);
    PlotVIDEOBarGraph();
    PlotRAWGraph();
    windowShown = 1;

    EXPECT_EQ(barGraphFrames, frames + 1);
    EXPECT_EQ(rawGraphFrames, rolled + 1);
    EXPECT_EQ(runStatsPx.count, counted + 1);
    EXPECT_EQ(arrayNORM[6 * 99 + 3], 1500.0) << "the newest sample of the history";
    EXPECT_EQ(GetInt(pPA, NUMValuePixel), 1000);
    EXPECT_EQ(GetInt(pPA, NUMLedge), 900);
    EXPECT_EQ(GetTextBgColor(pPA, NUMValuePixel), COLOR_DARKGREEN);
    EXPECT_EQ(GraphPlotCount(pPA, GRAPHBar), plots);
    double now;
    GraphGetCursor(pPA, GRAPHBar, 1, &now, &y);
    EXPECT_EQ(now, cursor);
}

// An indicator shows its value rounded to its decimals as its text reads, without going
// through a text: halves away from zero, decided on the exact value.
TEST(IndicatorRounding, AsTheTextWithThatManyDecimalsReads)
{
    struct {
        double v;
        int decimals;
        double shown;
    } cases[] = {
        {1.125, 2, 1.13},    {-1.125, 2, -1.13}, {2.675, 2, 2.67},  // 2.675 is a little below in binary
        {0.5, 0, 1.0},       {-0.5, 0, -1.0},    {1023.0, 0, 1023.0}, {123.456, 2, 123.46},
        {0.0049999, 2, 0.0}, {9.9996, 3, 10.0},  {1e15, 2, 1e15},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundedToDecimals(c.v, c.decimals), c.shown) << c.v << " at " << c.decimals;
    EXPECT_TRUE(std::isnan(RoundedToDecimals(std::nan(""), 2)));
    // and as Qt's own text of the number reads back, over values the indicators show
    for (int d = 0; d <= 3; ++d)
        for (int i = -200000; i <= 200000; i += 7) {
            const double v = double(i) / 1000.0;
            EXPECT_EQ(RoundedToDecimals(v, d), QString::number(v, 'f', d).toDouble()) << v << " at " << d;
            const double eighth = double(i) / 8.0;  // exact halves and quarters
            EXPECT_EQ(RoundedToDecimals(eighth, d), QString::number(eighth, 'f', d).toDouble()) << eighth;
        }
}
