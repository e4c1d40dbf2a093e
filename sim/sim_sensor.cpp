// The simulated sensor: its line (pty or serial device), the serving thread,
// the pacing of both directions, the frame sync, the command set and the
// faults on demand.
#include "sim/sim.h"
#include "sim/sim_model.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace simint;

namespace {

constexpr double kByteTime = 10.0 / 19200.0;  // 10 bit times a byte at 19200 baud
constexpr double kFrameGap = 0.100;           // a half frame older than this is dropped
constexpr size_t kChunk = 4;                  // paced replies go out in chunks of this many bytes
constexpr size_t kFrame = 36;

struct OutMsg {
    std::vector<uint8_t> bytes;
    double notBefore;
};

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t w)
{
    b[at] = uint8_t(w >> 8);
    b[at + 1] = uint8_t(w & 0xFF);
}

uint16_t Get16(const uint8_t* b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }

// Answer layout: sync, code, a header word, payload words 0-14 from byte 6.
std::vector<uint8_t> Answer(uint16_t code, uint16_t word2, const uint16_t payload[15])
{
    std::vector<uint8_t> b(kFrame, 0);
    Put16(b, 0, 0x00AA);
    Put16(b, 2, code);
    Put16(b, 4, word2);
    for (int i = 0; i < 15; ++i)
        Put16(b, 6 + 2 * i, payload[i]);
    return b;
}

// Measurement layout: sync, code, payload words 0-15 from byte 4.
std::vector<uint8_t> Measurement(uint16_t code, const uint16_t payload[16])
{
    std::vector<uint8_t> b(kFrame, 0);
    Put16(b, 0, 0x00AA);
    Put16(b, 2, code);
    for (int i = 0; i < 16; ++i)
        Put16(b, 4 + 2 * i, payload[i]);
    return b;
}

