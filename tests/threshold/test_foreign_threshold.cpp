// SAVE V-THD, TEACH and the context help against a sensor written apart from the
// program (threshold_sensor.h): the exact frames on the line, and what the operator sees.
// With QTAM_SHOTS set to a folder, the help test saves a picture of the main panel for
// every control's help there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "link/line.h"
#include "platform/help_boxes.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/help.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"
#include "tests/threshold/threshold_sensor.h"

namespace {

using Frames = std::vector<Bytes>;
uint16_t W(const Bytes& f, int w) { return WordAt(f, w); }

QWidget* mainPanelWidget()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const QVariant v = w->property("qtamPanel");
        if (v.isValid() && v.toInt() == pPA)
            return w;
    }
    return nullptr;
}

// With QTAM_SHOTS set, a picture of the main panel as it is now.
void Shot(const std::string& name)
{
    const char* shots = std::getenv("QTAM_SHOTS");
    if (!shots)
        return;
    UiDisplayPanel(pPA);
    Pump(0.05);
    UiFlushDrawing();
    QWidget* panel = mainPanelWidget();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->grab().save(QString::fromStdString(std::string(shots) + "/" + name + ".png")));
}

class ForeignThreshold : public ::testing::Test {
protected:
    ThresholdSensor sensor;
    void SetUp() override
    {
        ASSERT_TRUE(sensor.Start());
        ASSERT_EQ(StartProgramOn(sensor.Device().c_str()), 0);
        ASSERT_EQ(ccdvirtpixel, ThresholdSensor::kPixels) << "the link start identified the sensor";
        sensor.ClearFrames();
        StatusHistory();
    }
    void TearDown() override
    {
        Harness h;
        StopProgram(h);
        sensor.Stop();
    }
};

TEST_F(ForeignThreshold, SaveSendsCommand13ThenReadsTheStoredLineBackAndDrawsIt)
{
    UiUserSetValue(pPara2, DROPvthdmode, 1);
    UiUserSetValue(pPara2, DROP_Filtertype, 2);
    UiUserSetValue(pPara2, SLIDEVideoThreshold, 55);
    ASSERT_EQ(sensor.Frames().size(), 0u) << "choosing mode, filter and percentage sends nothing";
    AnswerConfirm(true);
    UiClick(pPara2, CBTNSaveThreshold);

    const Frames f = sensor.Frames();
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(W(f[0], 0), 0x0055);
    EXPECT_EQ(W(f[0], 1), CMD_AUTO_THRESHOLD);
    EXPECT_EQ(W(f[0], 2), 55) << "argument: the slider's percentage";
    EXPECT_EQ(W(f[0], 3), 2) << "payload word 0: the filter type";
    for (int w = 4; w < 18; ++w)
        EXPECT_EQ(W(f[0], w), 0) << "payload word " << w - 3;
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(W(f[size_t(1 + b)], 1), CMD_BLOCK);
        EXPECT_EQ(W(f[size_t(1 + b)], 2), 64 * b);
        EXPECT_EQ(W(f[size_t(1 + b)], 3), 1) << "the stored threshold, not the video";
    }
    const auto stored = sensor.Stored();
    int kind = 0, rgb = 0, n = 0, thick = 0;
    double xs[256], ys[256];
    ASSERT_EQ(GraphPlotCount(pPA, GRAPHVideo), 2);
    GraphGetPlot(pPA, GRAPHVideo, 1, &kind, &rgb, nullptr, nullptr, nullptr, nullptr, xs, ys, 256, &n, &thick);
    ASSERT_EQ(n, 256);
    // the mode AUTO is not sent yet, so the sensor does not use the stored line yet: it is
    // drawn as not sent
    EXPECT_EQ(rgb, COLOR_ORANGE);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(thdArrayEE[i], stored[size_t(i)]) << i;
        EXPECT_EQ(ys[i], double(stored[size_t(i)])) << i;
    }
    EXPECT_EQ(parameter.vthdauto, 55);
    const auto seen = StatusHistory();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Auto video-threshold saved in EEPROM!"), seen.end());
    ShowPage(1);
    Shot("save-vthd");
}

TEST_F(ForeignThreshold, TeachSendsSet0ThenReadsBothSetsAndShowsTheNewSetpoint)
{
    SetValue(pPara2, NEDITTeach, 800);
    SetValue(pPara2, SLIDEpower, 640);
    UiClick(pPara2, ButtonTeach);

    const Frames f = sensor.Frames();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(W(f[0], 1), CMD_TEACH);
    EXPECT_EQ(W(f[0], 2), 0);
    // the fifteen words of set 0 as the controls held them
    EXPECT_EQ(W(f[0], 3), 640) << "power";
    EXPECT_EQ(W(f[0], 3 + 4), GetInt(pPA, NEDITEdgeLeft)) << "ebeg";
    EXPECT_EQ(W(f[0], 3 + 5), GetInt(pPA, NEDITEdgeRight)) << "eend";
    EXPECT_EQ(W(f[0], 3 + 6), 800) << "teachval";
    EXPECT_EQ(W(f[0], 3 + 14), GetInt(pPara2, DROPvthdmode)) << "vthdmode";
    EXPECT_EQ(W(f[1], 1), CMD_RAM_READ);
    EXPECT_EQ(W(f[1], 2), 0);
    EXPECT_EQ(W(f[2], 1), CMD_RAM_READ);
    EXPECT_EQ(W(f[2], 2), 1);

    EXPECT_EQ(GetInt(pPara2, NEDITTeach), ThresholdSensor::kTaughtSetpoint);
    double x = 0, y = 0;
    GraphGetCursor(pPA, GRAPHBar, 1, &x, &y);
    EXPECT_EQ(x, double(ThresholdSensor::kTaughtSetpoint));
    EXPECT_EQ(y, 0.75);
    ShowPage(1);
    Shot("teach");
}

