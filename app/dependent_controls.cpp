// The controls that follow other controls and the sensor's values (dimmed entries, the
// tolerance band in millimetres, decimals, the help boxes, the recorder file and date),
// set after start-up and again after every link start on another port.  Start-up and
// the link start both call InitGUI; it calls neither.
#include "app/app.h"
#include "params/params.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/rules.h"

void InitGUI()
{
    // Tolerance entries by hardware mode
    DimToleranceEntries(GetInt(pPara1, DROPhardware));

    // Analog group by analog mode
    ShowAnalogGroup(GetInt(pPara1, DROPanaMode));

    // Threshold buttons by threshold mode
    DimThresholdButtons(GetInt(pPara2, DROPvthdmode) == 0);

    // Recorder time increment by serial mode
    SetDimmed(pRec, NUMinctime, GetInt(pRec, DROPrs232mode) != 0);

    // Tolerance band in millimetres
    SetValue(pPA, NUMTolUpper, Millimetres(parameter.slope, parameter.tolup));
    SetValue(pPA, NUMTolLower, Millimetres(parameter.slope, parameter.tollow));

    // Decimals
    SetPrecision(pPA, NUMValueMM, hwtype == 10522 ? 3 : 2);
    SetPrecision(pPA, NUMTolUpper, 1);
    SetPrecision(pPA, NUMTolLower, 1);

    // Help boxes
    SetCtrlPos(pPA, HelpText1, 10, 110);
    SetCtrlPos(pPA, HelpText2, 10, 110);
    SetVisible(pPA, HelpText1, 0);
    SetVisible(pPA, HelpText2, 0);
    SetValue(pPA, HelpText1, "HELPTEXT1");
    SetValue(pPA, HelpText2, "HELPTEXT2");

    // Recorder file
    // (the folder was chosen so that this fits, ChooseFileFolder; without a folder the
    // recorder has no file until the operator chooses one)
    if (!proj_dir[0] || !MakePath(proj_dir, kRecorderDefaultName, rec_fname, sizeof rec_fname))
        rec_fname[0] = '\0';
    SetValue(pRec, TEXTBOXrecfile, rec_fname);

    // the simulated sensor's object, for a calibration with two objects
    if (startOptions.simObjectWidth) {
        SetValue(pCalib, NUMSimObject, int(startOptions.simObjectStart));
        SetVisible(pCalib, NUMSimObject, 1);
        UiInstallCallback(pCalib, NUMSimObject, CC_NUMSimObject);
    }

    // Today's date
    char date[16];
    DateText(date, sizeof date);
    SetValue(pRec, TEXTrecdate, date);

    // STOP has the focus
    SetActiveCtrl(pPA, BTNStop);
    UiSetActivePanel(pPA);
}

int CC_NUMSimObject(int, int, int event, void*, int, int)
{
    if (event == EV_COMMIT && startOptions.simObjectWidth)
        startOptions.simObjectWidth(GetDouble(pCalib, NUMSimObject));
    return 0;
}
