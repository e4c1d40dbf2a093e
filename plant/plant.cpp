// The link to the plant over MQTT.  Two threads meet here: the user-interface thread
// hands copies over (PlantQueue, PlantSetInfo, PlantGetStatus, PlantStop), and the link's
// own thread is the only one that calls the library: it connects, runs the library's
// loop (mosquitto_loop, which calls back on connect, disconnect, every confirmation and
// every message, on this same thread) and moves the copies to the broker.  One mutex
// guards what both threads share; it is never held across a call into the library, so
// that the library's own locks and this one are never taken in two orders.
#include "plant/plant.h"

#include <mosquitto.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace {
// snprintf, for texts that are cut to their buffer on purpose.
[[gnu::format(printf, 3, 4)]] int textf(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    return n;
}
// Measurements handed to the library and not yet confirmed, at most: the library keeps
// them through a lost connection and sends them again after the reconnect, so that the
// queue here and this window together bound what waits.
constexpr long kWindow = 1000;
// A connection that brings no answer within this time counts as unreachable; one that
// has none after kGiveUpSeconds is begun again.
constexpr double kConnectSeconds = 3.0;
constexpr double kGiveUpSeconds = 10.0;
constexpr double kRetrySeconds = 2.0;
constexpr int kKeepAlive = 10;  // seconds; a pulled cable shows within 1.5 times that
// The longest the link's thread waits in the library's loop when it has nothing to hand
// over: what comes meanwhile goes out together, a few wake-ups a second.
constexpr int kIdleMs = 100;
// Measurements handed over in one pass, before the library's loop reads confirmations.
constexpr int kPerPass = 200;
// PlantStop waits this much beyond the drain time for the thread's last steps.
constexpr double kStopGrace = 1.0;
// The longest look at why the broker's certificate failed.
constexpr double kLookSeconds = 3.0;
// The status, info and dropped messages not yet confirmed, at most.
constexpr int kControlMax = 16;

struct Queued {
    PlantSample s;
    long seq;
};

// The link's state in one place.  Who owns what:
//   [start]  written by PlantStart before the link's thread begins; read only after
//   [mx]     under `mx`, by either thread
//   [link]   the link's thread only (the library's callbacks run on it)
struct Link {
    std::mutex mx;
    std::condition_variable cv;  // the link's thread tells PlantStop of its end

    // [start]
    PlantUrl url;
    char name[kPlantNameMax + 1];
    char topicMeasurement[512], topicInfo[512], topicStatus[512], topicDropped[512];
    char instance[32];  // this start of this program: "5f3a9c21-1"
    char clientId[200];
    char ownIdPrefix[200];  // what every client id of this program begins with
    char host[256];         // the computer's name, as the status gives it (a DNS name at most)
    char will[700];
    char caFile[400];  // "" for the system's certificates

    // [mx] (and the ring of queued samples below, `g_ring`)
    long head, count;
    int generation;  // counts the starts: a thread of an earlier start ends without a word
    bool running;    // between PlantStart and PlantStop
    bool draining;   // PlantStop waits for the end
    double drainUntil, queueUntil;
    bool finished;  // the link's thread has done its last steps
    bool looking;   // a look at why the broker's certificate failed is due or under way
    int state;
    double since;  // when the state last became CONNECTING
    char reason[200];
    long taken, inFlight, published, dropped;
    bool dropsChanged;
    bool haveInfo, sendInfo;
    PlantInfo info;
    char other[200];
    long undelivered;

    // [link]
    struct mosquitto* mosq;
    bool connected, refused, gotConnack, disconnectSeen;
    bool sendOnline, sendDropped, sendOffline, offlineConfirmed;
    int offlineMid;
    int controlMids[kControlMax];
    int controlCount;
    double lastDroppedSent;
    char payload[2048];
    char logReason[200];  // the library's last words on a failed attempt
    bool certificateRefused, certificateLookedAt;
};

// Never destroyed: a thread left in a name lookup at the program's end may still look
// at the mutex.
alignas(Link) unsigned char g_storage[sizeof(Link)];
Link& g = *new (g_storage) Link();
// [mx] The samples queued for the broker, oldest at g.head.  Apart from the link's state so
// that it costs nothing at the program's start (the state above is cleared when the
// program loads; the ring needs no clearing: a slot is written before it is read).
Queued g_ring[kPlantQueueSize];
std::thread g_thread;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

int64_t epochMsNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void copyText(char* out, int size, const char* text) { textf(out, size_t(size), "%s", text ? text : ""); }

// ---- texts --------------------------------------------------------------------------------------

