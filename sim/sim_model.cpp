// Identity and optical model of the simulated sensor.
#include "sim/sim_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace simint {

namespace {

// name, {ccdtype, ccdmaxpixel, ccdresolution, pcbtype, ccdvirtpixel, ccdsubpixel,
//        ccdpixB, ccdpixE, softversion, hwtype, adcmax}, model text, pixel pitch in um
// (the pitch of the type's data sheet line; the M2 has its 1.5 mm over 2048 pixels,
// the HX400 and the unknown type no stated pitch: 1 um a pixel)
const std::vector<SensorType> kTypes = {
    {"m5", {1, 1024, 1, 0, 1024, 1024, 1, 1024, 302, 150, 256}, "Q-TAM-M5", 7.8},
    {"m8", {1, 2048, 2, 101, 4096, 4096, 1, 2048, 303, 80, 1024}, "Q-TAM-M8", 1.95},
    {"m4", {4, 512, 2, 0, 1024, 1024, 1, 512, 302, 20200, 256}, "Q-TAM-M4", 6.25},
    {"m7", {4, 1024, 2, 102, 2048, 2048, 1, 1024, 303, 60, 1024}, "Q-TAM-M7", 3.125},
    {"m2", {4, 1024, 2, 101, 2048, 2048, 1, 1024, 303, 10522, 1024}, "Q-TAM-M2", 1500.0 / 2048.0},
    {"m3", {101, 512, 2, 0, 1024, 1024, 1, 512, 302, 20160, 256}, "Q-TAM-M3", 15.875},
    {"m9", {102, 768, 2, 103, 1536, 1536, 1, 768, 303, 500, 256}, "Q-TAM-M9", 15.875},
    {"m6", {103, 1536, 2, 103, 3072, 3072, 1, 1536, 303, 750, 1024}, "Q-TAM-M6", 15.875},
    {"m1", {104, 3072, 2, 104, 6144, 6144, 1, 3072, 303, 750, 1024}, "Q-TAM-M1", 15.875},
    {"hx400", {1, 1024, 2, 0, 2048, 2048, 1, 1024, 303, 400, 1024}, "Q-TAM-HX400", 1.0},
    {"unknown", {7, 1024, 1, 0, 1024, 1024, 1, 1024, 300, 1, 1024}, "Q-TAM-XX", 1.0},
};

// Smooth step from 0 to 1 with 0.5 at x = 0; Scan subtracts two of them to get a shadow with soft
// edges.
double Logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Uniform in [0, 1) from a 64-bit hash.
double Unit(uint64_t h) { return double(h >> 11) * (1.0 / 9007199254740992.0); }

}  // namespace

const std::vector<SensorType>& AllTypes() { return kTypes; }

// Exact, case-sensitive match. The pointer leads into the constant table and stays valid for the
// whole run, so callers may keep it, as PowerUp does.
const SensorType* FindType(const std::string& name)
{
    for (const SensorType& t : kTypes)
        if (name == t.name)
            return &t;
    return nullptr;
}

uint16_t VideoFullScale(const SimTypeInfo& i)
{
    // The fallback differs by type: type 1 gets 256 unless adcmax is exactly 1024, the listed
    // others get 1024 unless it is exactly 256, and the rest get 1024 whatever adcmax says. So m5
    // has 256 and m8 has 1024.
    switch (i.ccdtype) {
    case 1: return i.adcmax == 1024 ? 1024 : 256;
    case 4:
    case 101:
    case 102:
    case 103:
    case 104: return i.adcmax == 256 ? 256 : 1024;
    default: return 1024;
    }
}

int VideoStep(uint16_t n)
{
    // The three listed widths do not divide evenly by 256 and have fixed steps: 1180 gives 5,
    // where the division would give 4. The last samples can then lie past the end of the line,
    // which Scan clamps. Otherwise 4096 gives 16, and the result is never 0, so Scan can divide by
    // it.
    switch (n) {
    case 1180: return 5;
    case 2360: return 10;
    case 4720: return 18;
    default: return n >= 256 ? n / 256 : 1;
    }
}

