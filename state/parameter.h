// The parameter record: the PC's copy of the sensor's two parameter sets, plus the
// three header words of the next command frame.  Field order is the payload order of
// the two parameter frames.
#pragma once

#include <cstdint>

struct ParameterRecord {
    // header of a command frame
    uint16_t sync;  // always 85 (0x0055)
    uint16_t cmd;   // command code of the frame being built
    uint16_t arg;   // argument word; the set number for a parameter transfer
    // set 0: payload words 0..14 of a parameter frame with argument 0
    uint16_t power;
    uint16_t aux_flag;
    uint16_t polarity;
    uint16_t evalmode;
    uint16_t ebeg;
    uint16_t eend;
    uint16_t teachval;
    uint16_t tolup;
    uint16_t tollow;
    uint16_t average;
    uint16_t trigmode;
    uint16_t anamode;
    uint16_t opmode;
    uint16_t hwmode;
    uint16_t vthdmode;
    // set 1: payload words 0..14 of a parameter frame with argument 1
    uint16_t vthdfix;
    uint16_t vthdauto;
    uint16_t rs232mode;
    uint16_t aux_value;
    uint16_t filtertype;
    uint16_t spare[6];
    uint32_t slope;   // micrometres per pixel x 1024 (payload words 11 low, 12 high)
    uint32_t offset;  // micrometres + YOFFSET (payload words 13 low, 14 high)
};

extern ParameterRecord parameter;

constexpr int32_t YOFFSET = 32767;

// Memory targets of the parameter transfers.
enum { RAM = 1, EEPROM = 2, DATFILE = 3 };

// Gives every field of the record its default value.
void SetParameterDefaults();
