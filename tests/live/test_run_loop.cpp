// RUN and STOP against the simulated sensor: the request-per-frame rhythm, the ways the
// loop ends, and the buttons that take the line over and hand it back.
#include <sys/resource.h>

#include "link/com232.h"
#include "platform/util.h"
#include "tests/live/live_fixture.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/program_seams.h"

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

int countFrames(SimSensor* sim, int code)
{
    int n = 0;
    for (const SimRxEvent& e : SimReceived(sim))
        if (e.bytes.size() == 36 && WordAt(e.bytes, 1) == code)
            ++n;
    return n;
}

bool contains(const std::vector<std::string>& texts, const std::string& t)
{
    for (const std::string& s : texts)
        if (s == t)
            return true;
    return false;
}

class RunLoop : public ProgramOnSim {
protected:
    void SetUp() override
    {
        ProgramOnSim::SetUp();
        if (HasFatalFailure())
            return;
        SimSetObject(h.sim, 800, 300, 0);
        SimClearReceived(h.sim);
        StatusHistory();
    }

    // Presses RUN; `during` runs from the event loop `ms` after the start.
    void run(int ms, const std::function<void()>& during)
    {
        After(ms, during);
        UiClick(pPA, BTNRun);
    }
    void stopAfter(int ms)
    {
        run(ms, [] { UiClick(pPA, BTNStop); });
    }
};

TEST_F(RunLoop, EveryRequestedFrameIsShownAndStopGivesTheControlsBack)
{
    const long shown0 = barGraphFrames, rolled0 = rawGraphFrames, asked0 = runRequests;
    bool dimmedWhileRunning = false;
    run(300, [&] {
        dimmedWhileRunning = IsDimmed(pPA, BTNRun) && IsDimmed(pPA, BTNVideo) && !IsDimmed(pPA, BTNStop);
        UiClick(pPA, BTNStop);
    });
    const long shown = barGraphFrames - shown0, asked = runRequests - asked0;
    EXPECT_TRUE(dimmedWhileRunning);
    EXPECT_GT(shown, 10);
    EXPECT_EQ(rawGraphFrames - rolled0, shown);
    EXPECT_GE(asked, shown);
    EXPECT_LE(asked, shown + 1) << "one request outstanding at a time";
    EXPECT_EQ(countFrames(h.sim, CMD_MEASURE), asked);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_FALSE(IsDimmed(pPA, BTNRun));
    EXPECT_FALSE(IsDimmed(pPA, BTNVideo));
    EXPECT_TRUE(IsVisible(pPA, GRAPHRaw));
    EXPECT_TRUE(IsVisible(pPA, TOGGButtonZoom));
    EXPECT_FALSE(IsVisible(pPA, GRAPHVideo));
    EXPECT_FALSE(IsVisible(pPA, TOGGButtonRaw));
    // the frame on show is the sensor's: the object's left edge is near pixel 800
    EXPECT_NEAR(GetInt(pPA, NUMLedge), 800, 20);
}

TEST_F(RunLoop, RequestsCarryParameterSetZero)
{
    stopAfter(200);
    const std::vector<SimRxEvent> rx = SimReceived(h.sim);
    std::vector<std::vector<uint8_t>> requests;
    for (const SimRxEvent& e : rx)
        if (e.bytes.size() == 36 && e.bytes[3] == CMD_MEASURE)
            requests.push_back(e.bytes);
    ASSERT_GE(requests.size(), 3u);
    CopyVarsToPP(0);
    const std::vector<uint8_t>& last = requests.back();
    EXPECT_EQ(last[1], 0x55);
    EXPECT_EQ((last[4] << 8) | last[5], 0) << "argument 0";
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ((last[6 + 2 * i] << 8) | last[7 + 2 * i], pp[i]) << "payload word " << i;
}

TEST_F(RunLoop, StopTwiceAndStopWhileIdle)
{
    stopAfter(150);
    UiClick(pPA, BTNStop);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_FALSE(IsDimmed(pPA, BTNRun));
    EXPECT_FALSE(IsDimmed(pPA, BTNVideo));
    // a second run after the stops starts normally
    const long shown0 = barGraphFrames;
    stopAfter(150);
    EXPECT_GT(barGraphFrames - shown0, 3);
}

