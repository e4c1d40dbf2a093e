// The bytes of the sensor's frames, built and read by hand for the tests and for the
// sensors written in them.  A frame is 36 bytes, 18 words high byte first: word 0 the
// sync word (00 55 from the PC, 00 AA from the sensor), word 1 the code, word 2 the
// argument, words 3..17 the payload of 15 words.  Longer replies (a block of 64 words,
// the firmware text) are plain words or bytes without a frame around them.
//
// Nothing of the program's or the simulated sensor's code is used here, so a sensor
// built on these helpers checks the program against an independent reading of the line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

constexpr int kFrameBytes = 36;
constexpr uint16_t kCommandSync = 0x0055;  // word 0 of what the PC sends
constexpr uint16_t kReplySync = 0x00AA;    // word 0 of what the sensor answers

// Word `w` (counted from 0) of big-endian bytes.
inline uint16_t WordAt(const uint8_t* b, int w) { return uint16_t((b[2 * w] << 8) | b[2 * w + 1]); }
// The same, checked: a reply too short for the word fails the test instead of reading past it.
inline uint16_t WordAt(const Bytes& b, int w) { return uint16_t((b.at(size_t(2 * w)) << 8) | b.at(size_t(2 * w + 1))); }
inline void PutWord(uint8_t* b, int w, uint16_t v)
{
    b[2 * w] = uint8_t(v >> 8);
    b[2 * w + 1] = uint8_t(v & 0xFF);
}
inline void PutWord(Bytes& b, int w, uint16_t v)
{
    b.at(size_t(2 * w)) = uint8_t(v >> 8);
    b.at(size_t(2 * w + 1)) = uint8_t(v & 0xFF);
}

// `n` words as big-endian bytes.
inline Bytes WordBytes(const uint16_t* words, int n)
{
    Bytes b(size_t(2 * n), 0);
    for (int i = 0; i < n; ++i)
        PutWord(b, i, words[i]);
    return b;
}

// A 36-byte frame: sync word, code, then the words given from word 2 (the argument's
// place) on; the rest zero.  Words beyond the frame are left out.
inline Bytes FrameWith(uint16_t sync, uint16_t code, const std::vector<uint16_t>& words)
{
    Bytes b(kFrameBytes, 0);
    PutWord(b, 0, sync);
    PutWord(b, 1, code);
    for (size_t i = 0; i < words.size() && i < 16; ++i)
        PutWord(b, int(i) + 2, words[i]);
    return b;
}

// A command frame as the PC sends it: code, argument, up to 15 payload words (the rest zero).
inline Bytes CommandFrame(uint16_t code, uint16_t arg, std::vector<uint16_t> payload = {})
{
    payload.insert(payload.begin(), arg);
    return FrameWith(kCommandSync, code, payload);
}
// The same from an array of words, of which the first 15 are the payload.
inline Bytes CommandFrameOf(uint16_t code, uint16_t arg, const uint16_t* payload15)
{
    return CommandFrame(code, arg, std::vector<uint16_t>(payload15, payload15 + 15));
}
// An answer frame as the sensor sends it: code, argument, up to 15 payload words.
inline Bytes AnswerFrame(uint16_t code, uint16_t arg, std::vector<uint16_t> payload = {})
{
    payload.insert(payload.begin(), arg);
    return FrameWith(kReplySync, code, payload);
}
// A reply frame: sync 00 AA, code, then the 16 words given (argument place first).
inline Bytes ReplyFrame(uint16_t code, const std::vector<uint16_t>& words)
{
    return FrameWith(kReplySync, code, words);
}

// The first six bytes of a command frame: sync 00 55, code, argument.
inline Bytes FrameHead(uint16_t code, uint16_t arg)
{
    return {0x00, 0x55, uint8_t(code >> 8), uint8_t(code & 0xFF), uint8_t(arg >> 8), uint8_t(arg & 0xFF)};
}
inline Bytes HeadOf(const Bytes& frame)
{
    return Bytes(frame.begin(), frame.begin() + (frame.size() < 6 ? long(frame.size()) : 6));
}
// A whole block request: sync, code 9, first index, kind, then zeros.
inline Bytes BlockRequest(uint16_t first, uint16_t kind) { return CommandFrame(9, first, {kind}); }
// The payload of a command frame built from 15 words.
inline Bytes PayloadBytes(const uint16_t* words) { return WordBytes(words, 15); }
inline Bytes PayloadOf(const Bytes& frame) { return Bytes(frame.begin() + 6, frame.begin() + kFrameBytes); }

// A frame's 15 payload words (bytes 6..35, high byte first); words the bytes do not reach stay 0.
inline std::array<uint16_t, 15> FramePayload(const Bytes& f)
{
    std::array<uint16_t, 15> w{};
    for (int i = 0; i < 15 && 7 + 2 * i < int(f.size()); ++i)
        w[size_t(i)] = WordAt(f, 3 + i);
    return w;
}
inline int FrameWord(const Bytes& f, int i) { return WordAt(f, i); }

// Bytes as upper-case hex digits, two a byte, for messages that show where frames differ.
inline std::string Hex(const Bytes& b)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}
