// User-interface runtime: panels loaded from the form resource, control values and
// attributes, the events delivered to the control callbacks, graphs, strip chart,
// popups and event processing.  Everything here runs on the user-interface thread.
//
// Panels are small positive integers.  Controls are identified by integer ids the
// program chooses; each id is bound once to a widget of a loaded panel by its name
// (UiBindControl).  No Qt type appears in this header.
#pragma once

#include <cstdint>

// Events delivered to control and panel callbacks.
enum {
    EV_COMMIT = 1,         // the user completed an action on the control
    EV_VALUE_CHANGED = 2,  // the user changed the control's value
    EV_LEFT_PRESS = 3,     // left mouse press; arrives before the commit of the same click
    EV_RIGHT_CLICK = 4,    // right mouse button
    EV_KEY = 5,            // a key pressed while the control has the focus (a modifier key alone is none)
    EV_CLOSE = 6,          // the panel's close box (panel callbacks only)
    EV_DROP_OPEN = 7       // a ring's list is about to open (mouse press or key); its items may change now
};

typedef int (*CtrlCallback)(int panel, int control, int event, void* data, int eventData1, int eventData2);
typedef int (*PanelCallback)(int panel, int event, void* data, int eventData1, int eventData2);

inline int MakeColor(int r, int g, int b) { return (r << 16) | (g << 8) | b; }
enum {
    COLOR_RED = 0xFF0000,
    COLOR_GREEN = 0x00FF00,
    COLOR_DARKGREEN = 0x008000,
    COLOR_BLACK = 0x000000,
    COLOR_WHITE = 0xFFFFFF,
    COLOR_BLUE = 0x0000FF,
    COLOR_GREY160 = 0xA0A0A0,
    COLOR_LIGHTGREY = 0xE0E0E0,
    COLOR_ORANGE = 0xFF8C00
};

// ---- start-up, resource and panels -------------------------------------------------
// Makes the application object from the command line (the windowing system's own options
// are taken out of it) unless one exists already; `argc` must outlive it.  1 when a
// usable application exists, 0 when the existing one cannot show windows.
int UiCreateApplication(int& argc, char** argv);
// Ends the application object UiCreateApplication made (none made: nothing happens).
void UiDestroyApplication();
// Needs a QApplication to exist.  Returns 1 when the user-interface runtime is usable.
int UiInit();
// Registers the binary form resource; 0 when the file is missing or damaged.
int UiLoadResource(const char* path);
void UiUnloadResource(const char* path);
// Loads form `form` (":/form.ui") as a top-level panel (parent 0) or as a child page of
// panel `parent`.  Returns the panel handle (> 0) or a negative value on failure.
int UiLoadPanel(int parent, const char* form);
// With 1, the panels loaded from now on are never shown (the command line): they are
// made without their looks (style sheets, palettes, fonts, icons), which change no
// control's value or text.
void UiFormsUnseen(int unseen);
// For panels that are never shown (the command line): every control made asks to be
// dressed in the style on the next pass of events; those requests are dropped, so that
// the first wait does not spend its time on them.  A control still gets its style when
// something asks for its size or shows it.
void UiDropStyleRequests();
void UiDiscardPanel(int panel);
void UiDisplayPanel(int panel);
void UiHidePanel(int panel);
void UiSetPanelPos(int panel, int top, int left);
void UiGetPanelPos(int panel, int* top, int* left);
void UiSetActivePanel(int panel);
void UiInstallPanelCallback(int panel, PanelCallback cb);
void UiSetPanelTitle(int panel, const char* title);

// Binds control id `id` to the widget named `name` on `panel`.  0 on success, -1 when
// the panel has no such widget or its kind is not one the program knows.
int UiBindControl(int panel, int id, const char* name);
int UiControlPanel(int id);  // the panel a control was bound on, 0 if none
void UiInstallCallback(int panel, int id, CtrlCallback cb);

// ---- event loop and waiting -----------------------------------------------------------
int UiRunLoop();  // until UiQuit
void UiQuit();
int UiQuitRequested();
// Processes the pending events once and returns at once.
void ProcessEvents();
// Sleeps until at least one event arrives (user input, serial bytes, a timer) or
// `maxSeconds` pass, and processes what arrived.  Never spins.
void WaitEvents(double maxSeconds);

// ---- control values -------------------------------------------------------------------
void SetValue(int panel, int id, int v);
void SetValue(int panel, int id, unsigned v);
void SetValue(int panel, int id, double v);
void SetValue(int panel, int id, const char* text);
int GetInt(int panel, int id);
double GetDouble(int panel, int id);
void GetValue(int panel, int id, int* v);
void GetValue(int panel, int id, uint16_t* v);
void GetValue(int panel, int id, double* v);

// ---- attributes -----------------------------------------------------------------------
void SetDimmed(int panel, int id, int dimmed);
void SetVisible(int panel, int id, int visible);
int IsVisible(int panel, int id);  // the control's own visible attribute
void SetCtrlPos(int panel, int id, int left, int top);
void GetCtrlRect(int panel, int id, int* top, int* left, int* height, int* width);
void SetTextBgColor(int panel, int id, int rgb);
void SetTextColor(int panel, int id, int rgb);
void SetTextBold(int panel, int id, int bold);
void SetPrecision(int panel, int id, int decimals);
int GetPrecision(int panel, int id);
void SetDecoColor(int panel, int id, int rgb);
void SetSwitchTexts(int panel, int id, const char* onText, const char* offText);
void SetActiveCtrl(int panel, int id);
int GetActiveCtrl(int panel);  // id of the control with the focus, -1 if none
void SetTooltip(int panel, int id, const char* text);
// A frame of colour `rgb` drawn around the control (rgb < 0: none); it takes no clicks.
void SetCtrlMark(int panel, int id, int rgb);

