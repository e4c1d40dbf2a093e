// The video threshold against the simulated sensor: the level rule and the preview, the
// slider, the mode drop-down, GET and SAVE V-THD, the dimming of their buttons, and the
// slider's press while RUN is running.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "calib/threshold.h"
#include "link/line.h"
#include "live/live.h"
#include "params/params.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/rules.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"
#include "tests/threshold/threshold_fixture.h"

namespace {

// One plot as read back from the video graph. The y array has room for 256 points, one for each
// sample of a line, and n tells how many the plot has.
struct Curve {
    int rgb = 0, thick = 0, n = 0;
    double y[256];
};

// In the video graph, plot 1 is the threshold line and plot 2, where there is one, is the thin
// preview over it. The x values are fetched but dropped, as the tests compare levels only.
Curve curveOf(int index)
{
    Curve c;
    int kind = 0;
    double x[256];
    GraphGetPlot(pPA, GRAPHVideo, index, &kind, &c.rgb, nullptr, nullptr, nullptr, nullptr, x, c.y, 256, &c.n,
                 &c.thick);
    return c;
}

int count(const std::vector<std::string>& texts, const std::string& t)
{
    return int(std::count(texts.begin(), texts.end(), t));
}

class Threshold : public ObjectOnSim {
protected:
    // The drop-down test leaves the raw toggle at 1, and the toggle decides which curve AUTO mode
    // shows, so it is put back while the program is still up.
    void TearDown() override
    {
        SetValue(pPA, TOGGButtonRaw, 0);
        ObjectOnSim::TearDown();
    }
    // Goes the way of a user's choice, so that the program reacts to it. SetValue is used in these
    // tests to preset a control.
    void chooseMode(int mode) { UiUserSetValue(pPara2, DROPvthdmode, mode); }
};

class PacedThreshold : public Threshold {
protected:
    // Chosen before SetUp runs, as the loop tests at the end of the file need it from the start.
    PacedThreshold() { options.pace = true; }
};

// ---- the level rule: the fixed line and the preview ---------------------------------------------

struct LevelCase {
    // The level is base * percent / 100 in whole numbers. The base is adcmax in mode 0 (FIXED) and
    // the sample in mode 1 (AUTO), so the sample is irrelevant in mode 0 and adcmax in mode 1.
    int mode;
    uint16_t adcmax, sample;
    int percent;
    uint16_t level;
};

// Runs each case through the slider and checks both the computed array and what is drawn. For 4095
// at 950 percent the product is 3890250, far above the 65535 that 16 bits hold, and the level is
// 38902. That is also above ADCMAX: the level is not limited to the converter's range.
TEST_F(Threshold, SliderComputesTheLevelWithTheRemainderDropped)
{
    // clang-format off
    const LevelCase cases[] = {
        {0, 255, 0, 40, 102},        // 10200 / 100
        {0, 1023, 0, 33, 337},       // 33759 / 100 = 337.59
        {0, 4095, 0, 950, 38902},    // the product needs 32 bits
        {1, 1023, 200, 70, 140},
        {1, 1023, 0, 70, 0},
        {1, 1023, 199, 33, 65},      // 65.67
        {1, 4095, 4000, 950, 38000}, // the product needs 32 bits
    };
    // clang-format on
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " percent " << c.percent);
        ADCMAX = c.adcmax;
        SetValue(pPara2, DROPvthdmode, c.mode);
        for (int i = 0; i < 256; ++i)
            adcbuf[i] = c.sample;
        // A ramp, so that the stored line can be told from the flat preview. Point 17 still being
        // 17 below shows that moving the slider neither overwrote the stored line nor drew the
        // preview in its place.
        for (int i = 0; i < 256; ++i)
            thdArrayEE[i] = uint16_t(i);
        // None of the cases uses 10 percent, so the user's setting that follows is a real change
        // each time.
        SetValue(pPara2, SLIDEVideoThreshold, 10);
        UiUserSetValue(pPara2, SLIDEVideoThreshold, c.percent);
        // The two modes fill different arrays: FIXED writes one level over all of thdArray, AUTO
        // scales each sample into thdArrayDYN.
        const uint16_t* line = c.mode == 0 ? thdArray : thdArrayDYN;
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(line[i], c.level) << i;
        // Moving the slider must also bring the video graph to the front, whichever graph was
        // shown before.
        EXPECT_TRUE(IsVisible(pPA, GRAPHVideo));
        EXPECT_FALSE(IsVisible(pPA, GRAPHRaw));
        EXPECT_FALSE(IsVisible(pPA, GRAPHData));
        if (c.mode == 0) {
            ASSERT_EQ(GraphPlotCount(pPA, GRAPHVideo), 2);
            const Curve thd = curveOf(1);
            // dark green as the sensor has it; orange while the slider's value is not sent
            EXPECT_EQ(thd.rgb, GetCtrlMark(pPara2, SLIDEVideoThreshold) >= 0 ? COLOR_ORANGE : COLOR_DARKGREEN);
            EXPECT_TRUE(thd.thick);
            EXPECT_EQ(thd.y[0], c.level);
            EXPECT_EQ(thd.y[255], c.level);
        } else {
            // the stored line thick, the preview thin over it
            ASSERT_EQ(GraphPlotCount(pPA, GRAPHVideo), 3);
            // AUTO draws one plot more than FIXED: the stored line stays in plot 1 and the preview
            // is added as plot 2, so the operator can compare them before saving.
            const Curve stored = curveOf(1), preview = curveOf(2);
            EXPECT_TRUE(stored.thick);
            EXPECT_EQ(stored.y[17], 17.0);
            EXPECT_EQ(preview.rgb, COLOR_DARKGREEN);
            EXPECT_FALSE(preview.thick);
            ASSERT_EQ(preview.n, 256);
            EXPECT_EQ(preview.y[100], c.level);
        }
    }
    EXPECT_EQ(framesOf(h.sim).size(), 0u) << "moving the slider sends nothing";
}

