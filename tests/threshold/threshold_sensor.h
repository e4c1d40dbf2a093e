// A sensor for the threshold and teach tests, written apart from the program and the
// simulator (on tests/support/pty_peer.h, frame_bytes.h and sensor_memory.h only): it
// keeps every command frame it receives and answers what a link start, GET, SAVE V-THD,
// GET V-THD and TEACH send, paced like a 19200-baud line.  POSIX only.
//
// Answers: 5 echo, 10 identification (2048 pixels, full scale 1024, firmware 303),
// 2 and 4 its two parameter sets, 7 a firmware text, 8 a measurement frame, 9 a block of
// 64 words of its video signal (payload word 0 = 0) or of its stored automatic threshold
// (1), 13 stores video x argument / 100 as the automatic threshold (the filter in
// payload word 0 is kept, not applied), 6 takes the payload as set 0 and its set-point
// becomes kTaughtSetpoint.  Anything else gets an empty answer frame.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/frame_bytes.h"
#include "tests/support/pty_peer.h"
#include "tests/support/sensor_memory.h"

class ThresholdSensor {
public:
    static constexpr double kByteSeconds = 10.0 / 19200.0;
    static constexpr uint16_t kPixels = 2048;
    static constexpr uint16_t kAdcMax = 1024;
    static constexpr uint16_t kTaughtSetpoint = 1234;

    ThresholdSensor()
    {
        for (int i = 0; i < 256; ++i) {
            mVideo[i] = uint16_t(i >= 90 && i < 130 ? 40 + i % 5 : 600 + (i * 37) % 300);
            mStored[i] = uint16_t(kAdcMax / 2);
        }
        mSets.set[0][0] = 500;     // power
        mSets.set[0][4] = 10;      // ebeg
        mSets.set[0][5] = 2000;    // eend
        mSets.set[0][6] = 700;     // teachval
        mSets.set[0][7] = 40;      // tolup
        mSets.set[0][8] = 40;      // tollow
        mSets.set[0][14] = 1;      // vthdmode AUTO
        mSets.set[1][0] = 40;      // vthdfix
        mSets.set[1][1] = 60;      // vthdauto
        mSets.set[1][11] = 1024;   // slope low word
        mSets.set[1][13] = 32767;  // offset low word
        mSets.echoArgument = true;
    }
    ~ThresholdSensor() { Stop(); }

    bool Start()
    {
        return mPeer.Start([this](const Bytes& f, double) { return Answer(f); }, nullptr, kByteSeconds);
    }
    void Stop() { mPeer.Stop(); }
    std::string Device() const { return mPeer.Device(); }

    std::vector<Bytes> Frames()
    {
        std::lock_guard<std::mutex> l(mLock);
        return mFrames;
    }
    void ClearFrames()
    {
        std::lock_guard<std::mutex> l(mLock);
        mFrames.clear();
    }
    std::array<uint16_t, 256> Stored()
    {
        std::lock_guard<std::mutex> l(mLock);
        std::array<uint16_t, 256> a{};
        for (int i = 0; i < 256; ++i)
            a[size_t(i)] = mStored[i];
        return a;
    }
    uint16_t SetWord(int set, int word)
    {
        std::lock_guard<std::mutex> l(mLock);
        return mSets.set[set][size_t(word)];
    }

private:
    // An answer frame: code, argument, then the first `n` of `words` as payload.
    static Bytes answer(uint16_t code, uint16_t arg, const uint16_t* words, int n)
    {
        return AnswerFrame(code, arg, std::vector<uint16_t>(words, words + n));
    }

    Bytes Answer(const Bytes& f)
    {
        std::lock_guard<std::mutex> l(mLock);
        mFrames.push_back(f);
        const uint16_t code = WordAt(f, 1), arg = WordAt(f, 2);
        const std::array<uint16_t, 15> p = FramePayload(f);
        if (const auto reply = mSets.Answer(f))
            return *reply;
        switch (code) {
        case 5: return answer(code, arg, p.data(), 15);
        case 6:
            mSets.set[0] = p;
            mSets.set[0][6] = kTaughtSetpoint;
            return answer(code, 1, mSets.set[0].data(), 15);
        case 7: return FirmwareText("THRESHOLD test sensor 3.03");
        case 8: return ReplyFrame(8, {900, 1100, 200, 0, 0, 40, 10, 2, 0, 0, 500, 0, 0, 0, 800, 0});
        case 9: {
            Bytes r(128, 0);
            const uint16_t* src = p[0] == 0 ? mVideo : mStored;
            for (int i = 0; i < 64 && arg + i < 256; ++i)
                PutWord(r, i, src[arg + i]);
            return r;
        }
        case 10:
            // ccdtype in the argument place, then maxpixel, resolution, pcbtype, virtpixel,
            // subpixel, pixB, pixE, softversion, hwtype, adcmax
            return AnswerFrame(10, 1, {kPixels, 1, 1, kPixels, 1, 1, kPixels, 303, 1, kAdcMax});
        case 13:
            for (int i = 0; i < 256; ++i)
                mStored[i] = uint16_t(uint32_t(mVideo[i]) * arg / 100);
            return answer(code, arg, p.data(), 2);
        default: return AnswerFrame(code, arg, {});
        }
    }

    PtyPeer mPeer;
    std::mutex mLock;
    std::vector<Bytes> mFrames;
    SensorSets mSets;
    uint16_t mVideo[256];
    uint16_t mStored[256];
};
