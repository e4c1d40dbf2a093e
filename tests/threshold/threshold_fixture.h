// What the teach and threshold tests share: the program on the simulated sensor with an
// object in front of it (unpaced unless a suite asks for the line's pace), the sensor's
// log of received frames cleared and the status history read once the start-up is
// over, and the words of the command frames the sensor received.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/harness.h"

// The whole command frames the sensor received, stray bytes left out.
inline std::vector<SimRxEvent> framesOf(SimSensor* sim)
{
    std::vector<SimRxEvent> out;
    for (const SimRxEvent& e : SimReceived(sim))
        if (e.bytes.size() == 36)
            out.push_back(e);
    return out;
}
// Word `w` of a received frame, high byte first.
inline uint16_t W(const SimRxEvent& e, int w)
{
    return uint16_t((e.bytes[size_t(2 * w)] << 8) | e.bytes[size_t(2 * w + 1)]);
}

// For each test: the program started on the simulated sensor with a still object of
// 300 pixels from pixel 700, then stopped.  A paced suite sets `options.pace` in its constructor.
class ObjectOnSim : public ::testing::Test {
protected:
    Harness h;
    SimOptions options = NoPace();
    void SetUp() override
    {
        ASSERT_TRUE(StartProgram(h, options));
        SimSetObject(h.sim, 700, 300, 0);
        SimClearReceived(h.sim);
        StatusHistory();
    }
    void TearDown() override { StopProgram(h); }
};