TEST_F(Threshold, OnlyTheLeftPressOnTheSliderReadsAFreshSignalInAutoMode)
{
    // the handle's press reads the signal; a left click on the groove moves the value as
    // well and reads it all the same, before the preview is computed from it; a key or
    // the wheel moves the value and reads nothing: the preview comes from the signal there is
    chooseMode(1);
    SetValue(pPara2, SLIDEVideoThreshold, 50);
    struct Move {
        const char* name;
        std::function<void()> act;
        bool reads;
    };
    const Move moves[] = {
        {"groove click", [] { UiClickGroove(pPara2, SLIDEVideoThreshold); }, true},
        {"arrow key", [] { UiKeyPress(pPara2, SLIDEVideoThreshold, UI_KEY_RIGHT); }, false},
        {"page key", [] { UiKeyPress(pPara2, SLIDEVideoThreshold, UI_KEY_PAGE_UP); }, false},
        {"wheel", [] { UiWheel(pPara2, SLIDEVideoThreshold); }, false},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        SimClearReceived(h.sim);
        // With a single non-zero sample the buffer shows whether it was read anew: exactly one lit
        // sample means it was left alone, more than one means the sensor's signal came in.
        std::memset(adcbuf, 0, sizeof adcbuf);
        adcbuf[7] = 200;  // what a fresh signal replaces
        const int before = GetInt(pPara2, SLIDEVideoThreshold);
        move.act();
        const int p = GetInt(pPara2, SLIDEVideoThreshold);
        ASSERT_NE(p, before) << "the value moved";
        int blocks = 0;
        for (const SimRxEvent& e : framesOf(h.sim))
            blocks += W(e, 1) == CMD_BLOCK;
        // A whole signal is 256 samples, read in blocks of 64, so one fresh reading is 256 / 64 =
        // 4 block commands.
        EXPECT_EQ(blocks, move.reads ? 4 : 0);
        int lit = 0;
        for (int i = 0; i < 256; ++i) {
            lit += adcbuf[i] != 0;
            // Compared with the buffer as it is after the move. If a groove click computed the
            // preview first and read the signal afterwards, the two would no longer match.
            EXPECT_EQ(thdArrayDYN[i], ThresholdLevel(adcbuf[i], unsigned(p))) << "sample " << i;
        }
        if (move.reads)
            EXPECT_GT(lit, 1) << "the preview comes from the fresh signal";
        else
            EXPECT_TRUE(lit == 1 && adcbuf[7] == 200) << "the signal there was";
    }
    // in FIXED mode the same moves read nothing
    chooseMode(0);
    // Drops the frames of the AUTO moves, so that the empty list below speaks for FIXED mode
    // alone.
    SimClearReceived(h.sim);
    for (const Move& move : moves)
        move.act();
    EXPECT_TRUE(framesOf(h.sim).empty());
}

