// A sensor written for the network tests and benchmark alone, with none of the program's
// or the simulator's code (on tests/support/pty_peer.h, frame_bytes.h and
// sensor_memory.h only), on a pseudo-terminal that a serial device server serves (or the
// program opens directly).  It answers what a link start, GET and SEND, RUN, VIDEO, a
// recording and the X-FLASH write send, unpaced or paced like a 19200-baud line, and
// keeps every 36-byte frame it reads (its log of frames).
//
// Answers: 5 echo, 10 identification (4096 pixels, hardware type 1), 1 to 4 the sets it
// keeps, 7 a 72-byte firmware text, 8 a measurement frame whose value moves by one a
// frame, 18 a compact frame with the same values, 9 a block of 64 words, 101 the clear
// and 102 a block of the X-FLASH with its offset and page.  With `SetAllOnes` every reply
// frame is its sync word and 34 bytes of 0xFF (the byte telnet doubles).  POSIX only.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/frame_bytes.h"
#include "tests/support/pty_peer.h"
#include "tests/support/sensor_memory.h"

class NetSensor {
public:
    static constexpr double kByteSeconds = 10.0 / 19200.0;

    explicit NetSensor(bool paced = false) : mPaced(paced) { mSets.set[1][0] = 40; }
    ~NetSensor() { Stop(); }

    bool Start()
    {
        return mPeer.Start([this](const Bytes& f, double) { return Answer(f); }, nullptr, mPaced ? kByteSeconds : 0);
    }
    void Stop() { mPeer.Stop(); }
    std::string Device() const { return mPeer.Device(); }

    void SetAllOnes(bool on) { mAllOnes = on; }
    void KeepFrames(bool on) { mKeepFrames = on; }  // off for long runs
    long Measurements() const { return mMeasurements; }
    long Requests() const { return mRequests; }  // frames read, of any code
    long Compacts() const { return mCompacts; }
    int Blocks() const { return mBlocks; }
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
    std::vector<uint16_t> XFlash()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return std::vector<uint16_t>(mXFlash, mXFlash + 2048);
    }
    SensorSets::Set Set(int which)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSets.set[which];
    }

private:
    static Bytes allOnes()
    {
        Bytes b(kFrameBytes, 0xFF);
        b[0] = 0x00;
        b[1] = 0xAA;
        return b;
    }
    Bytes valueFrame(uint16_t code, long n)
    {
        const uint16_t v = uint16_t(2000 + n % 50);
        return ReplyFrame(code,
                          {uint16_t(v - 300), v, v, uint16_t(v * 1000 % 65536), uint16_t(v * 1000 / 65536), 2000, 100,
                           2, 0, 0, 50, 0, 0, 0, 800, 0});
    }
    Bytes Answer(const Bytes& f)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mKeepFrames)
            mFrames.push_back(f);
        ++mRequests;
        const uint16_t code = WordAt(f, 1);
        const uint16_t arg = WordAt(f, 2);
        if (mAllOnes && code != 1 && code != 3 && code != 7 && code != 9)
            return allOnes();
        if (const auto reply = mSets.Answer(f))
            return *reply;
        switch (code) {
        case 7: return FirmwareText("NET test sensor 1.0");
        case 8: return valueFrame(8, mMeasurements++);
        case 18: return valueFrame(18, mCompacts++);
        case 9: {
            Bytes r(128, 0);
            for (int i = 0; i < 64; ++i)
                PutWord(r, i, uint16_t(((arg + i) >= 100 && (arg + i) < 140) ? 60 : 700 + (i % 7) * 10));
            return r;
        }
        case 10: return ReplyFrame(10, {1, 4096, 1, 1, 4096, 4096, 1, 4096, 303, 1, 1023});
        case 101:
            for (uint16_t& w : mXFlash)
                w = 0xFFFF;
            return ReplyFrame(101, {});
        case 102: {
            const uint16_t page = WordAt(f, 3);
            if (page >= 2 && page <= 9 && arg % 8 == 0 && arg <= 248)
                for (int k = 0; k < 8; ++k)
                    mXFlash[(page - 2) * 256 + arg + k] = WordAt(f, 4 + k);
            ++mBlocks;
            return ReplyFrame(102, {0, arg, page});
        }
        default: return ReplyFrame(code, {});
        }
    }

    bool mPaced;
    PtyPeer mPeer;
    std::atomic<bool> mAllOnes{false};
    std::atomic<long> mMeasurements{0};
    std::atomic<long> mRequests{0};
    std::atomic<bool> mKeepFrames{true};
    std::atomic<long> mCompacts{0};
    std::atomic<int> mBlocks{0};
    uint16_t mXFlash[2048] = {};
    SensorSets mSets;
    std::mutex mMutex;
    std::vector<Bytes> mFrames;
};
