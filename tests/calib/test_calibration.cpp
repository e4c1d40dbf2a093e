// The two-object calibration against the simulated sensor: the fit and the words the
// save sends, the refusals where no line or no save word fits, the page's controls after
// every action of the course, and the RUN loop the steps start and stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "calib/calib.h"
#include "link/line.h"
#include "live/live.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

// One 36-byte command frame as the sensor received it, without its two start bytes: code, argument
// and 15 payload words, every word sent high byte first.
struct Sent {
    uint16_t code, arg;
    uint16_t word[15];
};

// Picks the command frames out of everything the sensor received, in order of arrival. An entry
// that is not exactly 36 bytes long or does not start with 0x00 0x55 is skipped, so the byte
// indexes below stay within the frame: the last payload word takes bytes 34 and 35.
std::vector<Sent> sentFrames(SimSensor* sim)
{
    std::vector<Sent> out;
    for (const SimRxEvent& e : SimReceived(sim)) {
        if (e.bytes.size() != 36 || e.bytes[0] != 0x00 || e.bytes[1] != 0x55)
            continue;
        Sent s{};
        s.code = uint16_t((e.bytes[2] << 8) | e.bytes[3]);
        s.arg = uint16_t((e.bytes[4] << 8) | e.bytes[5]);
        for (int i = 0; i < 15; ++i)
            s.word[i] = uint16_t((e.bytes[6 + 2 * i] << 8) | e.bytes[7 + 2 * i]);
        out.push_back(s);
    }
    return out;
}

// Counts the frames with this code. A negative `arg`, the default, accepts every argument, so a
// zero count then means that the command was not sent in any form.
int count(const std::vector<Sent>& frames, uint16_t code, int arg = -1)
{
    int n = 0;
    for (const Sent& s : frames)
        n += s.code == code && (arg < 0 || s.arg == arg);
    return n;
}

bool showed(const std::vector<std::string>& texts, const std::string& t)
{
    for (const std::string& s : texts)
        if (s == t)
            return true;
    return false;
}

class Calibration : public ::testing::Test {
protected:
    Harness h;
    // Gives each test the same start: evaluation mode 0 in the record as well as in the drop-down,
    // because tests compare the two separately, and the calibration page in front. The received
    // frames are cleared and the status texts read away last, so that start-up traffic does not
    // enter a test's counts.
    void SetUp() override
    {
        ASSERT_TRUE(StartProgram(h));
        SimSetObject(h.sim, 800, 300, 0);
        parameter.evalmode = 0;
        SetValue(pPara1, DROPevalmode, 0u);
        ShowPage(3);
        SimClearReceived(h.sim);
        StatusHistory();
    }
    void TearDown() override { StopProgram(h); }

    // Ticks (or unticks) a step box; the RUN loop the activation starts is stopped by
    // STOP 300 ms later.
    static void clickStep(int box)
    {
        // The timer has to be armed before the click: a tick that activates runs the RUN loop
        // inside UiClick, which comes back only after STOP.
        After(300, [] { UiClick(pPA, BTNStop); });
        UiClick(pCalib, box);
    }
    // The fit through two points set directly, then SAVE.
    static void fitAndSave(double p0, double p1, double u0, double u1)
    {
        pixel[0] = p0;
        pixel[1] = p1;
        umeter[0] = u0;
        umeter[1] = u1;
        // Writing the points directly bypasses the two accept steps that normally undim the fit
        // button, so it is undimmed by hand.
        SetDimmed(pCalib, ButtonDoFit, 0);
        UiClick(pCalib, ButtonDoFit);
        // SAVE is clicked whatever the fit gave. Limit refusals depend on this, since there the
        // fit succeeds and only the save is turned down.
        UiClick(pCalib, ButtonSaveCalValues);
    }
};

