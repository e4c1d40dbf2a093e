// A sensor for the threshold and teach tests, written apart from the program and the
// simulator (on tests/support/pty_peer.h and frame_bytes.h only): it keeps every command
// frame it receives and answers what a link start, GET, SAVE V-THD, GET V-THD and TEACH
// send, paced like a 19200-baud line.  POSIX only.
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
        mSets[0][0] = 500;     // power
        mSets[0][4] = 10;      // ebeg
        mSets[0][5] = 2000;    // eend
        mSets[0][6] = 700;     // teachval
        mSets[0][7] = 40;      // tolup
        mSets[0][8] = 40;      // tollow
        mSets[0][14] = 1;      // vthdmode AUTO
        mSets[1][0] = 40;      // vthdfix
        mSets[1][1] = 60;      // vthdauto
        mSets[1][11] = 1024;   // slope low word
        mSets[1][13] = 32767;  // offset low word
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
        return mSets[set][word];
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
        const int set = arg ? 1 : 0;
        switch (code) {
        case 1:
        case 3:
            for (int i = 0; i < 15; ++i)
                mSets[set][i] = p[size_t(i)];
            return {};
        case 2:
        case 4: return answer(code, arg, mSets[set], 15);
        case 5: return answer(code, arg, p.data(), 15);
        case 6:
            for (int i = 0; i < 15; ++i)
                mSets[0][i] = p[size_t(i)];
            mSets[0][6] = kTaughtSetpoint;
            return answer(code, 1, mSets[0], 15);
        case 7: {
            std::string text = "THRESHOLD test sensor 3.03";
            text.resize(72, ' ');
            return Bytes(text.begin(), text.end());
        }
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
    uint16_t mSets[2][15] = {};
    uint16_t mVideo[256];
    uint16_t mStored[256];
};
