// A tiny sensor played by hand in the tests: a pty peer of its own (a pseudo-terminal
// pair and a serving thread) that answers each of the PC's frames with bytes the test
// chooses, and keeps what it received.  Opened with a period, it also sends compact
// measurement frames by itself, as a sensor in a serial mode does.
// It uses nothing of the program's code and nothing of the simulated sensor; its
// default answers are made by hand here, frame by frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/frame_bytes.h"
#include "tests/support/pty_peer.h"

// What the hand sensor received: one command frame (36 bytes starting 00 55) or a run
// of stray bytes in front of one (the dummy byte), with the time its last byte came.
struct HandRx {
    double t;
    Bytes bytes;
    bool stray;
};

struct HandSensor {
    using Responder = std::function<Bytes(const Bytes& frame)>;

    PtyPeer peer;
    std::string path;
    std::mutex mutex;
    Responder responder;
    std::vector<HandRx> received;
    double nextSelfSend = 0;  // serving thread only

    // Identification words 2..12: ccdtype, ccdmaxpixel, ccdresolution, pcbtype,
    // ccdvirtpixel, ccdsubpixel, ccdpixB, ccdpixE, softversion, hwtype, adcmax.
    uint16_t ident[11] = {4, 1024, 2, 7, 2048, 2048, 1, 1024, 303, 60, 1024};
    // Its two RAM sets, 15 words each.
    uint16_t sets[2][15] = {{800, 0, 1, 2, 100, 1900, 1000, 30, 40, 2, 0, 2, 0, 0, 1},
                            {45, 70, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2048, 0, 0x7FFF, 0}};
    std::string firmware = "Q-TAM-M7 hand-made sensor, firmware 3.03, line of 2048 subpixels, ok!";

    ~HandSensor() { peer.Stop(); }  // before the members its thread uses go

    // Compact frames sent by itself (code 18, Mvalue counting up from 5000).
    std::atomic<long> selfSent{0};
    // Bytes a burst of the frames it sends by itself, handed on at the pace of a 19200-baud
    // line as an adapter does; 0: each frame in one write.
    std::atomic<int> selfSendBurst{0};

    // `selfSendEvery` seconds between the compact frames it sends by itself; 0: none.
    bool Open(double selfSendEvery = 0)
    {
        PtyPeer::IdleHandler idle = nullptr;
        if (selfSendEvery > 0)
            idle = [this, selfSendEvery](double t, double& wakeIn) {
                if (t < nextSelfSend) {
                    wakeIn = nextSelfSend - t;
                    return Bytes();
                }
                nextSelfSend = t + selfSendEvery;
                wakeIn = selfSendEvery;
                const long n = selfSent++;
                const Bytes frame = ReplyFrame(18, {uint16_t(5000 + n % 1000), 4000, 6000, 1000, 0, 2, uint16_t(n)});
                if (selfSendBurst <= 0)
                    return frame;
                peer.SendInBursts(frame, selfSendBurst, 10.0 / 19200.0);
                return Bytes();
            };
        const bool ok = peer.Start([this](const Bytes& f, double t) { return Reply(f, t); },
                                   [this](const Bytes& b, double t) { Record(t, b, true); }, 0, idle);
        path = peer.Device();
        return ok;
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
        case 5: {  // echo: the frame comes back with the reply sync word
            Bytes b = f;
            PutWord(b, 0, kReplySync);
            return b;
        }
        case 10: return ReplyFrame(10, std::vector<uint16_t>(ident, ident + 11));
        case 2:
        case 4: {
            const uint16_t* set = sets[arg ? 1 : 0];
            return AnswerFrame(code, arg, std::vector<uint16_t>(set, set + 15));
        }
        case 9: {  // block: word i = 1000 x kind + first index + i
            Bytes b(128, 0);
            for (int i = 0; i < 64; ++i)
                PutWord(b, i, uint16_t(1000 * WordAt(f, 3) + arg + i));
            return b;
        }
        case 7: {  // firmware text: one character a word on boards of type 0, else one a byte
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
        default: return {};  // codes 1 and 3 get no answer
        }
    }

private:
    Bytes Reply(const Bytes& frame, double t)
    {
        Record(t, frame, false);
        Responder r;
        {
            std::lock_guard<std::mutex> l(mutex);
            r = responder;
        }
        return r ? r(frame) : Standard(frame);
    }

    void Record(double t, Bytes b, bool stray)
    {
        std::lock_guard<std::mutex> l(mutex);
        received.push_back({t, std::move(b), stray});
    }
};