int XFlashWords(const SimTypeInfo& i) { return i.hwtype == 400 ? 1024 : 2048; }

// For m8 this is 1.95 x 1024 = 1996.8, rounded to 1997; a pitch of 1 um gives 1024.
uint32_t DefaultSlope(const SensorType& t) { return uint32_t(std::lround(t.pitchUm * 1024.0)); }

void DefaultSets(const SensorType& t, uint16_t s0[15], uint16_t s1[15])
{
    const SimTypeInfo& i = t.info;
    const uint32_t slope = DefaultSlope(t);
    // By position, as Scan reads them: word 0 power, 3 measuring mode, 4 and 5 the window (here
    // the whole line), 9 averaging, 12 operating mode, 14 threshold mode (0 is the fixed level).
    const uint16_t a[15] = {500, 1, 1, 1, 1, i.ccdvirtpixel, 512, 100, 100, 1, 0, 0, 0, 1, 0};
    // Word 0 is the fixed threshold and word 1 the AUTO threshold, both in percent. The slope is
    // split with its low word first, and the offset 32767 cancels the 32767 that Micrometres
    // subtracts, so the default shift is zero.
    const uint16_t b[15] = {40,    70, 0, 1, 0, 0, 0, 0, 0, 0, 0, uint16_t(slope & 0xFFFF), uint16_t(slope >> 16),
                            32767, 0};
    std::memcpy(s0, a, sizeof a);
    std::memcpy(s1, b, sizeof b);
    if (s0[6] > i.ccdvirtpixel)
        s0[6] = i.ccdvirtpixel / 2;
}

// Both layouts give exactly 72 bytes, padded with blanks and without a terminator. The %02u keeps
// the zero in a version such as 302, which reads 3.02.
std::vector<uint8_t> FirmwareBytes(const SensorType& t)
{
    char text[80];
    std::vector<uint8_t> out(72, ' ');
    if (t.info.pcbtype == 0) {
        // 36 characters, one per word, in the low byte.
        std::snprintf(text, sizeof text, "%s FW-V%u.%02u PCB-%u", t.model, t.info.softversion / 100,
                      t.info.softversion % 100, t.info.pcbtype);
        size_t n = std::min<size_t>(std::strlen(text), 36);
        for (size_t k = 0; k < 36; ++k) {
            out[2 * k] = 0;
            out[2 * k + 1] = k < n ? uint8_t(text[k]) : uint8_t(' ');
        }
    } else {
        std::snprintf(text, sizeof text, "%s Firmware V%u.%02u  PCB-%u  %u pixel  simulated sensor", t.model,
                      t.info.softversion / 100, t.info.softversion % 100, t.info.pcbtype, t.info.ccdvirtpixel);
        // Longer text would be cut at 72. For m8 it has 62 characters, so ten blanks remain behind
        // it.
        size_t n = std::min<size_t>(std::strlen(text), 72);
        std::memcpy(out.data(), text, n);
    }
    return out;
}

