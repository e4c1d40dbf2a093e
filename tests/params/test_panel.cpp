// The record and the controls: corrections when the record is shown, the controls that
// depend on it, the calibration values, and the handlers of the parameter controls.
// No sensor is needed; the program runs without a line.
#include "tests/params/params_support.h"
#include "tests/support/program_seams.h"

#include <cmath>

namespace {
// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, so nothing here deletes it; the variable exists to
// carry the call.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ProgramWithoutSensor);

using Field = uint16_t ParameterRecord::*;

// One level of the green (threshold) line of the video graph, and its point count.
std::vector<double> ThresholdCurve()
{
    // Room for more than the 256 points the tests expect, so a curve that is somewhat too long
    // shows up as a wrong size. The std::min below keeps the copy inside this buffer if the
    // reported count is larger than 300.
    double ys[300];
    int kind = 0, rgb = 0, n = 0, thick = 0;
    // Plot 1 is the threshold line. When it can't be read the result is empty, and the callers'
    // ASSERT on 256 points stops the test before any point is indexed.
    if (!GraphGetPlot(pPA, GRAPHVideo, 1, &kind, &rgb, nullptr, nullptr, nullptr, nullptr, nullptr, ys, 300, &n,
                      &thick))
        return {};
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which doesn't compile in a
    // function that returns a vector.
    EXPECT_EQ(rgb, COLOR_DARKGREEN);
    return std::vector<double>(ys, ys + std::min(n, 300));
}

// ---- SetPanelValues: every limit, as a table ---------------------------------------------------
struct Correction {
    const char* what;
    // A pointer to member lets one loop write and check any 16-bit field of the record. The wider
    // slope and offset don't fit this type and have their own tests.
    Field field;
    uint16_t in;
    uint16_t kept;      // what the record holds afterwards
    int control;        // the control that shows it, -1 for none
    // The slider shows vthdfix in mode 0 and vthdauto in mode 1, so the vthdauto rows need mode 1
    // for the control to match the field.
    uint16_t vthdmode;  // the threshold mode while shown
};

// A value out of range goes either to the nearest limit (average 300 becomes 256) or to a fixed
// substitute (power 1200 becomes 500, ebeg 4097 becomes 1). Rows that say "stays" or "not limited"
// pin the values that must pass through unchanged, so a limit moved by one is noticed.
const Correction kCorrections[] = {
    {"power above 1000", &ParameterRecord::power, 1200, 500, SLIDEpower, 0},
    {"power 1000 stays", &ParameterRecord::power, 1000, 1000, SLIDEpower, 0},
    {"aux_flag above 1", &ParameterRecord::aux_flag, 7, 1, -1, 0},
    {"polarity above 1", &ParameterRecord::polarity, 2, 1, DROPpolarity, 0},
    {"evalmode above 4", &ParameterRecord::evalmode, 9, 4, DROPevalmode, 0},
    {"ebeg beyond the line", &ParameterRecord::ebeg, 4097, 1, NEDITEdgeLeft, 0},
    {"ebeg at the end stays", &ParameterRecord::ebeg, 4096, 4096, NEDITEdgeLeft, 0},
    {"eend beyond the line", &ParameterRecord::eend, 5000, 4096, NEDITEdgeRight, 0},
    {"eend 0", &ParameterRecord::eend, 0, 256, NEDITEdgeRight, 0},
    {"teachval not limited", &ParameterRecord::teachval, 65535, 65535, NEDITTeach, 0},
    {"tolup beyond the line", &ParameterRecord::tolup, 5000, 4096, NEDITToleranceUP, 0},
    {"tolup 0", &ParameterRecord::tolup, 0, 1, NEDITToleranceUP, 0},
    {"tollow 0", &ParameterRecord::tollow, 0, 1, NEDITTolerance, 0},
    {"tollow has no upper limit", &ParameterRecord::tollow, 60000, 60000, NEDITTolerance, 0},
    {"average above 256", &ParameterRecord::average, 300, 256, DROPaverage, 0},
    {"trigmode above 2", &ParameterRecord::trigmode, 3, 0, DROPtrigmode, 0},
    {"anamode above 7", &ParameterRecord::anamode, 8, 0, DROPanaMode, 0},
    {"opmode not limited", &ParameterRecord::opmode, 1, 1, BINSWopmode, 0},
    {"hwmode above 3", &ParameterRecord::hwmode, 4, 3, DROPhardware, 0},
    {"vthdmode above 1", &ParameterRecord::vthdmode, 2, 0, DROPvthdmode, 0},
    {"vthdfix below 10", &ParameterRecord::vthdfix, 5, 10, SLIDEVideoThreshold, 0},
    {"vthdfix above 950", &ParameterRecord::vthdfix, 2000, 950, SLIDEVideoThreshold, 0},
    {"vthdauto below 10", &ParameterRecord::vthdauto, 5, 10, SLIDEVideoThreshold, 1},
    {"vthdauto above 950", &ParameterRecord::vthdauto, 2000, 950, SLIDEVideoThreshold, 1},
    {"rs232mode above 4", &ParameterRecord::rs232mode, 5, 0, DROPrs232mode, 0},
    {"aux_value not limited", &ParameterRecord::aux_value, 4242, 4242, -1, 0},
    {"filtertype not limited", &ParameterRecord::filtertype, 9, 9, DROP_Filtertype, 0},
};

TEST(PanelMapping, ShownRecordIsCorrectedAndKeepsTheCorrection)
{
    // Each row starts again from the defaults, so one row's fault can't influence the next, and
    // the trace names the row that failed.
    for (const Correction& c : kCorrections) {
        SCOPED_TRACE(c.what);
        ShowDefaults();
        parameter.vthdmode = c.vthdmode;
        // Written after the mode on purpose: in the row that tests vthdmode itself, the 2 must
        // replace the 0 set just before.
        parameter.*c.field = c.in;
        SetPanelValues();
        EXPECT_EQ(parameter.*c.field, c.kept);
        if (c.control >= 0) {
            EXPECT_EQ(GetInt(CtrlPanel(c.control), c.control), c.kept);
        }
        // the corrected record is what the next SEND would carry
        const auto words = RecordWords();
        // GetPanelValues overwrites the global record, so the shown one is copied first and put
        // back after the comparison.
        const ParameterRecord shown = parameter;
        GetPanelValues();
        EXPECT_EQ(RecordWords(), words) << "controls and record differ after the record was shown";
        parameter = shown;
    }
}

// Several faults in one record must be corrected independently of each other, while words without
// a limit pass through. The slope of 70000 needs more than 16 bits (65536 + 4464), so a cut to one
// word would show as 4464.
TEST(PanelMapping, ReceivedSetWithSeveralFaultsShowsCorrectedValues)
{
    ShowDefaults();
    parameter.power = 1200;
    parameter.eend = 0;
    parameter.ebeg = 5000;
    parameter.spare[3] = 999;
    parameter.slope = 70000;
    SetPanelValues();
    EXPECT_EQ(GetInt(pPara2, SLIDEpower), 500);
    EXPECT_EQ(GetInt(pPA, NEDITEdgeRight), 256);
    EXPECT_EQ(GetInt(pPA, NEDITEdgeLeft), 1);
    EXPECT_EQ(parameter.power, 500);
    EXPECT_EQ(parameter.eend, 256);
    EXPECT_EQ(parameter.ebeg, 1);
    EXPECT_EQ(parameter.spare[3], 999);
    EXPECT_EQ(parameter.slope, 70000u);
    ExpectControlsShowRecord("after the corrections");
}

TEST(PanelMapping, ThresholdSliderButtonsAndCurveFollowTheMode)
{
    ShowDefaults();
    // The stored profile is a ramp, point i having the value i, so it can't be mistaken for the
    // flat fixed line and a shifted or shortened copy is noticed.
    for (int i = 0; i < 256; ++i)
        thdArrayEE[i] = uint16_t(i);

    parameter.vthdmode = 0;
    parameter.vthdfix = 40;
    parameter.vthdauto = 70;
    SetPanelValues();
    EXPECT_EQ(GetInt(pPara2, SLIDEVideoThreshold), 40);
    EXPECT_TRUE(IsDimmed(pPara2, CBTNSaveThreshold));
    EXPECT_TRUE(IsDimmed(pPara2, CBTNGetThreshold));
    // The fixed line is vthdfix taken as a percentage of 255 in whole numbers: 255 * 40 / 100 =
    // 102, the same at all 256 points.
    EXPECT_EQ(thdArray[0], 102);
    EXPECT_EQ(thdArray[255], 102);
    std::vector<double> line = ThresholdCurve();
    ASSERT_EQ(line.size(), 256u);
    for (double y : line)
        EXPECT_EQ(y, 102.0);

    parameter.vthdmode = 1;
    // vthdfix changes together with the mode, to tell the two lines apart: thdArray must move to
    // 255 * 50 / 100 = 127 (127.5 cut off), although slider and graph now show the AUTO values.
    parameter.vthdfix = 50;
    SetPanelValues();
    EXPECT_EQ(GetInt(pPara2, SLIDEVideoThreshold), 70);
    EXPECT_FALSE(IsDimmed(pPara2, CBTNSaveThreshold));
    EXPECT_FALSE(IsDimmed(pPara2, CBTNGetThreshold));
    EXPECT_EQ(thdArray[7], 127) << "the fixed line follows vthdfix in both modes";
    line = ThresholdCurve();
    ASSERT_EQ(line.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(line[size_t(i)], double(i)) << "AUTO shows the stored profile";
}

// ---- controls that depend on the modes, shown from the record and set by the operator ----------
TEST(PanelMapping, ModesDimAndShowTheirControls)
{
    for (int hw = 0; hw <= 3; ++hw) {
        SCOPED_TRACE("hwmode " + std::to_string(hw));
        // In hardware modes 1 and 3 the tolerance can't be edited on the page; in 0 and 2 it can.
        const bool dimmed = hw == 1 || hw == 3;
        ShowDefaults();
        parameter.hwmode = uint16_t(hw);
        SetPanelValues();
        EXPECT_EQ(IsDimmed(pPara1, NEDITToleranceUP) != 0, dimmed);
        EXPECT_EQ(IsDimmed(pPara1, NEDITTolerance) != 0, dimmed);
        // the operator picks the mode on the page: the same rule at once
        SetDimmed(pPara1, NEDITToleranceUP, !dimmed);
        // Both fields are first put into the wrong state, so the checks below pass only if the
        // handler of the mode control sets them itself.
        SetDimmed(pPara1, NEDITTolerance, !dimmed);
        UiUserSetValue(pPara1, DROPhardware, hw);
        EXPECT_EQ(IsDimmed(pPara1, NEDITToleranceUP) != 0, dimmed);
        EXPECT_EQ(IsDimmed(pPara1, NEDITTolerance) != 0, dimmed);
    }
    // These five controls belong to the analog output and must appear and disappear together.
    const int group[] = {NUMAnaValue, NUMAnaMax, NUMAnaMin, ButtonReset, DECOAnalog};
    for (int ana = 0; ana <= 7; ++ana) {
        SCOPED_TRACE("anamode " + std::to_string(ana));
        // Modes 0 and 1 hide the group, 2 to 7 show it.
        const bool visible = ana > 1;
        ShowDefaults();
        parameter.anamode = uint16_t(ana);
        SetPanelValues();
        for (int id : group)
            EXPECT_EQ(IsVisible(pPA, id) != 0, visible) << CtrlName(id);
        // Turned round before the operator's choice, for the same reason as the dimming above: a
        // handler that does nothing must fail.
        for (int id : group)
            SetVisible(pPA, id, !visible);
        UiUserSetValue(pPara1, DROPanaMode, ana);
        for (int id : group)
            EXPECT_EQ(IsVisible(pPA, id) != 0, visible) << CtrlName(id);
    }
    for (int rs = 0; rs <= 4; ++rs) {
        SCOPED_TRACE("rs232mode " + std::to_string(rs));
        ShowDefaults();
        parameter.rs232mode = uint16_t(rs);
        SetPanelValues();
        // The field can be used in serial mode 0 and is dimmed in modes 1 to 4.
        EXPECT_EQ(IsDimmed(pRec, NUMinctime) != 0, rs != 0);
    }
}

TEST(PanelMapping, BarGraphAxisCursorsBackgroundAndMillimetres)
{
    ShowDefaults();
    // The length of the line in pixels; the axis end and the right edge of the background are
    // expected to follow it.
    ccdvirtpixel = 2048;
    // Millimetres are slope * tolerance / 1024000. With 2048 the factor is 0.002 a pixel, so 250
    // pixels give 0.5 and 100 pixels give 0.2.
    parameter.slope = 2048;
    parameter.tolup = 250;
    parameter.tollow = 100;
    parameter.ebeg = 300;
    parameter.eend = 900;
    GraphSetCursor(pPA, GRAPHBar, 1, 512.0, 1.0);
    // The count before the call is also the zero-based index of the plot that the call adds, and
    // is used as such below.
    const int plotsBefore = GraphPlotCount(pPA, GRAPHBar);
    SetPanelValues();

    EXPECT_DOUBLE_EQ(GetDouble(pPA, NUMTolUpper), 0.5);
    EXPECT_DOUBLE_EQ(GetDouble(pPA, NUMTolLower), 0.2);
    double lo = 0, hi = 0;
    GraphGetXRange(pPA, GRAPHBar, &lo, &hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 2048.0);
    double x = 0, y = 0;
    GraphGetCursor(pPA, GRAPHBar, 1, &x, &y);
    EXPECT_EQ(x, 512.0) << "cursor 1 is not moved";
    EXPECT_EQ(y, 1.0);
    GraphGetCursor(pPA, GRAPHBar, 2, &x, &y);
    EXPECT_EQ(x, 300.0);
    // Showing the record puts the edge cursors at height 0.75; an edit by the operator puts them
    // at 1.0, as the window field test checks.
    EXPECT_EQ(y, 0.75);
    GraphGetCursor(pPA, GRAPHBar, 3, &x, &y);
    EXPECT_EQ(x, 900.0);
    EXPECT_EQ(y, 0.75);

    ASSERT_EQ(GraphPlotCount(pPA, GRAPHBar), plotsBefore + 1) << "the background is added, nothing deleted";
    int kind = 0, rgb = 0;
    // Started at -1, so that an expected 0 must really come from the plot and not from the initial
    // value.
    double x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    ASSERT_TRUE(GraphGetPlot(pPA, GRAPHBar, plotsBefore, &kind, &rgb, &x1, &y1, &x2, &y2, nullptr, nullptr, 0, nullptr,
                             nullptr));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(rgb, MakeColor(160, 160, 160));
    EXPECT_EQ(x1, 0.0);
    EXPECT_EQ(y1, 0.0);
    EXPECT_EQ(x2, 2048.0);
    EXPECT_EQ(y2, 1.0);
}

// ---- GetPanelValues ------------------------------------------------------------------------------
TEST(PanelMapping, ReadingTheControlsTakesThemAsTheyAre)
{
    ShowDefaults();
    // SetValue changes the control without running its handler: 5000 stays in the field, where an
    // operator's entry would be corrected at once. GetPanelValues applies no limits either, so the
    // record receives 5000 and 0 as they are.
    SetValue(pPA, NEDITEdgeLeft, 5000);
    SetValue(pPA, NEDITEdgeRight, 0);
    SetValue(pPara1, NEDITToleranceUP, 9000);
    SetValue(pPara2, NEDITTeach, 4444);
    SetValue(pRec, DROPrs232mode, 3);
    SetValue(pPara1, DROPaverage, 16);
    // The defaults have threshold mode 0, so the slider value goes to vthdfix and vthdauto keeps
    // its default 70.
    SetValue(pPara2, SLIDEVideoThreshold, 333);
    GetPanelValues();
    EXPECT_EQ(parameter.ebeg, 5000);
    EXPECT_EQ(parameter.eend, 0);
    EXPECT_EQ(parameter.tolup, 9000);
    EXPECT_EQ(parameter.teachval, 4444);
    EXPECT_EQ(parameter.rs232mode, 3);
    EXPECT_EQ(parameter.average, 16);
    EXPECT_EQ(parameter.vthdfix, 333);
    EXPECT_EQ(parameter.vthdauto, 70);
    // The line isn't limited to 255: 255 * 333 / 100 is 849 in whole numbers.
    EXPECT_EQ(thdArray[0], 255u * 333u / 100u);

    // with AUTO chosen the slider belongs to vthdauto; the fixed line still follows vthdfix
    ShowDefaults();
    SetValue(pPara2, DROPvthdmode, 1);
    SetValue(pPara2, SLIDEVideoThreshold, 85);
    GetPanelValues();
    EXPECT_EQ(parameter.vthdmode, 1);
    EXPECT_EQ(parameter.vthdauto, 85);
    // vthdfix keeps its default 40 although the slider stands at 85, and so the fixed line stays
    // at 102.
    EXPECT_EQ(parameter.vthdfix, 40);
    EXPECT_EQ(thdArray[100], 102);
}

// ---- calibration page ----------------------------------------------------------------------------
TEST(Calibration, FieldValuesBecomeWordsAndAreShownBack)
{
    struct Case {
        double slopeField, offsetField;
        uint32_t slope, offset;
        double slopeShown, offsetShown;
    };
    // The slope word is the field times 1024 with the fraction cut off: 68.36 * 1024 = 70000.64
    // becomes 70000, shown as 68.359375. The offset word is the field plus 32767, cut off after
    // the sum: -1.5 gives 32765.5, then 32765, shown as -2, while 1.5 gives 32768, shown as 1. The
    // last row reaches word 0, the lowest one.
    const Case cases[] = {
        {68.36, -1.5, 70000, 32765, 68.359375, -2.0},
        {1.0, 1.5, 1024, 32768, 1.0, 1.0},
        {0.5, 0.0, 512, 32767, 0.5, 0.0},
        {2.9999, -32767.0, 3071, 0, 2.9990234375, -32767.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slopeField);
        ShowDefaults();
        SetValue(pCalib, NUMSlopeValue, c.slopeField);
        SetValue(pCalib, NUMOffsetValue, c.offsetField);
        GetPanelValues();
        EXPECT_EQ(parameter.slope, c.slope);
        EXPECT_EQ(parameter.offset, c.offset);
        // The first reading may lose a fraction; showing the record then replaces the typed number
        // by the one the word really stands for.
        SetPanelValues();
        EXPECT_DOUBLE_EQ(GetDouble(pCalib, NUMSlopeValue), c.slopeShown);
        EXPECT_DOUBLE_EQ(GetDouble(pCalib, NUMOffsetValue), c.offsetShown);
    }
}

TEST(Calibration, ShownSlopeReadsBackToTheSameWord)
{
    // Every slope word must survive being shown and read again (GET, then SEND or save).
    const uint32_t slopes[] = {1, 1023, 1025, 4097, 65535, 65536, 70000, 70001, 1234567};
    for (uint32_t s : slopes) {
        SCOPED_TRACE(s);
        ShowDefaults();
        parameter.slope = s;
        parameter.offset = 40000;
        SetPanelValues();
        GetPanelValues();
        EXPECT_EQ(parameter.slope, s);
        EXPECT_EQ(parameter.offset, 40000u);
    }
}

// The defaults' hardware mode 1 leaves the tolerance to the housing's potentiometer
// (fields dimmed); mode 0 lets the operator edit them.
void ShowTolerancesUsable()
{
    ShowDefaults();
    parameter.hwmode = 0;
    // The dimming is derived from the record when it is shown, so the changed mode has no effect
    // on the fields before this call.
    SetPanelValues();
    // ASSERT needs a function that returns void. On failure it leaves this helper, not the test
    // that called it.
    ASSERT_FALSE(IsDimmed(pPara1, NEDITToleranceUP));
}

// ---- tolerance fields ----------------------------------------------------------------------------
TEST(ToleranceFields, EntriesAreKeptInsideTheLine)
{
    struct Case {
        const char* what;
        int field;
        uint16_t teach;
        int entry;
        int result;
    };
    // An upper tolerance is accepted while teach + entry is at most 4096, otherwise it becomes
    // 4095 - teach: 512 + 3584 stays, 512 + 4000 gives 3583. A lower one is accepted up to teach,
    // otherwise it becomes teach - 1: 600 at teach 512 gives 511. Neither result goes below 0, as
    // the rows with teach 4096, 9000 and 0 show.
    const Case cases[] = {
        {"upper reaching past the line", NEDITToleranceUP, 512, 4000, 3583},
        {"upper reaching the last pixel", NEDITToleranceUP, 512, 3584, 3584},
        {"upper inside", NEDITToleranceUP, 512, 100, 100},
        {"upper, teach on the last pixel", NEDITToleranceUP, 4095, 5, 0},
        {"upper, teach at the line's length", NEDITToleranceUP, 4096, 5, 0},
        {"upper, teach beyond the line", NEDITToleranceUP, 9000, 5, 0},
        {"lower below the first pixel", NEDITTolerance, 512, 600, 511},
        {"lower reaching pixel 0", NEDITTolerance, 512, 512, 512},
        {"lower, teach 1", NEDITTolerance, 1, 5, 0},
        {"lower, teach 0", NEDITTolerance, 0, 5, 0},
        {"lower, no upper limit of its own", NEDITTolerance, 4000, 3999, 3999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShowTolerancesUsable();
        // Written to the record and not shown, so the teach control still has its earlier value:
        // the limit must come from the record.
        parameter.teachval = c.teach;
        parameter.slope = 2048;
        UiUserSetValue(pPara1, c.field, c.entry);
        EXPECT_EQ(GetInt(pPara1, c.field), c.result);
        // The read-outs must follow the corrected entry, not the typed one: 3583 pixels give 7.166
        // mm.
        const double mm = 2048.0 * c.result / 1024000.0;
        EXPECT_NEAR(GetDouble(pPA, NUMTolUpper), mm, 0.05);
        EXPECT_NEAR(GetDouble(pPA, NUMTolLower), mm, 0.05);
        EXPECT_EQ(parameter.tolup, 100) << "the record waits for the next reading";
        EXPECT_EQ(parameter.tollow, 100);
    }
}

TEST(ToleranceFields, BothReadOutsShowTheEditedTolerance)
{
    ShowTolerancesUsable();
    parameter.slope = 2048;
    UiUserSetValue(pPara1, NEDITToleranceUP, 250);
    EXPECT_DOUBLE_EQ(GetDouble(pPA, NUMTolUpper), 0.5);
    // An edit of either field sets both read-outs to the edited value. That differs from showing
    // the record, where each read-out has its own tolerance.
    EXPECT_DOUBLE_EQ(GetDouble(pPA, NUMTolLower), 0.5);
    UiUserSetValue(pPara1, NEDITTolerance, 50);
    EXPECT_DOUBLE_EQ(GetDouble(pPA, NUMTolUpper), 0.1);
    EXPECT_DOUBLE_EQ(GetDouble(pPA, NUMTolLower), 0.1);
}

// ---- evaluation window ---------------------------------------------------------------------------
TEST(WindowFields, EntriesOutsideTheRangeAreCorrectedAtOnce)
{
    struct Case {
        const char* what;
        int field;
        int entry;
        int result;
        // The handler writes the record only when it has to correct the entry. An accepted entry
        // stays in the control until the controls are read.
        bool recordChanged;
    };
    // The substitute is not the nearest accepted value: 5000 on the left becomes 4095 although
    // 4096 is accepted, and 0 on the right becomes 2 although 1 is. It also differs from showing a
    // record, where ebeg 5000 becomes 1 and eend 0 becomes 256.
    const Case cases[] = {
        {"first pixel below", NEDITEdgeLeft, 0, 1, true},
        {"first pixel beyond", NEDITEdgeLeft, 5000, 4095, true},
        {"first pixel at the end", NEDITEdgeLeft, 4096, 4096, false},
        {"first pixel inside", NEDITEdgeLeft, 300, 300, false},
        {"last pixel beyond", NEDITEdgeRight, 5000, 4096, true},
        {"last pixel below", NEDITEdgeRight, 0, 2, true},
        {"last pixel at the start", NEDITEdgeRight, 1, 1, false},
        {"last pixel inside", NEDITEdgeRight, 900, 900, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShowDefaults();
        // Markers that match no entry or result in the table. With the default ebeg of 1, a
        // correction to 1 couldn't be told from a record left alone.
        parameter.ebeg = 11;
        parameter.eend = 22;
        UiUserSetValue(pPA, c.field, c.entry);
        EXPECT_EQ(GetInt(pPA, c.field), c.result);
        const bool left = c.field == NEDITEdgeLeft;
        EXPECT_EQ(left ? parameter.ebeg : parameter.eend, c.recordChanged ? c.result : (left ? 11 : 22));
        EXPECT_EQ(left ? parameter.eend : parameter.ebeg, left ? 22 : 11) << "the other edge is untouched";
        double x = 0, y = 0;
        // Cursor 2 marks the left edge and cursor 3 the right one; the cursor must stand on the
        // corrected pixel.
        GraphGetCursor(pPA, GRAPHBar, left ? 2 : 3, &x, &y);
        EXPECT_EQ(x, double(c.result));
        EXPECT_EQ(y, 1.0);
    }
}

// Each edge is checked against the line, not against the other edge, so a left edge of 900 with a
// right edge of 300 stays as entered.
TEST(WindowFields, CrossedEdgesAreAccepted)
{
    ShowDefaults();
    UiUserSetValue(pPA, NEDITEdgeRight, 300);
    UiUserSetValue(pPA, NEDITEdgeLeft, 900);
    EXPECT_EQ(GetInt(pPA, NEDITEdgeLeft), 900);
    EXPECT_EQ(GetInt(pPA, NEDITEdgeRight), 300);
}

// ---- CCD operation mode switch -------------------------------------------------------------------
TEST(OperationModeSwitch, ForcesTheFixedThresholdAndReturnsToTheRecord)
{
    ShowDefaults();
    // A falling profile, from 200 down to 200 - 127 = 73, whose two ends both differ from the flat
    // fixed line at 102.
    for (int i = 0; i < 256; ++i)
        thdArrayEE[i] = uint16_t(200 - i / 2);
    parameter.vthdmode = 1;
    parameter.vthdfix = 40;
    parameter.vthdauto = 70;
    SetPanelValues();

    // Operation mode 1 changes what is shown, not the stored threshold mode. The slider therefore
    // moves from vthdauto 70 to vthdfix 40.
    UiUserSetValue(pPara2, BINSWopmode, 1);
    EXPECT_EQ(GetInt(pPara2, DROPvthdmode), 0);
    EXPECT_EQ(GetInt(pPara2, SLIDEVideoThreshold), 40);
    for (int id : {CBTNSaveThreshold, CBTNGetThreshold, DROP_Filtertype, DROPvthdmode})
        EXPECT_TRUE(IsDimmed(pPara2, id)) << CtrlName(id);
    EXPECT_EQ(parameter.vthdmode, 1) << "the record keeps its mode";
    std::vector<double> line = ThresholdCurve();
    ASSERT_EQ(line.size(), 256u);
    EXPECT_EQ(line[0], 102.0);
    EXPECT_EQ(line[255], 102.0);

    // The way back reads the threshold mode from the record, which still has 1. Had the switch
    // written its forced 0 there, the AUTO slider value and the profile would not return.
    UiUserSetValue(pPara2, BINSWopmode, 0);
    EXPECT_EQ(GetInt(pPara2, DROPvthdmode), 1);
    EXPECT_EQ(GetInt(pPara2, SLIDEVideoThreshold), 70);
    for (int id : {CBTNSaveThreshold, CBTNGetThreshold, DROP_Filtertype, DROPvthdmode})
        EXPECT_FALSE(IsDimmed(pPara2, id)) << CtrlName(id);
    line = ThresholdCurve();
    ASSERT_EQ(line.size(), 256u);
    EXPECT_EQ(line[0], 200.0);
    EXPECT_EQ(line[255], double(200 - 255 / 2));
}

TEST(OperationModeSwitch, BackToZeroShowsTheRecordNotTheEarlierControls)
{
    ShowDefaults();  // vthdmode 0 in the record
    // This choice reaches the control but not the record, so the round trip through operation mode
    // 1 drops it.
    UiUserSetValue(pPara2, DROPvthdmode, 1);
    UiUserSetValue(pPara2, BINSWopmode, 1);
    UiUserSetValue(pPara2, BINSWopmode, 0);
    EXPECT_EQ(GetInt(pPara2, DROPvthdmode), 0);
    // The two threshold buttons stay dimmed because the record's mode is 0, while the mode and
    // filter controls become usable again. The two pairs follow different rules.
    EXPECT_TRUE(IsDimmed(pPara2, CBTNSaveThreshold));
    EXPECT_TRUE(IsDimmed(pPara2, CBTNGetThreshold));
    EXPECT_FALSE(IsDimmed(pPara2, DROPvthdmode));
    EXPECT_FALSE(IsDimmed(pPara2, DROP_Filtertype));
}

// ---- controls that act only when read ------------------------------------------------------------
TEST(ImmediateControls, ChangeNeitherRecordNorAnythingElse)
{
    struct Edit {
        int id;
        int value;
    };
    // The values differ from the defaults, so each edit must show in the record once the controls
    // are read.
    const Edit edits[] = {{DROPevalmode, 3}, {DROPtrigmode, 2},    {DROPpolarity, 0},
                          {DROPaverage, 64}, {DROP_Filtertype, 2}, {SLIDEpower, 777}};
    ShowDefaults();
    const auto before = RecordWords();
    for (const Edit& e : edits)
        UiUserSetValue(CtrlPanel(e.id), e.id, e.value);
    // The edits have run their handlers by now; a handler that wrote to the record would show
    // here, before GetPanelValues takes the values over.
    EXPECT_EQ(RecordWords(), before);
    GetPanelValues();
    EXPECT_EQ(parameter.evalmode, 3);
    EXPECT_EQ(parameter.trigmode, 2);
    EXPECT_EQ(parameter.polarity, 0);
    EXPECT_EQ(parameter.average, 64);
    EXPECT_EQ(parameter.filtertype, 2);
    EXPECT_EQ(parameter.power, 777);
}

// ---- memory target -------------------------------------------------------------------------------
TEST(RadioButtons, ExactlyOneIsOnAndSwitchingOffFallsBackToRam)
{
    // Target number, then the RAM, EEPROM and file buttons as digits: "2:010" means target 2 with
    // only the EEPROM button on. One string checks that the variable and the three buttons agree.
    auto state = [] {
        return std::to_string(target) + ":" + std::to_string(GetInt(pPA, RBTRam)) +
            std::to_string(GetInt(pPA, RBTEeprom)) + std::to_string(GetInt(pPA, RBTFile));
    };
    // The sequence below starts from RAM, so a target left changed by an earlier test stops this
    // one here.
    ASSERT_EQ(state(), "1:100");
    UiClick(pPA, RBTEeprom);
    EXPECT_EQ(state(), "2:010");
    UiClick(pPA, RBTEeprom);  // switched off again
    EXPECT_EQ(state(), "1:100");
    UiClick(pPA, RBTFile);
    EXPECT_EQ(state(), "3:001");
    UiClick(pPA, RBTEeprom);
    EXPECT_EQ(state(), "2:010");
    // File is chosen from EEPROM, then pressed again: switching off goes to RAM, not back to the
    // target chosen before.
    UiClick(pPA, RBTFile);
    UiClick(pPA, RBTFile);
    EXPECT_EQ(state(), "1:100");
    UiClick(pPA, RBTRam);  // RAM cannot be switched off
    EXPECT_EQ(state(), "1:100");
    UiClick(pPA, RBTFile);
    UiClick(pPA, RBTRam);
    EXPECT_EQ(state(), "1:100");
}
}  // namespace
