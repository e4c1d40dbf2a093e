// The rules of the user interface that several actions apply: one function each, called
// from every place that applies the rule.
#pragma once

#include <cstdint>

// Millimetres of a pixel count: slope / 1024 is micrometres per pixel, / 1000 gives
// millimetres.
double Millimetres(uint32_t slope, double pixels);

// In hardware modes 1 and 3 the tolerance is set at the sensor (the housing's
// potentiometer), not by the record's tolerance fields.
int SensorSetsTolerance(int hwmode);
// The tolerance band a frame is tested against: the sensor's `tol` on both sides when
// the sensor sets the tolerance, else the record's upper and lower tolerance.
void ToleranceBand(uint16_t* up, uint16_t* low);
// The limits of that band on the line, in pixels, as the frame display tests a value
// against them: the set-point plus the upper and minus the lower tolerance, kept on the
// line (upper at most ccdvirtpixel - 1, lower at least 1).
void ToleranceLimits(int32_t* upper, int32_t* lower);
// The tolerance test of a measurement value against those limits (the limits count as
// inside).
enum { TOL_INSIDE = 0, TOL_ABOVE = 1, TOL_BELOW = 2 };
int ToleranceTest(uint16_t mvalue);
// The same limits in millimetres by the calibration (slope and offset of the record).
// 0 when the band has no width on a side (a tolerance of 0, or no slope): no capability
// figures then.
int ToleranceLimitsMm(double* upper, double* lower);
// The two tolerance entries of parameter page 1 are dimmed while the sensor sets the
// tolerance.
void DimToleranceEntries(int hwmode);

// The analog-output group of the main panel (value, maximum, minimum, their reset and
// the frame around them) is shown for analog modes above 1 only.
void ShowAnalogGroup(int anamode);

// GET V-THD and SAVE V-THD of parameter page 2.
void DimThresholdButtons(int dimmed);

// RAM as memory target: the three target buttons and `target`.
void ChooseRamTarget();

// The graph area of the main panel shows one graph with its toggle button: the roll
// graph with its zoom button, or the video graph with its raw-signal button.
enum { GRAPH_AREA_ROLL = 1, GRAPH_AREA_VIDEO = 2 };
void GiveGraphArea(int graph);

// The calibration page shows the record's calibration: `slope` / 1024 in micrometres per
// pixel and `offset` - YOFFSET in micrometres, each exactly (every 32-bit word survives
// being shown and read back).
void ShowCalibrationValues();

// ---- one job at a time on the line -------------------------------------------------------------
// An action that talks to the sensor and may be pressed while RUN runs (its handler then
// runs inside the loop's event processing): the reply to the loop's last request is let
// in and shown first, then `action` runs, and when the loop still runs the line goes back
// to it: the loop sends its next request at once, and nothing the action received is
// shown as a measurement frame.  With LOOP_ENDS the action needs the line to itself: a
// running loop is ended before its last reply is let in.  Returns the action's result.
enum { LOOP_GOES_ON = 0, LOOP_ENDS = 1 };
int ActInsideLoop(int (*action)(), int loop);

// The jobs that hold the line to themselves (bits of `lineJob`): while one runs, every
// other action that would talk to the sensor is refused.  STOP and closing the window are
// never refused.
enum {
    LINE_XFLASH = 1,       // the X-FLASH write
    LINE_RECORDING = 2,    // a recording
    LINE_CALIBRATION = 4,  // the calibration's activation or save
    LINE_TEACH = 8,        // a teach with its re-reads
    LINE_TRANSFER = 16     // GET or SEND
};
// 1 when the line is held by a job: the action is refused with "Transfer busy - press
// again when it ends!" in the status line and must do nothing else; 0 when it may go on.
int RefuseWhileLineHeld();
// Whether an event of STOP (a press, a key on it, its commit) stops what runs.  Outside
// the X-FLASH write every one of them does.  The write has cleared the sensor's table
// before its first block: only an explicit click (the pointer's, not Esc, Space or
// another key) stops it, and only once the operator has confirmed that the table will be
// incomplete.  1 when STOP goes on.
int StopWanted(int event);

// The video graph shows a video signal and a threshold line (256 samples each, at the
// pixel positions `x`), and nothing else.
void PlotVIDEOCurve(const uint16_t* video, const uint16_t* threshold, const double* x);
// The threshold line drawn as the sensor has it (solid dark green) or, while
// `thresholdUnsent`, as not sent (dashed orange).
void ShowThresholdLineState();