TEST_F(Threshold, SliderInFixedModeSendsNothingAndSendCarriesItsValue)
{
    chooseMode(0);
    const uint16_t fixedBefore = parameter.vthdfix;
    UiClick(pPara2, SLIDEVideoThreshold);  // the press does nothing in this mode
    // An offset from the current value makes sure that the slider really differs from the record,
    // whatever set the simulator started with.
    UiUserSetValue(pPara2, SLIDEVideoThreshold, fixedBefore + 17);
    Pump(0.1);
    EXPECT_EQ(framesOf(h.sim).size(), 0u);
    EXPECT_EQ(parameter.vthdfix, fixedBefore) << "the record takes the value only when the controls are read";

    UiClick(pPA, BTNSend);
    uint16_t set1[15];
    // Polls the simulator's RAM for up to 2 s instead of looking once, since the write need not be
    // complete when the click returns. Word 0 of set 1 is vthdfix.
    ASSERT_TRUE(WaitUntil(
        [&] {
            SimGetSet(h.sim, 0, 1, set1);
            return set1[0] == fixedBefore + 17;
        },
        2.0))
        << "SEND wrote the slider's value as vthdfix into RAM set 1";
}

// ---- SAVE V-THD ----------------------------------------------------------------------------------

TEST_F(Threshold, SaveAnsweredNoChangesNothing)
{
    chooseMode(1);
    UiUserSetValue(pPara2, SLIDEVideoThreshold, 77);
    // Copies of what SAVE would replace: the stored line, the preview and, below, the percentage
    // in the record. All three must survive a No.
    uint16_t ee[256], dyn[256];
    std::memcpy(ee, thdArrayEE, sizeof ee);
    std::memcpy(dyn, thdArrayDYN, sizeof dyn);
    const uint16_t autoBefore = parameter.vthdauto;
    SimClearReceived(h.sim);
    ClearPopups();
    AnswerConfirm(false);
    UiClick(pPara2, CBTNSaveThreshold);
    // Gives a frame sent by mistake time to arrive before the test claims that there was none.
    Pump(0.2);
    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_EQ(Popups()[0].title, "ATTENTION!");
    EXPECT_EQ(Popups()[0].message, "Laser-Light measureing section must be uncovered!");
    EXPECT_EQ(framesOf(h.sim).size(), 0u);
    EXPECT_EQ(std::memcmp(ee, thdArrayEE, sizeof ee), 0);
    EXPECT_EQ(std::memcmp(dyn, thdArrayDYN, sizeof dyn), 0);
    EXPECT_EQ(parameter.vthdauto, autoBefore);
}

TEST_F(Threshold, SaveAnsweredYesStoresAndDrawsTheSensorsProfile)
{
    chooseMode(1);
    UiUserSetValue(pPara2, DROP_Filtertype, 1);
    UiUserSetValue(pPara2, SLIDEVideoThreshold, 65);
    SimClearReceived(h.sim);
    AnswerConfirm(true);
    UiClick(pPara2, CBTNSaveThreshold);

    const auto f = framesOf(h.sim);
    // Command 13 comes first with the percentage as argument and the filter type as payload. The
    // four block reads must follow it, as they fetch the line that the command has just made the
    // sensor store.
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(W(f[0], 1), CMD_AUTO_THRESHOLD);
    EXPECT_EQ(W(f[0], 2), 65);
    EXPECT_EQ(W(f[0], 3), 1);
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(W(f[size_t(1 + b)], 1), CMD_BLOCK);
        // The argument is the first sample of the block: 0, 64, 128 and 192.
        EXPECT_EQ(W(f[size_t(1 + b)], 2), 64 * b);
        // Word 3 selects the source: 1 asks for the stored threshold, 0 for the video signal.
        EXPECT_EQ(W(f[size_t(1 + b)], 3), 1);
    }
    uint16_t profile[256];
    SimGetThresholdProfile(h.sim, profile);
    // Two plots, not three: once saved, the line read back takes the place of stored line and
    // preview alike.
    ASSERT_EQ(GraphPlotCount(pPA, GRAPHVideo), 2);
    const Curve green = curveOf(1);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(thdArrayEE[i], profile[i]) << i;
        ASSERT_EQ(green.y[i], profile[i]) << i;
    }
    EXPECT_EQ(parameter.vthdauto, 65);
    const auto seen = StatusHistory();
    EXPECT_EQ(count(seen, "Reset Max/Min values..."), 1);
    EXPECT_EQ(count(seen, "Auto video-threshold saved in EEPROM!"), 1);
    // The port must be left with its receive event switched on. Without it, later frames from the
    // sensor would raise no event.
    EXPECT_EQ(PortNotifyMask(com), PORT_EVENT_RECEIVE);
}