TEST_F(ForeignThreshold, EveryHelpTextIsShownWholeInsideTheWindow)
{
    const char* shots = std::getenv("QTAM_SHOTS");
    UiDisplayPanel(pPA);
    int ph = 0, pw = 0;
    UiGetPanelSize(pPA, &ph, &pw);
    int shown = 0;
    for (int id = 0; id < CTRL_COUNT; ++id) {
        if (ControlHelpBox(id) < 0)
            continue;
        ++shown;
        const int box = ControlHelpBox(id);
        ShowPage(CtrlPanelIndex(id) == 2 ? 1 : 0);
        SetVisible(pPA, HelpText1, 0);
        SetVisible(pPA, HelpText2, 0);
        UiRightClick(CtrlPanel(id), id);
        ASSERT_TRUE(IsVisible(pPA, box)) << CtrlName(id);
        char text[600];
        GetText(pPA, box, text, sizeof text);
        EXPECT_STREQ(text, ControlHelpText(id)) << CtrlName(id);
        int t = 0, l = 0, h = 0, w = 0;
        GetCtrlRect(pPA, box, &t, &l, &h, &w);
        EXPECT_GE(l, 0) << CtrlName(id);
        EXPECT_GE(t, 0) << CtrlName(id);
        EXPECT_LE(l + w, pw) << CtrlName(id);
        EXPECT_LE(t + h, ph) << CtrlName(id);
        if (shots)
            Shot(std::string("help-") + CtrlName(id));
    }
    EXPECT_EQ(shown, 29) << "every control of the help table";
}

// In AUTO mode only the left press on the threshold slider (on its handle or its groove)
// reads a fresh video signal and ends a running RUN; an arrow key, a page key or the wheel
// over the slider moves the value, redraws the preview from the signal there is, and RUN
// goes on.
TEST_F(ForeignThreshold, OnlyTheLeftPressOnTheSliderEndsRun)
{
    ASSERT_EQ(GetInt(pPara2, DROPvthdmode), 1) << "the sensor's set is in AUTO mode";
    ShowPage(1);
    struct Move {
        const char* name;
        std::function<void()> act;
    };
    const Move moves[] = {
        {"arrow key", [] { UiKeyPress(pPara2, SLIDEVideoThreshold, UI_KEY_RIGHT); }},
        {"page key", [] { UiKeyPress(pPara2, SLIDEVideoThreshold, UI_KEY_PAGE_UP); }},
        {"wheel", [] { UiWheel(pPara2, SLIDEVideoThreshold); }},
    };
    auto blocksSent = [this] {
        int n = 0;
        for (const Bytes& f : sensor.Frames())
            n += W(f, 1) == CMD_BLOCK;
        return n;
    };
    auto measurementsSent = [this] {
        int n = 0;
        for (const Bytes& f : sensor.Frames())
            n += W(f, 1) == CMD_MEASURE;
        return n;
    };
    bool stillRunning[3] = {};
    int valueBefore[3] = {}, valueAfter[3] = {};
    bool previewOfTheSignal[3] = {};
    int blocksAfterMoves = -1, measuredBeforePress = 0;
    double pressedAt = 0;
    int step = 0;
    for (int k = 0; k < 3; ++k) {
        After(300 + 250 * k, [&, k] {
            valueBefore[k] = GetInt(pPara2, SLIDEVideoThreshold);
            moves[k].act();
            valueAfter[k] = GetInt(pPara2, SLIDEVideoThreshold);
            stillRunning[k] = stop_flag == 0;
            bool same = true;
            for (int i = 0; i < 256; ++i)
                same = same && thdArrayDYN[i] == uint16_t(uint32_t(adcbuf[i]) * unsigned(valueAfter[k]) / 100);
            previewOfTheSignal[k] = same;
            step = k + 1;
        });
    }
    After(1300, [&] {
        blocksAfterMoves = blocksSent();
        measuredBeforePress = measurementsSent();
        pressedAt = Seconds();
        UiClickGroove(pPara2, SLIDEVideoThreshold);
    });
    After(4000, [] { UiClick(pPA, BTNStop); });  // only if the press did not end RUN
    UiClick(pPA, BTNRun);
    const double ended = Seconds() - pressedAt;

    ASSERT_EQ(step, 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(moves[k].name);
        EXPECT_NE(valueAfter[k], valueBefore[k]) << "the value moved";
        EXPECT_TRUE(stillRunning[k]) << "RUN goes on";
        EXPECT_TRUE(previewOfTheSignal[k]) << "the preview from the signal there is";
    }
    EXPECT_EQ(blocksAfterMoves, 0) << "no fresh signal read for a key or the wheel";
    EXPECT_GT(measuredBeforePress, 20) << "RUN went on asking for frames meanwhile";
    // STOP would end it 2.7 s after the press; reading the signal takes about 0.4 s
    EXPECT_LT(ended, 2.0) << "the left press ended RUN";
    EXPECT_EQ(blocksSent(), 4) << "the left press read a fresh signal";
    for (const Bytes& f : sensor.Frames()) {
        if (W(f, 1) == CMD_BLOCK) {
            EXPECT_EQ(W(f, 3), 0) << "the video signal, not the stored line";
        }
    }
}

}  // namespace