// The length of the valid UTF-8 sequence at p (1 to 4), 0 when none starts there.
int utf8Length(const unsigned char* p)
{
    const unsigned b = p[0];
    if (b < 0x80)
        return 1;
    int n = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            lo = 0xA0;  // no overlong form
        if (b == 0xED)
            hi = 0x9F;  // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            lo = 0x90;  // no overlong form
        if (b == 0xF4)
            hi = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

bool validUtf8(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        const int n = utf8Length(p);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

// A number as JSON writes it, under every locale: the shortest form with up to ten
// significant digits, a dot; null for what is no number.
int jsonNumber(double v, char* out, int size)
{
    if (!(v == v) || v > 1e300 || v < -1e300)
        return textf(out, size_t(size), "null");
    const auto r = std::to_chars(out, out + size - 1, v, std::chars_format::general, 10);
    if (r.ec != std::errc())
        return textf(out, size_t(size), "null");
    *r.ptr = '\0';
    return int(r.ptr - out);
}

int statusJson(const char* state, bool withTime, char* out, int size)
{
    char id[450], host[300], time[40] = "";
    PlantJsonString(g.clientId, id, sizeof id);
    PlantJsonString(g.host, host, sizeof host);
    if (withTime) {
        textf(time, sizeof time, "\"time\":\"");
        const int n = int(std::strlen(time));
        PlantIsoTime(epochMsNow(), time + n, int(sizeof time) - n - 3);
        std::strcat(time, "\",");
    }
    return textf(out, size_t(size), "{\"state\":\"%s\",%s\"client_id\":%s,\"host\":%s}", state, time, id, host);
}

// The text of a JSON field in a status message another program sent ("" when none);
// what is copied is cut to `size` and has no control character.
void statusField(const char* json, int length, const char* key, char* out, int size)
{
    out[0] = '\0';
    char pattern[40];
    textf(pattern, sizeof pattern, "\"%s\":\"", key);
    const int k = int(std::strlen(pattern));
    for (int i = 0; i + k <= length; ++i) {
        if (std::memcmp(json + i, pattern, size_t(k)) != 0)
            continue;
        int n = 0;
        for (int j = i + k; j < length && json[j] != '"' && n < size - 1; ++j)
            out[n++] = static_cast<unsigned char>(json[j]) < 0x20 ? '?' : json[j];
        out[n] = '\0';
        return;
    }
}

// ---- the link's thread: messages out ---------------------------------------------------------------

// Hands one status, info or dropped message to the library; its confirmation is not
// counted as a measurement's.  The mid, or 0 when the library refused it.
int handControl(const char* topic, const char* payload, int n)
{
    int mid = 0;
    const int rc = mosquitto_publish(g.mosq, &mid, topic, n, payload, 1, true);
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN)
        return 0;
    if (g.controlCount < kControlMax)
        g.controlMids[g.controlCount++] = mid;
    return mid;
}

// Hands over what is due: the status, info and dropped count first, then measurements
// while the window has room.  `lock` is not held on entry or return.  True when more is
// waiting (the library's loop then does not sleep).
bool handOut(bool sendMeasurements)
{
    if (g.sendOnline) {
        g.sendOnline = false;
        const int n = statusJson("online", true, g.payload, sizeof g.payload);
        handControl(g.topicStatus, g.payload, n);
    }
    std::unique_lock<std::mutex> lock(g.mx);
    if (g.sendInfo) {
        g.sendInfo = false;
        const PlantInfo info = g.info;
        lock.unlock();
        const int n = PlantInfoJson(&info, epochMsNow(), g.payload, sizeof g.payload);
        handControl(g.topicInfo, g.payload, n);
        lock.lock();
    }
    if (g.dropsChanged && now() - g.lastDroppedSent >= 1.0) {
        g.dropsChanged = false;
        g.sendDropped = true;
    }
    if (g.sendDropped) {
        g.sendDropped = false;
        g.lastDroppedSent = now();
        const long dropped = g.dropped;
        lock.unlock();
        char time[40];
        PlantIsoTime(epochMsNow(), time, sizeof time);
        const int n = textf(g.payload, sizeof g.payload, "{\"time\":\"%s\",\"dropped\":%ld}", time, dropped);
        handControl(g.topicDropped, g.payload, n);
        lock.lock();
    }
    int handed = 0;
    while (sendMeasurements && g.count > 0 && g.inFlight < kWindow && handed < kPerPass) {
        const Queued q = g_ring[g.head];
        g.head = (g.head + 1) % kPlantQueueSize;
        if (--g.count == 0)
            g.head = 0;  // the next copy goes to the first place: only the places used are touched
        ++g.inFlight;
        lock.unlock();
        const int n = PlantMeasurementJson(&q.s, q.seq, g.instance, g.payload, sizeof g.payload);
        int mid = 0;
        const int rc = mosquitto_publish(g.mosq, &mid, g.topicMeasurement, n, g.payload, 1, false);
        lock.lock();
        // MOSQ_ERR_NO_CONN: the connection went meanwhile; the library keeps the message
        // and sends it after the reconnect
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
            --g.inFlight;
            ++g.dropped;
            g.dropsChanged = true;
        }
        ++handed;
    }
    return sendMeasurements && g.count > 0 && g.inFlight < kWindow;
}

// ---- the library's callbacks (the link's thread, inside mosquitto_loop) -------------------------------

