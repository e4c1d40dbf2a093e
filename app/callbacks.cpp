// Which callback serves which control, and the keyboard shortcuts of the main actions.
#include "app/app.h"
#include "calib/calib.h"
#include "calib/teach.h"
#include "calib/threshold.h"
#include "link/com232.h"
#include "live/live.h"
#include "params/params.h"
#include "platform/ui.h"
#include "recorder/recorder.h"
#include "recorder/viewer.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/help.h"
#include "state/rules.h"
#include "state/stats.h"

namespace {
// The two long jobs hold the line while they run: every other action that would talk to
// the sensor is refused until they end (RefuseWhileLineHeld), and they are refused
// themselves while another job holds it.
int holdingLine(int job, CtrlCallback cb, int panel, int control, int event, void* data, int ed1, int ed2)
{
    if (event != EV_COMMIT)
        return cb(panel, control, event, data, ed1, ed2);
    if (RefuseWhileLineHeld())
        return 0;
    lineJob |= job;
    cb(panel, control, event, data, ed1, ed2);
    lineJob &= ~job;
    return 0;
}

int xflashHoldingLine(int panel, int control, int event, void* data, int ed1, int ed2)
{
    return holdingLine(LINE_XFLASH, CC_WriteXFLASH, panel, control, event, data, ed1, ed2);
}

int recordingHoldingLine(int panel, int control, int event, void* data, int ed1, int ed2)
{
    return holdingLine(LINE_RECORDING, CC_CBTNStartRecord, panel, control, event, data, ed1, ed2);
}

// The time increment the recorder's field held before the last change that was not the
// service access value: once the access value has shown the X-FLASH button, the field
// gets this value back, so that no recording runs at the access value's 7382 s.
double g_incrementBefore = 0;

int incrementChanged(int panel, int control, int event, void* data, int ed1, int ed2)
{
    if (event != EV_VALUE_CHANGED)
        return CC_NUMinctime(panel, control, event, data, ed1, ed2);
    const double typed = GetDouble(pRec, NUMinctime);
    CC_NUMinctime(panel, control, event, data, ed1, ed2);
    if (typed == double(ServiceAccessValue())) {
        SetValue(pRec, NUMinctime, g_incrementBefore);
        CC_NUMinctime(panel, control, event, data, ed1, ed2);  // the planned duration of that value again
    } else {
        g_incrementBefore = typed;
    }
    return 0;
}

struct Binding {
    int id;
    CtrlCallback cb;
};

// The parameter controls: after their own handler, what differs from the sensor is marked
// again (nothing is sent).
CtrlCallback g_parameterHandler[CTRL_COUNT] = {};

int markingUnsent(int panel, int control, int event, void* data, int ed1, int ed2)
{
    const CtrlCallback cb = control >= 0 && control < CTRL_COUNT ? g_parameterHandler[control] : nullptr;
    const int r = cb ? cb(panel, control, event, data, ed1, ed2) : 0;
    if (event == EV_VALUE_CHANGED || event == EV_COMMIT)
        MarkUnsent();
    return r;
}

const Binding kBindings[] = {
    // main panel
    {BTNRun, CC_BTNRun},
    {BTNStop, CC_BTNStop},
    {BTNVideo, CC_BTNVideo},
    {BTNGet, CC_BTNGet},
    {BTNSend, CC_BTNSend},
    {RBTRam, CC_RBTRam},
    {RBTEeprom, CC_RBTEeprom},
    {RBTFile, CC_RBTFile},
    {TOGGBTN_Para1, CC_TOGGBTN_Para1},
    {TOGGBTN_Para2, CC_TOGGBTN_Para2},
    {TOGGBTN_Recorder, CC_TOGGBTN_Recorder},
    {TOGGBTN_Calib, CC_TOGGBTN_Calib},
    {DropDCom, CC_DropDCom},
    {NEDITEdgeLeft, CC_NEDITEdgeLeft},
    {NEDITEdgeRight, CC_NEDITEdgeRight},
    {ButtonReset, CC_ButtonReset},
    {TOGGButtonZoom, CC_TOGGButtonZoom},
    {TOGGButtonRaw, CC_TOGGButtonRaw},
    {GRAPHRaw, CC_GRAPHRaw},
    {GRAPHVideo, CC_GRAPHVideo},
    {GRAPHData, CC_GRAPHData},
    {HelpText1, CC_HelpText1},
    {HelpText2, CC_HelpText2},
    // parameter page 1
    {DROPevalmode, CC_DROPevalmode},
    {DROPtrigmode, CC_DROPtrigmode},
    {DROPhardware, CC_DROPhardware},
    {DROPpolarity, CC_DROPpolarity},
    {DROPaverage, CC_DROPaverage},
    {DROPanaMode, CC_DROPanaMode},
    {NEDITToleranceUP, CC_NEDITToleranceUP},
    {NEDITTolerance, CC_NEDITTolerance},
    // parameter page 2
    {SLIDEpower, CC_SLIDEpower},
    {DROP_Filtertype, CC_DROP_Filtertype},
    {BINSWopmode, CC_BINSWopmode},
    {SLIDEVideoThreshold, CC_SLIDEVideoThreshold},
    {DROPvthdmode, CC_DROPvthdmode},
    {CBTNGetThreshold, CC_CBTNGetThreshold},
    {CBTNSaveThreshold, CC_CBTNSaveThreshold},
    {ButtonTeach, CC_ButtonTeach},
    {NEDITTeach, CC_NEDITTeach},
    // recorder page
    {DROPrs232mode, CC_DROPrs232mode},
    {CBTNStartRecord, recordingHoldingLine},
    {PICBTNStopRecord, CC_PICBTNStopRecord},
    {PICBTNrecfile, CC_PICBTNrecfile},
    {NUMsample, CC_NUMsample},
    {NUMinctime, incrementChanged},
    // calibration page
    {CheckStep1, CC_CheckStep1},
    {CheckStep2, CC_CheckStep2},
    {ButtonAcceptObject1, CC_ButtonAcceptObject1},
    {ButtonAcceptObject2, CC_ButtonAcceptObject2},
    {ButtonDoFit, CC_ButtonDoFit},
    {ButtonSaveCalValues, CC_ButtonSaveCalValues},
    {DiscardCalibration, CC_DiscardCalibration},
    {BTNWriteXFLASH, xflashHoldingLine},
    {BTNReadXFLASH, CC_ReadXFLASH},
    // for the operator
    {BTNResetStats, CC_BTNResetStats},
    {CBTNViewRecord, CC_CBTNViewRecord},
};

struct Shortcut {
    const char* keys;
    int id;
};
const Shortcut kShortcuts[] = {
    {"F5", BTNRun},
    {"F6", BTNVideo},
    {"Esc", BTNStop},
    {"F7", BTNGet},
    {"F8", BTNSend},
    {"Ctrl+1", TOGGBTN_Para1},
    {"Ctrl+2", TOGGBTN_Para2},
    {"Ctrl+3", TOGGBTN_Recorder},
    {"Ctrl+4", TOGGBTN_Calib},
};
}  // namespace

void InstallCallbacks()
{
    g_incrementBefore = GetDouble(pRec, NUMinctime);
    for (const Binding& b : kBindings)
        UiInstallCallback(CtrlPanel(b.id), b.id, b.cb);
    for (int id = 0; id < CTRL_COUNT; ++id)
        if (IsParameterControl(id)) {
            for (const Binding& b : kBindings)
                if (b.id == id)
                    g_parameterHandler[id] = b.cb;
            UiInstallCallback(CtrlPanel(id), id, markingUnsent);
        }
    for (const Shortcut& s : kShortcuts)
        UiAddShortcut(pPA, s.keys, s.id);
}
