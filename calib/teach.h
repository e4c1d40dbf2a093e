// Teach: the position the sensor measures now becomes its set-point.
#pragma once

#include <cstdint>

// Sends the teach command with set 0 as the controls hold it, then reads both sets back
// from the sensor's RAM and moves the set-point cursor of the bar graph.
void PushTEACH();
// Where the set-point cursor goes for a set-point: 0 becomes 1, anything beyond the line
// becomes ccdvirtpixel.
uint16_t TeachCursorPixel(uint16_t teachval);
// A typed set-point kept on the line: above ccdvirtpixel it becomes ccdvirtpixel - 1,
// ccdvirtpixel itself is kept, below 1 it becomes 1.
int TypedSetpoint(int v);

int CC_ButtonTeach(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_NEDITTeach(int panel, int control, int event, void* data, int ed1, int ed2);
