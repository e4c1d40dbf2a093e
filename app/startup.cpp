// Start-up, shared start values and shut-down of the program.
#include "app/app.h"

#include <cstdio>
#include <cstring>

#include "calib/calib.h"
#include "calib/threshold.h"
#include "link/com232.h"
#include "live/graph_data.h"
#include "live/live.h"
#include "params/params.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "recorder/recorder.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/plant_link.h"
#include "state/rules.h"

StartOptions startOptions;

void InstallCallbacks();  // callbacks.cpp

namespace {
const char kResourceName[] = "Q-TAM-VM-RaravI303.uir";
const char kSoftName[] = "Q-TAM-VM-Vuroz";
const char kSoftVersion[] = "Version 3.03beta";
char g_resourcePath[300] = "";

void prepareGraphs()
{
    GraphSetLabels(pPA, GRAPHRaw, "last 100 frames (newest at the right)", "pixels");
    PrepareRollGraph();  // what its lines are
    GraphSetLabels(pPA, GRAPHVideo, "pixel", "level");
    GraphSetLabels(pPA, GRAPHData, "sample", "level");
    GraphSetYRange(pPA, GRAPHBar, 0.0, 1.0);
    GraphShowYNumbers(pPA, GRAPHBar, 0);
    GraphSetXRange(pPA, GRAPHBar, 1.0, ccdvirtpixel);
    InstallGraphTools();  // the operator's menu and read-outs
}

// The first line of each run in a trace file (one that is appended to shows where each
// run begins): the date and time, the program and its version, the port (a device name
// longer than the line is cut in the trace only).
void traceRunHeader(int port)
{
    char date[16], time[16], line[600];
    DateText(date, sizeof date);
    TimeText(time, sizeof time);
    std::snprintf(line, sizeof line, "run %s %s  %s %s  port %s", date, time, kSoftName, kSoftVersion,
                  port > 0 ? PortDeviceName(port) : "none");
    TraceText("RUN", line);
}

// The port opened at start-up: the device named for it (on the command line), else the
// first of the machine's serial ports; 0 when there is neither.  A pseudo-terminal that
// nobody named (another program's terminal) is never opened.
int startupPort()
{
    for (int i = 0; i < PortCount(); ++i)
        if (PortNamed(PortNumberAt(i)))
            return PortNumberAt(i);
    for (int i = 0; i < PortCount(); ++i)
        if (PortIsMachinePort(PortNumberAt(i)))
            return PortNumberAt(i);
    return 0;
}
}  // namespace

int StartUp()
{
    // What the folders below the shell ask of the live views and of the shell
    InstallViewHooks();

    // The user-interface runtime
    if (!UiInit())
        return -1;

    // A command of the command line names its device and shows nothing: its link start
    //    begins at once, and the panels load while the sensor takes its pause after the
    //    wake-up byte (the head of this run goes first in the trace)
    int earlyPort = 0;
    if (startOptions.noWindow && startOptions.portDevice) {
        earlyPort = startupPort();
        if (earlyPort > 0) {
            traceRunHeader(earlyPort);
            LinkWakeEarly(earlyPort);
        }
    }

    // The main panel and the four pages from the form resource
    // (beside the program, or installed; a path too long is never cut to another file)
    const int found = startOptions.resourcePath
        ? (CopyWhole(g_resourcePath, sizeof g_resourcePath, startOptions.resourcePath) ? 1 : -1)
        : FindDataFile(kResourceName, g_resourcePath, sizeof g_resourcePath);
    if (found < 0) {
        std::fprintf(stderr, "qtam-vuroz: the path of the form resource %s is longer than %d characters\n",
                     kResourceName, int(sizeof g_resourcePath) - 1);
        TraceText("START", "the path of the form resource is too long - not loaded");
        return -1;
    }
    if (!UiLoadResource(g_resourcePath))
        return -1;
    UiFormsUnseen(startOptions.noWindow ? 1 : 0);  // a command's panels are never shown
    if ((pPA = UiLoadPanel(0, "main.ui")) < 0)
        return -1;
    if ((pPara1 = UiLoadPanel(pPA, "para1.ui")) < 0)
        return -1;
    if ((pPara2 = UiLoadPanel(pPA, "para2.ui")) < 0)
        return -1;
    if ((pRec = UiLoadPanel(pPA, "recorder.ui")) < 0)
        return -1;
    if ((pCalib = UiLoadPanel(pPA, "calib.ui")) < 0)
        return -1;
    for (int id = 0; id < CTRL_COUNT; ++id)
        if (UiBindControl(CtrlPanel(id), id, CtrlName(id)) != 0)
            return -1;
    if (startOptions.noWindow)
        UiDropStyleRequests();  // the panels are never shown
    UiSetPanelTitle(pPA, "Q-TAM-VM-Vuroz 3.03");
    UiInstallPanelCallback(pPA, CC_PANEL);
    InstallCallbacks();

    // The program's folder, or the user's documents where the program's cannot be
    //    written (or its path is too long: it is never cut to another folder)
    char programDir[sizeof proj_dir];
    const int dirWhole = startOptions.programDir ? CopyWhole(programDir, sizeof programDir, startOptions.programDir)
                                                 : ProgramDir(programDir, sizeof programDir);
    if (!dirWhole)
        programDir[0] = '\0';
    ChooseFileFolder(programDir, proj_dir, sizeof proj_dir);

    // The port the link starts on (the device named for it, else one of the machine's
    //    serial ports), first in the trace as the head of this run.  A command of the
    //    command line always names its device and shows no port ring: the machine's
    //    ports are not looked for (a look at every terminal of the system).
    const bool ringShown = !startOptions.noWindow || !startOptions.portDevice;
    if (ringShown)
        PortScan();
    const int port = startupPort();
    if (port != earlyPort || port == 0)
        traceRunHeader(port);

    // Start values, then what is drawn from them
    InitVars();
    prepareGraphs();

    // The four pages share one area of the main panel
    UiSetPanelPos(pPara1, 105, 8);
    UiSetPanelPos(pPara2, 105, 8);
    UiSetPanelPos(pRec, 105, 8);
    UiSetPanelPos(pCalib, 105, 8);

    // Main panel and parameter page 1, before the link start: the operator sees its
    //    status texts while a slow or silent sensor is asked
    if (!startOptions.noWindow) {
        UiDisplayPanel(pPA);
        UiDisplayPanel(pPara1);
    }

    // The link to the sensor, on the device named for it, else on one of the
    //    machine's serial ports; with neither, no port is opened
    com = port;
    if (ringShown)
        FillPortRing();
    if (com > 0) {
        InitRS232(com);
    } else {
        SetStatus("No serial port found");
        ShowStatusBuffer();
    }

    // Dependent controls
    InitGUI();
    SetActiveCtrl(pPA, BTNStop);
    // the planned count and duration, before anything is edited (a port change later
    // leaves the counter and the duration as the last recording left them)
    ShowRecorderPlan();

    // the measurements to the plant, when a broker is set (a setting that cannot be used
    // shows in the status line's tooltip and the trace)
    char error[300];
    PublishStart(startOptions.publishUrl, error, sizeof error);
    return 0;
}

