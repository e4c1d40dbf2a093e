// The viewer for recordings: a window of its own with the file's header as text, the
// measurement value (on an axis of its own, at the right) and the edges (at the left)
// over the sample number or the time, zoom (mouse wheel) and pan (drag) along the
// horizontal axis, the figures of the whole file and of the range shown, and the share
// inside a tolerance band.  What the figures say is the program's: the window asks for
// their text whenever the range or the band changes.  Esc, Ctrl+W and Ctrl+Q close it.
// No Qt type appears in this header.
#pragma once

#include <cstdint>

struct ViewerContent {
    const char* title;    // the window's title
    const char* header;   // the header lines as UTF-8 text
    const char* message;  // why the file was not read, "" when it was
    int n;                // samples; the curves have n points each (none after a failure)
    const int32_t* value;
    const int32_t* left;
    const int32_t* right;
    double increment;  // seconds from one sample to the next; the time axis needs > 0
    const char* note;  // a line for the header area ("N of M samples ..."), "" for none
    // Where the value is an edge position (an evaluation of one edge): 0 a curve of its
    // own; VIEWER_ON_LEFT, VIEWER_ON_RIGHT or both: at every sample the value equals that
    // edge (or one of the two).  Such a value is drawn as the edge it equals and not listed
    // as a curve of its own.
    int valueOnEdge;
};
enum { VIEWER_ON_LEFT = 1, VIEWER_ON_RIGHT = 2 };

// The band the operator entered: set-point, upper and lower tolerance, pixels.
struct ViewerBand {
    int on;
    double setPoint, upper, lower;
};
// The figures' text for the samples first .. last (0-based) shown and the band.
typedef void (*ViewerFiguresFn)(int first, int last, const ViewerBand* band, char* text, int size);
// The band of the current parameter set; 1 when there is one.
typedef int (*ViewerBandFn)(ViewerBand* band);

// Shows the content in the viewer window (made on first use, brought up after).  Without
// `fromParameters` (the viewer alone, no parameter set) its button is dimmed.
void ViewerShow(const ViewerContent* content, ViewerFiguresFn figures, ViewerBandFn fromParameters);
int ViewerIsShown();
void ViewerClose();
// Runs the event loop until the viewer window is closed (the program as a viewer alone);
// it sleeps until the next event.
void ViewerRunUntilClosed();

// What the operator does and sees, for the tests and the benchmark.
void ViewerSetRange(double from, double to);  // the horizontal range, as zoom and pan leave it
void ViewerUseTime(int on);                   // 1: the time axis, 0: the sample number
void ViewerSetBand(const ViewerBand* band);   // as typed into the band's fields
void ViewerBandFromParameters();              // the button that takes the parameter set's band
void ViewerGetBand(ViewerBand* band);
// The header area's text (the header, then the note's line when there is one), the
// figures and the message.
void ViewerTexts(char* header, int hsize, char* figures, int fsize, char* message, int msize);
int ViewerButtonEnabled();  // 1 when "From the parameter set" can be pressed
void ViewerRedrawNow();     // draws the window at once