TEST_F(Calibration, FitOfTheStartValuesIsSavedAndTheEchoShown)
{
    SetDimmed(pCalib, ButtonDoFit, 0);
    UiClick(pCalib, ButtonDoFit);
    EXPECT_NEAR(slopeval, 33.2541567696, 1e-9);
    EXPECT_NEAR(interval, -54.2517814727, 1e-9);
    EXPECT_NEAR(GetDouble(pCalib, NUMFitSlope), 33.254157, 1e-6);
    // The tolerance is far smaller than the distance to the unrounded -54.2517814727, so this
    // passes only if the field holds the value rounded to four decimals.
    EXPECT_NEAR(GetDouble(pCalib, NUMFitOffset), -54.2518, 1e-9);
    EXPECT_EQ(StatusLine(), "Fit done: slope 33.2542 µm/pixel, offset -54.25 µm")
        << "the fit's outcome, in µm as the fields";
    EXPECT_FALSE(IsDimmed(pCalib, ButtonSaveCalValues));

    UiClick(pCalib, ButtonSaveCalValues);
    const std::vector<Sent> frames = sentFrames(h.sim);
    ASSERT_EQ(count(frames, CMD_CALIBRATION, 2), 1);
    const Sent& save = frames.back();
    // Slope word: 1024 * 33.2541567696 = 34052.26, cut to 34052. Offset word: 32767 -
    // 54.2517814727 = 32712.75, cut to 32712.
    EXPECT_EQ(save.word[0], 34052);
    EXPECT_EQ(save.word[1], 32712);
    for (int i = 2; i < 15; ++i)
        EXPECT_EQ(save.word[i], 0) << "payload word " << i;
    // the sensor echoes what it took: the page shows it
    EXPECT_EQ(GetDouble(pCalib, NUMSlopeValue), 33.25390625);
    EXPECT_EQ(GetDouble(pCalib, NUMOffsetValue), -55.0);
    EXPECT_EQ(parameter.slope, 34052u);
    EXPECT_EQ(parameter.offset, 32712u);
    EXPECT_TRUE(showed(StatusHistory(), "New Calibration values in activated in RAM!"));
}

