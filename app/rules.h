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
