// A sensor written for the calibration tests and benchmark alone, with none of the
// program's or the simulator's code (on tests/support/pty_peer.h, frame_bytes.h and
// sensor_memory.h only): it answers what a link start, RUN, the calibration command and
// the X-FLASH commands send, paced like a 19200-baud line (or at once).
//
// Answers: 5 echo, 10 identification (4096 pixels, hardware type 1), 2 and 4 the sets it
// keeps, 7 a 72-byte firmware text, 8 a measurement frame with the value the test sets
// (`SetValue`), 9 a block of 64 words, 12 its slope and offset (argument 2 stores
// payload words 0 and 1), 101 and 102 an answer with the block's offset and page.  Every
// 36-byte frame it reads is kept.  Its X-FLASH keeps the table the blocks write (all
// 0xFFFF after a clear); a test can make it slow to erase, answer one block late or not at
// all, and give it hardware type 400 (a table of 1024 words).  A slow answer keeps the
// sensor busy: what the PC sends meanwhile waits in the line until the answer is out (a
// stall: the frames that waited are then answered in order).  Its answers may be handed
// on in bursts of a few bytes at the line's pace, as a USB adapter hands them on.
// POSIX only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/frame_bytes.h"
#include "tests/support/pty_peer.h"
#include "tests/support/sensor_memory.h"

class CalibSensor {
public:
    static constexpr double kByteSeconds = 10.0 / 19200.0;

    explicit CalibSensor(bool paced = true) : mPaced(paced) { mSets.set[1][0] = 40; }
    ~CalibSensor() { Stop(); }

    bool Start()
    {
        return mPeer.Start([this](const Bytes& f, double) { return Answer(f); }, nullptr, mPaced ? kByteSeconds : 0);
    }
    void Stop() { mPeer.Stop(); }
    std::string Device() const { return mPeer.Device(); }

    void SetValue(uint16_t v) { mValue = v; }
    void SetSilent(bool silent) { mSilent = silent; }
    // Reported in the identification (before the link start): 400 has a 1024-word table.
    void SetHardwareType(uint16_t t) { mHwType = t; }
    // The clear is answered `seconds` after it came (the erase takes that long).
    void SetEraseSeconds(double seconds) { mEraseSeconds = seconds; }
    // Block `index` (0 for page 2 offset 0, counted on) is written and answered only
    // `seconds` after it came; with a negative value it is written and never answered.
    void SetSlowBlock(int index, double seconds)
    {
        mSlowBlock = index;
        mSlowSeconds = seconds;
    }
    // Every answer handed on `bytes` at a time, each burst when its last byte would have
    // come on a 19200-baud line (0: each answer whole, the default).
    void SetBurst(int bytes) { mBurst = bytes; }
    // Block frames read so far.
    int Blocks() const { return mBlocks; }
    std::vector<uint16_t> XFlash()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return std::vector<uint16_t>(mXFlash, mXFlash + 2048);
    }
    std::vector<Bytes> Frames()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFrames;
    }
    void ClearFrames()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mFrames.clear();
    }

private:
    Bytes Answer(const Bytes& f)
    {
        Bytes reply = Reply(f);
        if (mBurst <= 0 || reply.empty())
            return reply;
        mPeer.SendInBursts(reply, mBurst, kByteSeconds);
        return {};
    }
    Bytes Reply(const Bytes& f)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mFrames.push_back(f);
        }
        if (mSilent)
            return {};
        if (const auto reply = mSets.Answer(f))
            return *reply;
        const uint16_t code = WordAt(f, 1);
        const uint16_t arg = WordAt(f, 2);
        switch (code) {
        case 7: return FirmwareText("CALIB test sensor 1.0");
        case 8: {
            const uint16_t v = mValue;
            return ReplyFrame(8,
                              {uint16_t(1000), uint16_t(1000 + v), v, 0, 0, 2000, 100, 2, 0, 0, 50, 0, 0, 0, 800, 0});
        }
        case 9: return Bytes(128, 0);
        case 10: return ReplyFrame(10, {1, 4096, 1, 1, 4096, 4096, 1, 4096, 303, mHwType, 1023});
        case 12: {
            if (arg == 2) {
                mSlope = WordAt(f, 3);
                mOffset = WordAt(f, 4);
            }
            return ReplyFrame(12, {0, mSlope, mOffset});
        }
        case 101: {
            std::this_thread::sleep_for(std::chrono::duration<double>(mEraseSeconds.load()));
            std::lock_guard<std::mutex> lock(mMutex);
            for (uint16_t& w : mXFlash)
                w = 0xFFFF;
            return ReplyFrame(101, {});
        }
        case 102: {
            const uint16_t page = WordAt(f, 3);
            const int block = (int(page) - 2) * 32 + arg / 8;
            if (page >= 2 && page <= 9 && arg % 8 == 0 && arg <= 248) {
                std::lock_guard<std::mutex> lock(mMutex);
                for (int k = 0; k < 8; ++k)
                    mXFlash[(page - 2) * 256 + arg + k] = WordAt(f, 4 + k);
            }
            ++mBlocks;
            if (block == mSlowBlock) {
                if (mSlowSeconds < 0)
                    return {};
                std::this_thread::sleep_for(std::chrono::duration<double>(mSlowSeconds.load()));
            }
            return ReplyFrame(102, {0, arg, page});  // offset, page
        }
        default: return ReplyFrame(code, {});
        }
    }

    bool mPaced;
    PtyPeer mPeer;
    std::atomic<bool> mSilent{false};
    std::atomic<uint16_t> mValue{500};
    std::atomic<uint16_t> mHwType{1};
    std::atomic<double> mEraseSeconds{0};
    std::atomic<int> mSlowBlock{-1};
    std::atomic<double> mSlowSeconds{0};
    std::atomic<int> mBlocks{0};
    std::atomic<int> mBurst{0};
    uint16_t mXFlash[2048] = {};
    SensorSets mSets;
    uint16_t mSlope = 1024, mOffset = 32767;
    std::mutex mMutex;
    std::vector<Bytes> mFrames;
};
