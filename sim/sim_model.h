// Inside of the simulated sensor: its identity and the optical model of the
// line (laser profile, object shadow, noise, threshold, edges, measurement).
// No I/O here: sim_sensor.cpp owns the line and the protocol.
#pragma once

#include "sim/sim.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace simint {

constexpr int kVideoSamples = 256;

struct SensorType {
    const char* name;
    SimTypeInfo info;
    const char* model;  // text of the firmware line, e.g. "Q-TAM-M8"
    double pitchUm;     // micrometres a pixel of its line: the default slope
};

// The type table; nullptr for an unknown name.
const SensorType* FindType(const std::string& name);
const std::vector<SensorType>& AllTypes();

// Full scale of the video signal as the program derives it from the reply.
uint16_t VideoFullScale(const SimTypeInfo&);
// Pixels per video sample: sample i lies at pixel step * i.
int VideoStep(uint16_t ccdvirtpixel);
// Number of X-FLASH table words of a type (1024 for hwtype 400, else 2048).
int XFlashWords(const SimTypeInfo&);

// Power-up contents of the EEPROM parameter sets of a type; the slope is its pixel
// pitch (x 1024), so that its micrometres are true ones.
void DefaultSets(const SensorType&, uint16_t set0[15], uint16_t set1[15]);
// The default slope word of a type: pitch x 1024, rounded.
uint32_t DefaultSlope(const SensorType&);

// The 72 bytes of firmware text, laid out by pcbtype.
std::vector<uint8_t> FirmwareBytes(const SensorType&);

// One scan of the line and what the sensor makes of it.
struct Scene {
    double left = 0;   // object's left edge, pixels
    double width = 0;  // object's width, pixels
};

struct ScanResult {
    std::array<uint16_t, kVideoSamples> video{};  // the 256 video samples (filtered)
    uint16_t ledge = 0, redge = 0, mvalue = 0;
    uint32_t um = 0;
    uint16_t edcnt = 0, mvstart = 0, mvend = 0;
    uint16_t videoMax = 0, darkCount = 0;
};

struct ModelInputs {
    const SimTypeInfo* info;
    const uint16_t* set0;         // RAM set 0
    const uint16_t* set1;         // RAM set 1
    const uint16_t* autoProfile;  // 256 stored AUTO levels
    bool calibrating;             // calibration mode measures the width
};

// Computes one scan: noise from (seed, scanIndex), deterministic.
ScanResult Scan(const ModelInputs&, const Scene&, uint32_t seed, uint64_t scanIndex);

// Moving average of order 3, 5 or 7 for filter 1, 2, 3 (0 and others: off),
// over 256 samples, edges handled by shrinking the window.
void FilterSamples(const uint16_t in[256], uint16_t out[256], int filter);

// Micrometres from pixels: slope * px / 1024 + offset - 32767, clamped at 0.
uint32_t Micrometres(uint16_t px, uint32_t slope, uint32_t offset);

// Small deterministic generator (splitmix64).
uint64_t Mix(uint64_t x);

}  // namespace simint
