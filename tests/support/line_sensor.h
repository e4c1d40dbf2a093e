// A sensor written for the tests and the benchmark alone, with none of the program's or
// the simulator's code: a thread on the master side of a pseudo-terminal that answers
// the commands a link start, RUN and VIDEO send, paced like a 19200-baud line.
//
// Pacing: a request counts as on the line from the moment it is read; its reply is
// written whole when request and reply together would have taken their 10 bit times a
// byte.  The program acts on whole replies only, so this is the line's timing as the
// program sees it.
//
// Answers: 5 echo, 10 identification (a 4096-pixel sensor of family 1), 2 and 4 the
// parameter sets it keeps (fixed threshold at 40 %), 7 a firmware text of 72 bytes,
// 8 a measurement frame whose value moves by one pixel a frame, 9 a block of 64 words
// of its video signal (a dark object between samples 100 and 139).  Anything else is
// answered with an empty answer frame.  POSIX only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/frame_bytes.h"
#include "tests/support/pty_peer.h"
#include "tests/support/sensor_memory.h"

class LineSensor {
public:
    static constexpr double kByteSeconds = 10.0 / 19200.0;
    static constexpr uint16_t kAdcMax = 1023;

    explicit LineSensor(bool paced = true) : mPaced(paced)
    {
        for (int i = 0; i < 256; ++i)
            mVideo[i] = uint16_t(i >= 100 && i < 140 ? 60 : 700 + (i % 7) * 10);
        mSets.set[1][0] = 40;  // fixed video threshold, percent
    }
    ~LineSensor() { Stop(); }

    bool Start()
    {
        if (!mPeer.Start([this](const Bytes& f, double) { return Answer(f); }, nullptr, mPaced ? kByteSeconds : 0))
            return false;
        mDevice = mPeer.Device();
        return true;
    }
    void Stop() { mPeer.Stop(); }
    // The firmware text it sends (padded with spaces to 72 bytes); before Start.
    void SetFirmware(const std::string& text) { mFirmware = text; }
    const std::string& Device() const { return mDevice; }

    long Measurements() const { return mMeasurements; }
    uint16_t LastValue() const { return mLastValue; }
    const uint16_t* Video() const { return mVideo; }

private:
    Bytes Answer(const Bytes& f)
    {
        if (const auto reply = mSets.Answer(f))
            return *reply;
        const uint16_t code = WordAt(f, 1);
        const uint16_t arg = WordAt(f, 2);
        switch (code) {
        case 7: return FirmwareText(mFirmware);
        case 8: {
            const uint16_t value = uint16_t(2000 + mMeasurements % 50);
            const Bytes r = ReplyFrame(8,
                                       {uint16_t(value - 300), value, value, uint16_t(value * 1000 % 65536),
                                        uint16_t(value * 1000 / 65536), 2000, 100, 2, 0, 0, 50, 0, 0, 0, 800, 0});
            mLastValue = value;
            ++mMeasurements;
            return r;
        }
        case 9: {
            Bytes r(128, 0);
            const int first = arg < 256 ? arg : 0;
            for (int i = 0; i < 64 && first + i < 256; ++i)
                PutWord(r, i, WordAt(f, 3) == 0 ? mVideo[first + i] : uint16_t(kAdcMax / 2));
            return r;
        }
        case 10:
            // ccdtype, maxpixel, resolution, pcbtype, virtpixel, subpixel, pixB, pixE,
            // softversion, hwtype, adcmax
            return ReplyFrame(10, {1, 4096, 1, 1, 4096, 1, 1, 4096, 303, 1, kAdcMax});
        default: return ReplyFrame(code, {});
        }
    }

    bool mPaced;
    PtyPeer mPeer;
    std::string mDevice;
    std::string mFirmware = "LINE-SENSOR test firmware 1.0";
    std::atomic<long> mMeasurements{0};
    std::atomic<uint16_t> mLastValue{0};
    SensorSets mSets;
    uint16_t mVideo[256];
};
