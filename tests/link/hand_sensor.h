// A tiny sensor played by hand in the tests: a pseudo-terminal pair of its own and a
// thread that reads the PC's frames and answers each one with bytes the test chooses.
// It uses nothing of the program's code and nothing of the simulated sensor; its
// default answers are made by hand here, frame by frame.
#pragma once

#include <pty.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

// What the hand sensor received: one command frame (36 bytes starting 00 55) or a run
// of stray bytes in front of one (the dummy byte), with the time its last byte came.
struct HandRx {
    double t;
    Bytes bytes;
    bool stray;
};

inline uint16_t WordAt(const Bytes& b, int w) { return uint16_t((b[2 * w] << 8) | b[2 * w + 1]); }
inline void PutWord(Bytes& b, int w, uint16_t v)
{
    b[2 * w] = uint8_t(v >> 8);
    b[2 * w + 1] = uint8_t(v & 0xFF);
}
// A 36-byte reply: sync 00 AA, code, then the 16 words given (argument place first).
inline Bytes ReplyFrame(uint16_t code, const std::vector<uint16_t>& words)
{
    Bytes b(36, 0);
    PutWord(b, 0, 0x00AA);
    PutWord(b, 1, code);
    for (size_t i = 0; i < words.size() && i < 16; ++i)
        PutWord(b, int(i) + 2, words[i]);
    return b;
}

struct HandSensor {
    using Responder = std::function<Bytes(const Bytes& frame)>;

    int master = -1;
    int slave = -1;
    std::string path;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    Responder responder;
    std::vector<HandRx> received;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // Identification words 2..12: ccdtype, ccdmaxpixel, ccdresolution, pcbtype,
    // ccdvirtpixel, ccdsubpixel, ccdpixB, ccdpixE, softversion, hwtype, adcmax.
    uint16_t ident[11] = {4, 1024, 2, 7, 2048, 2048, 1, 1024, 303, 60, 1024};
    // Its two RAM sets, 15 words each.
    uint16_t sets[2][15] = {{800, 0, 1, 2, 100, 1900, 1000, 30, 40, 2, 0, 2, 0, 0, 1},
                            {45, 70, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2048, 0, 0x7FFF, 0}};
    std::string firmware = "Q-TAM-M7 hand-made sensor, firmware 3.03, line of 2048 subpixels, ok!";

    bool Open()
    {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return false;
        termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        path = name;
        thread = std::thread([this] { Serve(); });
        return true;
    }

    ~HandSensor()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
    }

    void SetResponder(Responder r)
    {
        std::lock_guard<std::mutex> l(mutex);
        responder = std::move(r);
    }
    std::vector<HandRx> Received()
    {
        std::lock_guard<std::mutex> l(mutex);
        return received;
    }
    void ClearReceived()
    {
        std::lock_guard<std::mutex> l(mutex);
        received.clear();
    }
    // Frames only, stray bytes left out.
    std::vector<Bytes> Frames()
    {
        std::vector<Bytes> out;
        for (const HandRx& r : Received())
            if (!r.stray)
                out.push_back(r.bytes);
        return out;
    }

    // The answers of a sensor that works.
    Bytes Standard(const Bytes& f)
    {
        const uint16_t code = WordAt(f, 1), arg = WordAt(f, 2);
        switch (code) {
        case 5: {   // echo: the frame comes back with the reply sync word
            Bytes b = f;
            PutWord(b, 0, 0x00AA);
            return b;
        }
        case 10: {
            std::vector<uint16_t> w(ident, ident + 11);
            Bytes b = ReplyFrame(10, {});
            for (int i = 0; i < 11; ++i)
                PutWord(b, 2 + i, w[size_t(i)]);
            return b;
        }
        case 2:
        case 4: {
            Bytes b(36, 0);
            PutWord(b, 0, 0x00AA);
            PutWord(b, 1, code);
            PutWord(b, 2, arg);
            for (int i = 0; i < 15; ++i)
                PutWord(b, 3 + i, sets[arg ? 1 : 0][i]);
            return b;
        }
        case 9: {   // block: word i = 1000 x kind + first index + i
            Bytes b(128, 0);
            for (int i = 0; i < 64; ++i)
                PutWord(b, i, uint16_t(1000 * WordAt(f, 3) + arg + i));
            return b;
        }
        case 7: {   // firmware text: one character a word on boards of type 0, else one a byte
            Bytes b(72, ' ');
            if (ident[3] == 0) {
                for (int i = 0; i < 36; ++i)
                    PutWord(b, i, i < int(firmware.size()) ? uint8_t(firmware[size_t(i)]) : ' ');
            } else {
                for (int i = 0; i < 72; ++i)
                    b[size_t(i)] = i < int(firmware.size()) ? uint8_t(firmware[size_t(i)]) : ' ';
            }
            return b;
        }
        case 8: {
            std::vector<uint16_t> w = {1200, 1500, 300, 9029, 1, 1000, 30, 2, 5, 5, 800, 600, 100, 0, 200, 7};
            return ReplyFrame(8, w);
        }
        default: return {};   // codes 1 and 3 get no answer
        }
    }

private:
    double Now() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    void Serve()
    {
        Bytes buf;
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
                continue;
            uint8_t in[512];
            const ssize_t n = read(master, in, sizeof in);
            if (n <= 0)
                continue;
            buf.insert(buf.end(), in, in + n);
            const double t = Now();
            for (;;) {
                // bytes in front of a frame start are stray (the dummy byte)
                size_t k = 0;
                while (k < buf.size() && !(buf[k] == 0x00 && (k + 1 >= buf.size() || buf[k + 1] == 0x55)))
                    ++k;
                if (k + 1 == buf.size() && buf.size() == 1 && buf[0] == 0x00) {
                    // a lone zero: either the dummy byte or the first byte of a frame
                    pollfd q{master, POLLIN, 0};
                    if (poll(&q, 1, 20) > 0)
                        break;   // more is coming: read it first
                    k = 1;
                }
                if (k > 0) {
                    Record(t, Bytes(buf.begin(), buf.begin() + long(k)), true);
                    buf.erase(buf.begin(), buf.begin() + long(k));
                    continue;
                }
                if (buf.size() < 36)
                    break;
                Bytes frame(buf.begin(), buf.begin() + 36);
                buf.erase(buf.begin(), buf.begin() + 36);
                Record(t, frame, false);
                Responder r;
                {
                    std::lock_guard<std::mutex> l(mutex);
                    r = responder;
                }
                const Bytes reply = r ? r(frame) : Standard(frame);
                if (!reply.empty())
                    (void)!write(master, reply.data(), reply.size());
            }
        }
    }

    void Record(double t, Bytes b, bool stray)
    {
        std::lock_guard<std::mutex> l(mutex);
        received.push_back({t, std::move(b), stray});
    }
};