bool SetRaw19200(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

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
    double byteTime = kByteTime;
    const SensorType* type = nullptr;
    uint16_t ram[2][15]{}, ee[2][15]{};
    uint16_t autoProfile[256]{};
    uint16_t xflash[SIM_XFLASH_WORDS]{};
    bool calibrating = false;

    // Scene: the shadow's left edge at time objT0, its width and speed.
    double objLeft0 = 0, objWidth = 0, objSpeed = 0, objT0 = 0;
    uint64_t scans = 0;
    ScanResult last;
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
    std::deque<OutMsg> outq;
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

    // ---- model ----------------------------------------------------------
    void PowerUp(const SensorType* t)
    {
        type = t;
        DefaultSets(*t, ee[0], ee[1]);
        std::memcpy(ram, ee, sizeof ram);
        calibrating = false;
        anaEmpty = true;
        anaMax = anaMin = 0;
        haveScan = false;
        std::fill(std::begin(xflash), std::end(xflash), uint16_t(32767));
        // Factory AUTO profile: the free light path at the default percentage.
        uint16_t flat[256];
        std::fill(std::begin(flat), std::end(flat), uint16_t(0));
        ModelInputs in{&type->info, ram[0], ram[1], flat, false};
        ScanResult free = Scan(in, Scene{0, 0}, opt.seed, ~uint64_t(0));
        for (int i = 0; i < 256; ++i)
            autoProfile[i] = uint16_t(uint32_t(free.video[i]) * ee[1][1] / 100);
        double n = t->info.ccdvirtpixel;
        if (objLeft0 + objWidth > n)
            objLeft0 = std::max(0.0, n / 2 - objWidth / 2);
    }

    double ObjectLeft(double t) const
    {
        if (objSpeed == 0)
            return objLeft0;
        double n = type->info.ccdvirtpixel;
        double lo = std::min(objLeft0, 0.05 * n), hi = std::max(objLeft0, 0.95 * n - objWidth);
        double span = hi - lo;
        if (span <= 0)
            return objLeft0;
        double d = (objLeft0 - lo) + objSpeed * (t - objT0);
        double m = std::fmod(d, 2 * span);
        if (m < 0)
            m += 2 * span;
        return lo + (m <= span ? m : 2 * span - m);
    }

    const ScanResult& DoScan(double t)
    {
        ModelInputs in{&type->info, ram[0], ram[1], autoProfile, calibrating};
        last = Scan(in, Scene{ObjectLeft(t), objWidth}, opt.seed, scans++);
        haveScan = true;
        if (last.edcnt > 0) {
            if (anaEmpty) {
                anaMax = anaMin = last.mvalue;
                anaEmpty = false;
            } else {
                anaMax = std::max(anaMax, last.mvalue);
                anaMin = std::min(anaMin, last.mvalue);
            }
        }
        return last;
    }

    uint16_t Instate(double t) const { return uint16_t((triggerInput & 1) | (t < teachInputUntil ? 2 : 0)); }

    void MeasurementWords(const ScanResult& r, double t, uint16_t w[16]) const
    {
        w[0] = r.ledge;
        w[1] = r.redge;
        w[2] = r.mvalue;
        w[3] = uint16_t(r.um & 0xFFFF);
        w[4] = uint16_t(r.um >> 16);
        w[5] = ram[0][6];
        w[6] = ram[0][8];  // the lower tolerance, as set at the sensor
        w[7] = r.edcnt;
        w[8] = r.mvstart;
        w[9] = r.mvend;
        w[10] = ram[0][0];
        w[11] = anaMax;
        w[12] = anaMin;
        w[13] = Instate(t);
        w[14] = r.videoMax;
        w[15] = uint16_t(scans & 0xFFFF);
    }

    void CompactWords(const ScanResult& r, uint16_t w[16]) const
    {
        std::fill(w, w + 16, uint16_t(0));
        w[0] = r.mvalue;
        w[1] = r.ledge;
        w[2] = r.redge;
        w[3] = uint16_t(r.um & 0xFFFF);
        w[4] = uint16_t(r.um >> 16);
        w[5] = r.edcnt;
        w[6] = uint16_t(scans & 0xFFFF);
    }

    // ---- line -----------------------------------------------------------
    void DropLine()
    {
        if (!lineUp)
            return;
        lineUp = false;
        if (fd >= 0)
            close(fd);
        if (slave >= 0)
            close(slave);
        fd = slave = -1;
        outq.clear();
        cur.clear();
        incoming.clear();
        pend.clear();
        dropAt = -1;
    }

    void Queue(std::vector<uint8_t> bytes, double notBefore) { outq.push_back(OutMsg{std::move(bytes), notBefore}); }

    // Applies the first pending fault that matches, then queues the reply.
    void Reply(uint16_t code, std::vector<uint8_t> bytes, double t)
    {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->kind == SimFault::None)
                continue;
            if (it->onlyCode >= 0 && it->onlyCode != code)
                continue;
            SimFault f = *it;
            if (it->count > 0 && --it->count == 0)
                faults.erase(it);
            switch (f.kind) {
            case SimFault::Silent: return;
            case SimFault::Late: t += std::max(0.0, f.lateSeconds); break;
            case SimFault::Short: bytes.pop_back(); break;
            case SimFault::Long: bytes.insert(bytes.end(), {0xEE, 0xEE, 0xEE, 0xEE}); break;
            case SimFault::WrongSync:
                bytes[0] = 0x00;
                bytes[1] = 0xBB;
                break;
            case SimFault::WrongCode: {
                uint16_t c = uint16_t(Get16(bytes.data(), 2) + 0x100);
                Put16(bytes, 2, c);
                break;
            }
            case SimFault::Garbage: {
                uint64_t h = Mix(uint64_t(opt.seed) ^ (0xA5A5ull << 32) ^ garbageCount++);
                for (uint8_t& b : bytes) {
                    h = Mix(h);
                    b = uint8_t(h >> 24);
                }
                if (bytes.size() > 1 && bytes[0] == 0x00 && bytes[1] == 0xAA)
                    bytes[1] = 0xAB;
                break;
            }
            case SimFault::Drop: DropLine(); return;
            default: break;
            }
            break;
        }
        Queue(std::move(bytes), t);
    }

    // ---- commands -------------------------------------------------------
    void HandleFrame(const uint8_t* f, double t)
    {
        const uint16_t code = Get16(f, 2), arg = Get16(f, 4);
        uint16_t p[15];
        for (int i = 0; i < 15; ++i)
            p[i] = Get16(f, 6 + 2 * i);
        const int set = arg == 0 ? 0 : 1;
        uint16_t a[15] = {0};
        uint16_t m[16] = {0};

        switch (code) {
        case 1: std::memcpy(ram[set], p, sizeof p); break;
        case 3: std::memcpy(ee[set], p, sizeof p); break;
        case 2: Reply(code, Answer(code, arg, ram[set]), t); break;
        case 4: Reply(code, Answer(code, arg, ee[set]), t); break;
        case 5: Reply(code, Answer(code, arg, p), t); break;
        case 6: {
            std::memcpy(ram[0], p, sizeof p);
            const ScanResult& r = DoScan(t);
            bool taught = r.edcnt > 0;
            if (taught)
                ram[0][6] = r.mvalue;
            teachInputUntil = t + 1.0;
            Reply(code, Answer(code, taught ? 1 : 0, ram[0]), t);
            break;
        }
        case 7: Reply(code, FirmwareBytes(*type), t); break;
        case 8: {
            MeasurementWords(DoScan(t), t, m);
            Reply(code, Measurement(8, m), t);
            break;
        }
        case 9: {
            uint16_t kind = p[0];
            if (kind == 0 && (arg == 0 || !haveScan))
                DoScan(t);
            std::vector<uint8_t> b(128, 0);
            for (int i = 0; i < 64; ++i) {
                int k = arg + i;
                uint16_t w = k < 256 ? (kind == 0 ? last.video[k] : autoProfile[k]) : 0;
                Put16(b, 2 * i, w);
            }
            Reply(code, std::move(b), t);
            break;
        }
        case 10: {
            const SimTypeInfo& i = type->info;
            const uint16_t w[11] = {i.ccdtype, i.ccdmaxpixel, i.ccdresolution, i.pcbtype, i.ccdvirtpixel, i.ccdsubpixel,
                                    i.ccdpixB, i.ccdpixE,     i.softversion,   i.hwtype,  i.adcmax};
            std::copy(w + 1, w + 11, a);
            Reply(code, Answer(10, w[0], a), t);
            break;
        }
        case 11:
            anaEmpty = true;
            anaMax = anaMin = 0;
            Reply(code, Answer(code, arg, a), t);
            break;
        case 12:
            if (arg == 1)
                calibrating = true;
            if (arg == 2) {
                ram[1][11] = p[0];
                ram[1][12] = 0;
                ram[1][13] = p[1];
                ram[1][14] = 0;
            }
            if (arg == 0)
                calibrating = false;
            a[0] = ram[1][11];
            a[1] = ram[1][13];
            a[2] = calibrating ? 1 : 0;
            Reply(code, Answer(code, arg, a), t);
            break;
        case 13: {
            const ScanResult& r = DoScan(t);
            uint16_t filtered[256];
            FilterSamples(r.video.data(), filtered, p[0]);
            for (int i = 0; i < 256; ++i)
                autoProfile[i] = uint16_t(std::min<uint32_t>(uint32_t(filtered[i]) * arg / 100, 65535));
            ram[1][1] = ee[1][1] = arg;
            a[0] = arg;
            a[1] = p[0];
            Reply(code, Answer(code, arg, a), t);
            break;
        }
        case 18: {
            CompactWords(DoScan(t), m);
            Reply(code, Measurement(18, m), t);
            break;
        }
        case 101: {
            bool guard = std::all_of(p, p + 15, [](uint16_t w) { return w == SIM_XFLASH_ERASE_GUARD; });
            if (guard)
                std::fill(std::begin(xflash), std::end(xflash), uint16_t(0xFFFF));
            a[0] = guard ? 1 : 0;
            Reply(code, Answer(code, arg, a), t);
            break;
        }
        case 102: {
            const uint16_t page = p[0], offset = arg;
            const int lastPage = 1 + XFlashWords(type->info) / 256;
            if (page >= 2 && page <= lastPage && offset % 8 == 0 && offset <= 248)
                for (int k = 0; k < 8; ++k)
                    xflash[(page - 2) * 256 + offset + k] = p[1 + k];
            a[0] = offset;
            a[1] = page;
            Reply(code, Answer(code, arg, a), t);
            break;
        }
        default: break;  // not a command of this sensor: no reply
        }
    }

    // ---- receive path ---------------------------------------------------
    void FlushStray()
    {
        if (stray.empty())
            return;
        log.push_back(SimRxEvent{lastStray, stray});
        stray.clear();
    }

    void DropPartial()
    {
        if (pend.empty())
            return;
        stray.insert(stray.end(), pend.begin(), pend.end());
        lastStray = lastArrival;
        pend.clear();
    }

    void Parse()
    {
        size_t i = 0;
        while (i < pend.size()) {
            if (pend[i] != 0x00) {
                stray.push_back(pend[i]);
                lastStray = lastArrival;
                ++i;
                continue;
            }
            if (pend.size() - i < 2)
                break;
            if (pend[i + 1] != 0x55) {
                stray.push_back(pend[i]);
                lastStray = lastArrival;
                ++i;
                continue;
            }
            FlushStray();
            if (pend.size() - i < kFrame)
                break;
            std::vector<uint8_t> frame(pend.begin() + long(i), pend.begin() + long(i + kFrame));
            i += kFrame;
            log.push_back(SimRxEvent{lastArrival, frame});
            HandleFrame(frame.data(), lastArrival);
            if (!lineUp)
                return;  // the line was dropped: nothing is left to parse
        }
        pend.erase(pend.begin(), pend.begin() + long(i));
    }

    void Receive(double now)
    {
        while (!incoming.empty() && incoming.front().second <= now) {
            auto [b, at] = incoming.front();
            incoming.pop_front();
            if (!pend.empty() && at - lastArrival >= kFrameGap)
                DropPartial();
            if (pend.empty() && !stray.empty() && at - lastStray >= kFrameGap)
                FlushStray();
            pend.push_back(b);
            lastArrival = at;
            Parse();
            if (!lineUp)
                return;
        }
        if (!pend.empty() && now - lastArrival >= kFrameGap)
            DropPartial();
        if (pend.empty() && !stray.empty() && now - lastStray >= kFrameGap)
            FlushStray();
    }

    void Arrived(const uint8_t* b, size_t n, double now)
    {
        for (size_t k = 0; k < n; ++k) {
            double at = std::max(now, rxLineFree) + byteTime;
            if (!opt.pace)
                at = now;
            rxLineFree = at;
            incoming.emplace_back(b[k], at);
        }
    }

    // ---- self-sent frames -------------------------------------------------
    void Triggers(double now)
    {
        if (ram[1][2] == 0 || opt.triggerRate <= 0) {
            nextTrigger = -1;
            return;
        }
        double period = 1.0 / opt.triggerRate;
        if (nextTrigger < 0)
            nextTrigger = now + period;
        if (now - nextTrigger > 1.0)
            nextTrigger = now;  // far behind: start again
        while (now >= nextTrigger) {
            if (outq.size() < 2) {
                uint16_t w[16];
                triggerInput ^= 1;
                CompactWords(DoScan(nextTrigger), w);
                uint16_t code = (triggers % 5 == 4) ? 19 : 18;
                ++triggers;
                Queue(Measurement(code, w), nextTrigger);
            }
            nextTrigger += period;
        }
    }

    // ---- send path ------------------------------------------------------
    void Send(double now)
    {
        txBlocked = false;
        while (lineUp) {
            if (cur.empty()) {
                if (outq.empty() || outq.front().notBefore > now)
                    return;
                cur = std::move(outq.front().bytes);
                curStart = std::max(outq.front().notBefore, opt.pace ? txLineFree : 0.0);
                outq.pop_front();
                curSent = 0;
            }
            size_t due = cur.size();
            if (opt.pace) {
                if (now < curStart)
                    return;
                due = std::min(cur.size(), size_t((now - curStart) / byteTime + 1e-9));
            }
            if (due > curSent) {
                ssize_t w = write(fd, cur.data() + curSent, due - curSent);
                if (w < 0) {
                    if (errno == EAGAIN || errno == EINTR) {
                        txBlocked = true;
                        return;
                    }
                    DropLine();
                    return;
                }
                curSent += size_t(w);
                if (curSent < due) {
                    txBlocked = true;
                    return;
                }
            }
            if (curSent < cur.size())
                return;
            txLineFree = opt.pace ? curStart + double(cur.size()) * byteTime : now;
            cur.clear();
        }
    }

    double NextWake(double now) const
    {
        double w = now + 0.25;
        auto at = [&](double t) { w = std::min(w, t); };
        if (!incoming.empty())
            at(incoming.front().second);
        if (!pend.empty())
            at(lastArrival + kFrameGap);
        if (!stray.empty())
            at(lastStray + kFrameGap);
        if (!cur.empty()) {
            if (txBlocked)
                at(now + 0.01);
            else if (opt.pace)
                at(curStart + double(std::min(cur.size(), curSent + kChunk)) * byteTime);
            else
                at(now);
        } else if (!outq.empty()) {
            at(std::max(outq.front().notBefore, opt.pace ? txLineFree : 0.0));
        }
        if (ram[1][2] != 0 && opt.triggerRate > 0)
            at(nextTrigger < 0 ? now : nextTrigger);
        if (dropAt >= 0)
            at(dropAt);
        return w;
    }

    void Step(double now)
    {
        if (!lineUp)
            return;
        if (dropAt >= 0 && now >= dropAt) {
            DropLine();
            return;
        }
        Receive(now);
        if (!lineUp)
            return;
        Triggers(now);
        Send(now);
    }

    void Run()
    {
        uint8_t buf[4096];
        while (!quit.load()) {
            double wait;
            bool watchFd, wantOut;
            {
                std::lock_guard<std::mutex> g(mu);
                double now = Now();
                Step(now);
                wait = lineUp ? std::max(0.0, NextWake(now) - now) : 0.25;
                watchFd = lineUp && fd >= 0;
                wantOut = txBlocked;
            }
            pollfd pf[2];
            pf[0] = {wakeR, POLLIN, 0};
            int nfds = 1;
            if (watchFd) {
                pf[1] = {fd, short(POLLIN | (wantOut ? POLLOUT : 0)), 0};
                nfds = 2;
            }
            timespec ts;
            ts.tv_sec = time_t(wait);
            ts.tv_nsec = long((wait - double(ts.tv_sec)) * 1e9);
            int r = ppoll(pf, nfds_t(nfds), &ts, nullptr);
            if (r <= 0)
                continue;
            if (pf[0].revents & POLLIN)
                while (read(wakeR, buf, sizeof buf) > 0) {
                }
            if (nfds == 2 && pf[1].revents) {
                std::lock_guard<std::mutex> g(mu);
                if (!lineUp || fd < 0)
                    continue;
                for (;;) {
                    ssize_t n = read(fd, buf, sizeof buf);
                    if (n > 0) {
                        Arrived(buf, size_t(n), Now());
                        continue;
                    }
                    if (n < 0 && (errno == EAGAIN || errno == EINTR))
                        break;
                    // End of the line (a serial device that went away).
                    if (pf[1].revents & (POLLERR | POLLHUP | POLLNVAL))
                        DropLine();
                    break;
                }
            }
        }
    }
};