TEST_F(Threshold, SaveWithoutAnAnswerTimesOutAndStillReadsBack)
{
    chooseMode(1);
    UiUserSetValue(pPara2, SLIDEVideoThreshold, 50);
    // A marker value: if the program took its own preview for the stored line after the time-out,
    // thdArrayEE would hold 7 throughout.
    for (int i = 0; i < 256; ++i)
        thdArrayDYN[i] = 7;
    SimFault silent;
    silent.kind = SimFault::Silent;
    silent.onlyCode = CMD_AUTO_THRESHOLD;
    SimSetFault(h.sim, silent);
    SimClearReceived(h.sim);
    AnswerConfirm(true);
    UiClick(pPara2, CBTNSaveThreshold);

    const auto seen = StatusHistory();
    EXPECT_EQ(count(seen, "Timeout-RS-232..."), 1);
    EXPECT_EQ(count(seen, "Auto video-threshold saved in EEPROM!"), 0);
    const auto f = framesOf(h.sim);
    // the answer to command 13 may still come: an echo brings the line back in step before
    // the block reads, so that a late answer is not read as the start of a block
    ASSERT_EQ(f.size(), 6u) << "command 13, the echo, then the four block reads all the same";
    EXPECT_EQ(W(f[0], 1), CMD_AUTO_THRESHOLD);
    EXPECT_EQ(W(f[1], 1), CMD_ECHO);
    for (int k = 2; k < 6; ++k)
        EXPECT_EQ(W(f[k], 1), CMD_BLOCK) << k;
    // the local copy of the preview is replaced by what the sensor keeps
    uint16_t kept[256];
    // The expected line is asked from the simulator, so the check holds whether or not the
    // simulator carried out the command it left unanswered.
    SimGetThresholdProfile(h.sim, kept);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(thdArrayEE[i], kept[i]) << i;
    // The record takes the slider's percentage even though the save was not confirmed.
    EXPECT_EQ(parameter.vthdauto, 50);
}

// ---- GET V-THD and the mode drop-down --------------------------------------------------------------

TEST_F(Threshold, GetMakesThePreviewTheStoredProfile)
{
    chooseMode(1);
    AnswerConfirm(true);
    UiUserSetValue(pPara2, SLIDEVideoThreshold, 45);
    UiClick(pPara2, CBTNSaveThreshold);  // the sensor keeps a profile of its own
    // Both arrays get a value that is not the profile, so a match below can only come from reading
    // the sensor.
    for (int i = 0; i < 256; ++i)
        thdArrayEE[i] = thdArrayDYN[i] = 3;
    parameter.vthdauto = 45;
    // Slider and record are set apart on purpose, 90 against 45. GET has to move the slider back
    // to the record's percentage, since the line it shows belongs to that one.
    SetValue(pPara2, SLIDEVideoThreshold, 90);
    UiClick(pPara2, CBTNGetThreshold);
    uint16_t profile[256];
    SimGetThresholdProfile(h.sim, profile);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(thdArrayEE[i], profile[i]) << i;
        ASSERT_EQ(thdArrayDYN[i], profile[i]) << i;
    }
    EXPECT_EQ(GetInt(pPara2, SLIDEVideoThreshold), 45);
    EXPECT_EQ(curveOf(1).y[128], profile[128]);
}

