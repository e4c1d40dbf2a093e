// A reply that comes after its request timed out is never taken as the reply of a later
// request: not by the next set of a GET, not by the parameter fetch of the link start,
// and so never written back into the sensor by a SEND.
#include <gtest/gtest.h>

#include <array>

#include "params/params.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/params/params_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {
int Count(const std::vector<std::string>& texts, const std::string& t)
{
    return int(std::count(texts.begin(), texts.end(), t));
}

SimFault LateReplyTo(int code)
{
    SimFault f;
    f.kind = SimFault::Late;
    f.count = 1;
    f.onlyCode = code;
    f.lateSeconds = 2.0;  // the reply comes about 0.5 s after its request timed out
    return f;
}

// The command codes of the frames the sensor received since it was last cleared.
std::vector<int> CodesReceived(SimSensor* sim)
{
    std::vector<int> codes;
    for (const SimRxEvent& e : SimReceived(sim))
        if (e.bytes.size() == 36)
            codes.push_back((e.bytes[2] << 8) | e.bytes[3]);
    return codes;
}

using LateReply = ProgramOnSim;
}  // namespace

TEST_F(LateReply, ALateSetZeroReplyLeavesTheRecordAndTheSensorUntouched)
{
    const auto record = RecordWords();
    const auto sensor = SensorRam(h.sim);
    ASSERT_EQ(record, sensor) << "the link start fetched both sets";
    SimSetFault(h.sim, LateReplyTo(CMD_RAM_READ));
    StatusHistory();

    ASSERT_NE(std::vector<uint16_t>(sensor.begin(), sensor.begin() + 15),
              std::vector<uint16_t>(sensor.begin() + 15, sensor.end()))
        << "the two sets must differ for a mix to show";
    UiClick(pPA, BTNGet);  // set 0 times out; set 1 is asked for once the late reply is dropped
    Pump(1.0);

    EXPECT_EQ(RecordWords(), record) << "set 0 as it was, set 1 from its own reply";
    const auto texts = StatusHistory();
    EXPECT_EQ(Count(texts, "Timeout-RS-232..."), 1);
    EXPECT_EQ(Count(texts, "Parameter-frame received! - Line Ok!"), 1);

    // what a SEND now writes is the record as it was: the sensor keeps its sets
    UiClick(pPA, BTNSend);
    Pump(0.2);
    EXPECT_EQ(SensorRam(h.sim), sensor);

    // and the next GET, with the fault gone, brings the sensor's sets
    UiClick(pPA, BTNGet);
    EXPECT_EQ(RecordWords(), sensor);
    EXPECT_EQ(StatusLine(), "Parameter-frame received! - Line Ok!");
}

// Both sets come in replies of the same code.  A GET pressed again while the first GET's
// late set-0 reply is still on its way must not take that reply as its set 0 and then
// its own (late again) set-0 reply as set 1.
TEST_F(LateReply, AGetPressedAgainWhileTheLateReplyIsComingNeverMixesTheSets)
{
    const auto record = RecordWords();
    const auto sensor = SensorRam(h.sim);
    ASSERT_NE(std::vector<uint16_t>(sensor.begin(), sensor.begin() + 15),
              std::vector<uint16_t>(sensor.begin() + 15, sensor.end()))
        << "the two sets must differ for a mix to show";
    SimFault late = LateReplyTo(CMD_RAM_READ);
    late.count = 2;  // the first two set requests are answered 2 s late
    SimSetFault(h.sim, late);
    UiClick(pPA, BTNGet);  // set 0 times out; its reply comes about 0.5 s later
    SimClearReceived(h.sim);
    StatusHistory();

    UiClick(pPA, BTNGet);  // pressed again at once, while that reply is on its way
    EXPECT_EQ(RecordWords(), record) << "one set's words taken for the other";
    EXPECT_EQ(StatusLine(), "Parameter-frame received! - Line Ok!");
    // an echo first: the late reply arrives before its answer and is dropped
    const std::vector<int> codes = CodesReceived(h.sim);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], CMD_ECHO);

    // a SEND now writes the record as it was: the sensor keeps its sets
    UiClick(pPA, BTNSend);
    Pump(0.2);
    EXPECT_EQ(SensorRam(h.sim), sensor);

    // once the late replies are in, the next GET brings each set from its own reply
    Pump(1.0);
    UiClick(pPA, BTNGet);
    EXPECT_EQ(RecordWords(), sensor);
    EXPECT_EQ(StatusLine(), "Parameter-frame received! - Line Ok!");
}

TEST_F(LateReply, WhileTheLineCannotBeBroughtInStepNoRequestGoesOutAndNothingIsTaken)
{
    const auto record = RecordWords();
    const auto sensor = SensorRam(h.sim);
    SimFault late = LateReplyTo(-1);  // every reply 2 s late, the echo's too
    late.count = -1;
    SimSetFault(h.sim, late);
    SimClearReceived(h.sim);
    StatusHistory();

    // set 0 times out; the echo before set 1 is answered too late as well, so set 1's
    // request does not go out: two time-outs, and nothing taken
    const double t0 = Seconds();
    UiClick(pPA, BTNGet);
    const double took = Seconds() - t0;
    EXPECT_EQ(RecordWords(), record);
    EXPECT_EQ(StatusLine(), "Timeout-RS-232...");
    EXPECT_EQ(Count(StatusHistory(), "Timeout-RS-232..."), 2);
    EXPECT_LT(took, 2 * TIMEOUT + 0.9);
    EXPECT_EQ(CodesReceived(h.sim), (std::vector<int>{CMD_RAM_READ, CMD_ECHO}))
        << "no GET request on a line out of step";

    // the sensor in time again (its late replies in and dropped): the next GET brings both sets
    SimClearFaults(h.sim);
    Pump(2.5);
    UiClick(pPA, BTNGet);
    EXPECT_EQ(RecordWords(), sensor);
    EXPECT_EQ(StatusLine(), "Parameter-frame received! - Line Ok!");
}

TEST(LateReplyAtStartUp, ALateIdentificationIsNotTakenAsSetZero)
{
    // the identification reply is owed from the link start itself
    Harness h;
    h.sim = StartSensor(NoPace());
    ASSERT_NE(h.sim, nullptr);
    SimSetFault(h.sim, LateReplyTo(CMD_IDENTIFY));
    h.device = SimDevicePath(h.sim);
    h.startResult = StartProgramOn(h.device.c_str());
    ASSERT_EQ(h.startResult, 0);
    EXPECT_EQ(RecordWords(), SensorRam(h.sim)) << "the identification reply was taken as a set";
    StopProgram(h);
}
