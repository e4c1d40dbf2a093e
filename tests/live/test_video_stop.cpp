// VIDEO and a STOP pressed while a cycle draws: the events of each cycle are processed
// before the next one starts, so the STOP ends the loop there and the sensor is asked
// for nothing more.  The STOP is pressed at a known point of the cycle (the status text
// of the last block read), not after a guessed time, so load on the machine changes
// nothing.
#include <string>
#include <vector>

#include "platform/serial.h"
#include "tests/live/live_fixture.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/program_seams.h"

namespace {

SimSensor* g_sensor = nullptr;
std::string g_lastStatus;
int g_lastBlocksSeen = 0;  // cycles whose last block has come in
int g_stopInCycle = 0;     // the cycle whose last block brings the STOP
long g_drawnAtStop = -1;
bool g_clearAtStop = true;  // the sensor's log begins again at the STOP

void watchStatus(const char* text)
{
    const std::string now = text;
    // the last of the four blocks is in; what follows is the drawing of the cycle
    if (now == "Data[64] block received!" && g_lastStatus == "Waiting for Data[64] Block 3 ...") {
        if (++g_lastBlocksSeen == g_stopInCycle) {
            g_drawnAtStop = videoCycles;
            if (g_clearAtStop)
                SimClearReceived(g_sensor);  // from here on: what the sensor is asked after the STOP
            // the operator's click waits among the events until the program looks at them
            After(0, [] { UiClick(pPA, BTNStop); });
        }
    }
    g_lastStatus = now;
}

class VideoStop : public ProgramOnSim {
protected:
    void SetUp() override
    {
        ProgramOnSim::SetUp();
        if (HasFatalFailure())
            return;
        g_sensor = h.sim;
        g_lastStatus.clear();
        g_lastBlocksSeen = 0;
        g_drawnAtStop = -1;
        g_clearAtStop = true;
        SimSetObject(h.sim, 600, 400, 0);
        WatchStatus(watchStatus);
    }
    void TearDown() override
    {
        WatchStatus(nullptr);
        g_sensor = nullptr;
        ProgramOnSim::TearDown();
    }
};

struct Asked {
    int measurements = 0, blocks = 0;
};

Asked AskedOf(SimSensor* sim)
{
    Asked a;
    for (const SimRxEvent& e : SimReceived(sim)) {
        if (e.bytes.size() != size_t(kFrameBytes))
            continue;
        const uint16_t code = WordAt(e.bytes, 1);
        a.measurements += code == 8;
        a.blocks += code == 9;
    }
    return a;
}

}  // namespace

// In the first cycle and in a later one: the cycle in hand is drawn, no other starts.
TEST_F(VideoStop, AStopPressedWhileACycleDrawsEndsVideoBeforeTheNextCycle)
{
    for (int cycle : {1, 3}) {
        SCOPED_TRACE("STOP in cycle " + std::to_string(cycle));
        g_stopInCycle = cycle;
        g_lastBlocksSeen = 0;
        g_drawnAtStop = -1;
        // should the STOP never come, VIDEO is ended all the same (the checks then fail)
        After(20000, [] {
            if (stop_flag == 0)
                UiClick(pPA, BTNStop);
        });
        UiClick(pPA, BTNVideo);  // returns when VIDEO has ended

        ASSERT_GE(g_drawnAtStop, 0) << "the STOP was never pressed";
        const Asked after = AskedOf(h.sim);
        EXPECT_EQ(after.measurements, 0) << "a measurement frame was asked for after the STOP";
        EXPECT_EQ(after.blocks, 0) << "video blocks were read after the STOP";
        EXPECT_EQ(videoCycles, g_drawnAtStop + 1) << "the cycle under way is drawn, and no other";
        EXPECT_EQ(stop_flag, 1);
        EXPECT_FALSE(IsDimmed(pPA, BTNVideo));
        EXPECT_FALSE(IsDimmed(pPA, BTNRun));
        EXPECT_EQ(PortNotifyMask(com), PORT_EVENT_RECEIVE);
        CancelPendingAfters();
    }
}

// The sensor is asked cycle after cycle for one measurement frame and then the four
// blocks at 0, 64, 128 and 192, and for nothing else; a cycle's drawing, which goes on
// while the next request travels, changes neither the frames nor their order.
TEST_F(VideoStop, EveryCycleAsksAFrameThenTheFourBlocksInOrder)
{
    g_stopInCycle = 3;
    g_clearAtStop = false;
    After(20000, [] {
        if (stop_flag == 0)
            UiClick(pPA, BTNStop);
    });
    SimClearReceived(h.sim);
    const long before = videoCycles;
    UiClick(pPA, BTNVideo);
    ASSERT_GE(g_drawnAtStop, 0) << "the STOP was never pressed";

    std::vector<std::string> asked, want;
    for (const SimRxEvent& e : SimReceived(h.sim))
        if (e.bytes.size() == size_t(kFrameBytes))
            asked.push_back(std::to_string(WordAt(e.bytes, 1)) + "/" + std::to_string(WordAt(e.bytes, 2)));
    for (int cycle = 0; cycle < 3; ++cycle)
        for (const char* frame : {"8/0", "9/0", "9/64", "9/128", "9/192"})
            want.push_back(frame);
    EXPECT_EQ(asked, want);
    EXPECT_EQ(videoCycles - before, 3) << "each cycle read is drawn";
    CancelPendingAfters();
}