TEST_F(Threshold, ModeDropDownShowsTheCurveOfTheModeAndTheRawToggle)
{
    // Two flat lines with different heights, so that one point of the drawn curve tells which
    // array it came from: 300 for the stored line, 200 for the preview.
    for (int i = 0; i < 256; ++i) {
        thdArrayEE[i] = 300;
        thdArrayDYN[i] = 200;
    }
    // Different percentages for the two modes show that the slider takes vthdfix in FIXED and
    // vthdauto in AUTO.
    parameter.vthdfix = 40;
    parameter.vthdauto = 70;
    // clang-format off
    struct Case { int mode, raw; double level; int slider; int dimmed; } cases[] = {
        {1, 0, 300, 70, 0},
        {1, 1, 200, 70, 0},
        {0, 0, double(uint32_t(ADCMAX) * 40 / 100), 40, 1},
        {0, 1, double(uint32_t(ADCMAX) * 40 / 100), 40, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " raw " << c.raw);
        SetValue(pPA, TOGGButtonRaw, c.raw);
        // Puts the drop-down on the other mode first (1 - 1 = 0, 1 - 0 = 1), so that the user's
        // choice is a change in every case.
        SetValue(pPara2, DROPvthdmode, 1 - c.mode);
        UiUserSetValue(pPara2, DROPvthdmode, c.mode);
        // In AUTO the raw toggle picks the curve: off shows the stored line, on the preview. In
        // FIXED it makes no difference, and the line is ADCMAX * 40 / 100 with the remainder
        // dropped, for example 409 for an ADCMAX of 1023.
        EXPECT_EQ(curveOf(1).y[10], c.level);
        EXPECT_EQ(GetInt(pPara2, SLIDEVideoThreshold), c.slider);
        EXPECT_EQ(IsDimmed(pPara2, CBTNSaveThreshold), c.dimmed);
        EXPECT_EQ(IsDimmed(pPara2, CBTNGetThreshold), c.dimmed);
    }
    EXPECT_EQ(framesOf(h.sim).size(), 0u);
}

// ---- the dimming of SAVE and GET in every state --------------------------------------------------

