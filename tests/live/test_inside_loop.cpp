// The actions an operator may press while RUN runs (RESET, TEACH, GET, SEND, the
// calibration's activation and save, the threshold slider), against a sensor written for
// the tests alone and paced like a 19200-baud line: every frame RUN shows is one of the
// sensor's measurement frames (never an action's answer taken for one), and RUN goes on
// after the actions that hand the line back, or ends after those that need it to themselves.
#include <functional>

#include "calib/calib.h"
#include "link/com232.h"
#include "platform/util.h"
#include "tests/live/live_fixture.h"
#include "tests/support/line_sensor.h"
#include "tests/support/program_seams.h"

namespace {

struct Shown {
    uint16_t Ledge, Redge, Mvalue;
};
std::vector<Shown> g_shown;
void recordShown() { g_shown.push_back({Ledge, Redge, Mvalue}); }

struct LoopCase {
    const char* name;
    std::function<void()> prepare;  // before RUN
    std::function<void()> action;   // pressed while RUN runs
    bool runGoesOn;
    const char* outcome;  // a text the status line showed (nullptr: none asked)
};

class InsideLoop : public ::testing::TestWithParam<LoopCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sensor.Start());
        ASSERT_EQ(StartProgramOn(sensor.Device().c_str()), 0);
        g_shown.clear();
        SetShownFrameHook(recordShown);
        StatusHistory();
    }
    void TearDown() override
    {
        SetShownFrameHook(nullptr);
        StopProgram();
        sensor.Stop();
    }
    LineSensor sensor;
};

TEST_P(InsideLoop, EveryFrameRunShowsIsAMeasurementFrame)
{
    const LoopCase& c = GetParam();
    if (c.prepare)
        c.prepare();
    size_t shownAtAction = 0;
    int runningAfter = -1;
    After(400, [&] {
        shownAtAction = g_shown.size();
        c.action();
        After(500, [&] {
            runningAfter = stop_flag == 0;
            UiClick(pPA, BTNStop);
        });
    });
    UiClick(pPA, BTNRun);
    Pump(0.6);  // the second After fires also when RUN ended early

    // The sensor's measurement frames: value 2000..2049, left edge 300 below it, right
    // edge at it.  An answer frame (all zeros here) taken for one would show value 0.
    ASSERT_GT(shownAtAction, 3u) << "RUN was running at the press";
    for (size_t i = 0; i < g_shown.size(); ++i) {
        const Shown& s = g_shown[i];
        EXPECT_TRUE(s.Mvalue >= 2000 && s.Mvalue < 2050 && s.Ledge == s.Mvalue - 300 && s.Redge == s.Mvalue)
            << "frame " << i << " of " << g_shown.size() << " shows value " << s.Mvalue << ", edges " << s.Ledge << "/"
            << s.Redge;
    }
    EXPECT_LE(sensor.Measurements() - long(g_shown.size()), 1) << "each frame asked for is shown";
    if (c.runGoesOn) {
        EXPECT_EQ(runningAfter, 1) << "RUN goes on after the action";
        EXPECT_GT(g_shown.size() - shownAtAction, 3u) << "RUN goes on after the action";
    } else {
        EXPECT_EQ(runningAfter, 0) << "the action ends RUN";
    }
    if (c.outcome) {
        bool said = false;
        for (const std::string& s : StatusHistory())
            said = said || s == c.outcome;
        EXPECT_TRUE(said) << c.outcome;
    }
}

const LoopCase kLoopCases[] = {
    {"Reset", nullptr, [] { UiClick(pPA, ButtonReset); }, true, "Reset of analog-output Max/Min OK!"},
    {"Teach", nullptr, [] { UiClick(pPara2, ButtonTeach); }, true, nullptr},
    {"Get", nullptr, [] { UiClick(pPA, BTNGet); }, true, "Parameter-frame received! - Line Ok!"},
    {"Send", nullptr, [] { UiClick(pPA, BTNSend); }, true, "Transmit para1 - Line Ok!"},
    {"CalibrationActivated", [] { SetDimmed(pCalib, CheckStep2, 0); }, [] { UiUserSetValue(pCalib, CheckStep2, 1); },
     true, "Calibration activated!"},
    {"CalibrationSaved",
     [] {
         slopeval = 33.25;
         interval = -54.25;
         SetDimmed(pCalib, ButtonSaveCalValues, 0);
     },
     [] { UiClick(pCalib, ButtonSaveCalValues); }, true, "New Calibration values in activated in RAM!"},
    {"ThresholdSliderInAutoMode", [] { UiUserSetValue(pPara2, DROPvthdmode, 1); },
     [] { UiClick(pPara2, SLIDEVideoThreshold); }, false, "Data[64] block received!"},
};

INSTANTIATE_TEST_SUITE_P(Actions, InsideLoop, ::testing::ValuesIn(kLoopCases),
                         [](const ::testing::TestParamInfo<LoopCase>& i) { return std::string(i.param.name); });

}  // namespace
