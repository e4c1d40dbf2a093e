// Simulated Q-TAM-VM line sensor on a pseudo-terminal.
//
// The sensor opens a pty pair (or an existing serial device), serves the
// sensor's side of the serial protocol on a thread of its own and behaves
// like a sensor at the far end of a 19200-baud cable: 36-byte command frames
// in, 36-byte replies, the 72-byte firmware text and 128-byte blocks out.
// POSIX and the C++ standard library only. Every function is thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The word the PC puts into all fifteen payload places of the X-FLASH clear
// command (code 101). The sensor clears its table only when all fifteen match.
#define SIM_XFLASH_ERASE_GUARD 0x55AA

// Number of words of the X-FLASH table the sensor keeps (pages 2 to 9).
#define SIM_XFLASH_WORDS 2048

struct SimOptions {
    std::string sensorType = "m8";  // a name of SimSensorTypes()
    bool pace = true;               // 10 bit times a byte at 19200 baud, both ways
    uint32_t seed = 1;              // noise seed: the same seed gives the same frames
    double objectWidth = 300;       // shadow width, pixels
    double objectSpeed = 20;        // shadow speed, pixels per second
    double triggerRate = 20;        // self-sent compact frames per second in serial mode != 0
};

struct SimFault {
    enum Kind {
        None,
        Silent,     // no reply at all
        Late,       // reply after lateSeconds more
        Short,      // 35 bytes of the reply only
        Long,       // the reply followed by 4 extra bytes (40 in all)
        WrongSync,  // reply sync word 0x00BB instead of 0x00AA
        WrongCode,  // reply code word replaced (code + 100)
        Garbage,    // 36 bytes of noise in place of the reply
        Drop        // the line goes away: master and slave fds are closed
    };
    Kind kind = None;
    int count = 1;      // next N replies, -1 = every reply
    int onlyCode = -1;  // only replies to this command code, -1 = any
    double lateSeconds = 0;
};

struct SimSensor;  // opaque

// Opens a pty pair and serves on its own thread; nullptr on failure.
SimSensor* SimStart(const SimOptions&);
// Serves an existing serial device (termios 19200 8N1 raw); nullptr on failure.
SimSensor* SimStartOnDevice(const SimOptions&, const std::string& devicePath);
// The path the program opens: the pty slave (/dev/pts/N) or the device.
std::string SimDevicePath(SimSensor*);
// Stops the thread, closes the fds and frees the sensor. nullptr is allowed.
void SimStop(SimSensor*);
// True while the line is up (false after a Drop fault).
bool SimLineUp(SimSensor*);

// Faults: a new fault is queued behind the ones still pending; the first
// pending fault that matches a reply is applied to it.
void SimSetFault(SimSensor*, const SimFault&);
void SimClearFaults(SimSensor*);
// Parses KIND[:COUNT[:CODE[:SECONDS]]] (kinds: silent late short long
// wrongsync wrongcode garbage drop). Returns false on a bad text.
bool SimParseFault(const std::string& text, SimFault* out);

// Parameter sets: mem 0 RAM, 1 EEPROM; set 0 or 1; 15 words in payload order.
void SimGetSet(SimSensor*, int mem, int set, uint16_t words[15]);
void SimSetSet(SimSensor*, int mem, int set, const uint16_t words[15]);

struct SimRxEvent {
    double t;                    // seconds since SimStart (steady clock), time of the last byte
    std::vector<uint8_t> bytes;  // one 36-byte command frame, or one run of stray bytes
};
// Every command frame received and every stray byte run (such as the single
// dummy byte 0x00 or an abandoned half frame), in order.
std::vector<SimRxEvent> SimReceived(SimSensor*);
void SimClearReceived(SimSensor*);

// X-FLASH table read back, page 2 offset 0 upward (n up to SIM_XFLASH_WORDS).
void SimGetXFlash(SimSensor*, uint16_t* words, int n);
// The stored AUTO threshold profile and the present video signal, 256 samples
// each, exactly as block reads (command 9, kinds 1 and 0) return them now.
void SimGetThresholdProfile(SimSensor*, uint16_t out[256]);
void SimGetVideo(SimSensor*, uint16_t out[256]);

// Deterministic scenes for tests: the shadow's left edge at leftEdgePx now,
// moving at speedPxPerS (0 keeps it still).
void SimSetObject(SimSensor*, double leftEdgePx, double widthPx, double speedPxPerS);
// Another object put into the light path while the sensor runs (a second calibration
// object, say): the shadow's width changes about its present centre; its motion goes on.
void SimSetObjectWidth(SimSensor*, double widthPx);
// The shadow's speed from now on, from where it is (0 stops it there).
void SimSetObjectSpeed(SimSensor*, double speedPxPerS);
double SimObjectWidth(SimSensor*);
// Changes the identity at run time (identification, firmware text, pixel count).
void SimSetSensorType(SimSensor*, const std::string&);
// Sets the self-sent compact frame rate for serial modes other than 0.
void SimSetTriggerRate(SimSensor*, double perSecond);
// The sensor type names: m5 m8 m4 m7 m2 m3 m9 m6 m1 hx400 unknown.
std::vector<std::string> SimSensorTypes();

// Identification words of a type, reply words 2 to 12 (ccdtype, ccdmaxpixel,
// ccdresolution, pcbtype, ccdvirtpixel, ccdsubpixel, ccdpixB, ccdpixE,
// softversion, hwtype, adcmax). False for an unknown name.
struct SimTypeInfo {
    uint16_t ccdtype, ccdmaxpixel, ccdresolution, pcbtype, ccdvirtpixel, ccdsubpixel;
    uint16_t ccdpixB, ccdpixE, softversion, hwtype, adcmax;
};
bool SimTypeInfoFor(const std::string& name, SimTypeInfo* out);
// The 72 firmware-text bytes a type sends (layout by its pcbtype).
std::vector<uint8_t> SimFirmwareBytes(const std::string& name);

// The version text of the simulator program.
const char* SimVersion();