namespace {

SimSensor* Launch(const SimOptions& o, int fd, int slave, const std::string& path)
{
    const SensorType* t = FindType(o.sensorType);
    if (!t) {
        close(fd);
        if (slave >= 0)
            close(slave);
        return nullptr;
    }
    auto* s = new SimSensor;
    s->opt = o;
    s->byteTime = o.pace ? kByteTime : 0.0;
    s->fd = fd;
    s->slave = slave;
    s->path = path;
    s->t0 = std::chrono::steady_clock::now();
    int p[2];
    if (pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) {
        close(fd);
        if (slave >= 0)
            close(slave);
        delete s;
        return nullptr;
    }
    s->wakeR = p[0];
    s->wakeW = p[1];
    s->objWidth = std::max(0.0, o.objectWidth);
    s->objSpeed = o.objectSpeed;
    s->objLeft0 = std::max(0.0, t->info.ccdvirtpixel / 2.0 - s->objWidth / 2);
    s->PowerUp(t);
    s->thread = std::thread([s] { s->Run(); });
    return s;
}

}  // namespace

SimSensor* SimStart(const SimOptions& o)
{
    if (!FindType(o.sensorType))
        return nullptr;
    int m = -1, sl = -1;
    char name[256] = {0};
    termios t{};
    cfmakeraw(&t);
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    if (openpty(&m, &sl, name, &t, nullptr) != 0)
        return nullptr;
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    fcntl(m, F_SETFD, FD_CLOEXEC);
    fcntl(sl, F_SETFD, FD_CLOEXEC);
    const char* tn = ttyname(sl);
    return Launch(o, m, sl, tn ? std::string(tn) : std::string(name));
}

