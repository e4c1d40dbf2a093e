// The program as most tests want it, in two kinds: without a sensor on its port (the
// panels, the record and the file, no line), and on a simulated sensor of its own on a
// real pseudo-terminal (line pacing off unless asked).  Each kind comes for one test,
// for one suite or for a whole test program; all are built on harness.h.
//
//   TEST_F(PanelsOnly, ...)                          without a sensor, once for the suite
//   AddGlobalTestEnvironment(new ProgramWithoutSensor)   the same, once for the program
//   class MyCase : public ProgramOnSim {...}          on the simulated sensor, each test
//   AddGlobalTestEnvironment(new ProgramWithSimSensor(h))  the same, once for the program
#pragma once

#include <gtest/gtest.h>

#include "tests/support/harness.h"

// ---- the program without a sensor ----------------------------------------------------------------

// Port 1 names a device that does not exist, so the start-up opens no line.
inline void StartProgramWithoutSensor() { ASSERT_EQ(StartProgramOn(nullptr), 0) << "start-up without a sensor"; }

// Once for a whole test program.
class ProgramWithoutSensor : public ::testing::Environment {
public:
    void SetUp() override { StartProgramWithoutSensor(); }
    void TearDown() override { StopProgram(); }
};

// Once for a whole suite: the panels are loaded, no port is open.
class PanelsOnly : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartProgramWithoutSensor(); }
    static void TearDownTestSuite() { StopProgram(); }
};

// ---- the program on the simulated sensor ---------------------------------------------------------

// For each test: started before it, stopped after it.  A suite that starts the program
// itself (with options of its own, or after setting up the sensor) overrides SetUp and
// calls Start or fills `h` by hand; whatever was started is stopped.
class ProgramOnSim : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    void TearDown() override
    {
        if (h.sim || h.startResult == 0)
            StopProgram(h);
    }
    void Start(const SimOptions& o = NoPace())
    {
        ASSERT_TRUE(StartProgram(h, o)) << "start-up result " << h.startResult;
    }

    Harness h;
};

// Once for a whole test program, on a harness the tests share.
class ProgramWithSimSensor : public ::testing::Environment {
public:
    explicit ProgramWithSimSensor(Harness& shared, const SimOptions& o = NoPace()) : mH(shared), mOptions(o) {}
    void SetUp() override { ASSERT_TRUE(StartProgram(mH, mOptions)) << "start-up result " << mH.startResult; }
    void TearDown() override { StopProgram(mH); }

private:
    Harness& mH;
    SimOptions mOptions;
};
