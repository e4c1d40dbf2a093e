// A sensor for the threshold and teach tests, written apart from the program and the
// simulator: a thread on the master side of a pseudo-terminal that keeps every command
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

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ThresholdSensor {
public:
    using FrameBytes = std::array<uint8_t, 36>;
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
        mSets[0][0] = 500;    // power
        mSets[0][4] = 10;     // ebeg
        mSets[0][5] = 2000;   // eend
        mSets[0][6] = 700;    // teachval
        mSets[0][7] = 40;     // tolup
        mSets[0][8] = 40;     // tollow
        mSets[0][14] = 1;     // vthdmode AUTO
        mSets[1][0] = 40;     // vthdfix
        mSets[1][1] = 60;     // vthdauto
        mSets[1][11] = 1024;  // slope low word
        mSets[1][13] = 32767; // offset low word
    }
    ~ThresholdSensor() { Stop(); }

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

    std::vector<FrameBytes> Frames()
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

    static uint16_t Word(const FrameBytes& f, int w) { return uint16_t((f[size_t(2 * w)] << 8) | f[size_t(2 * w + 1)]); }

private:
    static void put(std::vector<uint8_t>& b, int word, uint16_t v)
    {
        b[size_t(2 * word)] = uint8_t(v >> 8);
        b[size_t(2 * word + 1)] = uint8_t(v & 0xFF);
    }
    static std::vector<uint8_t> answer(uint16_t code, uint16_t arg, const uint16_t* words, int n)
    {
        std::vector<uint8_t> b(36, 0);
        put(b, 0, 0x00AA);
        put(b, 1, code);
        put(b, 2, arg);
        for (int i = 0; i < n; ++i)
            put(b, 3 + i, words[i]);
        return b;
    }

    std::vector<uint8_t> Answer(const FrameBytes& f)
    {
        std::lock_guard<std::mutex> l(mLock);
        mFrames.push_back(f);
        const uint16_t code = Word(f, 1), arg = Word(f, 2);
        uint16_t p[15];
        for (int i = 0; i < 15; ++i)
            p[i] = Word(f, 3 + i);
        const int set = arg ? 1 : 0;
        switch (code) {
        case 1:
        case 3:
            for (int i = 0; i < 15; ++i)
                mSets[set][i] = p[i];
            return {};
        case 2:
        case 4: return answer(code, arg, mSets[set], 15);
        case 5: return answer(code, arg, p, 15);
        case 6:
            for (int i = 0; i < 15; ++i)
                mSets[0][i] = p[i];
            mSets[0][6] = kTaughtSetpoint;
            return answer(code, 1, mSets[0], 15);
        case 7: {
            std::string text = "THRESHOLD test sensor 3.03";
            text.resize(72, ' ');
            return std::vector<uint8_t>(text.begin(), text.end());
        }
        case 8: {
            std::vector<uint8_t> r(36, 0);
            put(r, 0, 0x00AA);
            put(r, 1, 8);
            const uint16_t w[16] = {900, 1100, 200, 0, 0, 40, 10, 2, 0, 0, 500, 0, 0, 0, 800, 0};
            for (int i = 0; i < 16; ++i)
                put(r, 2 + i, w[i]);
            return r;
        }
        case 9: {
            std::vector<uint8_t> r(128, 0);
            const uint16_t* src = p[0] == 0 ? mVideo : mStored;
            for (int i = 0; i < 64 && arg + i < 256; ++i)
                put(r, i, src[arg + i]);
            return r;
        }
        case 10: {
            // ccdtype in the argument place, then maxpixel, resolution, pcbtype, virtpixel,
            // subpixel, pixB, pixE, softversion, hwtype, adcmax
            const uint16_t w[10] = {kPixels, 1, 1, kPixels, 1, 1, kPixels, 303, 1, kAdcMax};
            return answer(10, 1, w, 10);
        }
        case 13:
            for (int i = 0; i < 256; ++i)
                mStored[i] = uint16_t(uint32_t(mVideo[i]) * arg / 100);
            return answer(code, arg, p, 2);
        default: return answer(code, arg, nullptr, 0);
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
            pollfd pfd{mMaster, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0 || !(pfd.revents & POLLIN))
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
                FrameBytes f{};
                for (size_t i = 0; i < 36; ++i)
                    f[i] = in[start + i];
                start += 36;
                const std::vector<uint8_t> reply = Answer(f);
                if (reply.empty())
                    continue;
                sleepUntil(arrived, double(36 + reply.size()) * kByteSeconds);
                if (write(mMaster, reply.data(), reply.size()) != ssize_t(reply.size()))
                    break;
                clock_gettime(CLOCK_MONOTONIC, &arrived);
            }
            in.erase(in.begin(), in.begin() + long(start));
        }
    }

    int mMaster = -1, mSlave = -1;
    std::string mDevice;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::mutex mLock;
    std::vector<FrameBytes> mFrames;
    uint16_t mSets[2][15] = {};
    uint16_t mVideo[256];
    uint16_t mStored[256];
};