TEST_F(RunLoop, StopEndsTheLoopAtOnce)
{
    double pressed = 0;
    run(200, [&] {
        pressed = Seconds();
        UiKeyPress(pPA, BTNStop);  // a key on STOP: the stop flag alone, no commit
    });
    EXPECT_LT(Seconds() - pressed, 0.2);
    EXPECT_FALSE(IsDimmed(pPA, BTNRun)) << "the loop's own end gives the controls back";
}

TEST_F(RunLoop, AModifierKeyAloneOnStopIsNoKeyPress)
{
    // Shift held for the graph's Shift + right click, Ctrl or Alt of a shortcut, Meta:
    // none of them ends RUN; the next real key does
    int stillRunning = -1;
    double pressed = 0;
    run(200, [&] {
        for (int key : {UI_KEY_SHIFT, UI_KEY_CONTROL, UI_KEY_ALT, UI_KEY_META})
            UiKeyPress(pPA, BTNStop, key);
        After(200, [&] {
            stillRunning = stop_flag == 0 && IsDimmed(pPA, BTNRun);
            pressed = Seconds();
            UiKeyPress(pPA, BTNStop, UI_KEY_LETTER);
        });
    });
    EXPECT_EQ(stillRunning, 1) << "a modifier key alone ended RUN";
    EXPECT_LT(Seconds() - pressed, 0.2) << "a letter on STOP ends RUN";
    EXPECT_FALSE(IsDimmed(pPA, BTNRun));
}

TEST_F(RunLoop, ThresholdButtonsAfterStopFollowTheThresholdMode)
{
    for (uint16_t mode : {uint16_t(0), uint16_t(1)}) {
        parameter.vthdmode = mode;
        bool dimmedWhileRunning = false;
        run(100, [&] {
            dimmedWhileRunning = IsDimmed(pPara2, CBTNSaveThreshold) && IsDimmed(pPara2, CBTNGetThreshold);
            UiClick(pPA, BTNStop);
        });
        EXPECT_TRUE(dimmedWhileRunning);
        EXPECT_EQ(IsDimmed(pPara2, CBTNSaveThreshold), mode == 0) << "threshold mode " << mode;
        EXPECT_EQ(IsDimmed(pPara2, CBTNGetThreshold), mode == 0) << "threshold mode " << mode;
        EXPECT_FALSE(IsDimmed(pPara2, ButtonTeach));
    }
}

TEST_F(RunLoop, RunStartedWithEepromChosenEndsWithRam)
{
    UiUserSetValue(pPA, RBTEeprom, 1);
    target = EEPROM;
    SetValue(pPA, RBTEeprom, 1);
    SetValue(pPA, RBTRam, 0);
    stopAfter(100);
    EXPECT_EQ(target, RAM);
    EXPECT_EQ(GetInt(pPA, RBTRam), 1);
    EXPECT_EQ(GetInt(pPA, RBTEeprom), 0);
    EXPECT_EQ(GetInt(pPA, RBTFile), 0);
}

TEST_F(RunLoop, ResetDuringRunIsAnsweredAndRunGoesOn)
{
    long shownAtReset = 0;
    run(200, [&] {
        shownAtReset = barGraphFrames;
        UiClick(pPA, ButtonReset);
        After(200, [] { UiClick(pPA, BTNStop); });
    });
    EXPECT_TRUE(contains(StatusHistory(), "Reset of analog-output Max/Min OK!"));
    EXPECT_EQ(countFrames(h.sim, CMD_RESET_ANALOG), 1);
    EXPECT_GT(barGraphFrames - shownAtReset, 3) << "RUN goes on after the reset";
}

TEST_F(RunLoop, SendDuringRunKeepsItGoing)
{
    long shownAtSend = 0;
    run(200, [&] {
        shownAtSend = barGraphFrames;
        UiClick(pPA, BTNSend);
        After(300, [] { UiClick(pPA, BTNStop); });
    });
    EXPECT_EQ(countFrames(h.sim, CMD_RAM_WRITE), 2) << "both parameter sets sent";
    EXPECT_GT(barGraphFrames - shownAtSend, 3) << "RUN goes on after the transfer";
    // the first measurement request after the transfer follows it
    const std::vector<SimRxEvent> rx = SimReceived(h.sim);
    int lastSend = -1, requestAfter = -1;
    for (int i = 0; i < int(rx.size()); ++i) {
        if (rx[i].bytes.size() != 36)
            continue;
        if (rx[i].bytes[3] == CMD_RAM_WRITE)
            lastSend = i;
        else if (rx[i].bytes[3] == CMD_MEASURE && lastSend >= 0 && requestAfter < 0)
            requestAfter = i;
    }
    ASSERT_GE(requestAfter, 0);
    EXPECT_LT(rx[size_t(requestAfter)].t - rx[size_t(lastSend)].t, 0.5);
}