uint64_t Mix(uint64_t x)
{
    // Without this addition an input of 0 would stay 0 through the shifts and multiplications. The
    // arithmetic relies on unsigned wrap-around.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// in and out must be different arrays, since later windows still read samples whose averages are
// already written. With filter 1 and samples 10, 20, 60 at the start, out[0] is 30 / 2 = 15 and
// out[1] is 90 / 3 = 30; fractions are cut off.
void FilterSamples(const uint16_t in[256], uint16_t out[256], int filter)
{
    int half = (filter >= 1 && filter <= 3) ? filter : 0;  // order 3, 5, 7
    for (int i = 0; i < 256; ++i) {
        int lo = std::max(0, i - half), hi = std::min(255, i + half);
        uint32_t sum = 0;
        for (int k = lo; k <= hi; ++k)
            sum += in[k];
        out[i] = uint16_t(sum / uint32_t(hi - lo + 1));
    }
}

uint32_t Micrometres(uint16_t px, uint32_t slope, uint32_t offset)
{
    // Signed 64-bit arithmetic lets a negative sum show up before the clamp instead of wrapping.
    // With slope 1997 and offset 32767, 300 pixels give 599100 / 1024 = 585 um.
    int64_t um = int64_t(slope) * px / 1024 + int64_t(offset) - 32767;
    if (um < 0)
        um = 0;
    if (um > 0xFFFFFFFFll)
        um = 0xFFFFFFFFll;
    return uint32_t(um);
}

// Light, shadow and noise are summed per pixel, filtered and rounded into q. Video samples, edges
// and measurement all derive from q, so they agree within one scan. Pixels count from 1 to n, and
// index 0 is unused.
ScanResult Scan(const ModelInputs& in, const Scene& scene, uint32_t seed, uint64_t scanIndex)
{
    const SimTypeInfo& info = *in.info;
    const int n = info.ccdvirtpixel;
    const double full = VideoFullScale(info);
    const int step = VideoStep(info.ccdvirtpixel);
    const uint16_t power = in.set0[0], average = in.set0[9], opmode = in.set0[12];
    const uint16_t filter = in.set1[4];

    // Laser: a broad bell over the line with a faint ripple from the optics;
    // brightness follows the power setting until the converter saturates.
    double gain = std::min(double(power), 1000.0) / 500.0 * (opmode ? 1.2 : 1.0);
    // Power 500 gives gain 1 and a peak of about 840 of 1024. From power 1000 on the gain stays at
    // 2, the peak exceeds full scale and the clamp on q flattens the profile.
    double peak = 0.82 * full * gain;
    double centre = 0.52 * n, spread = 0.42 * n;
    double blur = std::max(1.5, 2.0 * n / 1024.0);  // edge blur of the shadow
    // Averaging lowers the noise by its square root: 256 scans leave a sixteenth. An average of 0
    // counts as 1, which avoids a division by zero.
    double noiseSigma = 0.006 * full / std::sqrt(std::max<double>(1, std::min<int>(average, 256)));
    // Each pixel's noise is hashed from this value and its position, so a scan can be repeated
    // from seed and index alone, without running the earlier ones.
    uint64_t base = Mix(uint64_t(seed) * 0x100000001B3ull ^ Mix(scanIndex + 1));

    std::vector<double> line(size_t(n) + 1, 0.0);  // index = pixel position 1..n
    for (int x = 1; x <= n; ++x) {
        double u = (x - centre) / spread;
        double light =
            peak * (0.22 + 0.78 * std::exp(-0.5 * u * u)) * (1.0 + 0.025 * std::sin(6.2831853 * x / (n / 7.0)));
        double r = scene.left + scene.width;
        // Near 1 between the two edges and near 0 outside. With width 0 both terms are equal and
        // cancel, which gives the free light path that PowerUp needs. Full shadow still lets 6
        // percent of the light through.
        double shadow = Logistic((x - scene.left) / blur) - Logistic((x - r) / blur);
        double v = light * (1.0 - 0.94 * shadow);
        uint64_t h = Mix(base ^ uint64_t(x));
        // Three uniform values have a variance of 3/12 and thus a deviation of 0.5, which the
        // factor 2 brings to 1; the result stays within -3 to 3.
        double g = (Unit(h) + Unit(Mix(h)) + Unit(Mix(h ^ 0x5555)) - 1.5) * 2.0;  // ~N(0, 1)
        line[x] = v + g * noiseSigma + 0.004 * full;
    }
    // Digital filter of the sensor: moving average over neighbouring pixels.
    int half = (filter >= 1 && filter <= 3) ? filter : 0;
    std::vector<uint16_t> q(size_t(n) + 1, 0);
    for (int x = 1; x <= n; ++x) {
        double s = 0;
        int lo = std::max(1, x - half), hi = std::min(n, x + half);
        for (int k = lo; k <= hi; ++k)
            s += line[k];
        double v = std::round(s / (hi - lo + 1));
        // The clamp comes before the conversion because a negative double has no defined uint16_t
        // value. The top is full scale minus one, such as 1023.
        q[x] = uint16_t(std::clamp(v, 0.0, full - 1));
    }

    ScanResult res;
    // Sample 0 would fall on pixel 0, which does not exist, so it shows pixel 1.
    for (int i = 0; i < kVideoSamples; ++i)
        res.video[i] = q[std::clamp(step * i, 1, n)];
    for (int x = 1; x <= n; ++x)
        res.videoMax = std::max(res.videoMax, q[x]);

    // Threshold at a pixel: FIXED level, or the stored AUTO profile
    // interpolated between its samples.
    const uint16_t vthdmode = in.set0[14], vthdfix = in.set1[0];
    const uint32_t fixedLevel = uint32_t(full) * vthdfix / 100;
    auto threshold = [&](int x) -> double {
        if (vthdmode != 1)
            return fixedLevel;
        // With step 16, pixel 40 gives p = 2.5 and thus the mean of levels 2 and 3. Past the last
        // sample both indices are 255 and its level holds.
        double p = double(x) / step;
        int i0 = std::clamp(int(p), 0, 255), i1 = std::min(i0 + 1, 255);
        double f = std::clamp(p - i0, 0.0, 1.0);
        return in.autoProfile[i0] * (1 - f) + in.autoProfile[i1] * f;
    };

    int ebeg = std::clamp<int>(in.set0[4], 1, n);
    // An end of 0 means the end of the line. Clamping keeps the indices into q valid, and a
    // reversed window is swapped rather than refused.
    int eend = in.set0[5] == 0 ? n : std::clamp<int>(in.set0[5], 1, n);
    if (eend < ebeg)
        std::swap(ebeg, eend);
    std::vector<uint16_t> edges;
    // The first pixel sets the starting state and is never an edge itself. If an object covers the
    // window's start, mvstart is 1 and the first edge found is where the light returns.
    bool dark = q[ebeg] < threshold(ebeg);
    res.mvstart = dark ? 1 : 0;
    for (int x = ebeg; x <= eend; ++x) {
        bool d = q[x] < threshold(x);
        if (d)
            ++res.darkCount;
        // An edge is the first pixel of the new state. Dark pixels 100 to 149 give edges 100 and
        // 150, so their difference of 50 equals the dark count.
        if (x > ebeg && d != dark)
            edges.push_back(uint16_t(x));
        dark = d;
    }
    res.mvend = dark ? 1 : 0;
    res.edcnt = uint16_t(edges.size());
    if (!edges.empty())
        res.ledge = edges[0];
    if (edges.size() >= 2)
        res.redge = edges[1];

    // Calibration overrides the configured mode without changing the set, so the old mode is back
    // as soon as calibration ends.
    int mode = in.calibrating ? 2 : in.set0[3];
    bool two = edges.size() >= 2;
    // Edges 100 and 150 give 100, 150, 50 and 125 in modes 0 to 3. With a single edge the width is
    // 0 and the other three fall back to that edge; with none they give 0.
    switch (mode) {
    case 0: res.mvalue = res.ledge; break;
    case 1: res.mvalue = two ? res.redge : res.ledge; break;
    case 2: res.mvalue = two ? uint16_t(res.redge - res.ledge) : 0; break;
    case 3: res.mvalue = two ? uint16_t((res.ledge + res.redge) / 2) : res.ledge; break;
    default: res.mvalue = res.darkCount; break;  // shadowed pixels in the window
    }
    uint32_t slope = in.set1[11] | (uint32_t(in.set1[12]) << 16);
    uint32_t offset = in.set1[13] | (uint32_t(in.set1[14]) << 16);
    res.um = Micrometres(res.mvalue, slope, offset);
    return res;
}

}  // namespace simint
