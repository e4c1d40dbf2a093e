// What the test sensors answer alike, written apart from the program and the simulated
// sensor (on tests/support/frame_bytes.h only): the two parameter sets a sensor keeps in
// a memory, written by codes 1 and 3 and read by codes 2 and 4, and the firmware text
// of code 7, padded to its 72 bytes.  Each sensor keeps what is its own: which memory a
// code reaches, a word it spoils, what else changes a set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/frame_bytes.h"

// The firmware text as a sensor sends it for code 7: `text` one character a byte, padded
// with spaces (or cut) to 72 bytes, with no frame around it.
inline Bytes FirmwareText(const std::string& text)
{
    std::string t = text;
    t.resize(72, ' ');
    return Bytes(t.begin(), t.end());
}

// Two parameter sets of 15 words in one memory.  A write (code 1 or 3) takes the frame's
// payload as set `argument ? 1 : 0` and gets no answer; a read (code 2 or 4) is answered
// with a frame of that code whose payload is the set.  The argument place of the read's
// answer is 0, or the argument sent back where `echoArgument` is set.
struct SensorSets {
    using Set = std::array<uint16_t, 15>;

    Set set[2] = {};
    bool echoArgument = false;

    static int SetOf(const Bytes& frame) { return WordAt(frame, 2) ? 1 : 0; }

    void Write(const Bytes& frame)
    {
        Set& s = set[SetOf(frame)];
        for (int i = 0; i < 15; ++i)
            s[size_t(i)] = WordAt(frame, 3 + i);
    }
    Bytes Read(const Bytes& frame) const
    {
        const uint16_t code = WordAt(frame, 1), arg = WordAt(frame, 2);
        const Set& s = set[SetOf(frame)];
        return AnswerFrame(code, echoArgument ? arg : 0, std::vector<uint16_t>(s.begin(), s.end()));
    }
    // The answer to a frame of code 1 to 4 (a write: an empty one); none for any other code.
    std::optional<Bytes> Answer(const Bytes& frame)
    {
        const uint16_t code = WordAt(frame, 1);
        if (code < 1 || code > 4)
            return std::nullopt;
        if (code == 2 || code == 4)
            return Read(frame);
        Write(frame);
        return Bytes();
    }
};
