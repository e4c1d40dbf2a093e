// The end of the program: closing the main panel while an exchange or a loop waits on the
// sensor ends that wait at once and hides the window, and the shut-down frees the ports.
#include <gtest/gtest.h>

#include "app/app.h"
#include "link/line.h"
#include "live/live.h"
#include "params/params.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {
using Closing = ProgramOnSim;

struct CloseCase {
    const char* name;
    int silentCode;  // the sensor stops answering this command (0: it answers all)
    int (*press)(int, int, int, void*, int, int);
    int control;
};
}  // namespace

TEST_F(Closing, ClosingTheWindowDuringAWaitEndsItAtOnce)
{
    // clang-format off
    const CloseCase cases[] = {
        {"GET from a silent sensor", CMD_RAM_READ, CC_BTNGet,   BTNGet},
        {"VIDEO running",            0,            CC_BTNVideo, BTNVideo},
        {"RUN running",              0,            CC_BTNRun,   BTNRun},
    };
    // clang-format on
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!h.sim)
            Start();
        if (c.silentCode)
            SimSetFault(h.sim, {SimFault::Silent, -1, c.silentCode, 0});
        double closedAt = 0;
        After(400, [&closedAt] {
            closedAt = Seconds();
            UiClosePanel(pPA);
        });
        c.press(pPA, c.control, EV_COMMIT, nullptr, 0, 0);
        const double ended = Seconds();
        ASSERT_GT(closedAt, 0.0) << "the operation ended before the window was closed";
        // the close itself gives a running loop 0.2 s; nothing waits after it (a reply
        // time-out would add 1.5 s; the rest is room for a loaded machine)
        EXPECT_LT(ended - closedAt, 0.8);
        EXPECT_EQ(UiPanelVisible(pPA), 0) << "the window stays on a closed port";
        EXPECT_EQ(PortIsOpen(com), 0);
        EXPECT_EQ(stop_flag, 1);
        StopProgram(h);
        h.startResult = -99;
    }
}

TEST(ShutDown, FreesThePortObjects)
{
    Harness h;
    ASSERT_TRUE(StartProgram(h));
    EXPECT_GT(PortObjectsHeld(), 0);
    StopProgram(h);
    EXPECT_EQ(PortObjectsHeld(), 0);
    // a later start-up finds its port again
    ASSERT_TRUE(StartProgram(h));
    EXPECT_EQ(PortIsOpen(com), 1);
    StopProgram(h);
    EXPECT_EQ(PortObjectsHeld(), 0);
}