TEST_F(Calibration, NoLineAndNoSaveWordsAreRefusedWithTheirLimit)
{
    const char* noFit = "No fit: both objects gave the same pixel value!";
    const char* slopeLimit = "Not saved: the slope must be 0 up to below 64 um/pixel!";
    const char* offsetLimit = "Not saved: the offset must lie within -32767...32768 um!";
    // Each row gives two points, and the limits follow from what fits a 16-bit word. Slope 64
    // would need 65536, while 63.999 gives 65534.98, cut to 65534. For the offset, points (1000,
    // 7233) and (2000, 47233) have slope 40 and intercept 7233 - 40000 = -32767, which is word 0;
    // one µm less would be -1. At the upper end 32768 gives 65535, and 32769 no longer fits.
    struct Case {
        const char* what;
        double p0, p1, u0, u1;
        const char* refusal;  // nullptr: saved
        uint16_t slopeWord, offsetWord;
    } cases[] = {
        {"same pixel value", 500, 500, 1000, 2000, noFit, 0, 0},
        {"slope 64", 0, 100, 0, 6400, slopeLimit, 0, 0},
        {"slope just below 64", 0, 1000, 0, 63999, nullptr, 65534, 32767},
        {"negative slope", 100, 200, 2000, 1000, slopeLimit, 0, 0},
        {"offset -32767", 1000, 2000, 7233, 47233, nullptr, 40960, 0},
        {"offset -32768", 1000, 2000, 7232, 47232, offsetLimit, 0, 0},
        {"offset 32768", 1000, 2000, 33768, 34768, nullptr, 1024, 65535},
        {"offset 32769", 1000, 2000, 33769, 34769, offsetLimit, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimClearReceived(h.sim);
        StatusHistory();
        // The marker values 7 and 8 show whether a refused fit left the fields alone; SAVE is
        // dimmed so that its state does not carry over from the previous row.
        SetValue(pCalib, NUMFitSlope, 7.0);
        SetValue(pCalib, NUMFitOffset, 8.0);
        SetDimmed(pCalib, ButtonSaveCalValues, 1);
        const uint32_t slopeBefore = parameter.slope, offsetBefore = parameter.offset;
        fitAndSave(c.p0, c.p1, c.u0, c.u1);
        const std::vector<Sent> frames = sentFrames(h.sim);
        const std::vector<std::string> texts = StatusHistory();
        if (c.refusal) {
            EXPECT_TRUE(showed(texts, c.refusal));
            EXPECT_EQ(count(frames, CMD_CALIBRATION), 0) << "nothing is sent";
            EXPECT_EQ(parameter.slope, slopeBefore);
            EXPECT_EQ(parameter.offset, offsetBefore);
            // Compares pointers, which works because the rows store `noFit` itself. Only this
            // refusal keeps the markers: in the limit cases the fit succeeds and overwrites both
            // fields before the save is refused.
            if (c.refusal == noFit) {
                EXPECT_EQ(GetDouble(pCalib, NUMFitSlope), 7.0) << "the last fit stays";
                EXPECT_EQ(GetDouble(pCalib, NUMFitOffset), 8.0);
            }
        } else {
            ASSERT_EQ(count(frames, CMD_CALIBRATION, 2), 1);
            EXPECT_EQ(frames.back().word[0], c.slopeWord);
            EXPECT_EQ(frames.back().word[1], c.offsetWord);
        }
        // Holds for every row, whether the words were saved, the save was refused or no fit was
        // found.
        EXPECT_TRUE(IsDimmed(pCalib, ButtonSaveCalValues));
    }
}

// What an action changes on the page: per control '-' unchanged, 'd' dimmed, 'u'
// undimmed; per check box also '-' , '0' unticked, '1' ticked; flags -1 unchecked.
struct Effect {
    const char* action;
    const char* dim;   // CheckStep1 CheckStep2 Accept1 Accept2 DoFit Save
    const char* tick;  // CheckStep1 CheckStep2
    int flag1, flag2, calib;
};
// The order must match the letters of Effect::dim, since expectEffect pairs the two by index.
const int kControls[6] = {CheckStep1,          CheckStep2,  ButtonAcceptObject1,
                          ButtonAcceptObject2, ButtonDoFit, ButtonSaveCalValues};

// Snapshot of the dimmed and ticked states, taken before an action so that '-' in an Effect can be
// checked as "same as before".
struct PageState {
    int dimmed[6];
    int ticked[2];
};
PageState pageState()
{
    PageState s{};
    for (int i = 0; i < 6; ++i)
        s.dimmed[i] = IsDimmed(pCalib, kControls[i]);
    s.ticked[0] = GetInt(pCalib, CheckStep1);
    s.ticked[1] = GetInt(pCalib, CheckStep2);
    return s;
}
// Reads the page itself, so it must be called right after the action, with `before` taken just
// ahead of it. The comparison is with exactly 0 or 1, and a letter other than '-' and 'd' in `dim`
// counts as undimmed.
void expectEffect(const Effect& e, const PageState& before)
{
    SCOPED_TRACE(e.action);
    const PageState after = pageState();
    for (int i = 0; i < 6; ++i) {
        const int want = e.dim[i] == '-' ? before.dimmed[i] : e.dim[i] == 'd';
        EXPECT_EQ(after.dimmed[i], want) << CtrlName(kControls[i]) << " dimmed";
    }
    for (int i = 0; i < 2; ++i) {
        const int want = e.tick[i] == '-' ? before.ticked[i] : e.tick[i] == '1';
        EXPECT_EQ(after.ticked[i], want) << CtrlName(kControls[i]) << " ticked";
    }
    if (e.flag1 >= 0) {
        EXPECT_EQ(flagstep1, e.flag1);
    }
    if (e.flag2 >= 0) {
        EXPECT_EQ(flagstep2, e.flag2);
    }
    if (e.calib >= 0) {
        EXPECT_EQ(calib_flag, e.calib);
    }
}

TEST_F(Calibration, EveryActionOfTheCourseHasItsEffectOnThePage)
{
    const uint16_t evalBefore = parameter.evalmode;
    struct Step {
        Effect effect;
        std::function<void()> act;
    };
    // The steps build on each other and must run in this order. As an example of the coding,
    // "d-d---" with "0-" for object 1 accepted means: the step 1 box is dimmed and unticked, the
    // first accept button is dimmed, and the other controls stay as step 1 left them.
    const Step course[] = {
        {{"step 1 ticked", "uuud--", "10", -1, -1, 1}, [] { clickStep(CheckStep1); }},
        {{"object 1 accepted", "d-d---", "0-", 1, 0, -1}, [] { UiClick(pCalib, ButtonAcceptObject1); }},
        {{"step 2 ticked", "uudu--", "01", 1, 0, 1},
         [this] {
             // The object is moved before the tick because the measuring happens inside clickStep.
             // Without a second, different pixel value the later fit would have no line.
             SimSetObject(h.sim, 700, 600, 0);
             clickStep(CheckStep2);
         }},
        {{"object 2 accepted", "-d-du-", "-0", 1, 1, -1}, [] { UiClick(pCalib, ButtonAcceptObject2); }},
        {{"fit", "----du", "--", -1, -1, -1}, [] { UiClick(pCalib, ButtonDoFit); }},
        {{"save answered", "dddddd", "00", 0, 0, -1}, [] { UiClick(pCalib, ButtonSaveCalValues); }},
        {{"discard answered", "uudddd", "00", 0, 0, 0}, [] { UiClick(pCalib, DiscardCalibration); }},
    };
    for (const Step& s : course) {
        // Taken anew for each step, so '-' refers to the state the previous step left and not to
        // the start of the course.
        const PageState before = pageState();
        s.act();
        expectEffect(s.effect, before);
        const std::string a = s.effect.action;
        if (a == "step 1 ticked" || a == "step 2 ticked") {
            // Ticking a step changes only the drop-down to 2; the record's own mode stays, and the
            // answered save later puts the drop-down back to it.
            EXPECT_EQ(GetInt(pPara1, DROPevalmode), 2) << a;
            EXPECT_EQ(parameter.evalmode, evalBefore) << "the record keeps its mode";
        }
        if (a == "object 1 accepted") {
            EXPECT_EQ(pixel[0], GetDouble(pCalib, NUMPixel1)) << "the value shown is the value taken";
        }
        if (a == "object 2 accepted") {
            EXPECT_EQ(pixel[1], GetDouble(pCalib, NUMPixel2));
            EXPECT_NE(pixel[0], pixel[1]);
            EXPECT_EQ(umeter[0], 7960.0);
            EXPECT_EQ(umeter[1], 21960.0);
        }
        if (a == "save answered") {
            EXPECT_EQ(parameter.evalmode, evalBefore);
            EXPECT_EQ(GetInt(pPara1, DROPevalmode), int(evalBefore));
        }
    }
    const std::vector<Sent> frames = sentFrames(h.sim);
    // The argument tells the calibration commands apart: 1 activates, 2 saves and 0 discards.
    EXPECT_EQ(count(frames, CMD_CALIBRATION, 1), 2) << "each tick activates";
    EXPECT_EQ(count(frames, CMD_CALIBRATION, 2), 1);
    EXPECT_EQ(count(frames, CMD_CALIBRATION, 0), 1);
    // the save carried the line through the two accepted points
    for (const Sent& s : frames)
        if (s.code == CMD_CALIBRATION && s.arg == 2) {
            // Recomputes the line from the accepted points, which are still held after the discard
            // even though the fit fields are cleared. The cast through int32_t cuts the fraction,
            // the same rounding as in the words expected of the start values.
            const double slope = (umeter[1] - umeter[0]) / (pixel[1] - pixel[0]);
            const double intercept = umeter[0] - slope * pixel[0];
            EXPECT_EQ(s.word[0], uint16_t(int32_t(1024.0 * slope)));
            EXPECT_EQ(s.word[1], uint16_t(int32_t(32767.0 + intercept)));
        }
    // discard ends on parameter page 1 with the fit cleared
    EXPECT_TRUE(UiPanelVisible(pPara1));
    EXPECT_FALSE(UiPanelVisible(pCalib));
    EXPECT_EQ(GetInt(pPA, TOGGBTN_Para1), 1);
    EXPECT_EQ(GetInt(pPA, TOGGBTN_Calib), 0);
    EXPECT_EQ(GetDouble(pCalib, NUMFitSlope), 0.0);
    EXPECT_EQ(GetDouble(pCalib, NUMFitOffset), 0.0);
}

TEST_F(Calibration, UntickingAStepDimsBothAcceptButtonsAndActivatesNothing)
{
    clickStep(CheckStep1);
    // Drops the activation that the tick sent, so the count of 0 below speaks of the untick alone.
    SimClearReceived(h.sim);
    const PageState before = pageState();
    // A plain click is enough here: unticking starts no RUN loop, so no STOP has to be armed.
    UiClick(pCalib, CheckStep1);
    expectEffect({"a step unticked", "--dd--", "0-", -1, -1, 1}, before);
    EXPECT_EQ(count(sentFrames(h.sim), CMD_CALIBRATION), 0);
}

TEST_F(Calibration, TickingStep1DuringRunStopsItActivatesAndRunsAgain)
{
    // Both timers are armed before RUN, whose click returns only when the loop has ended. The tick
    // comes 300 ms into the run and STOP at 1000 ms, which leaves time for measurement frames on
    // either side of the activation.
    After(300, [] { UiClick(pCalib, CheckStep1); });
    After(1000, [] { UiClick(pPA, BTNStop); });
    UiClick(pPA, BTNRun);
    const std::vector<Sent> frames = sentFrames(h.sim);
    // The frame count stands for "not found"; the assertion after the loop turns it into a failure
    // before the index is used.
    size_t activation = frames.size();
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].code == CMD_CALIBRATION) {
            activation = i;
            break;
        }
    ASSERT_LT(activation, frames.size()) << "the activation went out";
    EXPECT_EQ(frames[activation].arg, 1);
    EXPECT_EQ(count(frames, CMD_CALIBRATION), 1);
    int before = 0, after = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].code == CMD_MEASURE)
            (i < activation ? before : after)++;
    EXPECT_GT(before, 3) << "RUN ran before the tick";
    EXPECT_GT(after, 3) << "RUN ran again after the activation";
    EXPECT_EQ(frames.back().code, CMD_MEASURE);
    EXPECT_EQ(GetDouble(pCalib, NUMPixel1), double(Mvalue)) << "the step's pixel value follows the frames";
    EXPECT_FALSE(showed(StatusHistory(), "Timeout RS232-Line!"));
    EXPECT_FALSE(IsDimmed(pPA, BTNRun));
}

