// A sensor written for the calibration tests and benchmark alone, with none of the
// program's or the simulator's code: a thread on the master side of a pseudo-terminal
// that answers what a link start, RUN, the calibration command and the X-FLASH commands
// send, paced like a 19200-baud line (or at once).
//
// Pacing: a request counts as on the line from the moment it is read; its reply is
// written whole when request and reply together would have taken their 10 bit times a
// byte.
//
// Answers: 5 echo, 10 identification (4096 pixels, hardware type 1), 2 and 4 the sets it
// keeps, 7 a 72-byte firmware text, 8 a measurement frame with the value the test sets
// (`SetValue`), 9 a block of 64 words, 12 its slope and offset (argument 2 stores
// payload words 0 and 1), 101 and 102 an answer with the block's offset and page.  Every
// 36-byte frame it reads is kept.  POSIX only.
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

class CalibSensor {
public:
    static constexpr double kByteSeconds = 10.0 / 19200.0;
    using Frame = std::array<uint8_t, 36>;

    explicit CalibSensor(bool paced = true) : mPaced(paced) { mSets[1][0] = 40; }
    ~CalibSensor() { Stop(); }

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

    void SetValue(uint16_t v) { mValue = v; }
    void SetSilent(bool silent) { mSilent = silent; }
    std::vector<Frame> Frames()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFrames;
    }
    void ClearFrames()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mFrames.clear();
    }
    static uint16_t Word(const Frame& f, int w) { return uint16_t((f[size_t(2 * w)] << 8) | f[size_t(2 * w + 1)]); }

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
            std::string text = "CALIB test sensor 1.0";
            text.resize(72, ' ');
            return std::vector<uint8_t>(text.begin(), text.end());
        }
        case 8: {
            auto r = frame(8);
            const uint16_t v = mValue;
            const uint16_t w[16] = {uint16_t(1000), uint16_t(1000 + v), v, 0, 0, 2000, 100, 2, 0, 0, 50, 0, 0, 0, 800, 0};
            for (int i = 0; i < 16; ++i)
                put(r, 2 + i, w[i]);
            return r;
        }
        case 9: return std::vector<uint8_t>(128, 0);
        case 10: {
            auto r = frame(10);
            const uint16_t w[11] = {1, 4096, 1, 1, 4096, 4096, 1, 4096, 303, 1, 1023};
            for (int i = 0; i < 11; ++i)
                put(r, 2 + i, w[i]);
            return r;
        }
        case 12: {
            if (arg == 2) {
                mSlope = word(3);
                mOffset = word(4);
            }
            auto r = frame(12);
            put(r, 3, mSlope);
            put(r, 4, mOffset);
            return r;
        }
        case 102: {
            auto r = frame(102);
            put(r, 3, arg);       // offset
            put(r, 4, word(3));   // page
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
            size_t start = 0;
            while (in.size() - start >= 36) {
                if (in[start] != 0x00 || in[start + 1] != 0x55) {
                    ++start;   // the wake-up byte, noise
                    continue;
                }
                {
                    std::lock_guard<std::mutex> lock(mMutex);
                    Frame f;
                    std::memcpy(f.data(), &in[start], 36);
                    mFrames.push_back(f);
                }
                const std::vector<uint8_t> reply = mSilent ? std::vector<uint8_t>() : Answer(&in[start]);
                start += 36;
                if (reply.empty())
                    continue;
                if (mPaced)
                    sleepUntil(arrived, double(36 + reply.size()) * kByteSeconds);
                if (write(mMaster, reply.data(), reply.size()) != ssize_t(reply.size()))
                    break;
                clock_gettime(CLOCK_MONOTONIC, &arrived);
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
    std::atomic<uint16_t> mValue{500};
    uint16_t mSets[2][15] = {};
    uint16_t mSlope = 1024, mOffset = 32767;
    std::mutex mMutex;
    std::vector<Frame> mFrames;
};
