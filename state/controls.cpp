/*
 * Looks up, for a control id, the page it lives on and its name, from one constant table. The id
 * itself is the row number, so a lookup is a range check and one array access. CtrlPanel goes on
 * from the page index to the panel's current handle.
 */
#include "state/controls.h"
#include "state/globals.h"

namespace {
struct CtrlInfo {
    int id;
    // Page index 0 to 4, not a panel handle: handles exist only at run time, so CtrlPanel
    // translates.
    int panel;
    // The enumerator's own spelling, made by the # in the macro C; renaming an enumerator changes
    // this text too.
    const char* name;
};

// clang-format off
#define C(name, panel) { name, panel, #name }
// Rows must stand in the order of CtrlId, because the lookups index by position and never compare
// the id field. Swapped rows compile but give wrong panels and names; a row left out shifts those
// after it and leaves the last one zeroed, with a null name.
const CtrlInfo kCtrls[CTRL_COUNT] = {
    C(BTNRun, 0), C(BTNStop, 0), C(BTNVideo, 0), C(BTNGet, 0), C(BTNSend, 0),
    C(RBTRam, 0), C(RBTEeprom, 0), C(RBTFile, 0),
    C(TOGGBTN_Para1, 0), C(TOGGBTN_Para2, 0), C(TOGGBTN_Recorder, 0), C(TOGGBTN_Calib, 0),
    C(DropDCom, 0), C(NEDITEdgeLeft, 0), C(NEDITEdgeRight, 0),
    C(NUMValuePixel, 0), C(NUMValueMM, 0), C(NUMTolUpper, 0), C(NUMTolLower, 0), C(NUMLedge, 0), C(NUMRedge, 0),
    C(NUMAnaValue, 0), C(NUMAnaMax, 0), C(NUMAnaMin, 0), C(ButtonReset, 0), C(DECOAnalog, 0),
    C(GRAPHData, 0), C(GRAPHRaw, 0), C(GRAPHVideo, 0), C(GRAPHBar, 0),
    C(TOGGButtonZoom, 0), C(TOGGButtonRaw, 0), C(TEXTStatus, 0), C(DECOTitle, 0), C(PICTURELogo, 0),
    C(HelpText1, 0), C(HelpText2, 0),
    C(DROPevalmode, 1), C(DROPtrigmode, 1), C(DROPhardware, 1), C(DROPpolarity, 1), C(DROPaverage, 1),
    C(DROPanaMode, 1), C(NEDITToleranceUP, 1), C(NEDITTolerance, 1),
    C(SLIDEpower, 2), C(SLIDEVideoThreshold, 2), C(DROPvthdmode, 2), C(CBTNGetThreshold, 2),
    C(CBTNSaveThreshold, 2), C(DROP_Filtertype, 2), C(NEDITTeach, 2), C(ButtonTeach, 2), C(BINSWopmode, 2),
    C(CBTNStartRecord, 3), C(PICBTNStopRecord, 3), C(PICBTNrecfile, 3), C(TEXTBOXrecfile, 3), C(NUMsample, 3),
    C(NUMinctime, 3), C(DROPrs232mode, 3), C(NUMsamplecount, 3), C(NUMrecdays, 3), C(NUMrechours, 3),
    C(NUMrecminutes, 3), C(NUMrecseconds, 3), C(TEXTrecdate, 3), C(TEXTrectime, 3), C(TEXTBOXRecStatus, 3),
    C(CheckStep1, 4), C(CheckStep2, 4), C(NUMObject1, 4), C(NUMObject2, 4), C(NUMPixel1, 4), C(NUMPixel2, 4),
    C(ButtonAcceptObject1, 4), C(ButtonAcceptObject2, 4), C(ButtonDoFit, 4), C(NUMFitSlope, 4), C(NUMFitOffset, 4),
    C(ButtonSaveCalValues, 4), C(DiscardCalibration, 4), C(NUMSlopeValue, 4), C(NUMOffsetValue, 4),
    C(BTNWriteXFLASH, 4), C(BTNReadXFLASH, 4), C(TEXTBOXHardware, 4),
    C(TEXTBOXRunStats, 0), C(BTNResetStats, 0), C(TEXTBOXRecStats, 3), C(CBTNViewRecord, 3),
    C(TEXTrecof, 3), C(PROGrecord, 3), C(NUMSimObject, 4), C(TEXTNotSent, 0),
};
#undef C
// clang-format on
}  // namespace

// An id out of range, CTRL_COUNT included, gives -1, since 0 already means the main panel.
int CtrlPanelIndex(int id) { return (id >= 0 && id < CTRL_COUNT) ? kCtrls[id].panel : -1; }
const char* CtrlName(int id) { return (id >= 0 && id < CTRL_COUNT) ? kCtrls[id].name : ""; }

// Reads the handle global at each call, so the result is 0 until the panels are loaded. An unknown
// id also ends at 0, through -1 and the default case. Example: CheckStep1 has index 4 and yields
// pCalib.
int CtrlPanel(int id)
{
    switch (CtrlPanelIndex(id)) {
    case 0: return pPA;
    case 1: return pPara1;
    case 2: return pPara2;
    case 3: return pRec;
    case 4: return pCalib;
    default: return 0;
    }
}
