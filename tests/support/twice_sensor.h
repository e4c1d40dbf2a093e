// A sensor written for the tests alone that sends each measurement frame twice, on the
// master side of a pseudo-terminal, with nothing of the program's or the simulated
// sensor's code.  It answers what a link start asks (5 echo, 10 identification, 2 and 4
// its parameter sets, 7 a firmware text, 9 blocks) and 8 with a measurement frame whose
// value moves by one pixel a request; only the measurement frame goes out twice:
//   CopyAtOnce   the copy right behind the frame, on the same line;
//   CopyLater    the copy `copyAfter` seconds after the frame went (the next request
//                is on its way by then).
// Paced, it is a 19200-baud line in both directions: a request is the sensor's 36 byte
// times after the sensor read it (the program writes it in one piece), and every byte it
// sends takes its 10 bit times after the one before; its bytes are handed to the line in
// bursts of `burst` bytes, each when its last byte is through, as a USB adapter hands
// them on.  Unpaced, it reads and writes as fast as the pseudo-terminal goes, still one
// burst a write.
// It counts the measurement requests it had and those it answered (its own frame sent
// whole, the copy not counted), so that a test can compare them with what the program
// showed.  POSIX only.
#pragma once

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/frame_bytes.h"
#include "tests/support/pty_peer.h"
#include "tests/support/sensor_memory.h"

class TwiceSensor {
public:
    enum Copy { NoCopy, CopyAtOnce, CopyLater };
    struct Setup {
        bool paced = true;
        int burst = 1;
        Copy copy = NoCopy;
        double copyAfter = 0;    // CopyLater: seconds between the frame and its copy
        double answerAfter = 0;  // seconds the sensor takes for every reply but a measurement frame
    };
    static constexpr double kByteSeconds = 10.0 / 19200.0;

    TwiceSensor() { mSets.set[1][0] = 40; }
    ~TwiceSensor() { Stop(); }

    bool Start()
    {
        if (!mPty.IsOpen())
            return false;
        mPty.MakeRaw();
        mStop = false;
        mThread = std::thread([this] { Serve(); });
        return true;
    }
    void Stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        mPty.Close();
    }
    std::string Device() const { return mPty.name; }

    void Configure(const Setup& s)
    {
        std::lock_guard<std::mutex> l(mMutex);
        mSetup = s;
    }
    // Measurement requests the sensor had, and those whose own frame it had sent whole,
    // by its clock now (since the last ResetCounts).
    long Had()
    {
        std::lock_guard<std::mutex> l(mMutex);
        return countUntil(mHadAt, now());
    }
    long Answered()
    {
        std::lock_guard<std::mutex> l(mMutex);
        return countUntil(mAnsweredAt, now());
    }
    void ResetCounts()
    {
        std::lock_guard<std::mutex> l(mMutex);
        mHadAt.clear();
        mAnsweredAt.clear();
        mLate = 0;
    }
    // The most seconds a burst went out behind its time (the machine kept the sensor
    // waiting); a line keeps its time.
    double Late()
    {
        std::lock_guard<std::mutex> l(mMutex);
        return mLate;
    }

