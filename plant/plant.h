// The link to the plant: measurements published over MQTT to a broker of the plant's
// (Eclipse Mosquitto's client library).  The user-interface thread only hands a copy of
// each measurement over (PlantQueue); the link's own thread is the only one that calls
// the library: it connects, moves the copies to the broker and hears its confirmations.
// While the broker is unreachable the copies wait in a bounded queue and go out in order
// after the reconnect; when the queue is full the oldest go and their count is published.
// Nothing here waits for the network, and no call blocks for longer than the ending
// (PlantStop, bounded even while a connection waits for a name lookup).
//
// Topics under PREFIX/NAME/: `measurement` (every frame of RUN and every sample of a
// recording, JSON, QoS 1), `info` (retained: the sensor and its calibration), `status`
// (retained: online with the program's client id; offline at an orderly end, and as the
// broker's last will when the program ends without one), `dropped` (retained: how many
// measurements of this run were not delivered by the queue, 0 too).
//
// Standard library and libmosquitto only: no Qt, no program code.
#pragma once

#include <cstdint>

// The measurements waiting for the broker, at most.
constexpr long kPlantQueueSize = 100000;
// The longest sensor name a topic takes, in bytes.
constexpr int kPlantNameMax = 100;

// How a broker is reached: mqtt://[USER@]HOST[:PORT][/PREFIX], mqtts:// for TLS.
struct PlantUrl {
    int tls;           // 1 for mqtts
    char host[256];    // a name, an IPv4 address or [an IPv6 address] without brackets
    int port;          // 1883, or 8883 with TLS, when the URL names none
    char user[128];    // "" when the URL names none
    char prefix[256];  // "" when the URL names none; never starts or ends with '/'
};
// Reads a URL; 1 when it is one, else 0 with the reason in `error`.  A password in the
// URL is refused: it would show in process lists and shell histories.
int PlantParseUrl(const char* url, PlantUrl* out, char* error, int size);
// 1 when `name` can be the sensor's topic level: valid UTF-8, 1 to kPlantNameMax bytes,
// no / + #, no control character, not beginning with $.  Else 0 with the rule broken in
// `error` ("holds a /", "is 70000 bytes long, at most 100").
int PlantCheckName(const char* name, char* error, int size);

struct PlantConfig {
    const char* url;       // as above
    const char* name;      // the sensor's name in the topics
    const char* user;      // overrides the URL's user when not empty
    const char* password;  // "" for none; never written anywhere but to the broker
    const char* caFile;    // TLS: the CA file the broker's certificate is checked against;
                           // "" for the system's certificates
    const char* host;      // the computer's name, as the status names it
};

// The sensor and its calibration (the retained `info`).
struct PlantInfo {
    char sensorType[200];  // the sensor's type lines, joined by "; "
    char firmware[80];     // the firmware text, blanks at the ends taken off
    int pixels;
    double slope;      // micrometres per pixel
    double offset;     // micrometres
    char version[32];  // the program's version
};

// One measurement, as the loop that took it hands it over.
enum { PLANT_TOL_OK = 0, PLANT_TOL_UPPER = 1, PLANT_TOL_LOWER = 2 };
struct PlantSample {
    int64_t epochMs;                       // when it was taken: milliseconds since 1970-01-01 UTC
    uint32_t umValue;                      // the value in micrometres
    uint16_t mvalue, ledge, redge, edcnt;  // pixels, and the count of edges
    int32_t sample;                        // the sample number during a recording, 0 for a RUN frame
    int8_t tolerance;                      // PLANT_TOL_...
};

// Starts the link: the URL and the name checked, the library set up and the connection
// begun on the link's thread.  1 when it runs; 0 with the reason in `error` (a bad URL or
// name, a setting the library refuses); nothing runs then.
int PlantStart(const PlantConfig* config, char* error, int size);
// Ends the link: what is queued goes out while the broker takes it, then "offline",
// whose confirmation is waited for; all within `drainSeconds`.  When the broker does not
// confirm it in time, the connection is closed without a word, so that the broker sends
// the last will ("offline") itself.  Returns the measurements of this run the broker did
// not confirm (dropped from the full queue, still queued, or unconfirmed); 0 when not
// started.
// Waits, a few seconds at most, while the link looks at why the broker's certificate
// failed, so that the cause is known when the last state is told.
void PlantLetLookEnd();
long PlantStop(double drainSeconds);
int PlantRunning();

// A copy of the sample into the queue, numbered (`seq`) as it comes; returns at once.
void PlantQueue(const PlantSample* s);
// The retained `info`; published now when connected, else after the connect.
void PlantSetInfo(const PlantInfo* info);

// The link's state for the operator and the trace.
enum { PLANT_OFF = 0, PLANT_CONNECTING = 1, PLANT_CONNECTED = 2, PLANT_UNREACHABLE = 3, PLANT_REFUSED = 4 };
struct PlantStatus {
    int state;
    long taken;        // measurements handed over since the start (the last seq)
    long queued;       // waiting in the queue
    long inFlight;     // handed to the broker, not yet confirmed
    long published;    // measurements confirmed by the broker since the start
    long dropped;      // dropped from the full queue since the start
    char reason[200];  // why unreachable or refused, "" otherwise
    char other[200];   // another program publishing under the same name, "" when none was seen
    char clientId[160];
};
void PlantGetStatus(PlantStatus* out);
// "connected", "queued 12", "unreachable", "refused: ...": the state as one short text,
// with "dropped N" when any were dropped.  The length written.
int PlantStatusText(const PlantStatus* s, char* out, int size);

// The JSON texts that go out (for the link's thread and the tests); the length.
int PlantMeasurementJson(const PlantSample* s, long seq, const char* instance, char* out, int size);
int PlantInfoJson(const PlantInfo* info, int64_t epochMs, char* out, int size);
// "2026-12-19T03:14:09.123Z": the time in UTC to the millisecond.
int PlantIsoTime(int64_t epochMs, char* out, int size);
// A text as a JSON string, quotes included; what is no valid UTF-8 (overlong forms,
// surrogates, beyond U+10FFFF, a cut sequence) and control characters become U+FFFD.
int PlantJsonString(const char* text, char* out, int size);
