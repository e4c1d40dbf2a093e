// The test support itself: what one test leaves to run later must not act in the next.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {
bool g_fired = false;

// The two cases run in this order: the first leaves a timer behind, as a test does that
// keeps a STOP in reserve for a loop that ended earlier by itself.
TEST(AfterTimers, ATestLeavesATimerPending)
{
    g_fired = false;
    After(200, [] { g_fired = true; });
    SUCCEED();
}

TEST(AfterTimers, TheNextTestDoesNotSeeIt)
{
    Pump(0.4);
    EXPECT_FALSE(g_fired) << "a timer of the test before ran in this one";
    bool mine = false;
    After(50, [&mine] { mine = true; });
    EXPECT_TRUE(WaitUntil([&mine] { return mine; }, 1.0)) << "a test's own timers still run";
}
}  // namespace