TEST_F(Calibration, TickingStep2WhileStep1RunsKeepsRunGoing)
{
    // The second tick arrives inside the loop that the first one started, so one STOP at 900 ms
    // has to end everything.
    After(300, [] { UiClick(pCalib, CheckStep2); });
    After(900, [] { UiClick(pPA, BTNStop); });
    UiClick(pCalib, CheckStep1);
    const std::vector<Sent> frames = sentFrames(h.sim);
    EXPECT_EQ(count(frames, CMD_CALIBRATION, 1), 2);
    int afterSecond = 0, seen = 0;
    for (const Sent& s : frames) {
        // `seen` is raised before the test on the next line, so only measurement frames behind the
        // second activation are counted.
        seen += s.code == CMD_CALIBRATION;
        afterSecond += seen == 2 && s.code == CMD_MEASURE;
    }
    EXPECT_GT(afterSecond, 3) << "the loop got the line back";
    EXPECT_FALSE(showed(StatusHistory(), "Timeout RS232-Line!"));
    EXPECT_EQ(GetDouble(pCalib, NUMPixel2), double(Mvalue)) << "only measurement frames reach the page";
    EXPECT_EQ(GetInt(pCalib, CheckStep1), 0);
    EXPECT_EQ(GetInt(pCalib, CheckStep2), 1);
}

