// Video threshold: the stored automatic threshold line and its controls.
#pragma once

#include <cstdint>

// Reads the automatic threshold line stored in the sensor's EEPROM into thdArrayEE and
// redraws the video graph.
void GetEEThreshold();