SimSensor* SimStartOnDevice(const SimOptions& o, const std::string& devicePath)
{
    if (!FindType(o.sensorType))
        return nullptr;
    int fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (!SetRaw19200(fd)) {
        close(fd);
        return nullptr;
    }
    tcflush(fd, TCIOFLUSH);
    return Launch(o, fd, -1, devicePath);
}

std::string SimDevicePath(SimSensor* s)
{
    if (!s)
        return {};
    std::lock_guard<std::mutex> g(s->mu);
    return s->path;
}

void SimStop(SimSensor* s)
{
    if (!s)
        return;
    s->quit = true;
    s->Wake();
    if (s->thread.joinable())
        s->thread.join();
    if (s->fd >= 0)
        close(s->fd);
    if (s->slave >= 0)
        close(s->slave);
    close(s->wakeR);
    close(s->wakeW);
    delete s;
}

bool SimLineUp(SimSensor* s)
{
    std::lock_guard<std::mutex> g(s->mu);
    return s->lineUp;
}

void SimSetFault(SimSensor* s, const SimFault& f)
{
    std::lock_guard<std::mutex> g(s->mu);
    if (f.kind == SimFault::None || f.count == 0)
        return;
    if (f.kind == SimFault::Drop && f.lateSeconds > 0) {
        s->dropAt = s->Now() + f.lateSeconds;
    } else {
        s->faults.push_back(f);
    }
    s->Wake();
}