TEST_F(Threshold, SaveAndGetAreUsableOnlyInAutoModeWhileNoLoopRuns)
{
    struct Case {
        const char* what;
        std::function<void()> act;
        int dimmed;
    };
    // The click on RUN or VIDEO returns only when the loop has ended, so STOP is queued before it.
    // The mode is put into the record, not into the drop-down, because the record decides the
    // dimming after a loop.
    auto afterLoop = [](int button, int vthdmode) {
        parameter.vthdmode = uint16_t(vthdmode);
        After(150, [] { UiClick(pPA, BTNStop); });
        UiClick(pPA, button);
    };
    // -1 means that the callback never looked at the buttons, which is neither of the two results
    // and fails the check.
    int dimmedWhileRunning = -1;
    // Looks at the buttons from inside the loop, 150 ms after the start, and then stops it. After
    // the click has returned it would be too late, as the end of the loop sets the dimming anew.
    auto whileLoop = [&dimmedWhileRunning](int button) {
        After(150, [&dimmedWhileRunning] {
            dimmedWhileRunning = IsDimmed(pPara2, CBTNSaveThreshold) && IsDimmed(pPara2, CBTNGetThreshold);
            UiClick(pPA, BTNStop);
        });
        UiClick(pPA, button);
    };
    // clang-format off
    const Case cases[] = {
        {"start-up, FIXED", [] { SetValue(pPara2, DROPvthdmode, 0); InitGUI(); }, 1},
        {"start-up, AUTO", [] { SetValue(pPara2, DROPvthdmode, 1); InitGUI(); }, 0},
        {"drop-down FIXED", [] { UiUserSetValue(pPara2, DROPvthdmode, 0); }, 1},
        {"drop-down AUTO", [] { UiUserSetValue(pPara2, DROPvthdmode, 1); }, 0},
        {"set 1 shown, FIXED", [] { parameter.vthdmode = 0; SetPanelValues(); }, 1},
        {"set 1 shown, AUTO", [] { parameter.vthdmode = 1; SetPanelValues(); }, 0},
        {"opmode 1", [] { SetValue(pPara2, BINSWopmode, 0); UiClick(pPara2, BINSWopmode); }, 1},
        {"opmode 0, record FIXED", [] { parameter.vthdmode = 0; SetValue(pPara2, BINSWopmode, 1); UiClick(pPara2, BINSWopmode); }, 1},
        {"opmode 0, record AUTO", [] { parameter.vthdmode = 1; SetValue(pPara2, BINSWopmode, 1); UiClick(pPara2, BINSWopmode); }, 0},
        {"RUN then STOP, record FIXED", [&] { afterLoop(BTNRun, 0); }, 1},
        {"RUN then STOP, record AUTO", [&] { afterLoop(BTNRun, 1); }, 0},
        {"VIDEO then STOP, record AUTO", [&] { afterLoop(BTNVideo, 1); }, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from the wrong state proves that the action itself sets the dimming. The cases
        // share one running program and are run in order, so each has to set the controls or
        // record fields it depends on.
        DimThresholdButtons(1 - c.dimmed);  // the opposite first
        c.act();
        EXPECT_EQ(IsDimmed(pPara2, CBTNSaveThreshold), c.dimmed);
        EXPECT_EQ(IsDimmed(pPara2, CBTNGetThreshold), c.dimmed);
    }
    for (int button : {BTNRun, BTNVideo}) {
        SCOPED_TRACE(button == BTNRun ? "while RUN" : "while VIDEO");
        // With AUTO in the record and both buttons usable beforehand, only the running loop can be
        // the reason for the dimming.
        parameter.vthdmode = 1;
        DimThresholdButtons(0);
        dimmedWhileRunning = -1;
        whileLoop(button);
        EXPECT_EQ(dimmedWhileRunning, 1);
    }
}

// ---- the slider's press while a loop runs -----------------------------------------------------------

TEST_F(PacedThreshold, SliderPressDuringRunEndsItAndReadsACleanSignal)
{
    SetValue(pPara2, DROPvthdmode, 1);
    const long framesBefore = barGraphFrames;
    long framesAtPress = 0;
    std::vector<std::string> duringPress;
    // Runs inside the RUN loop, which is still active further up the call stack. The history is
    // emptied just before the press and read just after it, so duringPress holds the messages of
    // the signal reading alone.
    After(400, [&] {
        framesAtPress = barGraphFrames;
        StatusHistory();
        UiClick(pPara2, SLIDEVideoThreshold);
        duringPress = StatusHistory();
    });
    // The fallback comes at 3 s and the limit is 2 s, so a press that left RUN going is reported
    // as a failure and the test still ends.
    After(3000, [] { UiClick(pPA, BTNStop); });  // only if the press did not end RUN
    const double start = Seconds();
    UiClick(pPA, BTNRun);
    EXPECT_LT(Seconds() - start, 2.0) << "the press ended RUN";
    EXPECT_GT(framesAtPress, framesBefore) << "RUN was running at the press";
    EXPECT_EQ(count(duringPress, "Data[64] block received!"), 4);
    // Neither message may appear: a measurement reply mixed into a block would make it too long,
    // and a lost one would leave it short.
    EXPECT_EQ(count(duringPress, "More than 64 data-words !"), 0);
    EXPECT_EQ(count(duringPress, "Timeout-RS-232 while reading 64 data-words!"), 0);
    uint16_t sensor[256];
    SimGetVideo(h.sim, sensor);
    int near = 0;
    // The reading may differ a little from the simulator's video, so a sample counts as near
    // within a tenth of ADCMAX, and at least 241 of the 256 must be near. A stray frame in place
    // of a block would spoil up to 64 samples.
    for (int i = 0; i < 256; ++i)
        near += std::abs(int(adcbuf[i]) - int(sensor[i])) <= int(ADCMAX) / 10;
    EXPECT_GT(near, 240) << "the signal is the sensor's video, not a measurement frame among its blocks";
    EXPECT_EQ(PortNotifyMask(com), PORT_EVENT_RECEIVE);
    // the drag that follows previews over that signal
    UiUserSetValue(pPara2, SLIDEVideoThreshold, 50);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(thdArrayDYN[i], uint16_t(uint32_t(adcbuf[i]) * 50 / 100)) << i;
}

TEST_F(PacedThreshold, SliderPressInFixedModeLeavesRunGoing)
{
    SetValue(pPara2, DROPvthdmode, 0);
    long atPress = 0, later = 0;
    After(300, [&] {
        UiClick(pPara2, SLIDEVideoThreshold);
        // Counted after the press has returned, so the frames up to STOP, 400 ms later, can only
        // come from a RUN that outlived the press.
        atPress = barGraphFrames;
    });
    After(700, [&] {
        later = barGraphFrames;
        UiClick(pPA, BTNStop);
    });
    UiClick(pPA, BTNRun);
    EXPECT_GT(later - atPress, 3) << "RUN went on after the press";
}

}  // namespace