void onConnect(struct mosquitto* mosq, void*, int rc)
{
    g.gotConnack = true;
    if (rc == 0) {
        g.connected = true;
        // the status is heard before ours goes out: another program's "online" kept
        // under this name shows
        mosquitto_subscribe(mosq, nullptr, g.topicStatus, 1);
        // after every connect: the will may have replaced "online", a restarted broker
        // may have lost the retained messages, and this run's count replaces an earlier's
        g.sendOnline = true;
        g.sendDropped = true;
        std::lock_guard<std::mutex> lock(g.mx);
        g.state = PLANT_CONNECTED;
        g.reason[0] = '\0';
        g.sendInfo = g.haveInfo;
        return;
    }
    // a refused login stays refused: no reconnecting
    g.refused = true;
    {
        std::lock_guard<std::mutex> lock(g.mx);
        g.state = PLANT_REFUSED;
        if (rc == 4 || rc == 5)
            textf(g.reason, sizeof g.reason, "the broker does not accept the login (%s)", mosquitto_connack_string(rc));
        else if (rc == 2)
            textf(g.reason, sizeof g.reason, "the broker does not accept the client id %s (%s)", g.clientId,
                  mosquitto_connack_string(rc));
        else
            copyText(g.reason, sizeof g.reason, mosquitto_connack_string(rc));
    }
    mosquitto_disconnect(mosq);
}

void onDisconnect(struct mosquitto*, void*, int rc)
{
    const int error = errno;
    const bool before = !g.gotConnack;
    g.connected = false;
    g.disconnectSeen = true;
    std::lock_guard<std::mutex> lock(g.mx);
    if (g.state == PLANT_REFUSED)
        return;
    if (rc == 0) {
        g.state = PLANT_OFF;
        return;
    }
    g.state = PLANT_UNREACHABLE;
    if (before && g.logReason[0])
        copyText(g.reason, sizeof g.reason, g.logReason);
    else if (before && rc == MOSQ_ERR_ERRNO)
        copyText(g.reason, sizeof g.reason, std::strerror(error));
    else if (before && !g.url.tls)
        copyText(g.reason, sizeof g.reason,
                 "the broker closed the connection without an answer (a port for TLS? then mqtts://)");
    else if (before)
        copyText(g.reason, sizeof g.reason, "the broker closed the connection without an answer");
    else
        copyText(g.reason, sizeof g.reason, "connection lost");
}

void onPublish(struct mosquitto*, void*, int mid)
{
    if (g.sendOffline && mid == g.offlineMid) {
        g.offlineConfirmed = true;
        return;
    }
    for (int i = 0; i < g.controlCount; ++i)
        if (g.controlMids[i] == mid) {
            g.controlMids[i] = g.controlMids[--g.controlCount];
            return;
        }
    std::lock_guard<std::mutex> lock(g.mx);
    if (g.inFlight > 0)
        --g.inFlight;
    ++g.published;
}

// The status under this name: another program's shows here.
void onMessage(struct mosquitto*, void*, const struct mosquitto_message* m)
{
    if (!m || !m->payload || std::strcmp(m->topic, g.topicStatus) != 0)
        return;
    const char* json = static_cast<const char*>(m->payload);
    char id[160], state[16], host[100];
    statusField(json, m->payloadlen, "client_id", id, sizeof id);
    statusField(json, m->payloadlen, "state", state, sizeof state);
    statusField(json, m->payloadlen, "host", host, sizeof host);
    if (!id[0] || !std::strncmp(id, g.ownIdPrefix, std::strlen(g.ownIdPrefix)))
        return;  // ours, or no program's of this kind
    if (!std::strcmp(state, "online")) {
        std::lock_guard<std::mutex> lock(g.mx);
        textf(g.other, sizeof g.other, "%s on %s", id, host[0] ? host : "a computer not named");
    } else if (g.connected) {
        // the other one ended: the status says again that this one is online
        g.sendOnline = true;
    }
}

// The library's own words on why a connection failed (a certificate not trusted, a
// refused connection); it never logs a password.
void onLog(struct mosquitto*, void*, int level, const char* text)
{
    if (!(level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) || !text || g.connected)
        return;
    if (std::strstr(text, "certificate verify failed")) {
        // the words of the look at the certificate, once it was looked at, stay
        g.certificateRefused = true;
        if (!g.certificateLookedAt)
            textf(g.logReason, sizeof g.logReason, "the broker's certificate is not trusted: %s", text);
    } else {
        copyText(g.logReason, sizeof g.logReason, text);
    }
    std::lock_guard<std::mutex> lock(g.mx);
    if (g.certificateRefused && !g.certificateLookedAt)
        g.looking = true;  // the look follows this failed attempt
    if (g.state != PLANT_REFUSED) {
        copyText(g.reason, sizeof g.reason, g.logReason);
        // an attempt that failed (a certificate not trusted, no answer) ends the wait
        if (level & MOSQ_LOG_ERR)
            g.state = PLANT_UNREACHABLE;
    }
}

// ---- the link's thread ---------------------------------------------------------------------------

