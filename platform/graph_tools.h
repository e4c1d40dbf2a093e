// Tools of the operator on the graphs: a menu (Shift + right click; the plain right
// click stays with the help text) that saves the graph as a PNG or PDF picture, copies
// it to the clipboard or saves its data as CSV, and a small label that follows the mouse
// pointer with the value under it.  No Qt type appears in this header.
#pragma once

// The menu's entries, in their order.
enum { GRAPH_SAVE_PNG = 0, GRAPH_SAVE_PDF = 1, GRAPH_COPY = 2, GRAPH_SAVE_CSV = 3, GRAPH_MENU_ENTRIES = 4 };

// The graph's data as CSV text (UTF-8, a header line, comma-separated, dot as decimal
// point) into `buf`; the length, or -1 when it does not fit.
typedef int (*GraphCsvFn)(char* buf, int size);
// The read-out at graph coordinates (x, y) into `text`; 1 with a text, 0 when there is
// nothing under the pointer.
typedef int (*GraphReadoutFn)(double x, double y, char* text, int size);
// How a menu action ended: `entry`, the path written (empty for the clipboard), and 1
// for done, 0 for failed (a file action failed with an empty path: the path chosen was
// too long).  Cancelled actions are not reported.
typedef void (*GraphExportReporter)(int entry, const char* path, int ok);

// Gives graph `id` the menu and, when `readout` is given, the read-out.  `fileStem`
// names the proposed files ("video" gives video.png, video.pdf, video.csv); `csv` may be
// null (the menu then has no CSV entry enabled).
void GraphToolsInstall(int panel, int id, const char* fileStem, GraphCsvFn csv, GraphReadoutFn readout);
void SetGraphExportReporter(GraphExportReporter fn);
// The axis labels a saved picture carries, with their units ("position [pixel]"); the
// screen keeps its own.  nullptr keeps the screen's label of that axis.
void GraphToolsSetUnits(int panel, int id, const char* xLabel, const char* yLabel);
// The title line of a saved picture (graph, date and time, sensor, port) for graph `id`
// into `text`; 1 with a title.  nullptr: pictures without a title line.
typedef int (*GraphTitleFn)(int id, char* text, int size);
void SetGraphTitleSource(GraphTitleFn fn);
// Pixels of a saved PNG for one pixel of the screen.
enum { GRAPH_PNG_SCALE = 2 };

// The menu's actions without the menu: the picture as PNG (width, height in pixels of the
// screen, 0 for the graph's own size; the file has GRAPH_PNG_SCALE times as many) or PDF
// (vector), both with the title line and the axis units; the picture to the clipboard
// (as the screen shows it); the data as CSV.
// 1 on success.  A path that names something other than a plain file is refused.
int GraphSavePicture(int panel, int id, int entry, const char* path, int width, int height);
int GraphCopyPicture(int panel, int id);
int GraphSaveCsv(int panel, int id, const char* path);
// One menu entry as the menu runs it: the file dialog (starting in the folder last used),
// the question before an existing file is replaced, the action, the report.  1 done, 0
// cancelled, -1 failed.
int GraphMenuAction(int panel, int id, int entry);
// The folder the graphs' file dialogs start in (the last one used, kept in the settings).
void GraphExportFolder(char* buf, int size);

// Test seam of the menu: the answerer gets the entries' texts and returns the index
// chosen, or -1 to close the menu.  nullptr: the real menu.
typedef int (*MenuAnswerer)(const char* const* entries, int n);