void SimClearFaults(SimSensor* s)
{
    std::lock_guard<std::mutex> g(s->mu);
    s->faults.clear();
    s->dropAt = -1;
}

bool SimParseFault(const std::string& text, SimFault* out)
{
    static const struct {
        const char* name;
        SimFault::Kind kind;
    } kinds[] = {{"silent", SimFault::Silent},       {"late", SimFault::Late},
                 {"short", SimFault::Short},         {"long", SimFault::Long},
                 {"wrongsync", SimFault::WrongSync}, {"wrongcode", SimFault::WrongCode},
                 {"garbage", SimFault::Garbage},     {"drop", SimFault::Drop}};
    std::vector<std::string> part;
    size_t b = 0;
    for (;;) {
        size_t e = text.find(':', b);
        part.push_back(text.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos)
            break;
        b = e + 1;
    }
    if (part.size() > 4)
        return false;
    SimFault f;
    bool found = false;
    for (const auto& k : kinds)
        if (part[0] == k.name) {
            f.kind = k.kind;
            found = true;
        }
    if (!found)
        return false;
    try {
        size_t used = 0;
        if (part.size() > 1 && !part[1].empty()) {
            f.count = std::stoi(part[1], &used);
            if (used != part[1].size() || f.count == 0 || f.count < -1)
                return false;
        }
        if (part.size() > 2 && !part[2].empty()) {
            f.onlyCode = std::stoi(part[2], &used);
            if (used != part[2].size() || f.onlyCode < -1)
                return false;
        }
        if (part.size() > 3 && !part[3].empty()) {
            f.lateSeconds = std::stod(part[3], &used);
            if (used != part[3].size() || !(f.lateSeconds >= 0))
                return false;
        }
    } catch (...) {
        return false;
    }
    if (f.kind == SimFault::Late && part.size() < 4)
        f.lateSeconds = 2.0;
    *out = f;
    return true;
}