// Why the broker's certificate was not trusted: a handshake of its own, without a login
// and without the check of the name (so nothing secret goes to a broker that may be the
// wrong one).  True when that one goes through: the certificate is signed by a CA
// trusted here, but made for another host name.
bool certificateForAnotherName()
{
    struct mosquitto* d = mosquitto_new(nullptr, true, nullptr);
    if (!d)
        return false;
    bool answered = false;
    mosquitto_user_data_set(d, &answered);
    mosquitto_connect_callback_set(d, [](struct mosquitto*, void* flag, int) { *static_cast<bool*>(flag) = true; });
    int rc = g.caFile[0] ? mosquitto_tls_set(d, g.caFile, nullptr, nullptr, nullptr, nullptr)
                         : mosquitto_int_option(d, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    if (rc == MOSQ_ERR_SUCCESS) {
        mosquitto_tls_opts_set(d, 1, nullptr, nullptr);
        mosquitto_tls_insecure_set(d, true);
        rc = mosquitto_connect_async(d, g.url.host, g.url.port, kKeepAlive);
    }
    const double until = now() + kLookSeconds;
    while (rc == MOSQ_ERR_SUCCESS && !answered && now() < until)
        rc = mosquitto_loop(d, 50, 1);
    mosquitto_destroy(d);
    return answered;
}

// True when this thread's start is still the link's; false when PlantStop gave it up.
bool stillOurs(int generation)
{
    std::lock_guard<std::mutex> lock(g.mx);
    return generation == g.generation;
}

// After an attempt the broker's certificate failed: once a start, which of its checks
// failed, in the reason.  False when the thread was given up meanwhile.
bool lookAtCertificate(int generation)
{
    if (!g.certificateRefused || g.certificateLookedAt)
        return true;
    g.certificateLookedAt = true;
    {
        std::lock_guard<std::mutex> lock(g.mx);
        g.looking = true;
    }
    const bool otherName = certificateForAnotherName();
    char text[200];
    if (otherName)
        textf(text, sizeof text,
              "the broker's certificate is made for another host name than %s (name the broker in the URL as its "
              "certificate does)",
              g.url.host);
    else
        textf(text, sizeof text, "the broker's certificate is not signed by a CA trusted here (%s)",
              g.caFile[0] ? g.caFile : "the system's certificates; publish/cafile names another");
    std::unique_lock<std::mutex> lock(g.mx);
    g.looking = false;
    g.cv.notify_all();
    if (generation != g.generation)
        return false;
    copyText(g.reason, sizeof g.reason, text);
    lock.unlock();
    copyText(g.logReason, sizeof g.logReason, text);
    return true;
}

void linkThread(int generation, struct mosquitto* mosq)
{
#ifndef _WIN32
    // a write to a connection the broker closed is an error of that write, not a signal
    // that ends the program
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
    bool up = false, first = true, clean = false;
    double nextTry = 0, attemptStart = 0;
    for (;;) {
        const double t = now();
        bool stopping = false, measurements = true, offlineDue = false;
        {
            std::unique_lock<std::mutex> lock(g.mx);
            if (generation != g.generation)
                break;
            stopping = g.draining;
            if (stopping) {
                if (!g.connected || g.refused || t >= g.drainUntil)
                    break;
                if (g.offlineConfirmed) {
                    clean = true;
                    break;
                }
                measurements = t < g.queueUntil;
                offlineDue = !g.sendOffline && ((g.count == 0 && g.inFlight == 0) || !measurements);
            }
            if (!up && (g.refused || t < nextTry)) {
                g.cv.wait_for(lock, std::chrono::milliseconds(kIdleMs));
                continue;
            }
        }
        if (!up) {
            // the name lookup may block: the thread may be given up meanwhile
            g.gotConnack = false;
            if (!g.certificateLookedAt)
                g.logReason[0] = '\0';
            const int rc = first ? mosquitto_connect_async(mosq, g.url.host, g.url.port, kKeepAlive)
                                 : mosquitto_reconnect_async(mosq);
            char error[200] = "";
            if (rc != MOSQ_ERR_SUCCESS)
                copyText(error, sizeof error, rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
            if (!stillOurs(generation))
                break;
            first = false;
            if (rc != MOSQ_ERR_SUCCESS) {
                {
                    // the library's own words (a certificate not trusted) say more
                    std::lock_guard<std::mutex> lock(g.mx);
                    g.state = PLANT_UNREACHABLE;
                    copyText(g.reason, sizeof g.reason, g.logReason[0] ? g.logReason : error);
                }
                nextTry = now() + kRetrySeconds;
                if (!lookAtCertificate(generation))
                    break;
                continue;
            }
            up = true;
            attemptStart = now();
            std::lock_guard<std::mutex> lock(g.mx);
            if (g.state != PLANT_UNREACHABLE) {
                g.state = PLANT_CONNECTING;
                g.since = attemptStart;
            }
        }
        bool more = false;
        if (g.connected) {
            more = handOut(measurements);
            if (offlineDue) {
                const int n = statusJson("offline", true, g.payload, sizeof g.payload);
                int mid = 0;
                const int rc = mosquitto_publish(mosq, &mid, g.topicStatus, n, g.payload, 1, true);
                g.offlineMid = rc == MOSQ_ERR_SUCCESS ? mid : -1;
                g.sendOffline = true;
            }
        } else if (t - attemptStart > kGiveUpSeconds) {
            // no answer at all: begin again
            mosquitto_disconnect(mosq);
            up = false;
            nextTry = now() + kRetrySeconds;
            continue;
        }
        g.disconnectSeen = false;
        const int rc = mosquitto_loop(mosq, more ? 0 : kIdleMs, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            // the connection went or the attempt failed; the disconnect's callback said
            // why, when the library called it
            const int error = errno;
            if (!g.disconnectSeen && !g.refused) {
                std::lock_guard<std::mutex> lock(g.mx);
                g.state = PLANT_UNREACHABLE;
                if (g.logReason[0])
                    copyText(g.reason, sizeof g.reason, g.logReason);
                else
                    copyText(g.reason, sizeof g.reason,
                             rc == MOSQ_ERR_ERRNO ? std::strerror(error) : mosquitto_strerror(rc));
            }
            g.connected = false;
            up = false;
            nextTry = now() + (g.refused ? 1e9 : kRetrySeconds * 0.5);
            if (!lookAtCertificate(generation))
                break;
        }
    }

    if (!stillOurs(generation)) {
        // given up by PlantStop (or an earlier start's thread): its library handle only
        mosquitto_destroy(mosq);
        return;
    }
    if (clean) {
        // "offline" confirmed: an orderly end, and the broker forgets the will
        mosquitto_disconnect(mosq);
        for (int i = 0; i < 5 && g.connected; ++i)
            mosquitto_loop(mosq, 20, 1);
    }
    // otherwise the connection closes without a word, and the broker sends the will
    mosquitto_destroy(mosq);
    std::lock_guard<std::mutex> lock(g.mx);
    g.mosq = nullptr;
    g.undelivered = g.dropped + g.count + g.inFlight;
    g.finished = true;
    g.cv.notify_all();
}

// The mark of this program among others: random, made once.
unsigned processMark()
{
    static const unsigned mark = [] {
        std::random_device rd;
        const auto t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        return unsigned(rd()) ^ unsigned(t) ^ unsigned(t >> 32);
    }();
    return mark;
}
}  // namespace

// ---- the texts that go out --------------------------------------------------------------------------

int PlantIsoTime(int64_t ms, char* out, int size)
{
    int64_t secs = ms / 1000;
    int millis = int(ms % 1000);
    if (millis < 0) {
        millis += 1000;
        --secs;
    }
    const std::time_t t = std::time_t(secs);
    std::tm tm{};
#ifdef _WIN32
    if (gmtime_s(&tm, &t) != 0)
        return textf(out, size_t(size), "1970-01-01T00:00:00.000Z");
#else
    if (!gmtime_r(&t, &tm))
        return textf(out, size_t(size), "1970-01-01T00:00:00.000Z");
#endif
    char date[32];
    if (std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm) == 0)
        date[0] = '\0';
    return textf(out, size_t(size), "%s.%03dZ", date, millis);
}

