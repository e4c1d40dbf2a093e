// Video threshold: the fixed line, the automatic threshold line stored in the sensor's
// EEPROM, its preview, and the threshold controls of parameter page 2.
#pragma once

#include <cstdint>

// Reads the automatic threshold line stored in the sensor's EEPROM into thdArrayEE and
// redraws the video graph.
void GetEEThreshold();

// The level of a threshold percentage: value x percent / 100, the product formed in
// 32 bits and the remainder dropped (ADCMAX for the fixed line, a video sample for the
// automatic preview).
uint16_t ThresholdLevel(uint16_t value, unsigned percent);
// The automatic preview thdArrayDYN from the video signal now in adcbuf.
void ComputeThresholdPreview(unsigned percent);

// Asks the sensor to compute the automatic threshold line from its present video signal
// with `percent` and the digital filter `filter`, and to store it in its EEPROM
// (command 13).  1 when the sensor answered, 0 on time-out.
int ActivateAutoThdSave(uint16_t percent, uint16_t filter);

int CC_SLIDEVideoThreshold(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_DROPvthdmode(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_CBTNGetThreshold(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_CBTNSaveThreshold(int panel, int control, int event, void* data, int ed1, int ed2);
