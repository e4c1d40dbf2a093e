// The simulated sensor's protocol and state: the answer layouts, the model of
// the scan, the command set, the self-sent compact frames and the calls that
// read and set the sensor's state.
#include "sim/sim_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

using namespace simint;

namespace simint {

// Answer layout: sync, code, a header word, payload words 0-14 from byte 6.
std::vector<uint8_t> Answer(uint16_t code, uint16_t word2, const uint16_t payload[15])
{
    // Three leading words and fifteen payload words fill the frame: 6 + 30 = 36 bytes.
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
    // There is no header word here, so a sixteenth payload word fits into the same 36 bytes.
    std::vector<uint8_t> b(kFrame, 0);
    Put16(b, 0, 0x00AA);
    Put16(b, 2, code);
    for (int i = 0; i < 16; ++i)
        Put16(b, 4 + 2 * i, payload[i]);
    return b;
}
}  // namespace simint

// Returns both memories to the defaults of the type, so words stored earlier are lost. The scan
// counter and the object's speed carry over.
void SimSensor::PowerUp(const SensorType* t)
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
    // A scan needs some profile as input, but the default sets use the fixed threshold and only
    // the video is taken from this scan, so zeros will do.
    std::fill(std::begin(flat), std::end(flat), uint16_t(0));
    ModelInputs in{&type->info, ram[0], ram[1], flat, false};
    // The highest index keeps this scan's noise apart from that of the counted scans, and the
    // counter itself does not move.
    ScanResult free = Scan(in, Scene{0, 0}, opt.seed, ~uint64_t(0));
    // The default of 70 percent turns a sample of 800 into a threshold of 560.
    for (int i = 0; i < 256; ++i)
        autoProfile[i] = uint16_t(uint32_t(free.video[i]) * ee[1][1] / 100);
    double n = t->info.ccdvirtpixel;
    // An object that would stick out of the new line is centred: 300 pixels on a line of 1024
    // start at 512 - 150 = 362. One wider than the line starts at 0.
    if (objLeft0 + objWidth > n)
        objLeft0 = std::max(0.0, n / 2 - objWidth / 2);
}

// Position follows from the start point, start time and speed alone, with nothing updated per
// step. Whoever changes one of them must therefore rebase the others, as the SimSetObject calls
// do.
double SimSensor::ObjectLeft(double t) const
{
    if (objSpeed == 0)
        return objLeft0;
    double n = type->info.ccdvirtpixel;
    // The shadow swings between 5 and 95 percent of the line; the range is widened where needed so
    // that the start point lies inside it.
    double lo = std::min(objLeft0, 0.05 * n), hi = std::max(objLeft0, 0.95 * n - objWidth);
    double span = hi - lo;
    if (span <= 0)
        return objLeft0;
    double d = (objLeft0 - lo) + objSpeed * (t - objT0);
    // Folds the distance travelled into one round trip of 2 x span. With lo 50 and span 600, a
    // distance of 700 is past the turn, so the offset is 1200 - 700 = 500 and the left edge is at
    // 550. fmod keeps the sign, so negative speeds need the correction below.
    double m = std::fmod(d, 2 * span);
    if (m < 0)
        m += 2 * span;
    return lo + (m <= span ? m : 2 * span - m);
}

// The returned reference is to last, which the next scan overwrites. A scan without edges leaves
// the extremes alone, so an empty light path does not pull the minimum to 0.
const ScanResult& SimSensor::DoScan(double t)
{
    ModelInputs in{&type->info, ram[0], ram[1], autoProfile, calibrating};
    // The model gets the count before the increment; frames built afterwards carry the count
    // including this scan.
    last = Scan(in, Scene{ObjectLeft(t), objWidth}, opt.seed, scans++);
    haveScan = true;
    if (last.edcnt > 0) {
        if (anaEmpty) {
            // The first value after a reset sets both extremes; comparing with the stored 0 would
            // keep the minimum at 0.
            anaMax = anaMin = last.mvalue;
            anaEmpty = false;
        } else {
            anaMax = std::max(anaMax, last.mvalue);
            anaMin = std::min(anaMin, last.mvalue);
        }
    }
    return last;
}

