// Small helpers shared by the link tests (the frame bytes in tests/support/frame_bytes.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/frame_bytes.h"

inline std::string HardwareLine(int line)
{
    char buf[200];
    TextBoxGetLine(pCalib, TEXTBOXHardware, line, buf, sizeof buf);
    return buf;
}
inline std::string Status() { return szStatus; }
