// The simulated sensor's state, shared by the three files that make it up: the
// protocol, the model and the commands (sim_sensor.cpp), the serving of a pty or
// a serial device with the pacing of both directions (sim_line.cpp) and the
// faults it can play (sim_faults.cpp). Internal to sim/.
#pragma once

#include "sim/sim.h"
#include "sim/sim_model.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace simint {

constexpr double kByteTime = 10.0 / 19200.0;  // 10 bit times a byte at 19200 baud
constexpr double kFrameGap = 0.100;           // a half frame older than this is dropped
constexpr size_t kChunk = 4;                  // paced replies go out in chunks of this many bytes
constexpr size_t kFrame = 36;

struct OutMsg {
    std::vector<uint8_t> bytes;
    double notBefore;
};

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t w)
{
    b[at] = uint8_t(w >> 8);
    b[at + 1] = uint8_t(w & 0xFF);
}

inline uint16_t Get16(const uint8_t* b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }

// Answer layout: sync, code, a header word, payload words 0-14 from byte 6.
std::vector<uint8_t> Answer(uint16_t code, uint16_t word2, const uint16_t payload[15]);
// Measurement layout: sync, code, payload words 0-15 from byte 4.
std::vector<uint8_t> Measurement(uint16_t code, const uint16_t payload[16]);

}  // namespace simint

struct SimSensor {
    std::mutex mu;
    std::thread thread;
    std::atomic<bool> quit{false};
    int fd = -1;     // pty master or the serial device
    int slave = -1;  // pty slave kept open on the sensor side
    int wakeR = -1, wakeW = -1;
    std::string path;
    bool lineUp = true;
    std::chrono::steady_clock::time_point t0;

    SimOptions opt;
    double byteTime = simint::kByteTime;
    const simint::SensorType* type = nullptr;
    uint16_t ram[2][15]{}, ee[2][15]{};
    uint16_t autoProfile[256]{};
    uint16_t xflash[SIM_XFLASH_WORDS]{};
    bool calibrating = false;

    // Scene: the shadow's left edge at time objT0, its width and speed.
    double objLeft0 = 0, objWidth = 0, objSpeed = 0, objT0 = 0;
    uint64_t scans = 0;
    simint::ScanResult last;
    bool haveScan = false;
    bool anaEmpty = true;
    uint16_t anaMax = 0, anaMin = 0;
    double teachInputUntil = -1;
    uint16_t triggerInput = 0;

    std::deque<SimFault> faults;
    double dropAt = -1;
    uint64_t garbageCount = 0;

    // Receive side.
    std::deque<std::pair<uint8_t, double>> incoming;  // byte, time its last bit has crossed
    double rxLineFree = 0;
    std::vector<uint8_t> pend;  // crossed bytes, from a possible sync word on
    double lastArrival = 0;
    std::vector<uint8_t> stray;
    double lastStray = 0;
    std::vector<SimRxEvent> log;

    // Send side.
    std::deque<simint::OutMsg> outq;
    std::vector<uint8_t> cur;
    size_t curSent = 0;
    double curStart = 0;
    double txLineFree = 0;
    bool txBlocked = false;

    // Self-sent compact frames.
    double nextTrigger = -1;
    uint64_t triggers = 0;

    double Now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }
    void Wake()
    {
        if (wakeW >= 0) {
            char c = 1;
            ssize_t r = write(wakeW, &c, 1);
            (void)r;
        }
    }

    // The model and the commands (sim_sensor.cpp).
    void PowerUp(const simint::SensorType* t);
    double ObjectLeft(double t) const;
    const simint::ScanResult& DoScan(double t);

    uint16_t Instate(double t) const { return uint16_t((triggerInput & 1) | (t < teachInputUntil ? 2 : 0)); }

    void MeasurementWords(const simint::ScanResult& r, double t, uint16_t w[16]) const;
    void CompactWords(const simint::ScanResult& r, uint16_t w[16]) const;

    void Queue(std::vector<uint8_t> bytes, double notBefore)
    {
        outq.push_back(simint::OutMsg{std::move(bytes), notBefore});
    }

    // The faults on the replies (sim_faults.cpp): the line going away, and the
    // first pending fault that matches applied before the reply is queued.
    void DropLine();

    void Reply(uint16_t code, std::vector<uint8_t> bytes, double t);

    // The command set (sim_sensor.cpp).
    void HandleFrame(const uint8_t* f, double t);

    // The line (sim_line.cpp): the receive path.
    void FlushStray();
    void DropPartial();
    void Parse();
    void Receive(double now);
    void Arrived(const uint8_t* b, size_t n, double now);

    // The self-sent compact frames (sim_sensor.cpp).
    void Triggers(double now);

    // The line (sim_line.cpp): the send path and the serving thread.
    void Send(double now);
    double NextWake(double now) const;
    void Step(double now);
    void Run();
};
