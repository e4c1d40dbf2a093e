// What reaches the screen: a graph redrawn frame after frame keeps its axes and shows
// only the newest data, made anew when its axes or size change; an indicator shows its
// value, rounded to its decimals, over its whole area in its colour.
#include <QApplication>
#include <QScreen>
#include <QDoubleSpinBox>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "app/app.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

constexpr int kRed = 0xFF0000;

template <typename T>
T* widgetNamed(const char* name)
{
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String(name))
            if (auto* t = qobject_cast<T*>(w))
                return t;
    return nullptr;
}

QImage shot(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

bool isRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }

// Red pixels within one pixel of row `y`, across the plot's data area.
int redAcross(const QImage& img, const QRect& area, int y)
{
    int n = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool red = false;
        for (int dy = -1; dy <= 1; ++dy)
            if (y + dy >= 0 && y + dy < img.height() && isRed(img.pixel(x, y + dy)))
                red = true;
        n += red;
    }
    return n;
}

// The strip left of the data area, where the vertical axis has its numbers.
QImage axisStrip(const QImage& img, const QRect& area) { return img.copy(0, 0, area.left() - 2, img.height()); }

int darkPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qGray(img.pixel(x, y)) < 110;
    return n;
}

class Screen : public ProgramOnSim {
protected:
    void SetUp() override
    {
        ProgramOnSim::SetUp();
        if (HasFatalFailure())
            return;
        SetVisible(pPA, GRAPHRaw, 0);
        SetVisible(pPA, GRAPHData, 0);
        SetVisible(pPA, GRAPHVideo, 1);
        plot = widgetNamed<QCustomPlot>("GRAPHVideo");
        ASSERT_NE(plot, nullptr);
        GraphSetXRange(pPA, GRAPHVideo, 0, 99);
        GraphSetYRange(pPA, GRAPHVideo, 0, 100);
        draw(30);
    }

    // One flat red curve at `level`, drawn as a frame would draw it.
    void draw(int level)
    {
        double x[100];
        uint16_t y[100];
        for (int i = 0; i < 100; ++i) {
            x[i] = i;
            y[i] = uint16_t(level);
        }
        GraphDeleteAllPlots(pPA, GRAPHVideo);
        GraphPlotXY(pPA, GRAPHVideo, x, y, 100, kRed, 1);
        UiFlushDrawing();
        Pump(0.05);
    }
    int row(double level) const { return int(plot->yAxis->coordToPixel(level) + 0.5); }
    QRect area() const { return plot->axisRect()->rect().adjusted(2, 0, -2, 0); }

    QCustomPlot* plot = nullptr;
};

}  // namespace

TEST_F(Screen, EachRedrawShowsTheNewestCurveOverUnchangedAxes)
{
    const QImage first = shot(plot);
    const int width = area().width();
    EXPECT_GT(redAcross(first, area(), row(30)), width * 9 / 10);
    EXPECT_GT(darkPixels(axisStrip(first, area())), 20) << "the axis numbers are missing";

    const int draws = UiDrawCount(pPA, GRAPHVideo);
    draw(70);
    EXPECT_GT(UiDrawCount(pPA, GRAPHVideo), draws);
    const QImage second = shot(plot);
    EXPECT_GT(redAcross(second, area(), row(70)), width * 9 / 10);
    EXPECT_EQ(redAcross(second, area(), row(30)), 0) << "the last frame's curve is still on the screen";
    EXPECT_EQ(axisStrip(second, area()), axisStrip(first, area()));
}

