// With the built-in simulated sensor an operator can go through a whole two-object
// calibration: a small control of the calibration page puts the second object into the
// simulated light path.  With a real sensor that control is not there.
#include <gtest/gtest.h>

#include "app/app.h"
#include "calib/calib.h"
#include "platform/ui.h"
#include "sim/sim.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

Harness* g_harness = nullptr;
void simObject(double px)
{
    if (g_harness && g_harness->sim)
        SimSetObjectWidth(g_harness->sim, px);
}

class Simulate : public ::testing::Test {
protected:
    Harness h;
    bool simulated = true;
    void start()
    {
        g_harness = &h;
        if (simulated) {
            startOptions.simObjectWidth = simObject;
            startOptions.simObjectStart = 300;
        }
        ASSERT_TRUE(StartProgram(h));
        SimSetObject(h.sim, 800, 300, 0);
    }
    void TearDown() override
    {
        StopProgram(h);
        startOptions.simObjectWidth = nullptr;
        startOptions.simObjectStart = 0;
        g_harness = nullptr;
    }
};

TEST_F(Simulate, ATwoObjectCalibrationWithTheSecondObjectPutInFromTheWindow)
{
    start();
    ASSERT_TRUE(IsVisible(pCalib, NUMSimObject));
    EXPECT_EQ(GetInt(pCalib, NUMSimObject), 300);
    UiClick(pPA, TOGGBTN_Calib);
    // the sizes the operator knows: 585 um and 1170 um, at the M8's 1.95 um a pixel
    UiUserSetValue(pCalib, NUMObject1, 585);
    UiUserSetValue(pCalib, NUMObject2, 1170);

    // each step starts RUN and its ACCEPT ends it; between the two the operator puts the
    // second object in, with the control of the page
    After(300, [] { UiClick(pCalib, ButtonAcceptObject1); });
    UiClick(pCalib, CheckStep1);
    EXPECT_NEAR(pixel[0], 300, 4);
    UiUserSetValue(pCalib, NUMSimObject, 600);
    EXPECT_EQ(SimObjectWidth(h.sim), 600);
    After(300, [] { UiClick(pCalib, ButtonAcceptObject2); });
    UiClick(pCalib, CheckStep2);
    EXPECT_NEAR(pixel[1], 600, 4);
    ASSERT_FALSE(IsDimmed(pCalib, ButtonDoFit)) << "both objects taken";
    UiClick(pCalib, ButtonDoFit);
    EXPECT_NEAR(GetDouble(pCalib, NUMFitSlope), 1.95, 0.05);
    EXPECT_NEAR(GetDouble(pCalib, NUMFitOffset), 0.0, 20.0);
}

TEST_F(Simulate, WithARealSensorTheObjectControlIsNotThere)
{
    simulated = false;
    start();
    EXPECT_FALSE(IsVisible(pCalib, NUMSimObject));
    UiUserSetValue(pCalib, NUMSimObject, 700);
    EXPECT_EQ(SimObjectWidth(h.sim), 300) << "nothing reaches a sensor";
}

}  // namespace
