// The dummy byte written on the press of RUN or VIDEO: the commit of the same click can
// run inside its event processing, and the two must not mix up their results.
#include <gtest/gtest.h>

#include "link/com232.h"
#include "state/globals.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

using DummyByte = ProgramOnSim;

TEST_F(DummyByte, ItsResultStandsWhenTheCommitRunsInsideItsEventProcessing)
{
    StatusHistory();
    // What RUN does when its commit arrives while the press is being handled.
    After(0, [] {
        nBytesW = 36;
        ShowStatus("Line Ok!");
    });
    EXPECT_EQ(WriteDummyByte(com), 1);
    Pump(0.05);
    const std::vector<std::string> shown = StatusHistory();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Writing RS-232 dummy byte ok!");
    EXPECT_EQ(shown.back(), "Line Ok!") << "the commit's own message is the last one shown";
}