TEST_F(Screen, AHiddenGraphIsNotDrawnAndShowsItsNewestDataWhenSeen)
{
    SetVisible(pPA, GRAPHVideo, 0);
    Pump(0.05);
    const int draws = UiDrawCount(pPA, GRAPHVideo);
    int replots = 0;
    QObject::connect(plot, &QCustomPlot::beforeReplot, plot, [&replots] { ++replots; });
    draw(70);
    GraphSetYRange(pPA, GRAPHVideo, 0, 200);  // new axes too, while nothing of it is seen
    draw(140);
    EXPECT_EQ(UiDrawCount(pPA, GRAPHVideo), draws) << "a hidden graph was drawn";
    EXPECT_EQ(replots, 0) << "a hidden graph was drawn";

    // a picture taken meanwhile shows what the graph holds now
    const int width = area().width();
    QImage hidden = shot(plot);
    EXPECT_GT(redAcross(hidden, area(), row(140)), width * 9 / 10);
    EXPECT_EQ(redAcross(hidden, area(), row(30)), 0) << "the picture shows the curve of before it was hidden";

    SetVisible(pPA, GRAPHVideo, 1);
    Pump(0.05);
    const QImage seen = shot(plot);
    EXPECT_GT(redAcross(seen, area(), row(140)), width * 9 / 10);
    EXPECT_EQ(redAcross(seen, area(), row(30)), 0);
    EXPECT_EQ(redAcross(seen, area(), row(70)), 0);
}

TEST_F(Screen, RectanglesAndCursorsMovedFrameByFrameAreDrawnWithoutRedrawingTheAxes)
{
    int replots = 0;
    QObject::connect(plot, &QCustomPlot::beforeReplot, plot, [&replots] { ++replots; });
    const int draws = UiDrawCount(pPA, GRAPHVideo);
    for (int frame = 0; frame < 3; ++frame) {
        GraphDeleteAllPlots(pPA, GRAPHVideo);
        GraphPlotRect(pPA, GRAPHVideo, 10 + 20 * frame, 20, 25 + 20 * frame, 60, kRed, kRed);
        GraphSetCursor(pPA, GRAPHVideo, 1, 90 - 10 * frame, 50);
        UiFlushDrawing();
        Pump(0.05);
    }
    EXPECT_GT(UiDrawCount(pPA, GRAPHVideo), draws);
    EXPECT_EQ(replots, 0) << "a frame that moves rectangles and cursors redrew the whole graph";

    // only the last frame's rectangle is on the screen
    const QImage img = shot(plot);
    auto redAt = [&](double x) {
        const int px = int(plot->xAxis->coordToPixel(x) + 0.5);
        return isRed(img.pixel(px, row(40)));
    };
    EXPECT_TRUE(redAt(57));
    EXPECT_FALSE(redAt(17)) << "the first frame's rectangle is still on the screen";
    EXPECT_FALSE(redAt(37)) << "the second frame's rectangle is still on the screen";
}