int PlantJsonString(const char* text, char* out, int size)
{
    int n = 0;
    // a piece goes in whole or not at all; room is kept for the closing quote
    auto put = [&](const char* piece, int k) {
        if (n + k > size - 2)
            return false;
        std::memcpy(out + n, piece, size_t(k));
        n += k;
        return true;
    };
    out[n++] = '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p;) {
        const int k = utf8Length(p);
        bool fits = true;
        if (k == 0) {
            fits = put("\xEF\xBF\xBD", 3);  // U+FFFD for a byte that is no UTF-8
            ++p;
        } else if (*p == '"' || *p == '\\') {
            const char esc[2] = {'\\', char(*p)};
            fits = put(esc, 2);
            ++p;
        } else if (*p < 0x20 || *p == 0x7F) {
            char esc[8];
            textf(esc, sizeof esc, "\\u%04x", unsigned(*p));
            fits = put(esc, 6);
            ++p;
        } else {
            fits = put(reinterpret_cast<const char*>(p), k);
            p += k;
        }
        if (!fits)
            break;
    }
    out[n++] = '"';
    out[n] = '\0';
    return n;
}

int PlantInfoJson(const PlantInfo* info, int64_t epochMs, char* out, int size)
{
    char type[700], firmware[300], version[120], time[40], slope[40], offset[40];
    PlantJsonString(info->sensorType, type, sizeof type);
    PlantJsonString(info->firmware, firmware, sizeof firmware);
    PlantJsonString(info->version, version, sizeof version);
    PlantIsoTime(epochMs, time, sizeof time);
    jsonNumber(info->slope, slope, sizeof slope);
    jsonNumber(info->offset, offset, sizeof offset);
    return textf(out, size_t(size),
                 "{\"time\":\"%s\",\"sensor_type\":%s,\"firmware\":%s,\"pixels\":%d,"
                 "\"slope_um_per_px\":%s,\"offset_um\":%s,\"program_version\":%s}",
                 time, type, firmware, info->pixels, slope, offset, version);
}

