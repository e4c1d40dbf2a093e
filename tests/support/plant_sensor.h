// A sensor for the tests of publishing to the plant, written apart from the program and
// the simulated sensor (on pty_peer.h, frame_bytes.h and sensor_memory.h only).  It
// answers a link start (echo 5, identification 10 as a 4096-pixel sensor, firmware text
// 7, the 64-word blocks 9), keeps two parameter sets in RAM (read 2, written 1), and
// answers RUN's measurement request 8 and the recorder's compact request 18 with values
// that differ frame by frame.  Every measurement it sends is logged, so that a test can
// compare what reached the plant with what the sensor sent.  Paced like a 19200-baud
// line when asked.  POSIX only.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/frame_bytes.h"
#include "tests/support/pty_peer.h"
#include "tests/support/sensor_memory.h"

class PlantSensor {
public:
    // Mvalue, Ledge, Redge, edcnt, umValue of one measurement sent
    using Sent = std::array<long, 5>;
    static constexpr double kByteSeconds = 10.0 / 19200.0;
    // the sensor's calibration: slope 34052 (33.25390625 um a pixel), offset -1250 um;
    // set-point 2000 px, tolerance 30 px up, 20 px down
    static constexpr uint16_t kSetPoint = 2000, kTolUp = 30, kTolLow = 20;

    explicit PlantSensor(bool paced = true) : mPaced(paced)
    {
        mSets.set[0] = {611, 1, 0, 2, 33, 3900, kSetPoint, kTolUp, kTolLow, 4, 1, 3, 1, 0, 0};
        mSets.set[1] = {45, 80, 0, 321, 1, 7, 8, 9, 10, 11, 12, 34052, 0, 31517, 0};
    }
    ~PlantSensor() { Stop(); }

    bool Start()
    {
        return mPeer.Start([this](const Bytes& f, double) { return Answer(f); }, nullptr, mPaced ? kByteSeconds : 0);
    }
    void Stop() { mPeer.Stop(); }
    // The firmware text the identification reads (before Start).
    void SetFirmware(const std::string& text) { mFirmware = text; }
    std::string Device() const { return mPeer.Device(); }

    std::vector<Sent> SentMeasurements()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMeasure;
    }
    std::vector<Sent> SentCompact()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCompact;
    }

private:
    // values around the set-point, some of them outside the band on either side
    Sent next(long n) const
    {
        const long value = kSetPoint - 40 + (n * 7) % 80;
        return {value, value - 300 - n % 5, value, 2 + n % 2, long((34052L * value) / 1024 - 1250)};
    }

    Bytes Answer(const Bytes& f)
    {
        const uint16_t code = WordAt(f, 1);
        const uint16_t arg = WordAt(f, 2);
        std::lock_guard<std::mutex> lock(mMutex);
        if (const auto reply = mSets.Answer(f))
            return *reply;
        switch (code) {
        case 5: return AnswerFrame(5, arg, std::vector<uint16_t>(15, 0));
        case 7: return FirmwareText(mFirmware);
        case 9: {
            Bytes r(128, 0);
            for (int i = 0; i < 64; ++i)
                PutWord(r, i, uint16_t(300 + i));
            return r;
        }
        case 10: return ReplyFrame(10, {1, 4096, 1, 1, 4096, 4096, 1, 4096, 303, 80, 1023});
        case 8: {
            const Sent v = next(long(mMeasure.size()));
            mMeasure.push_back(v);
            // Ledge, Redge, Mvalue, um low, um high, set-point, tol, edcnt, mvstart, mvend, ...
            return ReplyFrame(8,
                              {uint16_t(v[1]), uint16_t(v[2]), uint16_t(v[0]), uint16_t(v[4] & 0xFFFF),
                               uint16_t(v[4] >> 16), kSetPoint, 25, uint16_t(v[3]), 0, 0, 0, 0, 0, 0, 800, 0});
        }
        case 18: {
            const Sent v = next(long(mCompact.size()) + 3);
            mCompact.push_back(v);
            // Mvalue, Ledge, Redge, um low, um high, edcnt, counter
            return ReplyFrame(18,
                              {uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2]), uint16_t(v[4] & 0xFFFF),
                               uint16_t(v[4] >> 16), uint16_t(v[3]), uint16_t(mCompact.size())});
        }
        default: return AnswerFrame(code, arg, {});
        }
    }

    bool mPaced;
    std::string mFirmware = "PLANT-TEST sensor firmware 4.2";
    PtyPeer mPeer;
    std::mutex mMutex;
    SensorSets mSets;
    std::vector<Sent> mMeasure, mCompact;
};