void SimGetSet(SimSensor* s, int mem, int set, uint16_t words[15])
{
    std::lock_guard<std::mutex> g(s->mu);
    std::memcpy(words, mem ? s->ee[set ? 1 : 0] : s->ram[set ? 1 : 0], 15 * sizeof(uint16_t));
}

void SimSetSet(SimSensor* s, int mem, int set, const uint16_t words[15])
{
    std::lock_guard<std::mutex> g(s->mu);
    std::memcpy(mem ? s->ee[set ? 1 : 0] : s->ram[set ? 1 : 0], words, 15 * sizeof(uint16_t));
    s->Wake();
}

std::vector<SimRxEvent> SimReceived(SimSensor* s)
{
    std::lock_guard<std::mutex> g(s->mu);
    return s->log;
}

void SimClearReceived(SimSensor* s)
{
    std::lock_guard<std::mutex> g(s->mu);
    s->log.clear();
}

void SimGetXFlash(SimSensor* s, uint16_t* words, int n)
{
    std::lock_guard<std::mutex> g(s->mu);
    n = std::clamp(n, 0, SIM_XFLASH_WORDS);
    std::copy(s->xflash, s->xflash + n, words);
}

void SimGetThresholdProfile(SimSensor* s, uint16_t out[256])
{
    std::lock_guard<std::mutex> g(s->mu);
    std::copy(s->autoProfile, s->autoProfile + 256, out);
}