// Expects DoScan to have run for r, because the extremes and the scan count come from the sensor's
// state and not from r.
void SimSensor::MeasurementWords(const ScanResult& r, double t, uint16_t w[16]) const
{
    w[0] = r.ledge;
    w[1] = r.redge;
    w[2] = r.mvalue;
    // Low word first: 70000 um goes out as 4464 and 1.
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
    // Only the low 16 bits fit, so the count a client sees goes from 65535 back to 0.
    w[15] = uint16_t(scans & 0xFFFF);
}

void SimSensor::CompactWords(const ScanResult& r, uint16_t w[16]) const
{
    // Words 7 to 15 have no content in this layout, and Triggers passes an uninitialised array, so
    // they are cleared here.
    std::fill(w, w + 16, uint16_t(0));
    w[0] = r.mvalue;
    w[1] = r.ledge;
    w[2] = r.redge;
    w[3] = uint16_t(r.um & 0xFFFF);
    w[4] = uint16_t(r.um >> 16);
    w[5] = r.edcnt;
    w[6] = uint16_t(scans & 0xFFFF);
}

// Handles one request frame, with the command in word 1, an argument in word 2 and fifteen payload
// words from byte 6. The two set writes, codes 1 and 3, give no reply, so a client reads the set
// back to confirm it.
void SimSensor::HandleFrame(const uint8_t* f, double t)
{
    const uint16_t code = Get16(f, 2), arg = Get16(f, 4);
    uint16_t p[15];
    for (int i = 0; i < 15; ++i)
        p[i] = Get16(f, 6 + 2 * i);
    // Set 0 needs an argument of exactly 0; every other value selects set 1.
    const int set = arg == 0 ? 0 : 1;
    uint16_t a[15] = {0};
    uint16_t m[16] = {0};

    switch (code) {
    case 1: std::memcpy(ram[set], p, sizeof p); break;
    // Scans read the RAM sets, so this write alone does not change the measurement.
    case 3: std::memcpy(ee[set], p, sizeof p); break;
    case 2: Reply(code, Answer(code, arg, ram[set]), t); break;
    case 4: Reply(code, Answer(code, arg, ee[set]), t); break;
    case 5: Reply(code, Answer(code, arg, p), t); break;
    case 6: {
        // The new set is loaded before the scan so that the value is taught under the new
        // settings. Without an edge, word 6 keeps what the frame brought and the header word of
        // the reply is 0.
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
        // Argument 0 takes a fresh scan and later offsets read the same one, so requests at 0, 64,
        // 128 and 192 join into one consistent line. The profile, read with a non-zero kind, needs
        // no scan.
        if (kind == 0 && (arg == 0 || !haveScan))
            DoScan(t);
        std::vector<uint8_t> b(128, 0);
        for (int i = 0; i < 64; ++i) {
            int k = arg + i;
            // Words past the 256th are sent as 0, so the block keeps its 128 bytes at every
            // offset.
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
        // The first of the eleven values travels in the header word and the other ten in payload
        // words 0 to 9.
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
        // Argument 1 starts calibration, 0 ends it and 2 sets slope and offset without leaving it.
        // Other values change nothing and so just read the present state.
        if (arg == 1)
            calibrating = true;
        if (arg == 2) {
            // The frame brings 16-bit values, so the high words are cleared; otherwise an older
            // high word would distort the result. The EEPROM set is not touched.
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
        // This smoothing comes on top of the filter that Scan has already applied from set 1.
        FilterSamples(r.video.data(), filtered, p[0]);
        // A sample of 1000 at 70 percent gives 700. The percentage is an unchecked 16-bit word, so
        // the product can exceed a word and is capped.
        for (int i = 0; i < 256; ++i)
            autoProfile[i] = uint16_t(std::min<uint32_t>(uint32_t(filtered[i]) * arg / 100, 65535));
        // The percentage goes into both memories. The threshold mode in set 0 stays as it is, so
        // the new profile counts only if that mode is 1.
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
        // All fifteen payload words must carry the guard before the table is erased. Erased words
        // read 0xFFFF, unlike the 32767 they have after PowerUp.
        bool guard = std::all_of(p, p + 15, [](uint16_t w) { return w == SIM_XFLASH_ERASE_GUARD; });
        if (guard)
            std::fill(std::begin(xflash), std::end(xflash), uint16_t(0xFFFF));
        a[0] = guard ? 1 : 0;
        Reply(code, Answer(code, arg, a), t);
        break;
    }
    case 102: {
        const uint16_t page = p[0], offset = arg;
        // Table pages are numbered from 2: 2048 words make eight pages, so the last is 9, and 1024
        // words end at page 5.
        const int lastPage = 1 + XFlashWords(type->info) / 256;
        // A write covers eight aligned words inside one page; page 3 with offset 16 sets words 272
        // to 279. Other addresses leave the table unchanged.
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

void SimSensor::Triggers(double now)
{
    if (ram[1][2] == 0 || opt.triggerRate <= 0) {
        // -1 means nothing is scheduled, so the first frame after switching on comes one full
        // period later.
        nextTrigger = -1;
        return;
    }
    double period = 1.0 / opt.triggerRate;
    if (nextTrigger < 0)
        nextTrigger = now + period;
    // After a stall of more than a second the missed frames are given up instead of being sent in
    // a burst.
    if (now - nextTrigger > 1.0)
        nextTrigger = now;  // far behind: start again
    while (now >= nextTrigger) {
        // With two replies already waiting the frame is skipped but its time slot still passes, so
        // a slow line does not build up a backlog.
        if (outq.size() < 2) {
            uint16_t w[16];
            triggerInput ^= 1;
            // Scanned at the scheduled time rather than at now, so the shadow moves by even steps
            // even if several frames are made in one call.
            CompactWords(DoScan(nextTrigger), w);
            // Every fifth frame sent gets code 19: those with count 4, 9, 14 and so on. Skipped
            // slots do not count.
            uint16_t code = (triggers % 5 == 4) ? 19 : 18;
            ++triggers;
            Queue(Measurement(code, w), nextTrigger);
        }
        nextTrigger += period;
    }
}

// A non-zero mem selects the EEPROM and zero the RAM; a non-zero set selects set 1. The caller's
// array must hold 15 words.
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
    // Returned as a copy made under the lock, so the caller can walk through it while the sensor
    // goes on logging.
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
    // A larger n is cut to the table size, and the rest of the caller's buffer then stays as it
    // was.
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
    // Scans only if there is no scan since power-up; otherwise the caller sees the last one and
    // the count does not advance.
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
    // The motion starts anew from left at this moment.
    s->objT0 = s->Now();
}

void SimSetObjectWidth(SimSensor* s, double width)
{
    std::lock_guard<std::mutex> g(s->mu);
    const double t = s->Now();
    // The centre is taken before the width changes, since ObjectLeft depends on the width too. A
    // shadow from 100 to 300 widened to 300 pixels starts at 200 - 150 = 50; near the start of the
    // line it is held at 0.
    const double centre = s->ObjectLeft(t) + s->objWidth / 2;
    s->objWidth = std::max(0.0, width);
    s->objLeft0 = std::max(0.0, centre - s->objWidth / 2);
    s->objT0 = t;
}

void SimSetObjectSpeed(SimSensor* s, double speed)
{
    std::lock_guard<std::mutex> g(s->mu);
    const double t = s->Now();
    // The position reached so far becomes the new start. Otherwise the whole time since objT0
    // would count at the new speed and the shadow would jump.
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
    // The table is constant, so the lookup needs no lock. An unknown name leaves the sensor as it
    // is.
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
    // Drops the slot planned at the old rate; Triggers then plans one period of the new rate
    // ahead. A rate of 0 or less stops the self-sent frames.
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

// On an unknown name *out is left untouched, so callers must check the result or initialise it
// first.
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
