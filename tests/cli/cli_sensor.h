// A sensor for the command-line tests, written apart from the program and the simulated
// sensor (on tests/support/pty_peer.h, frame_bytes.h and sensor_memory.h only).  It
// answers what a link start sends (echo 5, identification 10 as a 4096-pixel Q-TAM-M8,
// the firmware text 7, the 64-word blocks 9), keeps two parameter sets in each of RAM
// and EEPROM (read 2 and 4, written by 1 and 3), answers the recorder's compact request
// 18 with values that differ frame by frame, and keeps an X-FLASH table (clear 101,
// block write 102 echoing offset and page).  Every frame it receives and every compact
// frame it sends is logged.  It may be silent, paced like a 19200-baud line, keep a
// written word wrong, echo a wrong page for one block, fall silent part way through a
// recording, give every answer one code of its own, or send compact frames by itself
// while its serial mode (word 2 of RAM set 1) is not 0.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/frame_bytes.h"
#include "tests/support/pty_peer.h"
#include "tests/support/sensor_memory.h"

class CliSensor {
public:
    using Set = SensorSets::Set;
    using Compact = std::array<long, 5>;  // Mvalue, Ledge, Redge, edcnt, umValue
    static constexpr double kByteSeconds = 10.0 / 19200.0;

    struct Setup {
        bool paced = false;
        bool silent = false;
        int spoilRamWord = -1;     // a word of RAM set 1 stored one higher than written
        int wrongEchoBlock = -1;   // the block (0..255) whose write reply names page 0
        int silentAfter = -1;      // compact frames answered before it answers nothing more
        int answerCode = -1;       // the code of every answer but the identification (-1: its command's)
        double selfSendEvery = 0;  // seconds between the compact frames it sends by itself (0: none)
        uint16_t serialMode = 0;   // word 2 of RAM set 1 at the start
    };

    explicit CliSensor(const Setup& s) : mSetup(s)
    {
        // in-range values of every kind, none a default; EEPROM and RAM differ
        mSets[1].set[0] = {611, 1, 0, 2, 33, 3900, 1777, 150, 220, 4, 1, 3, 1, 2, 0};
        mSets[1].set[1] = {45, 80, 0, 321, 1, 7, 8, 9, 10, 11, 12, 34052, 0, 31517, 0};
        mSets[0].set[0] = {500, 1, 1, 1, 1, 4096, 2048, 100, 100, 1, 0, 0, 0, 1, 0};
        mSets[0].set[1] = {40, 70, 0, 1, 0, 0, 0, 0, 0, 0, 0, 34052, 0, 31517, 0};
        mSets[0].echoArgument = mSets[1].echoArgument = true;
        mSets[0].set[1][2] = s.serialMode;
    }
    ~CliSensor() { Stop(); }

    bool Start()
    {
        PtyPeer::IdleHandler idle = nullptr;
        if (mSetup.selfSendEvery > 0)
            idle = [this](double t, double& wakeIn) { return SelfSent(t, wakeIn); };
        return mPeer.Start([this](const Bytes& f, double t) { return WithCode(Answer(f, t)); },
                           [this](const Bytes& b, double t) {
                               std::lock_guard<std::mutex> lock(mMutex);
                               if (mWokenAt < 0 && b == Bytes{0x00})
                                   mWokenAt = t;
                           },
                           mSetup.paced ? kByteSeconds : 0, idle);
    }
    long SelfSentCount() const { return mSelfSent; }
    void Stop() { mPeer.Stop(); }
    std::string Device() const { return mPeer.Device(); }

    Set Memory(int eeprom, int set)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSets[eeprom].set[set];
    }
    std::vector<Bytes> Frames()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFrames;
    }
    // When each frame of Frames() came, and the first wake-up byte (-1: none), in seconds
    // on the sensor's clock.
    std::vector<double> FrameTimes()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFrameTimes;
    }
    double WokenAt()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWokenAt;
    }
    std::vector<Bytes> FramesWithCode(uint16_t code)
    {
        std::vector<Bytes> out;
        for (const Bytes& f : Frames())
            if (WordAt(f, 1) == code)
                out.push_back(f);
        return out;
    }
    std::vector<Compact> SentCompact()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCompact;
    }
    std::vector<uint16_t> XFlash()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFlash;
    }

