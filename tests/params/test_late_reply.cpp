// A reply that comes after its request timed out is never taken as the reply of a later
// request: not by the next set of a GET, not by the parameter fetch of the link start,
// and so never written back into the sensor by a SEND.
#include <gtest/gtest.h>

#include <array>

#include "app/controls.h"
#include "app/globals.h"
#include "params/params.h"
#include "platform/ui.h"
#include "tests/params/params_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {
constexpr int kRam = 0;

std::array<uint16_t, 30> SensorRam(SimSensor* sim)
{
    std::array<uint16_t, 30> w{};
    SimGetSet(sim, kRam, 0, w.data());
    SimGetSet(sim, kRam, 1, w.data() + 15);
    return w;
}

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

using LateReply = ProgramOnSim;
}  // namespace

TEST_F(LateReply, ALateSetZeroReplyLeavesTheRecordAndTheSensorUntouched)
{
    const auto record = RecordWords();
    const auto sensor = SensorRam(h.sim);
    ASSERT_EQ(record, sensor) << "the link start fetched both sets";
    SimSetFault(h.sim, LateReplyTo(CMD_RAM_READ));
    StatusHistory();

    UiClick(pPA, BTNGet);
    Pump(1.0);  // the late reply arrives, with no request waiting for it

    EXPECT_EQ(RecordWords(), record);
    const auto texts = StatusHistory();
    EXPECT_EQ(Count(texts, "Timeout-RS-232..."), 1);
    EXPECT_EQ(Count(texts, "Parameter-frame received! - Line Ok!"), 0);

    // what a SEND now writes is the record as it was: the sensor keeps its sets
    UiClick(pPA, BTNSend);
    Pump(0.2);
    EXPECT_EQ(SensorRam(h.sim), sensor);

    // and the next GET, with the fault gone, brings the sensor's sets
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
