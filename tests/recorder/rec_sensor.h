// A sensor for the recorder's tests and benchmark, written apart from the program and
// the simulator (on tests/support/pty_peer.h, frame_bytes.h and sensor_memory.h only):
// it answers what a link start sends and the recorder's compact-frame request (18), and
// it can send compact frames by itself as a sensor on an external trigger does.  Every
// frame's values differ from the one before, and every frame sent is logged, so that a
// test can hold the recorder file against exactly what went over the line.  Paced like
// a 19200-baud line, or at once.  POSIX only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/frame_bytes.h"
#include "tests/support/pty_peer.h"
#include "tests/support/sensor_memory.h"

class RecSensor {
public:
    static constexpr double kByteSeconds = 10.0 / 19200.0;
    // Mvalue, Ledge, Redge, edcnt, umValue: the five values of one compact frame.
    using Values = std::array<int64_t, 5>;

    explicit RecSensor(bool paced = true) : mPaced(paced) { mSets.set[1][0] = 40; }
    ~RecSensor() { Stop(); }

    bool Start()
    {
        return mPeer.Start([this](const Bytes& f, double t) { return Answer(f, t); }, nullptr,
                           mPaced ? kByteSeconds : 0, [this](double t, double& wakeIn) { return SelfSent(t, wakeIn); });
    }
    void Stop() { mPeer.Stop(); }
    std::string Device() const { return mPeer.Device(); }

    // Compact requests go unanswered while set (a sensor gone quiet).
    void SetSilent(bool silent) { mSilent = silent; }
    // Sends compact frames by itself every `period` seconds, `burst` frames back to back
    // in one write (0 stops).  Requests are still answered.
    void SelfSend(double period, int burst = 1)
    {
        mBurst = burst;
        mPeriod = period;
    }
    // The frames sent so far, in order.
    std::vector<Values> Sent()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSent;
    }
    long SentCount()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return long(mSent.size());
    }
    long Requests() const { return mRequests; }
    // When each compact request arrived (the peer's clock, seconds).
    std::vector<double> RequestTimes()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRequestTimes;
    }

    // The values of frame n: every one differs, the micrometres above 16 bits.
    static Values ValuesOf(long n)
    {
        const int64_t m = 1000 + n % 3000;
        return Values{m, 400 + n % 500, 1400 + n % 700, 2 + n % 3, 70000 + 7 * int64_t(n)};
    }

private:
    // The next compact frame (code 18, or 19 for every third self-sent one), logged.
    Bytes Compact(bool selfSent)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const long n = long(mSent.size());
        const Values v = ValuesOf(n);
        mSent.push_back(v);
        // measurement layout: Mvalue, Ledge, Redge, um low, um high, edcnt, counter
        return ReplyFrame(selfSent && n % 3 == 2 ? 19 : 18,
                          {uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2]), uint16_t(v[4] & 0xFFFF),
                           uint16_t(v[4] >> 16), uint16_t(v[3]), uint16_t(n)});
    }

    // The frames it sends by itself: a burst every period from the first look on.
    Bytes SelfSent(double t, double& wakeIn)
    {
        const double period = mPeriod;
        if (period <= 0) {
            mNextSelf = 0;
            wakeIn = 1;
            return {};
        }
        if (mNextSelf == 0)
            mNextSelf = t + period;
        Bytes out;
        if (t >= mNextSelf) {
            for (int i = 0; i < mBurst; ++i) {
                const Bytes f = Compact(true);
                out.insert(out.end(), f.begin(), f.end());
            }
            mNextSelf += period;
        }
        wakeIn = mNextSelf - t;
        return out;
    }

    Bytes Answer(const Bytes& f, double t)
    {
        if (const auto reply = mSets.Answer(f))
            return *reply;
        const uint16_t code = WordAt(f, 1);
        switch (code) {
        case 7: return FirmwareText("RECORDER test sensor 1.0");
        case 9: {
            Bytes r(128, 0);
            for (int i = 0; i < 64; ++i)
                PutWord(r, i, uint16_t(i >= 20 && i < 30 ? 50 : 600));
            return r;
        }
        case 10:
            // ccdtype, maxpixel, resolution, pcbtype, virtpixel, subpixel, pixB, pixE,
            // softversion, hwtype, adcmax
            return ReplyFrame(10, {1, 4096, 1, 1, 4096, 1, 1, 4096, 303, 1, 1023});
        case 18: {
            ++mRequests;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mRequestTimes.push_back(t);
            }
            if (mSilent)
                return {};
            return Compact(false);
        }
        default: return ReplyFrame(code, {});
        }
    }

    bool mPaced;
    PtyPeer mPeer;
    std::atomic<bool> mSilent{false};
    std::atomic<double> mPeriod{0};
    std::atomic<int> mBurst{1};
    std::atomic<long> mRequests{0};
    double mNextSelf = 0;  // serving thread only
    std::mutex mMutex;
    std::vector<Values> mSent;
    std::vector<double> mRequestTimes;
    SensorSets mSets;
};
