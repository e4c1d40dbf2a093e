// Small helpers shared by the link tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/globals.h"
#include "platform/ui.h"

// The first six bytes of a command frame: sync 00 55, code, argument.
inline std::vector<uint8_t> FrameHead(uint16_t code, uint16_t arg)
{
    return {0x00, 0x55, uint8_t(code >> 8), uint8_t(code & 0xFF), uint8_t(arg >> 8), uint8_t(arg & 0xFF)};
}
inline std::vector<uint8_t> HeadOf(const std::vector<uint8_t>& frame)
{
    return std::vector<uint8_t>(frame.begin(), frame.begin() + (frame.size() < 6 ? long(frame.size()) : 6));
}
// A whole block request: sync, code 9, first index, kind, then zeros.
inline std::vector<uint8_t> BlockRequest(uint16_t first, uint16_t kind)
{
    std::vector<uint8_t> b = FrameHead(9, first);
    b.push_back(uint8_t(kind >> 8));
    b.push_back(uint8_t(kind & 0xFF));
    b.resize(36, 0);
    return b;
}
// The payload of a command frame built from 15 words.
inline std::vector<uint8_t> PayloadBytes(const uint16_t* words)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < 15; ++i) {
        b.push_back(uint8_t(words[i] >> 8));
        b.push_back(uint8_t(words[i] & 0xFF));
    }
    return b;
}
inline std::vector<uint8_t> PayloadOf(const std::vector<uint8_t>& frame)
{
    return std::vector<uint8_t>(frame.begin() + 6, frame.begin() + 36);
}

inline std::string HardwareLine(int line)
{
    char buf[200];
    TextBoxGetLine(pCalib, TEXTBOXHardware, line, buf, sizeof buf);
    return buf;
}
inline std::string Status() { return szStatus; }