// What the screen shows of the plot (not a picture drawn anew for the test): a repaint
// that covered too little leaves the last frame's pixels there.
QImage onScreen(QWidget* w)
{
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

TEST_F(Screen, FramesThatMoveCurvesRectanglesAndCursorsLeaveNothingOfTheLastOnTheScreen)
{
    const int width = area().width();
    Pump(0.05);
    ASSERT_GT(redAcross(onScreen(plot), area(), row(30)), width * 9 / 10) << "the screen shows no curve at all";
    // a curve far from the last, then a rectangle and a cursor moved frame by frame
    draw(80);
    QImage img = onScreen(plot);
    EXPECT_GT(redAcross(img, area(), row(80)), width * 9 / 10);
    EXPECT_EQ(redAcross(img, area(), row(30)), 0) << "the last frame's curve is still on the screen";
    for (int frame = 0; frame < 3; ++frame) {
        GraphDeleteAllPlots(pPA, GRAPHVideo);
        GraphPlotRect(pPA, GRAPHVideo, 10 + 30 * frame, 5, 20 + 30 * frame, 15, kRed, kRed);
        UiFlushDrawing();
        Pump(0.05);
    }
    img = onScreen(plot);
    auto redAt = [&](double x, double y) {
        return isRed(img.pixel(int(plot->xAxis->coordToPixel(x) + 0.5), int(plot->yAxis->coordToPixel(y) + 0.5)));
    };
    EXPECT_TRUE(redAt(75, 10));
    EXPECT_FALSE(redAt(15, 10)) << "the first frame's rectangle is still on the screen";
    EXPECT_FALSE(redAt(45, 10)) << "the second frame's rectangle is still on the screen";
    EXPECT_EQ(redAcross(img, area(), row(80)), 0) << "the curve taken away is still on the screen";
}

TEST_F(Screen, NewAxesAndANewSizeRedrawTheWholeGraph)
{
    const QImage before = shot(plot);
    GraphSetYRange(pPA, GRAPHVideo, 0, 400);
    draw(70);
    const QImage rescaled = shot(plot);
    EXPECT_NE(axisStrip(rescaled, area()), axisStrip(before, area())) << "the old axis numbers are still shown";
    EXPECT_GT(redAcross(rescaled, area(), row(70)), area().width() * 9 / 10);
    EXPECT_EQ(redAcross(rescaled, area(), row(30) - 1), 0);

    plot->resize(plot->width() - 120, plot->height() - 60);
    Pump(0.05);
    draw(200);
    const QImage smaller = shot(plot);
    ASSERT_EQ(smaller.width(), plot->width());
    EXPECT_GT(redAcross(smaller, area(), row(200)), area().width() * 9 / 10);
    EXPECT_GT(darkPixels(axisStrip(smaller, area())), 20);
}

TEST_F(Screen, IndicatorShowsItsRoundedValueOverItsWholeArea)
{
    auto* box = widgetNamed<QDoubleSpinBox>("NUMValueMM");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(GetPrecision(pPA, NUMValueMM), 2);

    SetValue(pPA, NUMValueMM, 2.346);
    EXPECT_DOUBLE_EQ(GetDouble(pPA, NUMValueMM), 2.35);
    SetValue(pPA, NUMValueMM, 5e9);  // beyond the indicator's range
    EXPECT_DOUBLE_EQ(GetDouble(pPA, NUMValueMM), box->maximum());
    SetValue(pPA, NUMValueMM, 2.34);
    SetPrecision(pPA, NUMValueMM, 1);
    EXPECT_DOUBLE_EQ(GetDouble(pPA, NUMValueMM), 2.3);
    SetPrecision(pPA, NUMValueMM, 2);

    SetTextBgColor(pPA, NUMValueMM, kRed);
    SetValue(pPA, NUMValueMM, 1.25);
    Pump(0.05);
    const QImage a = shot(box);
    // filled to its border on every side, corners included
    for (const QPoint p : {QPoint(1, 1), QPoint(a.width() - 2, 1), QPoint(1, a.height() - 2),
                           QPoint(a.width() - 2, a.height() - 2), QPoint(3, a.height() / 2)})
        EXPECT_TRUE(isRed(a.pixel(p))) << "at " << p.x() << "," << p.y();
    EXPECT_GT(darkPixels(a), 20) << "no digits drawn";

    SetValue(pPA, NUMValueMM, 8.75);
    Pump(0.05);
    EXPECT_NE(shot(box), a) << "a new value was not shown";
}

// The boxes that only show a value (the indicators, a slider's value beside it) look
// read-only: filled alike in a grey that is not the white of the fields the operator types
// into.  Each is looked at where it stands, on its own page.
TEST_F(Screen, ReadOnlyBoxesLookReadOnlyAndFieldsDoNot)
{
    struct Case {
        const char* name;
        int page;  // ShowPage's number (0: parameter page 1)
        bool readOnly;
    } cases[] = {
        {"NUMTolUpper", 0, true},
        {"NUMTolLower", 0, true},
        {"NUMLedge", 0, true},
        {"SLIDEpowerValue", 1, true},
        {"SLIDEVideoThresholdValue", 1, true},
        {"NUMsamplecount", 2, true},
        {"NEDITTeach", 1, false},
        {"NEDITEdgeLeft", 0, false},
        {"NUMsample", 2, false},
    };
    QRgb readOnlyFill = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowPage(c.page);
        QWidget* w = widgetNamed<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        Pump(0.05);
        // the fill: a pixel inside the border, left of any right-aligned digits
        const QImage img = shot(w);
        const QRgb fill = img.pixel(4, img.height() / 2);
        if (c.readOnly) {
            if (!readOnlyFill)
                readOnlyFill = fill;
            EXPECT_EQ(fill, readOnlyFill) << "read-only boxes filled alike";
            EXPECT_NE(qGray(fill), 255) << "white, as a field the operator types into";
        } else {
            EXPECT_EQ(qGray(fill), 255) << "a field the operator types into is white";
        }
    }
    ShowPage(0);
}
