// What the operator's graph tools show and save of the three live graphs: their data as
// CSV and the read-out under the mouse pointer.  Installed once at start-up.
#pragma once

// The menu and the read-outs on the video, roll and bar graph, and the status line's
// report of every export.
void InstallGraphTools();

// CSV (UTF-8, header line, comma, dot as decimal point, CR LF) of what the graph shows:
//   video: position, level, threshold of every sample drawn;
//   roll:  the last 100 frames with their frame number (counted since the program
//          started; the first frame is 1) and the six traces, in pixels (the two
//          analog traces only while the analog output is on, analog mode above 1);
//   bar:   the edges of the frame shown, the marker and the evaluation window.
// The length, or -1 when `size` is too small.
int VideoGraphCsv(char* buf, int size);
int RollGraphCsv(char* buf, int size);
int BarGraphCsv(char* buf, int size);

// Read-outs at graph coordinates: the nearest video sample (position, level and
// threshold), the nearest frame of the roll graph (frame number and value).  1 with a
// text, 0 when nothing lies there.
int VideoReadout(double x, double y, char* text, int size);
int RollReadout(double x, double y, char* text, int size);
// The title line of a saved picture: the graph, the date and time, the sensor's type and
// the port.  0 for a graph that is none of the three.
int GraphTitle(int id, char* text, int size);
