// Teach against the simulated sensor: the teach frame, the two re-reads, the new
// set-point in the field and on the bar graph's cursor, the clamps, and TEACH during RUN.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "calib/teach.h"
#include "link/line.h"
#include "live/live.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"
#include "tests/threshold/threshold_fixture.h"

namespace {

// A received frame has its command code in word 1, its argument in word 2 and its payload from
// word 3 on. That is why the tests below write word n of a set as 3 + n.
int code(const SimRxEvent& e) { return W(e, 1); }

double cursorX()
{
    double x = 0, y = 0;
    GraphGetCursor(pPA, GRAPHBar, 1, &x, &y);
    return x;
}

class Teach : public ObjectOnSim {};

class PacedTeach : public Teach {
protected:
    // Set in the constructor because GoogleTest runs it before SetUp, so the option is in place
    // when the fixture starts up.
    PacedTeach() { options.pace = true; }
};

TEST_F(Teach, SendsSet0ThenRereadsBothSetsAndMovesTheCursor)
{
    SetValue(pPara2, NEDITTeach, 333);
    // Reading the history here drops the earlier messages. The exact list compared at the end then
    // holds just what this click produced.
    StatusHistory();
    UiClick(pPara2, ButtonTeach);

    const auto f = framesOf(h.sim);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(code(f[0]), CMD_TEACH);
    EXPECT_EQ(W(f[0], 2), 0);
    // The set-point is word 6 of set 0: payload start 3 plus 6 gives frame word 9.
    EXPECT_EQ(W(f[0], 3 + 6), 333) << "set 0 as the controls held it";
    EXPECT_EQ(code(f[1]), CMD_RAM_READ);
    EXPECT_EQ(W(f[1], 2), 0);
    EXPECT_EQ(code(f[2]), CMD_RAM_READ);
    EXPECT_EQ(W(f[2], 2), 1);

    uint16_t set0[15];
    SimGetSet(h.sim, 0, 0, set0);
    // A precondition of the checks below: if the simulator had taught 333 itself, they could not
    // tell a value re-read from the sensor from the one that was sent.
    ASSERT_NE(set0[6], 333) << "the sensor taught a set-point of its own";
    EXPECT_EQ(parameter.teachval, set0[6]);
    EXPECT_EQ(GetInt(pPara2, NEDITTeach), set0[6]);
    EXPECT_EQ(cursorX(), double(set0[6]));
    EXPECT_EQ(GraphCursorsOnTop(pPA, GRAPHBar), 1) << "the re-read set's background covers cursor 1";

    // the teach's message first, then the messages of the two re-reads, the last one last
    EXPECT_EQ(StatusHistory(),
              (std::vector<std::string>{"New setpoint value teached!", "Waiting for parameter-frame ...",
                                        "Parameter-frame received! - Line Ok!", "Waiting for parameter-frame ...",
                                        "Parameter-frame received! - Line Ok!"}));
    EXPECT_EQ(StatusLine(), "Parameter-frame received! - Line Ok!");
}

TEST_F(Teach, CursorStaysOnTheLine)
{
    SimSetObject(h.sim, -5000, 10, 0);  // no edges: the sensor keeps the set-point it was sent
    const int pixels = ccdvirtpixel;
    // Only the cursor is limited, to 1..pixels; the record keeps what the sensor returns. Sending
    // pixels + 900 must leave teachval at pixels + 900 with the cursor at pixels, and sending 0
    // leaves teachval 0 with the cursor at 1.
    struct Case {
        int sent;
        int cursor;
    } cases[] = {
        {0, 1}, {1, 1}, {500, 500}, {pixels, pixels}, {pixels + 1, pixels}, {pixels + 900, pixels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        SetValue(pPara2, NEDITTeach, c.sent);
        UiClick(pPara2, ButtonTeach);
        EXPECT_EQ(parameter.teachval, c.sent) << "re-read from the sensor";
        EXPECT_EQ(cursorX(), double(c.cursor));
    }
}

TEST_F(Teach, TypedSetpointIsKeptOnTheLine)
{
    const int pixels = ccdvirtpixel;
    // The field's own rule differs from the cursor's: exactly pixels is kept, but pixels + 1 and
    // above fall back to pixels - 1. At the low end 0 becomes 1.
    struct Case {
        int typed, kept;
    } cases[] = {
        {0, 1},
        {1, 1},
        {700, 700},
        {pixels - 1, pixels - 1},
        {pixels, pixels},
        {pixels + 1, pixels - 1},
        {60000, pixels - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // 5 is none of the expected results, so a typed value that had no effect would fail in
        // every case.
        SetValue(pPara2, NEDITTeach, 5);
        UiUserSetValue(pPara2, NEDITTeach, c.typed);
        EXPECT_EQ(GetInt(pPara2, NEDITTeach), c.kept);
    }
    EXPECT_EQ(framesOf(h.sim).size(), 0u) << "typing sends nothing";
}

TEST_F(Teach, SilentSensorTimesOutWithoutRereadAndTheCursorTakesTheValueSent)
{
    SimFault silent;
    silent.kind = SimFault::Silent;
    // Only the teach command goes unanswered. A re-read would still reach the simulator and be
    // counted, so a single frame proves that the program did not try one.
    silent.onlyCode = CMD_TEACH;
    SimSetFault(h.sim, silent);
    SetValue(pPara2, NEDITTeach, 444);
    // Cleared first, so that the 1 checked below can only have been set by the teach's time-out.
    stop_flag = 0;
    UiClick(pPara2, ButtonTeach);
    const auto f = framesOf(h.sim);
    ASSERT_EQ(f.size(), 1u) << "no re-read";
    const auto seen = StatusHistory();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "New setpoint value teached!");
    EXPECT_EQ(seen[1], "Timeout RS232-Line!");
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(cursorX(), 444.0);
}

TEST_F(PacedTeach, TeachDuringRunKeepsRunGoingWhenAnswered)
{
    long atTeach = 0, afterTeach = 0;
    // the left edge of every frame shown after the teach (the object's edge is at 700)
    int lowest = 100000, highest = 0;
    // Samples Ledge and queues itself again while stop_flag is 0, so the sampling ends with RUN.
    // It captures itself and the two limits by reference, which holds because the click on RUN
    // below returns only after RUN has ended.
    std::function<void()> watchEdges = [&] {
        lowest = std::min(lowest, int(Ledge));
        highest = std::max(highest, int(Ledge));
        if (stop_flag == 0)
            After(1, watchEdges);
    };
    After(400, [&] {
        UiClick(pPara2, ButtonTeach);
        // Taken after the click has returned, so frames shown before or during the teach and its
        // re-reads do not count as RUN going on.
        atTeach = barGraphFrames;
        After(0, watchEdges);
    });
    After(1200, [&] {
        afterTeach = barGraphFrames;
        UiClick(pPA, BTNStop);
    });
    // This click blocks for as long as RUN lasts, so the teach and the STOP have to be queued
    // before it.
    UiClick(pPA, BTNRun);
    EXPECT_GT(afterTeach - atTeach, 5) << "RUN went on after the teach";
    EXPECT_GT(lowest, 650) << "no reply of the teach or the re-reads is shown as a measurement";
    EXPECT_LT(highest, 750);
    const auto f = framesOf(h.sim);
    int teaches = 0;
    for (const auto& e : f)
        teaches += code(e) == CMD_TEACH;
    EXPECT_EQ(teaches, 1);
    const auto seen = StatusHistory();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Timeout RS232-Line!"), 0);
    // One message for each of the two sets, so both re-reads were completed although RUN was
    // asking for measurements as well.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Parameter-frame received! - Line Ok!"), 2);
    uint16_t set0[15];
    SimGetSet(h.sim, 0, 0, set0);
    EXPECT_EQ(GetInt(pPara2, NEDITTeach), set0[6]);
}

TEST_F(PacedTeach, TeachDuringRunEndsItOnATimeOut)
{
    SimFault silent;
    silent.kind = SimFault::Silent;
    silent.onlyCode = CMD_TEACH;
    SimSetFault(h.sim, silent);
    After(300, [] { UiClick(pPara2, ButtonTeach); });
    After(5000, [] { UiClick(pPA, BTNStop); });  // only if the time-out did not end RUN
    // The fallback STOP comes at 5 s and the limit below is 4 s, so a RUN that only the fallback
    // ended fails the test instead of hanging it.
    const double start = Seconds();
    UiClick(pPA, BTNRun);
    EXPECT_LT(Seconds() - start, 4.0) << "the teach's time-out ended RUN";
    const auto seen = StatusHistory();
    EXPECT_GE(std::count(seen.begin(), seen.end(), "Timeout RS232-Line!"), 1);
    EXPECT_FALSE(IsDimmed(pPA, BTNRun));
}

}  // namespace