int PlantMeasurementJson(const PlantSample* s, long seq, const char* instance, char* out, int size)
{
    static const char* const kTol[] = {"ok", "upper", "lower"};
    char time[40], run[80];
    PlantIsoTime(s->epochMs, time, sizeof time);
    PlantJsonString(instance, run, sizeof run);
    const char* tol = s->tolerance >= 0 && s->tolerance <= 2 ? kTol[int(s->tolerance)] : "ok";
    int n = textf(out, size_t(size),
                  "{\"time\":\"%s\",\"seq\":%ld,\"instance\":%s,\"value_px\":%u,\"value_mm\":%u.%03u,"
                  "\"left\":%u,\"right\":%u,\"edges\":%u,\"tolerance\":\"%s\"",
                  time, seq, run, unsigned(s->mvalue), unsigned(s->umValue / 1000), unsigned(s->umValue % 1000),
                  unsigned(s->ledge), unsigned(s->redge), unsigned(s->edcnt), tol);
    if (n > 0 && n < size && s->sample > 0)
        n += textf(out + n, size_t(size - n), ",\"sample\":%ld", long(s->sample));
    if (n > 0 && n < size - 1) {
        out[n++] = '}';
        out[n] = '\0';
    }
    return n < size ? n : size - 1;
}

// ---- the interface -----------------------------------------------------------------------------------

int PlantParseUrl(const char* url, PlantUrl* out, char* error, int size)
{
    std::memset(out, 0, sizeof *out);
    // a URL with a password in it is not repeated
    const char* at0 = url ? std::strchr(url, '@') : nullptr;
    const char* colon0 =
        url ? std::strchr(url + (std::strstr(url, "://") ? std::strstr(url, "://") - url + 3 : 0), ':') : nullptr;
    const bool secret = at0 && colon0 && colon0 < at0;
    auto bad = [&](const char* why) {
        char shown[300];
        PlantJsonString(secret ? "the URL" : url && *url ? url : "", shown, sizeof shown);  // quoted, no control bytes
        textf(error, size_t(size), "%s is no broker URL: %s", secret ? "the URL" : shown, why);
        return 0;
    };
    if (!url || !*url)
        return bad("it is empty (mqtt://HOST:PORT/PREFIX or mqtts://...)");
    if (!validUtf8(url))
        return bad("it is no valid UTF-8 text");
    for (const char* c = url; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
            return bad("it holds a control character (a line break, a tab)");
    const char* p = url;
    if (!std::strncmp(p, "mqtt://", 7)) {
        p += 7;
    } else if (!std::strncmp(p, "mqtts://", 8)) {
        out->tls = 1;
        p += 8;
    } else {
        return bad("it must begin with mqtt:// or mqtts://");
    }
    // USER@
    const char* slash = std::strchr(p, '/');
    const char* at = std::strchr(p, '@');
    if (at && (!slash || at < slash)) {
        const char* colon = std::strchr(p, ':');
        if (colon && colon < at)
            return bad("a password does not belong in the URL; set publish/password_file");
        if (at == p || size_t(at - p) >= sizeof out->user)
            return bad("the user name is empty or too long");
        std::memcpy(out->user, p, size_t(at - p));
        p = at + 1;
    }
    // HOST, [V6]
    const char* hostEnd = nullptr;
    if (*p == '[') {
        hostEnd = std::strchr(p, ']');
        if (!hostEnd)
            return bad("the address in [ ] is not closed");
        ++p;
    } else {
        hostEnd = p + std::strcspn(p, ":/");
    }
    if (hostEnd == p)
        return bad("the host is missing");
    if (size_t(hostEnd - p) >= sizeof out->host)
        return bad("the host name is too long");
    std::memcpy(out->host, p, size_t(hostEnd - p));
    if (std::strpbrk(out->host, " \t@?#"))
        return bad("the host name holds a character no host name has");
    p = hostEnd + (*hostEnd == ']');
    // :PORT
    out->port = out->tls ? 8883 : 1883;
    if (*p == ':') {
        ++p;
        long port = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 6) {
            port = port * 10 + (*p++ - '0');
            ++digits;
        }
        if (digits == 0 || port < 1 || port > 65535 || (*p && *p != '/'))
            return bad("the port must be a number from 1 to 65535");
        out->port = int(port);
    }
    // /PREFIX
    if (*p == '/') {
        ++p;
        size_t n = std::strlen(p);
        while (n > 0 && p[n - 1] == '/')
            --n;
        if (n >= sizeof out->prefix)
            return bad("the topic prefix is too long");
        std::memcpy(out->prefix, p, n);
        if (std::strpbrk(out->prefix, "+#"))
            return bad("the topic prefix may not hold + or #");
        if (out->prefix[0] == '/' || std::strstr(out->prefix, "//"))
            return bad("the topic prefix has an empty level (//)");
        if (out->prefix[0] == '$')
            return bad("the topic prefix may not begin with $ (the broker's own topics)");
    } else if (*p) {
        return bad("unexpected text after the host");
    }
    return 1;
}

