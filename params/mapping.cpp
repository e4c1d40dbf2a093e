// The parameter record and the controls of the five panels kept in step:
// GetPanelValues reads what the operator has set into the record, SetPanelValues
// brings the record into range and shows it, with everything that depends on it.
#include "params/params.h"

#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/rules.h"

namespace {
// A calibration value read from its field, as an unsigned 32-bit word: truncated toward
// zero.  A negative value cannot be carried by the word and is taken as 0; so is
// anything beyond the word's range taken as its largest value.
uint32_t truncateToWord(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 4294967295.0)
        return 4294967295u;
    return static_cast<uint32_t>(v);
}

// The slope field has to hold slope / 1024 exactly, which takes ten decimals; with fewer
// the field rounds the value, and reading it back (truncated) would lose one step of the
// slope whenever the rounding went down.
constexpr int kSlopeDecimals = 10;

}  // namespace

void ReadPanelInto(ParameterRecord* into)
{
    ParameterRecord& r = *into;
    // The fields that have a control, as the controls hold them
    GetValue(pPA, NEDITEdgeLeft, &r.ebeg);
    GetValue(pPA, NEDITEdgeRight, &r.eend);
    GetValue(pPara1, DROPanaMode, &r.anamode);
    GetValue(pPara1, DROPpolarity, &r.polarity);
    GetValue(pPara1, DROPevalmode, &r.evalmode);
    GetValue(pPara1, NEDITToleranceUP, &r.tolup);
    GetValue(pPara1, NEDITTolerance, &r.tollow);
    GetValue(pPara1, DROPhardware, &r.hwmode);
    GetValue(pPara1, DROPtrigmode, &r.trigmode);
    GetValue(pPara1, DROPaverage, &r.average);
    GetValue(pPara2, SLIDEpower, &r.power);
    GetValue(pPara2, BINSWopmode, &r.opmode);
    GetValue(pPara2, DROPvthdmode, &r.vthdmode);
    GetValue(pPara2, NEDITTeach, &r.teachval);
    GetValue(pPara2, DROP_Filtertype, &r.filtertype);
    GetValue(pRec, DROPrs232mode, &r.rs232mode);

    // The one threshold slider belongs to the mode just read
    uint16_t threshold = 0;
    GetValue(pPara2, SLIDEVideoThreshold, &threshold);
    if (r.vthdmode == 0)
        r.vthdfix = threshold;
    else
        r.vthdauto = threshold;

    // Calibration page
    const double offsetValue = GetDouble(pCalib, NUMOffsetValue);
    const double slopeValue = GetDouble(pCalib, NUMSlopeValue);
    r.slope = truncateToWord(1024.0 * slopeValue);
    r.offset = truncateToWord(double(YOFFSET) + offsetValue);
}

void GetPanelValues()
{
    ReadPanelInto(&parameter);

    // The fixed threshold line
    FillThresholdLine(thdArray, parameter.vthdfix);
}

int ParameterLineRange(int line, unsigned* low, unsigned* high)
{
    // the corrections of SetPanelValues below, by the file's line of each field
    // clang-format off
    const struct {
        int line;
        unsigned low, high;  // high 0: ccdvirtpixel
    } kRanges[] = {
        {1, 0, 1000},  // power
        {2, 0, 1},     // aux_flag
        {3, 0, 1},     // polarity
        {4, 0, 4},     // evalmode
        {5, 0, 0},     // ebeg
        {6, 1, 0},     // eend
        {8, 1, 0},     // tolup
        {9, 1, 65535}, // tollow
        {10, 0, 256},  // average
        {11, 0, 2},    // trigmode
        {12, 0, 7},    // anamode
        {14, 0, 3},    // hwmode
        {15, 0, 1},    // vthdmode
        {16, 10, 950}, // vthdfix
        {17, 10, 950}, // vthdauto
        {18, 0, 4},    // rs232mode
    };
    // clang-format on
    for (const auto& r : kRanges)
        if (r.line == line) {
            *low = r.low;
            *high = r.high ? r.high : ccdvirtpixel;
            return 1;
        }
    return 0;
}

