// The far end of a serial line for the tests: a pseudo-terminal pair, and a peer that
// serves its master side from a thread of its own, cuts what the PC sends into command
// frames and writes back what the test's sensor answers.  A sensor written on it keeps
// only its answers.  Nothing of the program's or the simulated sensor's code is used.
// POSIX only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/frame_bytes.h"

// A pseudo-terminal pair: the program (or the simulated sensor) opens the slave by its
// name, the test reads and writes the master.  The slave keeps the driver's settings
// unless MakeRaw is called; the program sets its own when it opens the port.
struct PtyPair {
    int master = -1, slave = -1;
    char name[128] = "";

    PtyPair()
    {
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            master = slave = -1;
    }
    ~PtyPair() { Close(); }
    void Close()
    {
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
        master = slave = -1;
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsOpen() const { return master >= 0; }
    // The slave as a plain serial line: no echo, no line editing, no character conversion.
    void MakeRaw()
    {
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    // Reads what is waiting on the master now, without waiting; returns the count.
    int ReadAll(unsigned char* buf, int size)
    {
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        int n = 0;
        for (;;) {
            const ssize_t r = read(master, buf + n, size_t(size - n));
            if (r <= 0)
                return n;
            n += int(r);
        }
    }
};

// Serves a raw pty pair from a thread.  Every whole command frame (36 bytes from the sync
// word 00 55) goes to the frame handler, whose bytes are written back at once, or, with a
// byte time given, when the request and the reply together would have taken that time a
// byte from the moment the request was read (a 19200-baud line: 10 / 19200 s a byte).
// The program acts on whole replies only, so this is the line's timing as it sees it.
// Bytes in front of a frame start (the wake-up byte) go to the stray handler, if any.
// A sensor that sends by itself gives an idle handler, called between reads.  All
// handlers run on the serving thread.
class PtyPeer {
public:
    // One command frame and the seconds since the peer was made when its last byte came;
    // returns the answer (empty: none).
    using FrameHandler = std::function<Bytes(const Bytes& frame, double t)>;
    // Bytes that came in front of a frame start, and the seconds when they came.
    using StrayHandler = std::function<void(const Bytes& bytes, double t)>;
    // Called at the seconds t between reads: returns what the sensor sends by itself now
    // (empty: nothing) and sets `wakeIn` to the seconds until it wants to be called again.
    using IdleHandler = std::function<Bytes(double t, double& wakeIn)>;

    PtyPeer() = default;
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;
    ~PtyPeer() { Stop(); }

    bool Start(FrameHandler onFrame, StrayHandler onStray = nullptr, double byteSeconds = 0,
               IdleHandler onIdle = nullptr)
    {
        if (!mPty.IsOpen())
            return false;
        mPty.MakeRaw();
        mOnFrame = std::move(onFrame);
        mOnStray = std::move(onStray);
        mOnIdle = std::move(onIdle);
        mByteSeconds = byteSeconds;
        mStop = false;
        mThread = std::thread([this] { Serve(); });
        return true;
    }
    // Ends the serving thread and closes the line.
    void Stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        mPty.Close();
    }

    // The device the program opens.
    std::string Device() const { return mPty.name; }
    // Seconds since the peer was made (the clock of the handlers' times).
    double Now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count(); }
    // Writes bytes the sensor sends by itself; from the serving thread (inside a handler) only.
    bool Send(const Bytes& b) { return write(mPty.master, b.data(), b.size()) == ssize_t(b.size()); }
    // The same, handed on as a USB adapter does: `burst` bytes at a time, each burst when
    // its last byte would have come on a line of `byteSeconds` a byte.  *late (when given):
    // the most seconds a burst went out behind its time, as a loaded machine keeps this
    // thread waiting; a line never pauses that way in the middle of a reply.
    bool SendInBursts(const Bytes& b, int burst, double byteSeconds, double* late = nullptr)
    {
        timespec t0{};
        clock_gettime(CLOCK_MONOTONIC, &t0);
        double worst = 0;
        for (size_t at = 0; at < b.size(); at += size_t(burst)) {
            const size_t n = std::min(size_t(burst), b.size() - at);
            const double due = double(at + n) * byteSeconds;
            SleepUntil(t0, due);
            if (write(mPty.master, b.data() + at, n) != ssize_t(n))
                return false;
            // measured once the burst is written: a thread held up just before its write
            // is late as well
            timespec t{};
            clock_gettime(CLOCK_MONOTONIC, &t);
            const double behind = double(t.tv_sec - t0.tv_sec) + double(t.tv_nsec - t0.tv_nsec) * 1e-9 - due;
            worst = behind > worst ? behind : worst;
        }
        if (late)
            *late = worst;
        return true;
    }

private:
    bool Waiting(int ms)
    {
        pollfd p{mPty.master, POLLIN, 0};
        return poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
    }
    static void SleepUntil(const timespec& start, double seconds)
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
        Bytes buf;
        uint8_t in[512];
        while (!mStop) {
            int waitMs = 10;
            if (mOnIdle) {
                double wakeIn = 0.010;
                const Bytes out = mOnIdle(Now(), wakeIn);
                if (!out.empty() && !Send(out))
                    break;
                if (wakeIn < 0.010)
                    waitMs = wakeIn <= 0 ? 0 : int(wakeIn * 1000.0) + 1;
            }
            if (!Waiting(waitMs))
                continue;
            const ssize_t n = read(mPty.master, in, sizeof in);
            if (n <= 0)
                continue;
            timespec arrived{};
            clock_gettime(CLOCK_MONOTONIC, &arrived);
            const double t = Now();
            buf.insert(buf.end(), in, in + n);
            for (;;) {
                // bytes in front of a frame start (00 55, or a 00 that may begin one) are stray
                size_t k = 0;
                while (k < buf.size() && !(buf[k] == 0x00 && (k + 1 >= buf.size() || buf[k + 1] == 0x55)))
                    ++k;
                if (k == 0 && buf.size() == 1) {
                    // a lone zero: the wake-up byte, or the first byte of a frame
                    if (Waiting(20))
                        break;  // more is coming: read it first
                    k = 1;
                }
                if (k > 0) {
                    if (mOnStray)
                        mOnStray(Bytes(buf.begin(), buf.begin() + long(k)), t);
                    buf.erase(buf.begin(), buf.begin() + long(k));
                    continue;
                }
                if (buf.size() < size_t(kFrameBytes))
                    break;
                const Bytes frame(buf.begin(), buf.begin() + kFrameBytes);
                buf.erase(buf.begin(), buf.begin() + kFrameBytes);
                const Bytes reply = mOnFrame(frame, t);
                if (reply.empty())
                    continue;
                if (mByteSeconds > 0)
                    SleepUntil(arrived, double(kFrameBytes + reply.size()) * mByteSeconds);
                if (!Send(reply))
                    break;
                clock_gettime(CLOCK_MONOTONIC, &arrived);  // the next request queued behind it
            }
        }
    }

    PtyPair mPty;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    FrameHandler mOnFrame;
    StrayHandler mOnStray;
    IdleHandler mOnIdle;
    double mByteSeconds = 0;
    std::chrono::steady_clock::time_point mStart = std::chrono::steady_clock::now();
};
