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

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LineSensor {
public:
    static constexpr double kByteSeconds = 10.0 / 19200.0;
    static constexpr uint16_t kAdcMax = 1023;

    explicit LineSensor(bool paced = true) : mPaced(paced)
    {
        for (int i = 0; i < 256; ++i)
            mVideo[i] = uint16_t(i >= 100 && i < 140 ? 60 : 700 + (i % 7) * 10);
        mSets[1][0] = 40;   // fixed video threshold, percent
    }
    ~LineSensor() { Stop(); }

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

    long Measurements() const { return mMeasurements; }
    uint16_t LastValue() const { return mLastValue; }
    const uint16_t* Video() const { return mVideo; }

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
            std::string text = "LINE-SENSOR test firmware 1.0";
            text.resize(72, ' ');
            return std::vector<uint8_t>(text.begin(), text.end());
        }
        case 8: {
            auto r = frame(8);
            const uint16_t value = uint16_t(2000 + mMeasurements % 50);
            const uint16_t w[16] = {uint16_t(value - 300), value, value, uint16_t(value * 1000 % 65536),
                                    uint16_t(value * 1000 / 65536), 2000, 100, 2, 0, 0, 50, 0, 0, 0, 800, 0};
            for (int i = 0; i < 16; ++i)
                put(r, 2 + i, w[i]);
            mLastValue = value;
            ++mMeasurements;
            return r;
        }
        case 9: {
            std::vector<uint8_t> r(128, 0);
            const int first = arg < 256 ? arg : 0;
            for (int i = 0; i < 64 && first + i < 256; ++i)
                put(r, i, word(3) == 0 ? mVideo[first + i] : uint16_t(kAdcMax / 2));
            return r;
        }
        case 10: {
            auto r = frame(10);
            // ccdtype, maxpixel, resolution, pcbtype, virtpixel, subpixel, pixB, pixE,
            // softversion, hwtype, adcmax
            const uint16_t w[11] = {1, 4096, 1, 1, 4096, 1, 1, 4096, 303, 1, kAdcMax};
            for (int i = 0; i < 11; ++i)
                put(r, 2 + i, w[i]);
            return r;
        }
        default: return frame(code);
        }
    }

    void sleepUntil(const timespec& start, double seconds)
    {
        timespec t = start;
        const long ns = long(seconds * 1e9);
        t.tv_sec += ns / 1000000000L;
        t.tv_nsec += ns % 1000000000L;
        if (t.tv_nsec >= 1000000000L) {
            t.tv_nsec -= 1000000000L;
            ++t.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
        }
    }

    void Serve()
    {
        std::vector<uint8_t> in;
        uint8_t buf[512];
        while (!mStop) {
            pollfd p{mMaster, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            const ssize_t n = read(mMaster, buf, sizeof buf);
            if (n <= 0)
                continue;
            timespec arrived{};
            clock_gettime(CLOCK_MONOTONIC, &arrived);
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
                    sleepUntil(arrived, double(36 + reply.size()) * kByteSeconds);
                if (write(mMaster, reply.data(), reply.size()) != ssize_t(reply.size()))
                    break;
                clock_gettime(CLOCK_MONOTONIC, &arrived);   // the next request queued behind it
            }
            in.erase(in.begin(), in.begin() + long(start));
        }
    }

    bool mPaced;
    int mMaster = -1, mSlave = -1;
    std::string mDevice;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<long> mMeasurements{0};
    std::atomic<uint16_t> mLastValue{0};
    uint16_t mSets[2][15] = {};
    uint16_t mVideo[256];
};