TEST_F(RunLoop, SilentSensorEndsTheRunAfterTheTimeOut)
{
    double silencedAt = 0;
    After(300, [&] {
        SimSetFault(h.sim, SimFault{SimFault::Silent, -1});
        silencedAt = Seconds();
    });
    const double t0 = Seconds(), cpu0 = cpuSeconds();
    UiClick(pPA, BTNRun);  // ends by itself
    const double ended = Seconds();
    ASSERT_GT(silencedAt, 0);
    // the last request went out as the sensor fell silent; the loop gives up 1.5 s later
    EXPECT_GT(ended - silencedAt, 1.45);
    EXPECT_LT(ended - silencedAt, 1.75);
    EXPECT_EQ(StatusLine(), "Timeout RS232-Line!");
    EXPECT_EQ(stop_flag, 1);
    EXPECT_FALSE(IsDimmed(pPA, BTNRun));
    EXPECT_FALSE(IsDimmed(pPA, BTNVideo));
    // the wait sleeps: far less processor time than the time it lasted
    EXPECT_LT(cpuSeconds() - cpu0, 0.5 * (ended - t0));
}

TEST_F(RunLoop, TimeOutCountsFromTheLastRequest)
{
    // one reply late by 1.2 s: within the time-out, so the run goes on
    bool delayed = false;
    After(200, [&] {
        SimSetFault(h.sim, SimFault{SimFault::Late, 1, CMD_MEASURE, 1.2});
        delayed = true;
        After(1800, [] { UiClick(pPA, BTNStop); });
    });
    const long shown0 = barGraphFrames;
    UiClick(pPA, BTNRun);
    ASSERT_TRUE(delayed);
    EXPECT_NE(StatusLine(), "Timeout RS232-Line!");
    EXPECT_GT(barGraphFrames - shown0, 10);
}

TEST_F(RunLoop, DroppedLineEndsTheRunWithoutFlooding)
{
    After(300, [&] { SimSetFault(h.sim, SimFault{SimFault::Drop, 1}); });
    const double t0 = Seconds(), cpu0 = cpuSeconds();
    UiClick(pPA, BTNRun);
    const double wall = Seconds() - t0;
    EXPECT_EQ(StatusLine(), "Timeout RS232-Line!");
    EXPECT_FALSE(IsDimmed(pPA, BTNRun));
    // the loop ends as soon as the port is gone, without serving a stream of errors: well
    // before the reply time-out would have ended it (0.3 s + 1.5 s)
    EXPECT_LT(wall, 1.5);
    EXPECT_LT(cpuSeconds() - cpu0, 0.5);
}

TEST_F(RunLoop, ClosingTheMainPanelDuringRunEndsTheProgram)
{
    run(200, [] { UiClosePanel(pPA); });
    EXPECT_EQ(stop_flag, 1);
    EXPECT_TRUE(UiQuitRequested());
}

}  // namespace

namespace {

// At the line's real speed the reply to RUN's last request is still on its way when STOP
// is pressed; a VIDEO started right after must not take that reply's tail for its frame.
class RunLoopPaced : public ProgramOnSim {
protected:
    void SetUp() override
    {
        SimOptions paced;
        paced.pace = true;
        Start(paced);
    }
};

TEST_F(RunLoopPaced, VideoRightAfterStopGetsItsOwnFrame)
{
    After(300, [] { UiClick(pPA, BTNStop); });
    UiClick(pPA, BTNRun);

    // VIDEO at once: its first cycle is drawn, then STOP
    const long target = videoCycles + 1;
    static std::function<void()> poll;
    poll = [target] {
        if (videoCycles >= target || stop_flag)
            UiClick(pPA, BTNStop);
        else
            After(20, poll);
    };
    After(20, poll);
    StatusHistory();
    UiClick(pPA, BTNVideo);
    EXPECT_GE(videoCycles, target) << "VIDEO drew its cycle";
    for (const std::string& s : StatusHistory())
        EXPECT_NE(s, "Timeout RS232-Line!");
}

}  // namespace
