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

void watchStatus(const char* text)
{
    const std::string now = text;
    // the last of the four blocks is in; what follows is the drawing of the cycle
    if (now == "Data[64] block received!" && g_lastStatus == "Waiting for Data[64] Block 3 ...") {
        if (++g_lastBlocksSeen == g_stopInCycle) {
            g_drawnAtStop = videoCycles;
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