void SimGetVideo(SimSensor* s, uint16_t out[256])
{
    std::lock_guard<std::mutex> g(s->mu);
    if (!s->haveScan)
        s->DoScan(s->Now());
    std::copy(s->last.video.begin(), s->last.video.end(), out);
}

void SimSetObject(SimSensor* s, double left, double width, double speed)
{
    std::lock_guard<std::mutex> g(s->mu);
    s->objLeft0 = left;
    s->objWidth = std::max(0.0, width);
    s->objSpeed = speed;
    s->objT0 = s->Now();
}

void SimSetObjectWidth(SimSensor* s, double width)
{
    std::lock_guard<std::mutex> g(s->mu);
    const double t = s->Now();
    const double centre = s->ObjectLeft(t) + s->objWidth / 2;
    s->objWidth = std::max(0.0, width);
    s->objLeft0 = std::max(0.0, centre - s->objWidth / 2);
    s->objT0 = t;
}

void SimSetObjectSpeed(SimSensor* s, double speed)
{
    std::lock_guard<std::mutex> g(s->mu);
    const double t = s->Now();
    s->objLeft0 = s->ObjectLeft(t);
    s->objSpeed = speed;
    s->objT0 = t;
}

double SimObjectWidth(SimSensor* s)
{
    std::lock_guard<std::mutex> g(s->mu);
    return s->objWidth;
}

void SimSetSensorType(SimSensor* s, const std::string& name)
{
    const SensorType* t = FindType(name);
    if (!t)
        return;
    std::lock_guard<std::mutex> g(s->mu);
    s->opt.sensorType = name;
    s->PowerUp(t);
    s->Wake();
}

void SimSetTriggerRate(SimSensor* s, double perSecond)
{
    std::lock_guard<std::mutex> g(s->mu);
    s->opt.triggerRate = perSecond;
    s->nextTrigger = -1;
    s->Wake();
}

std::vector<std::string> SimSensorTypes()
{
    std::vector<std::string> v;
    for (const SensorType& t : AllTypes())
        v.emplace_back(t.name);
    return v;
}

bool SimTypeInfoFor(const std::string& name, SimTypeInfo* out)
{
    const SensorType* t = FindType(name);
    if (!t)
        return false;
    *out = t->info;
    return true;
}

std::vector<uint8_t> SimFirmwareBytes(const std::string& name)
{
    const SensorType* t = FindType(name);
    return t ? FirmwareBytes(*t) : std::vector<uint8_t>{};
}

const char* SimVersion() { return "qtam-sensor-sim 3.03"; }