TEST_F(Calibration, WithASilentSensor)
{
    SimFault silent;
    silent.kind = SimFault::Silent;
    // With -1 the fault does not run out, so activation, save and discard all meet it. The
    // restriction to the calibration code leaves other commands answered.
    silent.count = -1;
    silent.onlyCode = CMD_CALIBRATION;
    SimSetFault(h.sim, silent);

    // activation: nothing but the time-out
    UiClick(pCalib, CheckStep1);
    std::vector<std::string> texts = StatusHistory();
    EXPECT_TRUE(showed(texts, "Timeout-RS-232..."));
    EXPECT_FALSE(showed(texts, "Calibration activated!"));
    EXPECT_EQ(GetInt(pPara1, DROPevalmode), 0) << "no evaluation-mode change";
    EXPECT_EQ(count(sentFrames(h.sim), CMD_MEASURE), 0) << "no RUN";

    // save: only SAVE is dimmed
    SetDimmed(pCalib, ButtonDoFit, 0);
    UiClick(pCalib, ButtonDoFit);
    // Taken after the fit, which has undimmed SAVE, so the 'd' expected below is a real change. An
    // answered save would dim all six controls and clear the flags.
    PageState before = pageState();
    UiClick(pCalib, ButtonSaveCalValues);
    expectEffect({"save timed out", "-----d", "--", -1, -1, -1}, before);
    EXPECT_TRUE(showed(StatusHistory(), "Timeout-RS-232..."));

    // discard: the page is reset and left all the same
    flagstep1 = flagstep2 = 1;
    before = pageState();
    UiClick(pCalib, DiscardCalibration);
    expectEffect({"discard timed out", "uudddd", "00", 0, 0, 0}, before);
    texts = StatusHistory();
    EXPECT_TRUE(showed(texts, "Timeout-RS-232..."));
    EXPECT_FALSE(showed(texts, "Calibration stopped successfully!"));
    EXPECT_TRUE(UiPanelVisible(pPara1));
    EXPECT_FALSE(UiPanelVisible(pCalib));
    EXPECT_EQ(GetInt(pPA, TOGGBTN_Para1), 1);
}

}  // namespace
