// The handlers of the parameter controls on the two parameter pages and of the
// evaluation-window fields on the main panel.  None of them sends anything or writes
// the record, except the window fields when they had to correct an entry: the values
// reach the record at the next reading of the controls and the sensor with SEND.
#include "params/params.h"

#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/help.h"
#include "state/rules.h"

namespace {
void showToleranceMM(int pixels)
{
    const double mm = Millimetres(parameter.slope, pixels);
    SetValue(pPA, NUMTolUpper, mm);
    SetValue(pPA, NUMTolLower, mm);
}
}  // namespace

// ---- controls that act only when they are read (their help texts come later) -------------------
int CC_DROPevalmode(int, int, int event, void*, int, int)
{
    return event == EV_RIGHT_CLICK ? ShowControlHelp(pPara1, DROPevalmode) : 0;
}
int CC_DROPtrigmode(int, int, int event, void*, int, int)
{
    return event == EV_RIGHT_CLICK ? ShowControlHelp(pPara1, DROPtrigmode) : 0;
}
int CC_DROPpolarity(int, int, int event, void*, int, int)
{
    return event == EV_RIGHT_CLICK ? ShowControlHelp(pPara1, DROPpolarity) : 0;
}
int CC_DROPaverage(int, int, int event, void*, int, int)
{
    return event == EV_RIGHT_CLICK ? ShowControlHelp(pPara1, DROPaverage) : 0;
}
int CC_DROP_Filtertype(int, int, int event, void*, int, int)
{
    return event == EV_RIGHT_CLICK ? ShowControlHelp(pPara2, DROP_Filtertype) : 0;
}
int CC_SLIDEpower(int, int, int event, void*, int, int)
{
    return event == EV_RIGHT_CLICK ? ShowControlHelp(pPara2, SLIDEpower) : 0;
}

// ---- controls that adjust the user interface at once --------------------------------------------
int CC_DROPhardware(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPara1, DROPhardware);
    if (event != EV_COMMIT)
        return 0;
    DimToleranceEntries(GetInt(pPara1, DROPhardware));
    return 0;
}

int CC_DROPanaMode(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPara1, DROPanaMode);
    if (event != EV_COMMIT)
        return 0;
    ShowAnalogGroup(GetInt(pPara1, DROPanaMode));
    return 0;
}

int CC_BINSWopmode(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPara2, BINSWopmode);
    if (event != EV_VALUE_CHANGED)
        return 0;
    if (GetInt(pPara2, BINSWopmode) == 1) {
        // this operation mode works with the fixed threshold only
        DimThresholdButtons(1);
        SetDimmed(pPara2, DROP_Filtertype, 1);
        SetDimmed(pPara2, DROPvthdmode, 1);
        FillThresholdLine(thdArray, parameter.vthdfix);
        SetValue(pPara2, SLIDEVideoThreshold, unsigned(parameter.vthdfix));
        SetValue(pPara2, DROPvthdmode, 0);
        PlotVIDEOCurve(adcbuf, thdArray, xArray);
        return 0;
    }
    // back to what the record holds, not to what the controls showed before
    if (parameter.vthdmode == 0) {
        FillThresholdLine(thdArray, parameter.vthdfix);
        SetValue(pPara2, SLIDEVideoThreshold, unsigned(parameter.vthdfix));
        SetValue(pPara2, DROPvthdmode, unsigned(parameter.vthdmode));
        DimThresholdButtons(1);
        PlotVIDEOCurve(adcbuf, thdArray, xArray);
    } else {
        SetValue(pPara2, SLIDEVideoThreshold, unsigned(parameter.vthdauto));
        SetValue(pPara2, DROPvthdmode, unsigned(parameter.vthdmode));
        DimThresholdButtons(0);
        PlotVIDEOCurve(adcbuf, thdArrayEE, xArray);
    }
    SetDimmed(pPara2, DROP_Filtertype, 0);
    SetDimmed(pPara2, DROPvthdmode, 0);
    return 0;
}

// ---- tolerance fields ----------------------------------------------------------------------------
// The band teachval - low .. teachval + up must stay on the line.  When the record's
// teachval leaves no room at all (teachval of ccdvirtpixel or more for the upper
// tolerance, teachval 0 for the lower one) the rule would go below 0; the entry then
// becomes 0, the value the rule itself reaches at the edge (teachval = ccdvirtpixel - 1,
// or teachval = 1), instead of wrapping round to a huge tolerance.
int CC_NEDITToleranceUP(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPara1, NEDITToleranceUP);
    if (event != EV_VALUE_CHANGED)
        return 0;
    int up = GetInt(pPara1, NEDITToleranceUP);
    const int teach = parameter.teachval;
    const int pixels = ccdvirtpixel;
    if (teach + up > pixels) {
        up = pixels - teach - 1;
        if (up < 0)
            up = 0;
    }
    SetValue(pPara1, NEDITToleranceUP, up);
    showToleranceMM(up);
    return 0;
}

int CC_NEDITTolerance(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPara1, NEDITTolerance);
    if (event != EV_VALUE_CHANGED)
        return 0;
    int low = GetInt(pPara1, NEDITTolerance);
    const int teach = parameter.teachval;
    if (low > teach) {
        low = teach - 1;
        if (low < 0)
            low = 0;
    }
    SetValue(pPara1, NEDITTolerance, low);
    showToleranceMM(low);
    return 0;
}

// ---- evaluation window ---------------------------------------------------------------------------
// The bounds are not symmetric on purpose: a first pixel beyond the end lands one below
// pixE and a last pixel before the start one above pixB, so that neither edge is put onto
// the far end of the line.  Only a corrected entry goes into the record at once.
int CC_NEDITEdgeLeft(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPA, NEDITEdgeLeft);
    if (event != EV_COMMIT)
        return 0;
    int v = GetInt(pPA, NEDITEdgeLeft);
    if (v < pixB) {
        v = pixB;
        parameter.ebeg = uint16_t(v);
    }
    if (v > pixE) {
        v = pixE > 0 ? pixE - 1 : 0;
        parameter.ebeg = uint16_t(v);
    }
    SetValue(pPA, NEDITEdgeLeft, v);
    GraphSetCursor(pPA, GRAPHBar, 2, double(v), 1.0);
    return 0;
}

int CC_NEDITEdgeRight(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPA, NEDITEdgeRight);
    if (event != EV_COMMIT)
        return 0;
    int v = GetInt(pPA, NEDITEdgeRight);
    if (v > pixE) {
        v = pixE;
        parameter.eend = uint16_t(v);
    }
    if (v < pixB) {
        v = pixB + 1;
        parameter.eend = uint16_t(v);
    }
    SetValue(pPA, NEDITEdgeRight, v);
    GraphSetCursor(pPA, GRAPHBar, 3, double(v), 1.0);
    return 0;
}
