/*
 * Defines the one parameter record that the program shares and fills it with defaults field by
 * field, so a field added to the record needs its own line here.
 */
#include "state/parameter.h"

ParameterRecord parameter;

void SetParameterDefaults()
{
    parameter.sync = 85;
    parameter.cmd = 1;
    parameter.arg = 0;

    parameter.power = 500;
    parameter.aux_flag = 1;
    parameter.polarity = 1;
    parameter.evalmode = 1;
    parameter.ebeg = 1;
    parameter.eend = 1024;
    parameter.teachval = 512;
    parameter.tolup = 100;
    parameter.tollow = 100;
    parameter.average = 1;
    parameter.trigmode = 0;
    parameter.anamode = 0;
    parameter.opmode = 0;
    parameter.hwmode = 1;
    parameter.vthdmode = 0;

    parameter.vthdfix = 40;
    parameter.vthdauto = 70;
    parameter.rs232mode = 0;
    parameter.aux_value = 1;
    parameter.filtertype = 0;
    for (uint16_t& w : parameter.spare)
        w = 0;
    // 1024 / 1024 is one micrometre per pixel, and 32767 - YOFFSET is no offset.
    parameter.slope = 1024;
    parameter.offset = 32767;
}
