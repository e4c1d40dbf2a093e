// A recorder file read back for the viewer: the seven header lines and the five values of
// every sample line.  The reading is plain code over bytes in memory, so that any bytes
// at all may be given to it; a file is taken whole or not at all.  A file may be given
// whole (RecViewParse) or a part at a time (RecViewStart, RecViewTake, RecViewFinish), so
// that a file of any size is read through a buffer of a fixed size.
#pragma once

#include <cstdint>

#include "state/stats.h"

// The most samples the viewer keeps: twice the 10^6 that must open in well under a
// second, and thirty times what one recording of the recorder holds (65,535).  A file of
// more is refused at the first sample beyond it, so that even a huge file costs no more
// than reading this many lines.
constexpr int kViewMaxSamples = 2000000;

// The columns of a sample line, in the file's order.
enum { VIEW_MVALUE = 0, VIEW_LEDGE = 1, VIEW_REDGE = 2, VIEW_EDGES = 3, VIEW_UMVALUE = 4, VIEW_COLUMNS = 5 };

struct RecView {
    int n;  // samples read; 0 after a failure
    int32_t col[VIEW_COLUMNS][kViewMaxSamples];
    double increment;   // "Time-Increment[s]", seconds
    int32_t count;      // "Number of Samples" of the header
    int32_t offset;     // "Offset-Value [µm]"
    double slope;       // "Slope-Value [µm/pixel]"
    int mode;           // the column header's serial mode: 0 (every other), 2 or 3
    char header[1024];  // the header lines as UTF-8 text
    int badLine;        // the first line that could not be read, 0 when none
    char error[200];    // what was wrong with it, "" when the file was read
    int lines;          // lines read so far (while reading)
    int firstEmpty;     // the first empty line after the header, 0 when none (while reading)
};
extern RecView recView;

// The same a part at a time: RecViewStart, then RecViewTake with the file's bytes in their
// order, then RecViewFinish (1 when the file was read, else 0 as above).  RecViewTake reads
// the whole lines of bytes[0 .. size) (every byte when `last`: the file ends there) and
// returns how many bytes it took; the caller gives the rest again in front of the next
// part.  -1 once a line was bad.
void RecViewStart(RecView* v);
long RecViewTake(RecView* v, const char* bytes, long size, int last);
int RecViewFinish(RecView* v);

// Figures over the samples first .. last (0-based, both included) of the measurement
// value, in pixels and (from the micrometre column) in millimetres.
void RecViewStats(const RecView* v, int first, int last, RunningStats* px, RunningStats* mm);
// The share (0 .. 1) of the samples first .. last whose measurement value lies within the
// tolerance band set-point - lower .. set-point + upper (the limits count as inside); -1
// for no samples.
double RecViewShare(const RecView* v, int first, int last, double setPoint, double upper, double lower);
