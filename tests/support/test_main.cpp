// Test program entry: a headless QApplication, then every test.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/serial.h"
#include "tests/support/harness.h"
#include "tests/support/own_home.h"  // a home, settings and documents of the test's own

namespace {
// What a test left to run later ends with the test.
struct EndOfTest : ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { CancelPendingAfters(); }
};
}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndOfTest);
    const int result = RUN_ALL_TESTS();
    // The ports a test opened without the program's start-up and shut-down go as the
    // program's shut-down lets them go.
    PortReleaseAll();
    return result;
}
