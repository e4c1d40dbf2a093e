// Application shell: start-up, shut-down, pages and the title area.
#pragma once

// Options the command line gives before start-up.
struct StartOptions {
    const char* portDevice = nullptr;    // device of the port opened at start-up
    const char* resourcePath = nullptr;  // form resource; default beside the program
    const char* tracePath = nullptr;
    bool noWindow = false;             // the command line: the panels are loaded but never shown
    const char* publishUrl = nullptr;  // the broker (--publish); nullptr: the setting publish/url
};
extern StartOptions startOptions;

// The whole program: start-up, event loop, shut-down.  0 after a normal end, -1 when
// the user-interface runtime or a panel cannot be loaded.
int WinMain(int argc, char* argv[]);
// Start-up up to the shown main panel (steps before the event loop); 0 or -1.
int StartUp();
// Shut-down after the event loop.
void ShutDown();
void InitVars();
void InitGUI();
int CC_PANEL(int panel, int event, void* data, int ed1, int ed2);

int CC_TOGGBTN_Para1(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_TOGGBTN_Para2(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_TOGGBTN_Recorder(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_TOGGBTN_Calib(int panel, int control, int event, void* data, int ed1, int ed2);
// Shows page 0..3 (parameter 1, parameter 2, recorder, calibration) as its page button does.
void ShowPage(int page);

void ShowLogo(int style);
void ShowInfoText(int label, int bgRgb, int textRgb, const char* text, int left, int top, int pointSize);
