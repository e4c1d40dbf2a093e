// Application shell: start-up, shut-down, pages and the title area.
#pragma once

// Options the command line gives before start-up.
struct StartOptions {
    const char* portDevice = nullptr;    // device of the port opened at start-up
    const char* resourcePath = nullptr;  // form resource; default beside the program
    const char* tracePath = nullptr;
    bool noWindow = false;  // the command line: the panels are loaded but never shown
    // With the built-in simulated sensor: puts an object of this width (pixels) into its
    // light path; nullptr with a real sensor (the control for it is then not shown).
    void (*simObjectWidth)(double px) = nullptr;
    double simObjectStart = 0;         // the width the simulated sensor started with
    const char* programDir = nullptr;  // the program's folder as start-up sees it; nullptr: the real one
    const char* publishUrl = nullptr;  // the broker (--publish); nullptr: the setting publish/url
};
extern StartOptions startOptions;

// The recorder file the program proposes, in the folder of the operator's files.
inline constexpr char kRecorderDefaultName[] = "RECORD.DAT";

// The whole program: start-up, event loop, shut-down.  0 after a normal end, -1 when
// the user-interface runtime or a panel cannot be loaded.
int WinMain(int argc, char* argv[]);
// Start-up up to the shown main panel (steps before the event loop); 0 or -1.
int StartUp();
// Shut-down after the event loop.
void ShutDown();
void InitVars();
// Points the hooks of state/views.h at the live views' functions and the shell's own.
void InstallViewHooks();
// The folder of the operator's files (the recorder file, the start of the file dialogs):
// the program's own folder where files can be made there (a program run from its build
// folder, say), else the user's documents folder (a program installed under a prefix
// the user cannot write).
void ChooseFileFolder(const char* programDir, char* out, int size);
void InitGUI();
int CC_PANEL(int panel, int event, void* data, int ed1, int ed2);
// The simulated sensor's object width, as the operator enters it (simulate mode only).
int CC_NUMSimObject(int panel, int control, int event, void* data, int ed1, int ed2);

int CC_TOGGBTN_Para1(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_TOGGBTN_Para2(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_TOGGBTN_Recorder(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_TOGGBTN_Calib(int panel, int control, int event, void* data, int ed1, int ed2);
// Shows page 0..3 (parameter 1, parameter 2, recorder, calibration) as its page button does.
void ShowPage(int page);

void ShowLogo(int style);
void ShowInfoText(int label, int bgRgb, int textRgb, const char* text, int left, int top, int pointSize);

// ---- the link start -------------------------------------------------------------------
// The link start (at start-up and on a port change): what the window shows of an earlier
// sensor is forgotten, the line comes up (link/com232.h), then both parameter sets from
// the sensor's RAM, the stored automatic threshold line, and the firmware text.
void InitRS232(int port);
// The link starts: the values shown of the sensor before do not look current; the roll
// graph's history, the video signal and RUN's statistics are kept.
void LinkStarting();
// The port ring: a port chosen (or a device path typed) starts the link on it.
int CC_DropDCom(int panel, int control, int event, void* data, int ed1, int ed2);