void SetPanelValues()
{
    ParameterRecord& p = parameter;

    // Into range; the record keeps the corrected values
    if (p.power > 1000)
        p.power = 500;
    if (p.anamode > 7)
        p.anamode = 0;
    if (p.polarity > 1)
        p.polarity = 1;
    if (p.evalmode > 4)
        p.evalmode = 4;
    if (p.tolup > ccdvirtpixel)
        p.tolup = ccdvirtpixel;
    if (p.tolup < 1)
        p.tolup = 1;
    if (p.tollow < 1)
        p.tollow = 1;
    if (p.vthdmode > 1)
        p.vthdmode = 0;
    if (p.ebeg > ccdvirtpixel)
        p.ebeg = 1;
    if (p.eend > ccdvirtpixel)
        p.eend = ccdvirtpixel;
    if (p.eend == 0)
        p.eend = 256;
    if (p.trigmode > 2)
        p.trigmode = 0;
    if (p.hwmode > 3)
        p.hwmode = 3;
    if (p.average > 256)
        p.average = 256;
    if (p.aux_flag > 1)
        p.aux_flag = 1;
    if (p.rs232mode > 4)
        p.rs232mode = 0;
    if (p.vthdfix > 950)
        p.vthdfix = 950;
    if (p.vthdfix < 10)
        p.vthdfix = 10;
    if (p.vthdauto > 950)
        p.vthdauto = 950;
    if (p.vthdauto < 10)
        p.vthdauto = 10;

    // The calibration values are shown exactly (ShowCalibrationValues below): rounded
    //    to single precision, a large slope or offset would come back as another word

    // Every control from its field
    SetValue(pPara2, SLIDEpower, unsigned(p.power));
    SetValue(pPara1, DROPpolarity, unsigned(p.polarity));
    SetValue(pPara1, DROPevalmode, unsigned(p.evalmode));
    SetValue(pPA, NEDITEdgeLeft, unsigned(p.ebeg));
    SetValue(pPA, NEDITEdgeRight, unsigned(p.eend));
    SetValue(pPara2, NEDITTeach, unsigned(p.teachval));
    SetValue(pPara1, NEDITToleranceUP, unsigned(p.tolup));
    SetValue(pPara1, NEDITTolerance, unsigned(p.tollow));
    SetValue(pPara1, DROPaverage, unsigned(p.average));
    SetValue(pPara1, DROPtrigmode, unsigned(p.trigmode));
    SetValue(pPara1, DROPanaMode, unsigned(p.anamode));
    SetValue(pPara2, BINSWopmode, unsigned(p.opmode));
    SetValue(pPara1, DROPhardware, unsigned(p.hwmode));
    SetValue(pPara2, DROPvthdmode, unsigned(p.vthdmode));
    SetValue(pRec, DROPrs232mode, unsigned(p.rs232mode));
    SetValue(pPara2, DROP_Filtertype, unsigned(p.filtertype));
    if (GetPrecision(pCalib, NUMSlopeValue) < kSlopeDecimals)
        SetPrecision(pCalib, NUMSlopeValue, kSlopeDecimals);
    ShowCalibrationValues();

    // Video threshold by its mode
    if (p.vthdmode == 0) {
        SetValue(pPara2, SLIDEVideoThreshold, unsigned(p.vthdfix));
        DimThresholdButtons(1);
        FillThresholdLine(thdArray, p.vthdfix);
        PlotVIDEOCurve(adcbuf, thdArray, xArray);
    } else {
        SetValue(pPara2, SLIDEVideoThreshold, unsigned(p.vthdauto));
        DimThresholdButtons(0);
        PlotVIDEOCurve(adcbuf, thdArrayEE, xArray);
    }

    // Tolerance fields: the housing's potentiometer sets the tolerance in modes 1 and 3
    DimToleranceEntries(p.hwmode);

    // Analog-value group
    ShowAnalogGroup(p.anamode);

    // The recorder's time increment only when the PC requests each frame
    SetDimmed(pRec, NUMinctime, p.rs232mode != 0);

    // The fixed threshold line, in both modes
    FillThresholdLine(thdArray, p.vthdfix);

    // The bar graph spans the whole line
    GraphSetXRange(pPA, GRAPHBar, 1.0, double(ccdvirtpixel));

    // The tolerance band in millimetres
    SetValue(pPA, NUMTolUpper, Millimetres(p.slope, p.tolup));
    SetValue(pPA, NUMTolLower, Millimetres(p.slope, p.tollow));

    // The evaluation window's cursors
    GraphSetCursor(pPA, GRAPHBar, 2, double(p.ebeg), 0.75);
    GraphSetCursor(pPA, GRAPHBar, 3, double(p.eend), 0.75);

    // Grey background over the whole line; the frame display clears it on its next frame
    GraphPlotRect(pPA, GRAPHBar, 0.0, 0.0, double(ccdvirtpixel), 1.0, COLOR_GREY160, COLOR_GREY160);

    // What the sensor has not got is marked
    MarkUnsent();
}