private:
    // The answer with the code of the setup (frames only; not the identification, not
    // a measurement frame).
    Bytes WithCode(Bytes b) const
    {
        if (mSetup.answerCode < 0 || b.size() != size_t(kFrameBytes) || WordAt(b, 0) != kReplySync)
            return b;
        const uint16_t own = WordAt(b, 1);
        if (own != 10 && own != 8 && own != 18 && own != 19)
            PutWord(b, 1, uint16_t(mSetup.answerCode));
        return b;
    }
    // A compact frame every selfSendEvery seconds while the serial mode is not 0.
    Bytes SelfSent(double t, double& wakeIn)
    {
        wakeIn = mNextSelfSend - t;
        if (t < mNextSelfSend)
            return {};
        mNextSelfSend = t + mSetup.selfSendEvery;
        wakeIn = mSetup.selfSendEvery;
        std::lock_guard<std::mutex> lock(mMutex);
        if (mSets[0].set[1][2] == 0)
            return {};
        const long n = mSelfSent++;
        return ReplyFrame(18, {uint16_t(2000 + n % 100), 1000, 3000, 5000, 0, 2, uint16_t(n)});
    }

    Bytes Answer(const Bytes& f, double t)
    {
        const uint16_t code = WordAt(f, 1);
        const uint16_t arg = WordAt(f, 2);
        std::lock_guard<std::mutex> lock(mMutex);
        mFrames.push_back(f);
        mFrameTimes.push_back(t);
        if (mSetup.silent || mFallen)
            return {};
        if (code == 18 && mSetup.silentAfter >= 0 && long(mCompact.size()) >= mSetup.silentAfter) {
            mFallen = true;
            return {};
        }
        if (const auto reply = mSets[code >= 3].Answer(f)) {  // 1 and 2 RAM, 3 and 4 EEPROM
            if (code == 1 && arg == 1 && mSetup.spoilRamWord >= 0)
                ++mSets[0].set[1][size_t(mSetup.spoilRamWord)];
            return *reply;
        }
        switch (code) {
        case 5: return AnswerFrame(5, arg, std::vector<uint16_t>(15, 0));
        case 7: return FirmwareText("CLI-TEST sensor firmware 2.1");
        case 9: {
            Bytes r(128, 0);
            for (int i = 0; i < 64; ++i)
                PutWord(r, i, uint16_t(300 + i));
            return r;
        }
        case 10:
            // ccdtype, maxpixel, resolution, pcbtype, virtpixel, subpixel, pixB, pixE,
            // softversion, hwtype, adcmax
            return ReplyFrame(10, {1, 4096, 1, 1, 4096, 4096, 1, 4096, 303, 80, 1023});
        case 18: {
            const long n = long(mCompact.size());
            const Compact v = {1000 + n * 3, 500 + n, 1500 + n * 2, 2 + n % 2, 70000 + 13 * n};
            mCompact.push_back(v);
            // measurement layout: Mvalue, Ledge, Redge, um low, um high, edcnt, counter
            return ReplyFrame(18,
                              {uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2]), uint16_t(v[4] & 0xFFFF),
                               uint16_t(v[4] >> 16), uint16_t(v[3]), uint16_t(n)});
        }
        case 101:
            mFlash.assign(2048, 0xFFFF);
            mBlock = 0;
            return AnswerFrame(101, 0, {1});
        case 102: {
            const uint16_t page = WordAt(f, 3);
            if (page >= 2 && page <= 9 && arg <= 248)
                for (int k = 0; k < 8; ++k)
                    mFlash[size_t((page - 2) * 256 + arg + k)] = WordAt(f, 4 + k);
            const bool spoil = mBlock++ == mSetup.wrongEchoBlock;
            return AnswerFrame(102, arg, {arg, uint16_t(spoil ? 0 : page)});
        }
        default: return AnswerFrame(code, arg, {});
        }
    }

    Setup mSetup;
    PtyPeer mPeer;
    std::mutex mMutex;
    SensorSets mSets[2];  // 0 RAM, 1 EEPROM
    std::vector<Bytes> mFrames;
    std::vector<double> mFrameTimes;
    double mWokenAt = -1;
    std::vector<Compact> mCompact;
    std::vector<uint16_t> mFlash = std::vector<uint16_t>(2048, 0);
    int mBlock = 0;
    double mNextSelfSend = 0;  // serving thread only
    std::atomic<long> mSelfSent{0};
    bool mFallen = false;  // fell silent part way
};
