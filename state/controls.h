// Every control of the five panels the program touches, by id.  The ids carry the
// controls' own names; controls.cpp gives each its panel and widget name.
#pragma once

// clang-format off
enum CtrlId : int {
    // main panel
    BTNRun, BTNStop, BTNVideo, BTNGet, BTNSend,
    RBTRam, RBTEeprom, RBTFile,
    TOGGBTN_Para1, TOGGBTN_Para2, TOGGBTN_Recorder, TOGGBTN_Calib,
    DropDCom, NEDITEdgeLeft, NEDITEdgeRight,
    NUMValuePixel, NUMValueMM, NUMTolUpper, NUMTolLower, NUMLedge, NUMRedge,
    NUMAnaValue, NUMAnaMax, NUMAnaMin, ButtonReset, DECOAnalog,
    GRAPHData, GRAPHRaw, GRAPHVideo, GRAPHBar,
    TOGGButtonZoom, TOGGButtonRaw, TEXTStatus, DECOTitle, PICTURELogo,
    HelpText1, HelpText2,
    // parameter page 1
    DROPevalmode, DROPtrigmode, DROPhardware, DROPpolarity, DROPaverage, DROPanaMode,
    NEDITToleranceUP, NEDITTolerance,
    // parameter page 2
    SLIDEpower, SLIDEVideoThreshold, DROPvthdmode, CBTNGetThreshold, CBTNSaveThreshold,
    DROP_Filtertype, NEDITTeach, ButtonTeach, BINSWopmode,
    // recorder page
    CBTNStartRecord, PICBTNStopRecord, PICBTNrecfile, TEXTBOXrecfile, NUMsample, NUMinctime,
    DROPrs232mode, NUMsamplecount, NUMrecdays, NUMrechours, NUMrecminutes, NUMrecseconds,
    TEXTrecdate, TEXTrectime, TEXTBOXRecStatus,
    // calibration page
    CheckStep1, CheckStep2, NUMObject1, NUMObject2, NUMPixel1, NUMPixel2,
    ButtonAcceptObject1, ButtonAcceptObject2, ButtonDoFit, NUMFitSlope, NUMFitOffset,
    ButtonSaveCalValues, DiscardCalibration, NUMSlopeValue, NUMOffsetValue,
    BTNWriteXFLASH, BTNReadXFLASH, TEXTBOXHardware,
    // for the operator: the statistics of RUN and of the recorder, the recordings' viewer
    TEXTBOXRunStats, BTNResetStats, TEXTBOXRecStats, CBTNViewRecord,
    // the recorder's progress: "of N" beside the count, and its bar
    TEXTrecof, PROGrecord,
    // with the simulated sensor only: the width of the object in its light path
    NUMSimObject,
    // above SEND: the panels hold values the sensor has not got
    TEXTNotSent,

    CTRL_COUNT
};
// clang-format on

// Which of the five panels a control lives on: 0 main, 1 parameter page 1, 2 parameter
// page 2, 3 recorder page, 4 calibration page.
int CtrlPanelIndex(int id);
const char* CtrlName(int id);
// The handle of the panel the control lives on (pPA, pPara1, ...).
int CtrlPanel(int id);