void ShutDown()
{
    PublishStop(2.0);
    PortClose(com);
    PortReleaseAll();
    UiDiscardPanel(pPara1);
    UiDiscardPanel(pPara2);
    UiDiscardPanel(pCalib);
    UiDiscardPanel(pRec);
    UiDiscardPanel(pPA);
    UiUnloadResource(g_resourcePath);
}

int WinMain(int argc, char* argv[])
{
    UiCreateApplication(argc, argv);
    if (StartUp() != 0) {
        UiDestroyApplication();
        return -1;
    }
    UiRunLoop();
    ShutDown();
    UiDestroyApplication();
    return 0;
}

void InitVars()
{
    // Defaults
    SetParameterDefaults();
    windowShown = startOptions.noWindow ? 0 : 1;
    com = 1;
    TIMEOUT = 1.5;
    target = RAM;
    rx_flag = 0;
    graph_flag = 0;
    stop_flag = 1;
    pixB = 1;
    pixE = 1024;
    ccdmaxpixel = 1024;
    ccdvirtpixel = 4096;
    videoMax = 1;
    pcbtype = 101;
    hwtype = 80;
    ADCMAX = 255;
    HWTYPE = 0;

    // Status
    SetStatus("InitVars");
    ShowStatusBuffer();

    // Name and version
    static_assert(sizeof kSoftVersion <= sizeof szSoftVersion && sizeof kSoftName <= sizeof szSoftName);
    std::strcpy(szSoftVersion, kSoftVersion);
    std::strcpy(szSoftName, kSoftName);

    // Title area
    ShowLogo(2);

    // The controls' start values win over the defaults
    GetPanelValues();

    // The bar graph
    GraphDeleteAllPlots(pPA, GRAPHBar);
    GraphSetCursor(pPA, GRAPHBar, 1, parameter.teachval, 1.0);
    GraphSetCursor(pPA, GRAPHBar, 2, parameter.ebeg, 1.0);
    GraphSetCursor(pPA, GRAPHBar, 3, parameter.eend, 1.0);
    GraphPlotRect(pPA, GRAPHBar, double(int(parameter.teachval) - int(parameter.tollow)), 0.0,
                  double(int(parameter.teachval) + int(parameter.tolup)), 0.25, COLOR_GREEN, COLOR_GREEN);

    // Video x positions and threshold lines
    for (int i = 0; i < 256; ++i) {
        xArray[i] = 4.0 * i;
        thdArray[i] = static_cast<uint16_t>(uint32_t(ADCMAX) * parameter.vthdfix / 100u);
        thdArrayEE[i] = thdArray[i];
    }

    // Linearisation table
    std::memset(linArray, 0, sizeof linArray);
    ForgetLinTable();

    // Calibration state
    InitCalibration();
}

namespace {
// A folder the operator's files can go to: one that can be written, whose path with the
// default recorder file fits the recorder file's buffer (so the default is never cut).
bool fileFolderUsable(const char* dir)
{
    char probe[sizeof rec_fname];
    return dir && *dir && FolderWritable(dir) && MakePath(dir, kRecorderDefaultName, probe, sizeof probe);
}
}  // namespace

void ChooseFileFolder(const char* programDir, char* out, int size)
{
    if (fileFolderUsable(programDir) && CopyWhole(out, size, programDir))
        return;
    if (DocumentsDir(out, size) && fileFolderUsable(out))
        return;
    // neither fits: no folder (the dialogs start where the system puts them, and the
    // recorder has no file until the operator chooses one)
    out[0] = '\0';
    TraceText("START", "the program's folder and the documents folder are too long for a file's path");
}

int CC_PANEL(int, int event, void*, int, int)
{
    if (event != EV_CLOSE)
        return 0;
    stop_flag = 1;
    // the window goes at once; a wait under way ends when it finds the port closed
    UiHidePanel(pPA);
    Delay(0.2);
    PortClose(com);
    UiQuit();
    return 0;
}
