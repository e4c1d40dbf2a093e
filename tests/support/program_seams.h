// What only the tests (and the benchmarks and fuzz targets) call of the program: the
// reads of what the operator sees, the operator's own gestures, and the seams that put a
// fault or a fixture in place.  The program itself calls none of these; they are
// defined in its sources beside what they read, and declared here, out of the headers
// the program includes.
#pragma once

#include <cstdint>

#include "calib/calib.h"
#include "live/live.h"
#include "params/params.h"
#include "platform/graph_tools.h"
#include "platform/recfile_io.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "platform/viewer.h"
#include "recorder/recview.h"

// ---- from platform/ui.h -------------------------------------------------------
int UiPanelVisible(int panel);
const char* UiControlName(int id);
void GetText(int panel, int id, char* buf, int size);
int IsDimmed(int panel, int id);
int GetTextBgColor(int panel, int id);
int GetTextColor(int panel, int id);
int GetTextBold(int panel, int id);
int GetDecoColor(int panel, int id);
void GetSwitchTexts(int panel, int id, char* onText, char* offText, int size);
// The text the ring shows of its current item: cut in the middle, with an ellipsis, when
// it is wider than the ring (its tooltip then holds the whole text).  1 when cut.
int RingShownText(int panel, int id, char* text, int size);
int RingCount(int panel, int id);
void RingGetItem(int panel, int id, int index, char* label, int size, int* value);
int TextMsgCount(int panel);
int PictureHasImage(int panel, int id);
// 1 when the graph draws its cursors above all of its rectangles.
int GraphCursorsOnTop(int panel, int id);
void GraphGetYRange(int panel, int id, double* min, double* max);
int StripTraceColor(int panel, int id, int trace);
// The colour of the frame around the control (-1: none).
int GetCtrlMark(int panel, int id);
// 1 when curve `index` of the graph is dashed.
int GraphPlotDashed(int panel, int id, int index);
// The strip chart's legend entries as shown, joined by " | "; "" when there is none.
void StripGetLegend(int panel, int id, char* text, int size);
// Drawing of graphs is coalesced to the screen's pace; this forces pending redraws now.
void UiFlushDrawing();
void UiRightClick(int panel, int id);
// A left click on a slider's groove, away from its handle (the value moves a page).
void UiClickGroove(int panel, int id);
void UiKeyPress(int panel, int id, int key = UI_KEY_LETTER);
// One notch of the mouse wheel over the control (up), as the system delivers it.
void UiWheel(int panel, int id);
// Opens a ring's list as a mouse press does (the ring's callback gets EV_DROP_OPEN first)
// and closes it again.
void UiOpenDrop(int panel, int id);
// Sets the value the way a user would and delivers value-changed and commit.
void UiUserSetValue(int panel, int id, double v);
// The window-manager close box of a top-level panel.
void UiClosePanel(int panel);

// ---- from platform/graph_tools.h ----------------------------------------------
// The title line of the picture saved last ("" before any).
void GraphLastTitle(char* text, int size);
void SetMenuAnswerer(MenuAnswerer fn);
// The read-out's text, when it shows (1), else 0.
int GraphReadoutShown(int panel, int id, char* text, int size);

// ---- from platform/viewer.h ---------------------------------------------------
void ViewerGetRange(double* from, double* to);
int ViewerCurvePoints(int curve);  // points of curve 0 (value), 1 (left), 2 (right)
// Curve 0, 1 or 2 as the operator sees it: 1 when it is drawn, its name in the legend
// ("" when it is not listed), and the vertical range of the axis it is drawn against.
int ViewerCurveShown(int curve, char* name, int size, double* axisFrom, double* axisTo);

// ---- from platform/serial.h ---------------------------------------------------
// The folder of the adapters' stable names that PortScan lists ("/dev/serial/by-id").
void PortSetNamesFolder(const char* folder);
// 1 when the open port's driver hands received bytes on at once (low latency).
int PortLowLatency(int port);
int PortNotifyMask(int port);
// How often the port was found gone (device pulled, line dropped) and closed.
int PortLostCount(int port);

// ---- from platform/util.h -----------------------------------------------------
// Appends n bytes to a file, creating it.  1 on success.
int AppendToFile(const char* path, const char* bytes, int n);

// ---- from platform/settings.h -------------------------------------------------
void SetSettingInt(const char* key, int value);

// ---- from platform/recfile_io.h -----------------------------------------------
// Test seam: the writes fail, as on a full disk, once `bytes` more bytes have been
// written (the bytes that still fit are written, then cut back).  -1 switches it off.
void RecFileFailAfter(long bytes);
// Test seam: the flush to the disk when the file is closed fails (1) or works again (0).
void RecFileFailSync(int fail);

// ---- from params/params.h -----------------------------------------------------
// The text of a parameter file into its 30 words (both sets in payload order), as
// ReadParaFromFile reads it; 1 when the text is a parameter file, 0 otherwise.
int ParseParameterText(const char* text, long n, uint16_t words[30]);

// ---- from calib/calib.h -------------------------------------------------------
// The text of a linearisation file into `table` (its first `entries` words), as
// ReadLinDataFromFile reads it; 1 when complete, else 0 with the reason in the status
// line.  The count of the lines after the table goes to *unread when given.
int ParseLinTable(const char* text, long n, int entries, uint16_t* table, int* unread = nullptr);

// ---- from live/live.h ---------------------------------------------------------
void SetShownFrameHook(ShownFrameHook hook);

// ---- from recorder/recview.h --------------------------------------------------
// Reads a recorder file's bytes into `v`: 1 when every line was read, else 0 with the
// first bad line and a message, and no samples (n = 0, header empty).
int RecViewParse(const char* bytes, long size, RecView* v);
