// Small helpers shared by the parameter tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/com232.h"
#include "params/params.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/fixtures.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/harness.h"

// The 30 payload words of the record (set 0, then set 1), as the two frames carry them.
inline std::array<uint16_t, 30> RecordWords()
{
    std::array<uint16_t, 30> w{};
    uint16_t saved[16];
    std::copy(pp, pp + 16, saved);
    CopyVarsToPP(0);
    std::copy(pp, pp + 15, w.begin());
    CopyVarsToPP(1);
    std::copy(pp, pp + 15, w.begin() + 15);
    std::copy(saved, saved + 16, pp);
    return w;
}

// The 30 words of both sets in the simulated sensor's RAM, in the same order.
inline std::array<uint16_t, 30> SensorRam(SimSensor* sim)
{
    std::array<uint16_t, 30> w{};
    SimGetSet(sim, 0, 0, w.data());
    SimGetSet(sim, 0, 1, w.data() + 15);
    return w;
}

inline std::array<uint16_t, 15> Words15(const std::array<uint16_t, 30>& w, int set)
{
    std::array<uint16_t, 15> out{};
    std::copy(w.begin() + 15 * set, w.begin() + 15 * set + 15, out.begin());
    return out;
}

// The device variables of a sensor with 4096 pixels, and the defaults shown in the controls.
inline void ShowDefaults()
{
    ccdvirtpixel = 4096;
    pixB = 1;
    pixE = 4096;
    ADCMAX = 255;
    stop_flag = 1;
    SetParameterDefaults();
    SetPanelValues();
}

// Every parameter control's value, in the order of the mapping (slider last).
struct ShownValues {
    int power, polarity, evalmode, ebeg, eend, teachval, tolup, tollow, average, trigmode, anamode, opmode, hwmode,
        vthdmode, rs232mode, filtertype, threshold;
    double slope, offset;
};

inline ShownValues Shown()
{
    ShownValues s;
    s.power = GetInt(pPara2, SLIDEpower);
    s.polarity = GetInt(pPara1, DROPpolarity);
    s.evalmode = GetInt(pPara1, DROPevalmode);
    s.ebeg = GetInt(pPA, NEDITEdgeLeft);
    s.eend = GetInt(pPA, NEDITEdgeRight);
    s.teachval = GetInt(pPara2, NEDITTeach);
    s.tolup = GetInt(pPara1, NEDITToleranceUP);
    s.tollow = GetInt(pPara1, NEDITTolerance);
    s.average = GetInt(pPara1, DROPaverage);
    s.trigmode = GetInt(pPara1, DROPtrigmode);
    s.anamode = GetInt(pPara1, DROPanaMode);
    s.opmode = GetInt(pPara2, BINSWopmode);
    s.hwmode = GetInt(pPara1, DROPhardware);
    s.vthdmode = GetInt(pPara2, DROPvthdmode);
    s.rs232mode = GetInt(pRec, DROPrs232mode);
    s.filtertype = GetInt(pPara2, DROP_Filtertype);
    s.threshold = GetInt(pPara2, SLIDEVideoThreshold);
    s.slope = GetDouble(pCalib, NUMSlopeValue);
    s.offset = GetDouble(pCalib, NUMOffsetValue);
    return s;
}

// Checks that every parameter control shows the record.
inline void ExpectControlsShowRecord(const char* where)
{
    SCOPED_TRACE(where);
    const ParameterRecord& p = parameter;
    const ShownValues s = Shown();
    EXPECT_EQ(s.power, p.power);
    EXPECT_EQ(s.polarity, p.polarity);
    EXPECT_EQ(s.evalmode, p.evalmode);
    EXPECT_EQ(s.ebeg, p.ebeg);
    EXPECT_EQ(s.eend, p.eend);
    EXPECT_EQ(s.teachval, p.teachval);
    EXPECT_EQ(s.tolup, p.tolup);
    EXPECT_EQ(s.tollow, p.tollow);
    EXPECT_EQ(s.average, p.average);
    EXPECT_EQ(s.trigmode, p.trigmode);
    EXPECT_EQ(s.anamode, p.anamode);
    EXPECT_EQ(s.opmode, p.opmode);
    EXPECT_EQ(s.hwmode, p.hwmode);
    EXPECT_EQ(s.vthdmode, p.vthdmode);
    EXPECT_EQ(s.rs232mode, p.rs232mode);
    EXPECT_EQ(s.filtertype, p.filtertype);
    EXPECT_EQ(s.threshold, p.vthdmode == 0 ? p.vthdfix : p.vthdauto);
    EXPECT_DOUBLE_EQ(s.slope, double(float(double(p.slope) / 1024.0)));
    EXPECT_DOUBLE_EQ(s.offset, double(p.offset) - 32767.0);
}
