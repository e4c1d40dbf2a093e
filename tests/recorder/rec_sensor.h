// A sensor for the recorder's tests and benchmark, written apart from the program and
// the simulator: a thread on the master side of a pseudo-terminal that answers what a
// link start sends and the recorder's compact-frame request (18), and that can send
// compact frames by itself as a sensor on an external trigger does.  Every frame's
// values differ from the one before, and every frame sent is logged, so that a test
// can hold the recorder file against exactly what went over the line.  POSIX only.
//
// Pacing (optional): a reply is written whole when request and reply together would
// have taken their 10 bit times a byte at 19200 baud.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RecSensor {
public:
    static constexpr double kByteSeconds = 10.0 / 19200.0;
    // Mvalue, Ledge, Redge, edcnt, umValue: the five values of one compact frame.
    using Values = std::array<int64_t, 5>;

    explicit RecSensor(bool paced = true) : mPaced(paced) { mSets[1][0] = 40; }
    ~RecSensor() { Stop(); }

    bool Start()
    {
        int slave = -1;
        char name[128] = {};
        if (openpty(&mMaster, &slave, name, nullptr, nullptr) != 0)
            return false;
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        mSlave = slave;
        mDevice = name;
        mThread = std::thread([this] { Serve(); });
        return true;
    }
    void Stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        if (mMaster >= 0)
            close(mMaster);
        if (mSlave >= 0)
            close(mSlave);
        mMaster = mSlave = -1;
    }
    const std::string& Device() const { return mDevice; }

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

    // The values of frame n: every one differs, the micrometres above 16 bits.
    static Values ValuesOf(long n)
    {
        const int64_t m = 1000 + n % 3000;
        return Values{m, 400 + n % 500, 1400 + n % 700, 2 + n % 3, 70000 + 7 * int64_t(n)};
    }

private:
    static void put(std::vector<uint8_t>& b, int word, uint16_t v)
    {
        b[size_t(2 * word)] = uint8_t(v >> 8);
        b[size_t(2 * word + 1)] = uint8_t(v & 0xFF);
    }
    static std::vector<uint8_t> frame(uint16_t code)
    {
        std::vector<uint8_t> b(36, 0);
        put(b, 0, 0x00AA);
        put(b, 1, code);
        return b;
    }

    // The next compact frame (code 18, or 19 for every third self-sent one), logged.
    std::vector<uint8_t> Compact(bool selfSent)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const long n = long(mSent.size());
        const Values v = ValuesOf(n);
        auto r = frame(selfSent && n % 3 == 2 ? 19 : 18);
        // measurement layout: Mvalue, Ledge, Redge, um low, um high, edcnt, counter
        put(r, 2, uint16_t(v[0]));
        put(r, 3, uint16_t(v[1]));
        put(r, 4, uint16_t(v[2]));
        put(r, 5, uint16_t(v[4] & 0xFFFF));
        put(r, 6, uint16_t(v[4] >> 16));
        put(r, 7, uint16_t(v[3]));
        put(r, 8, uint16_t(n));
        mSent.push_back(v);
        return r;
    }

    std::vector<uint8_t> Answer(const uint8_t* f)
    {
        const uint16_t code = uint16_t((f[2] << 8) | f[3]);
        const uint16_t arg = uint16_t((f[4] << 8) | f[5]);
        auto word = [f](int w) { return uint16_t((f[2 * w] << 8) | f[2 * w + 1]); };
        switch (code) {
        case 1:
        case 3:
            for (int i = 0; i < 15; ++i)
                mSets[arg ? 1 : 0][i] = word(3 + i);
            return {};
        case 2:
        case 4: {
            auto r = frame(code);
            for (int i = 0; i < 15; ++i)
                put(r, 3 + i, mSets[arg ? 1 : 0][i]);
            return r;
        }
        case 7: {
            std::string text = "RECORDER test sensor 1.0";
            text.resize(72, ' ');
            return std::vector<uint8_t>(text.begin(), text.end());
        }
        case 9: {
            std::vector<uint8_t> r(128, 0);
            for (int i = 0; i < 64; ++i)
                put(r, i, uint16_t(i >= 20 && i < 30 ? 50 : 600));
            return r;
        }
        case 10: {
            auto r = frame(10);
            // ccdtype, maxpixel, resolution, pcbtype, virtpixel, subpixel, pixB, pixE,
            // softversion, hwtype, adcmax
            const uint16_t w[11] = {1, 4096, 1, 1, 4096, 1, 1, 4096, 303, 1, 1023};
            for (int i = 0; i < 11; ++i)
                put(r, 2 + i, w[i]);
            return r;
        }
        case 18:
            ++mRequests;
            if (mSilent)
                return {};
            return Compact(false);
        default: return frame(code);
        }
    }

    static double now()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    }
    static void sleepUntil(double when)
    {
        timespec t{};
        t.tv_sec = time_t(when);
        t.tv_nsec = long((when - double(t.tv_sec)) * 1e9);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
        }
    }
    bool writeAll(const std::vector<uint8_t>& b)
    {
        return write(mMaster, b.data(), b.size()) == ssize_t(b.size());
    }

    void Serve()
    {
        std::vector<uint8_t> in;
        uint8_t buf[512];
        double nextSelf = 0;
        while (!mStop) {
            const double period = mPeriod;
            int waitMs = 20;
            if (period > 0) {
                if (nextSelf == 0)
                    nextSelf = now() + period;
                const double left = nextSelf - now();
                waitMs = left <= 0 ? 0 : int(left * 1000.0) + 1;
                if (waitMs > 20)
                    waitMs = 20;
            } else {
                nextSelf = 0;
            }
            pollfd p{mMaster, POLLIN, 0};
            const int ready = poll(&p, 1, waitMs);
            if (period > 0 && now() >= nextSelf) {
                std::vector<uint8_t> out;
                for (int i = 0; i < mBurst; ++i) {
                    const auto f = Compact(true);
                    out.insert(out.end(), f.begin(), f.end());
                }
                if (!writeAll(out))
                    break;
                nextSelf += period;
            }
            if (ready <= 0 || !(p.revents & POLLIN))
                continue;
            const ssize_t n = read(mMaster, buf, sizeof buf);
            if (n <= 0)
                continue;
            double arrived = now();
            in.insert(in.end(), buf, buf + n);
            // a frame starts with 00 55; anything before it (the wake-up byte) is dropped
            size_t start = 0;
            while (in.size() - start >= 36) {
                if (in[start] != 0x00 || in[start + 1] != 0x55) {
                    ++start;
                    continue;
                }
                const std::vector<uint8_t> reply = Answer(&in[start]);
                start += 36;
                if (reply.empty())
                    continue;
                if (mPaced)
                    sleepUntil(arrived + double(36 + reply.size()) * kByteSeconds);
                if (!writeAll(reply))
                    break;
                arrived = now();   // the next request queued behind it
            }
            in.erase(in.begin(), in.begin() + long(start));
        }
    }

    bool mPaced;
    int mMaster = -1, mSlave = -1;
    std::string mDevice;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mSilent{false};
    std::atomic<double> mPeriod{0};
    std::atomic<int> mBurst{1};
    std::atomic<long> mRequests{0};
    std::mutex mMutex;
    std::vector<Values> mSent;
    uint16_t mSets[2][15] = {};
};