// ---- text boxes and rings ---------------------------------------------------------------
void TextBoxSetLine(int panel, int id, int line, const char* text);  // replaces line n (adds lines as needed)
void TextBoxGetLine(int panel, int id, int line, char* buf, int size);
void RingClear(int panel, int id);
void RingAddItem(int panel, int id, const char* label, int value);
void RingReplaceItem(int panel, int id, int index, const char* label, int value);
// A label created at run time on `panel`; returns nothing the program keeps.
void CreateTextMsg(int panel, const char* text, int left, int top, int pixelSize, int textRgb, int bgRgb);
void TextMsgGet(int panel, int index, char* text, int size, int* left, int* top, int* pixelSize, int* textRgb,
                int* bgRgb);

// ---- pictures -------------------------------------------------------------------------------
int PictureLoad(int panel, int id, const char* file);  // 1 loaded, 0 left empty

// ---- graphs (plots are the curves and rectangles; cursors are separate) --------------------
void GraphSetLabels(int panel, int id, const char* xLabel, const char* yLabel);
// Shows or hides the numbers along the vertical axis (a flat bar has no use for them).
void GraphShowYNumbers(int panel, int id, int show);
void GraphDeleteAllPlots(int panel, int id);
int GraphPlotCount(int panel, int id);
void GraphPlotXY(int panel, int id, const double* x, const uint16_t* y, int n, int rgb, int thick);
void GraphPlotRect(int panel, int id, double x1, double y1, double x2, double y2, int outlineRgb, int fillRgb);
// Curve `index` (0: the first plotted) in another colour, dashed or solid.
void GraphSetPlotLook(int panel, int id, int index, int rgb, int dashed);
// Reads plot `index` back (for service views and tests): kind 1 curve, 2 rectangle.
int GraphGetPlot(int panel, int id, int index, int* kind, int* rgb, double* x1, double* y1, double* x2, double* y2,
                 double* xs, double* ys, int maxPoints, int* nPoints, int* thick);
void GraphSetCursor(int panel, int id, int cursor, double x, double y);  // cursors 1..3
void GraphGetCursor(int panel, int id, int cursor, double* x, double* y);
void GraphSetXRange(int panel, int id, double min, double max);
void GraphSetYRange(int panel, int id, double min, double max);
void GraphGetXRange(int panel, int id, double* min, double* max);

// ---- strip chart ----------------------------------------------------------------------------
void StripSetup(int panel, int id, int pointsPerScreen, int traces, const int* rgb);
// `data` holds n values interleaved trace by trace (n / traces points a trace, oldest first);
// the chart shows them as its whole window.
void StripPlot(int panel, int id, const double* data, int n, int traces);
int StripGetTrace(int panel, int id, int trace, double* values, int maxPoints);  // points in the window
// A legend in a row above the chart: one entry for each trace with a name (nullptr or ""
// for none), in its colour.  Kept over a new StripSetup.
void StripSetLegend(int panel, int id, const char* const* names, int traces);

int UiDrawCount(int panel, int id);  // how many times the graph has really been drawn

// ---- popups (one seam: a test installs its own answerers) ----------------------------------
enum { FILE_LOAD = 1, FILE_SAVE = 2, FILE_SELECT = 3 };
// Returns 1 for yes, 0 for no.
int ConfirmPopup(const char* title, const char* message);
// Returns > 0 when a file was chosen (its path in `path`), 0 when cancelled, < 0 on failure.
int FileSelectPopup(const char* startDir, const char* defaultName, const char* filter, const char* title, int mode,
                    const char* confirmText, char* path, int size);
// The extension of a filter such as "*.dat": a path whose file name has none gets it
// (a folder's path stays as it is).  0 when it no longer fits.
int PathWithFilterExtension(char* path, int size, const char* filter);
// 1 when the path's file name matches the filter ("*.dat": ends in .dat, in any case).
int PathMatchesFilter(const char* path, const char* filter);
typedef int (*ConfirmAnswerer)(const char* title, const char* message);
typedef int (*FileAnswerer)(const char* startDir, const char* defaultName, const char* filter, const char* title,
                            int mode, char* path, int size);
void SetConfirmAnswerer(ConfirmAnswerer fn);  // nullptr: the real popup
void SetFileAnswerer(FileAnswerer fn);
// Asks for a line of text (`text` holds the start text and receives the answer).
// Returns 1 when the operator gave an answer (it may be empty), 0 when cancelled, -1 when
// the answer is longer than `text` holds (`text` is then left as it was).
int TextInputPopup(const char* title, const char* prompt, char* text, int size);
typedef int (*TextAnswerer)(const char* title, const char* prompt, char* text, int size);
void SetTextAnswerer(TextAnswerer fn);  // nullptr: the real popup

// ---- keyboard and simulated input ----------------------------------------------------------
// A key sequence ("F5", "Esc", "Ctrl+1") on `panel` that acts exactly as a click on the control.
void UiAddShortcut(int panel, const char* keys, int id);
// Acts as the user: a click (press, then value change and commit as the control kind gives),
// a right click, or a key press on the control.  Used by shortcuts and tests.
void UiClick(int panel, int id);
// 1 while the commit of a button being served came from the pointer: the left mouse
// button pressed and released on it (or UiClick); 0 when a key gave it (Space or Enter on
// the focused button, a shortcut such as Esc).
int CommitByPointer();
// The keys a test can press: a letter, or one of the modifier keys alone.
enum { UI_KEY_LETTER = 0, UI_KEY_SHIFT, UI_KEY_CONTROL, UI_KEY_ALT, UI_KEY_META, UI_KEY_RIGHT, UI_KEY_PAGE_UP };