private:
    // A byte on its way out: when it is through the line, and whether it ends the
    // sensor's own answer to a measurement request.
    struct OutByte {
        uint8_t value;
        double done;
        bool endsAnswer;
    };

    static double now()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    }
    static long countUntil(const std::vector<double>& at, double t)
    {
        return long(std::count_if(at.begin(), at.end(), [t](double a) { return a <= t; }));
    }

    // Queues `bytes` to go out from `ready` on, after what is queued already.
    void send(const Bytes& bytes, double ready, bool answer, const Setup& s)
    {
        double t = mOut.empty() ? ready : std::max(ready, mOut.back().done);
        if (mLineFreeAt > t)
            t = mLineFreeAt;
        for (size_t i = 0; i < bytes.size(); ++i) {
            t += s.paced ? kByteSeconds : 0;
            mOut.push_back({bytes[i], t, answer && i + 1 == bytes.size()});
        }
        mLineFreeAt = t;
        if (answer)
            mAnsweredAt.push_back(t);
    }

    Bytes measurement()
    {
        const uint16_t v = uint16_t(2000 + mMeasurements % 50);
        ++mMeasurements;
        return ReplyFrame(8,
                          {uint16_t(v - 300), v, v, uint16_t(v * 1000 % 65536), uint16_t(v * 1000 / 65536), 2000, 100,
                           2, 0, 0, 50, 0, 0, 0, 800, 0});
    }

    Bytes answer(const Bytes& f)
    {
        if (const auto reply = mSets.Answer(f))
            return *reply;
        const uint16_t code = WordAt(f, 1), arg = WordAt(f, 2);
        switch (code) {
        case 5: {
            Bytes b = f;
            PutWord(b, 0, kReplySync);
            return b;
        }
        case 7: return FirmwareText("TWICE-SENSOR test firmware 1.0");
        case 9: {
            Bytes r(128, 0);
            for (int i = 0; i < 64; ++i)
                PutWord(r, i, uint16_t(WordAt(f, 3) ? 511 : 700 + ((arg + i) % 7) * 10));
            return r;
        }
        case 10: return ReplyFrame(10, {1, 4096, 1, 1, 4096, 1, 1, 4096, 303, 1, 1023});
        default: return ReplyFrame(code, {});
        }
    }

    // A whole command frame the sensor had at `had`.
    void command(const Bytes& f, double had)
    {
        std::lock_guard<std::mutex> l(mMutex);
        const Setup s = mSetup;
        if (WordAt(f, 1) != 8) {
            const Bytes r = answer(f);
            if (!r.empty())
                send(r, had + s.answerAfter, false, s);
            return;
        }
        mHadAt.push_back(had);
        const Bytes m = measurement();
        send(m, had, true, s);
        if (s.copy == CopyAtOnce)
            send(m, had, false, s);
        else if (s.copy == CopyLater)
            mLaterCopies.push_back({m, mLineFreeAt + s.copyAfter});
    }

    // Writes every burst whose last byte is through; the seconds until the next one is.
    double writeDue()
    {
        std::lock_guard<std::mutex> l(mMutex);
        const double t = now();
        for (auto it = mLaterCopies.begin(); it != mLaterCopies.end();) {
            if (it->second <= t) {
                send(it->first, it->second, false, mSetup);
                it = mLaterCopies.erase(it);
            } else {
                ++it;
            }
        }
        const size_t burst = size_t(std::max(1, mSetup.burst));
        while (!mOut.empty()) {
            // a burst ends at `burst` bytes, or where the line falls quiet after a byte
            size_t n = 1;
            while (n < burst && n < mOut.size() && mOut[n].done - mOut[n - 1].done < 1.5 * kByteSeconds + 1e-9)
                ++n;
            if (mOut[n - 1].done > t)
                return mOut[n - 1].done - t;
            mLate = std::max(mLate, t - mOut[n - 1].done);
            uint8_t buf[64];
            for (size_t i = 0; i < n; ++i)
                buf[i] = mOut[i].value;
            if (write(mPty.master, buf, n) != ssize_t(n))
                return 0.01;
            mOut.erase(mOut.begin(), mOut.begin() + long(n));
        }
        double next = 0.01;
        for (const auto& c : mLaterCopies)
            next = std::min(next, std::max(0.0, c.second - t));
        return next;
    }

    void Serve()
    {
        Bytes in;
        uint8_t buf[512];
        while (!mStop) {
            const double wait = writeDue();
            pollfd p{mPty.master, POLLIN, 0};
            const int ms = int(wait * 1000.0);
            if (poll(&p, 1, ms < 10 ? ms : 10) <= 0 || !(p.revents & POLLIN)) {
                if (wait < 0.001 && wait > 0)
                    usleep(useconds_t(wait * 1e6));
                continue;
            }
            const ssize_t n = read(mPty.master, buf, sizeof buf);
            if (n <= 0)
                continue;
            const double readAt = now();
            bool paced;
            {
                std::lock_guard<std::mutex> l(mMutex);
                paced = mSetup.paced;
            }
            in.insert(in.end(), buf, buf + n);
            for (;;) {
                size_t k = 0;  // bytes in front of a frame start (the wake-up byte)
                while (k + 1 < in.size() && !(in[k] == 0x00 && in[k + 1] == 0x55))
                    ++k;
                if (k > 0)
                    in.erase(in.begin(), in.begin() + long(k));
                if (in.size() < size_t(kFrameBytes))
                    break;
                const Bytes f(in.begin(), in.begin() + kFrameBytes);
                in.erase(in.begin(), in.begin() + kFrameBytes);
                command(f, readAt + (paced ? kFrameBytes * kByteSeconds : 0));
            }
        }
    }

    PtyPair mPty;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::mutex mMutex;
    Setup mSetup;
    SensorSets mSets;
    long mMeasurements = 0;
    std::deque<OutByte> mOut;
    double mLineFreeAt = 0;
    std::vector<std::pair<Bytes, double>> mLaterCopies;
    std::vector<double> mHadAt, mAnsweredAt;
    double mLate = 0;
};