int PlantCheckName(const char* name, char* error, int size)
{
    const size_t n = name ? std::strlen(name) : 0;
    const char* why = nullptr;
    char length[80];
    if (n == 0) {
        why = "is empty";
    } else if (n > size_t(kPlantNameMax)) {
        textf(length, sizeof length, "is %ld bytes long, at most %d", long(n), kPlantNameMax);
        why = length;
    } else if (!validUtf8(name)) {
        why = "is no valid UTF-8 text";
    } else if (std::strpbrk(name, "/+#")) {
        why = "holds / + or #, which a topic level may not hold";
    } else if (name[0] == '$') {
        why = "begins with $ (the broker's own topics)";
    } else {
        for (const char* c = name; *c; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
                why = "holds a control character (a line break, a tab)";
    }
    if (!why)
        return 1;
    textf(error, size_t(size), "%s", why);
    return 0;
}

int PlantStart(const PlantConfig* c, char* error, int size)
{
    PlantStop(0);
    PlantUrl url;
    if (!PlantParseUrl(c->url, &url, error, size))
        return 0;
    char why[120];
    if (!PlantCheckName(c->name, why, sizeof why)) {
        char shown[200];
        PlantJsonString(c->name && std::strlen(c->name) < 120 ? c->name : "", shown, sizeof shown);
        textf(error, size_t(size), "the sensor's name %s cannot be a topic level: it %s",
              c->name && std::strlen(c->name) < 120 ? shown : "", why);
        return 0;
    }
    static bool libraryReady = false;
    if (!libraryReady) {
        mosquitto_lib_init();
        libraryReady = true;
    }

    // [start]: nothing else runs now
    static int starts = 0;
    ++starts;
    g.url = url;
    // The names built here fit their buffers whole (the prefix, the name and the host were
    // checked for their lengths): a cut topic or client id would be another sensor's.
    static_assert(sizeof(PlantUrl::prefix) + kPlantNameMax + sizeof "//measurement" <= sizeof(Link::topicMeasurement));
    static_assert(sizeof "qtam-vuroz--" + kPlantNameMax + sizeof(Link::instance) <= sizeof(Link::clientId));
    static_assert(sizeof "qtam-vuroz--12345678-" + kPlantNameMax <= sizeof(Link::ownIdPrefix));
    copyText(g.name, sizeof g.name, c->name);
    const char* sep = url.prefix[0] ? "/" : "";
    textf(g.topicMeasurement, sizeof g.topicMeasurement, "%s%s%s/measurement", url.prefix, sep, g.name);
    textf(g.topicInfo, sizeof g.topicInfo, "%s%s%s/info", url.prefix, sep, g.name);
    textf(g.topicStatus, sizeof g.topicStatus, "%s%s%s/status", url.prefix, sep, g.name);
    textf(g.topicDropped, sizeof g.topicDropped, "%s%s%s/dropped", url.prefix, sep, g.name);
    textf(g.instance, sizeof g.instance, "%08x-%d", processMark(), starts);
    textf(g.ownIdPrefix, sizeof g.ownIdPrefix, "qtam-vuroz-%s-%08x-", g.name, processMark());
    textf(g.clientId, sizeof g.clientId, "qtam-vuroz-%s-%s", g.name, g.instance);
    copyText(g.host, sizeof g.host, c->host);
    const int willLength = statusJson("offline", false, g.will, sizeof g.will);

    struct mosquitto* mosq = mosquitto_new(g.clientId, true, nullptr);
    if (!mosq) {
        textf(error, size_t(size), "the MQTT library cannot be set up (client id %s)", g.clientId);
        return 0;
    }
    auto fail = [&](const char* what, int rc) {
        textf(error, size_t(size), "%s: %s", what, mosquitto_strerror(rc));
        mosquitto_destroy(mosq);
        return 0;
    };
    mosquitto_connect_callback_set(mosq, onConnect);
    mosquitto_disconnect_callback_set(mosq, onDisconnect);
    mosquitto_publish_callback_set(mosq, onPublish);
    mosquitto_message_callback_set(mosq, onMessage);
    mosquitto_log_callback_set(mosq, onLog);
    int rc = mosquitto_will_set(mosq, g.topicStatus, willLength, g.will, 1, true);
    if (rc != MOSQ_ERR_SUCCESS)
        return fail("the last will cannot be set", rc);
    const char* user = c->user && *c->user ? c->user : url.user;
    if (!*user && c->password && *c->password) {
        textf(error, size_t(size), "a password is set but no user (USER@ in the URL, or publish/user)");
        mosquitto_destroy(mosq);
        return 0;
    }
    if (*user) {
        rc = mosquitto_username_pw_set(mosq, user, c->password && *c->password ? c->password : nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail("the login cannot be set", rc);
    }
    if (url.tls) {
        // the broker's certificate is checked, its name included, against the CA file
        // given or the system's certificates
        if (c->caFile && *c->caFile) {
            std::FILE* f = std::fopen(c->caFile, "rb");
            if (!f) {
                textf(error, size_t(size), "the CA file %s cannot be read", c->caFile);
                mosquitto_destroy(mosq);
                return 0;
            }
            std::fclose(f);
            rc = mosquitto_tls_set(mosq, c->caFile, nullptr, nullptr, nullptr, nullptr);
        } else {
            rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        }
        if (rc != MOSQ_ERR_SUCCESS)
            return fail("TLS cannot be set up", rc);
        mosquitto_tls_opts_set(mosq, 1, nullptr, nullptr);  // SSL_VERIFY_PEER
        mosquitto_tls_insecure_set(mosq, false);
    }

    // [link] starts afresh
    g.mosq = mosq;
    g.connected = g.refused = g.gotConnack = false;
    g.sendOnline = g.sendDropped = g.sendOffline = g.offlineConfirmed = false;
    g.offlineMid = -1;
    g.controlCount = 0;
    g.lastDroppedSent = 0;
    g.logReason[0] = '\0';
    g.certificateRefused = g.certificateLookedAt = g.looking = false;
    copyText(g.caFile, sizeof g.caFile, url.tls && c->caFile ? c->caFile : "");

    std::lock_guard<std::mutex> lock(g.mx);
    g.head = g.count = 0;
    g.taken = g.inFlight = g.published = g.dropped = g.undelivered = 0;
    g.dropsChanged = false;
    g.sendInfo = g.haveInfo;
    g.other[0] = '\0';
    g.draining = g.finished = false;
    g.state = PLANT_CONNECTING;
    g.since = now();
    g.reason[0] = '\0';
    g.running = true;
    const int generation = ++g.generation;
    g_thread = std::thread(linkThread, generation, mosq);
    return 1;
}

long PlantStop(double drainSeconds)
{
    std::unique_lock<std::mutex> lock(g.mx);
    if (!g.running)
        return 0;
    // what is queued goes out while the broker takes it; "offline" gets the last part of
    // the time
    const double t = now();
    g.drainUntil = t + drainSeconds;
    g.queueUntil = g.drainUntil - (drainSeconds < 1.0 ? drainSeconds / 2 : 0.5);
    g.draining = true;
    g.cv.notify_all();
    const bool ended = g.cv.wait_until(
        lock, std::chrono::steady_clock::now() + std::chrono::duration<double>(drainSeconds + kStopGrace),
        [] { return g.finished; });
    long undelivered = g.undelivered;
    if (!ended) {
        // the thread waits in the library (a name lookup): it is given up, and ends by
        // itself when the library lets it go
        undelivered = g.dropped + g.count + g.inFlight;
        ++g.generation;
    }
    g.running = false;
    g.draining = false;
    g.state = PLANT_OFF;
    g.count = g.head = 0;
    lock.unlock();
    if (ended)
        g_thread.join();
    else
        g_thread.detach();
    return undelivered;
}

void PlantLetLookEnd()
{
    std::unique_lock<std::mutex> lock(g.mx);
    g.cv.wait_for(lock, std::chrono::duration<double>(kLookSeconds + kStopGrace), [] { return !g.looking; });
}

int PlantRunning()
{
    std::lock_guard<std::mutex> lock(g.mx);
    return g.running ? 1 : 0;
}

void PlantQueue(const PlantSample* s)
{
    std::lock_guard<std::mutex> lock(g.mx);
    if (!g.running || g.draining)
        return;
    if (g.count == kPlantQueueSize) {
        // the oldest goes
        g.head = (g.head + 1) % kPlantQueueSize;
        --g.count;
        ++g.dropped;
        g.dropsChanged = true;
    }
    Queued& q = g_ring[(g.head + g.count) % kPlantQueueSize];
    q.s = *s;
    q.seq = ++g.taken;
    ++g.count;
}

void PlantSetInfo(const PlantInfo* info)
{
    std::lock_guard<std::mutex> lock(g.mx);
    g.info = *info;
    g.haveInfo = true;
    g.sendInfo = true;
}

void PlantGetStatus(PlantStatus* out)
{
    std::lock_guard<std::mutex> lock(g.mx);
    out->state = g.state;
    if (g.state == PLANT_CONNECTING && now() - g.since > kConnectSeconds)
        out->state = PLANT_UNREACHABLE;
    out->taken = g.taken;
    out->queued = g.count;
    out->inFlight = g.inFlight;
    out->published = g.published;
    out->dropped = g.dropped;
    copyText(out->reason, sizeof out->reason, out->state == PLANT_CONNECTED ? "" : g.reason);
    if (out->state == PLANT_UNREACHABLE && !out->reason[0])
        copyText(out->reason, sizeof out->reason, "no answer");
    copyText(out->other, sizeof out->other, g.other);
    copyText(out->clientId, sizeof out->clientId, g.clientId);
}

int PlantStatusText(const PlantStatus* s, char* out, int size)
{
    int n = 0;
    switch (s->state) {
    case PLANT_OFF: n = textf(out, size_t(size), "off"); break;
    case PLANT_CONNECTING: n = textf(out, size_t(size), "connecting"); break;
    case PLANT_CONNECTED:
        n = s->queued > 0 ? textf(out, size_t(size), "connected, queued %ld", s->queued)
                          : textf(out, size_t(size), "connected");
        break;
    case PLANT_REFUSED:
        n = textf(out, size_t(size), "refused: %s", s->reason[0] ? s->reason : "the broker said no");
        break;
    default:
        n = s->reason[0] ? textf(out, size_t(size), "unreachable (%s), queued %ld", s->reason, s->queued)
                         : textf(out, size_t(size), "unreachable, queued %ld", s->queued);
        break;
    }
    if (n < 0)
        n = 0;
    if (s->dropped > 0 && n < size)
        n += textf(out + n, size_t(size - n), ", dropped %ld", s->dropped);
    return n < size ? n : size - 1;
}
