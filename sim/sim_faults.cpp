// The faults the simulated sensor can play on its replies: silence, late,
// short, long, wrong sync or code, garbage and a line that goes away.
#include "sim/sim_state.h"

#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

using namespace simint;

// Spoils the simulated sensor's replies on request and takes its line down. SimSetFault queues
// faults under the sensor's mutex; Reply applies the first match to the bytes it is given and
// passes the result to Queue. A drop comes with a reply or, through dropAt, at a set time, and
// DropLine then closes the descriptors and empties the buffers of both directions, so nothing half
// done outlives the line.
void SimSensor::DropLine()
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

// Applies the first pending fault that matches, then queues the reply.
void SimSensor::Reply(uint16_t code, std::vector<uint8_t> bytes, double t)
{
    // At most one fault acts on a reply: the break after the switch ends the loop, and faults
    // passed over keep their place and count.
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->kind == SimFault::None)
            continue;
        if (it->onlyCode >= 0 && it->onlyCode != code)
            continue;
        // Copied because the erase below invalidates the iterator. A count of 2 falls to 1, then
        // to 0 and leaves the list; -1 is not counted down and stays until cleared.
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
            // Noise that happened to begin with 00 AA would pass as a good sync word.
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

void SimSetFault(SimSensor* s, const SimFault& f)
{
    std::lock_guard<std::mutex> g(s->mu);
    if (f.kind == SimFault::None || f.count == 0)
        return;
    // A delayed drop waits for the clock, not for a reply: count and code play no part, and a
    // later one replaces the time set before.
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
        // Empty parts are kept and leave the default: "late::101:0.5" gives count 1, code 101 and
        // 0.5 s.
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
            // For "3x" stoi uses 1 of 2 characters, so trailing text is refused.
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
            // Written as a negation so that NaN is refused too.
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
