// The link to the plant over MQTT.  Three threads meet here: the user-interface thread
// hands copies over (PlantQueue, PlantSetInfo, PlantGetStatus), the link's own thread
// connects and moves the copies to the library, and the library's network thread
// (mosquitto_loop_start) speaks to the broker and calls back on connect, disconnect and
// every confirmation.  One mutex guards the state below; nothing is held across a call
// into the library but by the link's thread, and no call of the user-interface thread
// waits for anything but that mutex (PlantStop excepted, which is bounded).
#include "plant/plant.h"

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {
// Messages handed to the library and not yet confirmed, at most: the library keeps them
// through a lost connection and sends them again after the reconnect, so that the queue
// here and this window together bound what waits.
constexpr long kWindow = 1000;
// A connection that brings no answer within this time counts as unreachable.
constexpr double kConnectSeconds = 3.0;
constexpr int kKeepAlive = 10;  // seconds; a pulled cable shows within 1.5 times that
// What comes within this time after the first message goes out together: a few wake-ups
// of the threads a second instead of several for every frame.
constexpr auto kBatch = std::chrono::milliseconds(100);

std::mutex g_mx;
std::condition_variable g_cv;  // the link's thread waits on it; PlantStop too

PlantSample g_ring[kPlantQueueSize];
long g_head = 0, g_count = 0;

struct mosquitto* g_mosq = nullptr;
std::thread g_thread;
bool g_running = false;
bool g_quit = false;         // the link's thread ends
bool g_draining = false;     // PlantStop waits for the last confirmations
bool g_idle = false;         // the link's thread waits for work
bool g_loopStarted = false;  // the library's thread runs

int g_state = PLANT_OFF;
double g_since = 0;  // when the state last became CONNECTING
char g_reason[200] = "";
long g_inFlight = 0, g_published = 0, g_dropped = 0, g_seq = 0;
bool g_sendOnline = false, g_sendInfo = false, g_sendDropped = false;
bool g_haveInfo = false;
PlantInfo g_info;

PlantUrl g_url;
char g_name[128] = "";
char g_topicMeasurement[512], g_topicInfo[512], g_topicStatus[512], g_topicDropped[512];

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

int64_t epochMsNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void copyText(char* out, int size, const char* text) { std::snprintf(out, size_t(size), "%s", text ? text : ""); }

// ---- texts --------------------------------------------------------------------------------------

// "2026-12-19T03:14:09.123Z" (UTC), from the days since 1970 by the civil calendar.
int isoTime(int64_t ms, char* out, int size)
{
    int64_t secs = ms / 1000;
    int millis = int(ms % 1000);
    if (millis < 0) {
        millis += 1000;
        --secs;
    }
    int64_t days = secs / 86400;
    int64_t rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2);
    return std::snprintf(out, size_t(size), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", int(y), int(m), int(d),
                         int(rest / 3600), int(rest / 60 % 60), int(rest % 60), millis);
}

// The length of the UTF-8 sequence at p (2 to 4), 0 when none starts there.
int utf8Length(const unsigned char* p)
{
    const int n = (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || (n == 2 && p[0] < 0xC2))
        return 0;
    for (int i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

// A text as a JSON string, quotes included; control bytes and bytes that are no UTF-8
// become '?' (a sensor's text is not always UTF-8).
int jsonString(const char* text, char* out, int size)
{
    int n = 0;
    auto put = [&](char c) {
        if (n < size - 1)
            out[n++] = c;
    };
    put('"');
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            put('\\');
            put(char(*p));
        } else if (*p >= 0x80) {
            const int k = utf8Length(p);
            if (k == 0 || n + k >= size - 2) {
                put('?');
            } else {
                for (int i = 0; i < k; ++i)
                    put(char(p[i]));
                p += k - 1;
            }
        } else {
            put(*p < 0x20 || *p == 0x7F ? '?' : char(*p));
        }
    }
    put('"');
    out[n] = '\0';
    return n;
}

int infoJson(const PlantInfo* info, char* out, int size)
{
    char type[450], firmware[200], version[80];
    jsonString(info->sensorType, type, sizeof type);
    jsonString(info->firmware, firmware, sizeof firmware);
    jsonString(info->version, version, sizeof version);
    char time[40];
    isoTime(epochMsNow(), time, sizeof time);
    return std::snprintf(out, size_t(size),
                         "{\"time\":\"%s\",\"sensor_type\":%s,\"firmware\":%s,\"pixels\":%d,"
                         "\"slope_um_per_px\":%.10g,\"offset_um\":%.10g,\"program_version\":%s}",
                         time, type, firmware, info->pixels, info->slope, info->offset, version);
}

// ---- the library's callbacks (its network thread) ------------------------------------------------

void onConnect(struct mosquitto* mosq, void*, int rc)
{
    std::lock_guard<std::mutex> lock(g_mx);
    if (rc == 0) {
        g_state = PLANT_CONNECTED;
        g_reason[0] = '\0';
        // after every connect: the will may have replaced "online", a restarted broker
        // may have lost the retained messages
        g_sendOnline = true;
        g_sendInfo = g_haveInfo;
        g_sendDropped = g_dropped > 0;
    } else {
        // a refused login stays refused: no reconnecting
        g_state = PLANT_REFUSED;
        copyText(g_reason, sizeof g_reason, mosquitto_connack_string(rc));
        mosquitto_disconnect(mosq);
    }
    g_cv.notify_all();
}

void onDisconnect(struct mosquitto*, void*, int rc)
{
    std::lock_guard<std::mutex> lock(g_mx);
    if (g_state == PLANT_REFUSED)
        return;
    if (rc != 0) {
        g_state = PLANT_UNREACHABLE;
        copyText(g_reason, sizeof g_reason, "connection lost");
    } else {
        g_state = PLANT_OFF;
    }
    g_cv.notify_all();
}

void onPublish(struct mosquitto*, void*, int)
{
    std::lock_guard<std::mutex> lock(g_mx);
    // a waiter only when the window was full or the end waits: one wake-up less for
    // every message otherwise
    const bool wake = g_inFlight >= kWindow || g_draining;
    if (g_inFlight > 0)
        --g_inFlight;
    ++g_published;
    if (wake)
        g_cv.notify_all();
}

// The library's own words on why a connection failed (a certificate not trusted, a
// refused connection); it never logs a password.
void onLog(struct mosquitto*, void*, int level, const char* text)
{
    if (!(level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) || !text)
        return;
    std::lock_guard<std::mutex> lock(g_mx);
    if (g_state != PLANT_CONNECTED && g_state != PLANT_REFUSED) {
        copyText(g_reason, sizeof g_reason, text);
        // an attempt that failed (a certificate not trusted, no answer) ends the wait
        if (level & MOSQ_LOG_ERR)
            g_state = PLANT_UNREACHABLE;
    }
}

// ---- the link's thread ---------------------------------------------------------------------------

// Hands one message to the library, the mutex released meanwhile.  `lock` is held on
// entry and on return.
void hand(std::unique_lock<std::mutex>& lock, const char* topic, const char* payload, int n, bool retain, bool counted)
{
    if (counted)
        ++g_inFlight;
    lock.unlock();
    int mid = 0;
    const int rc = mosquitto_publish(g_mosq, &mid, topic, n, payload, 1, retain);
    lock.lock();
    // MOSQ_ERR_NO_CONN: the connection went meanwhile; the library keeps the message and
    // sends it after the reconnect
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN && counted) {
        --g_inFlight;
        ++g_dropped;
        g_sendDropped = true;
    }
}

void linkThread()
{
    // The first connection: the library's thread only connects again after it has once
    // begun a connection, so a broker that refuses at once (not started yet) or a name
    // not found is asked again here, until it answers or the link ends.
    std::unique_lock<std::mutex> lock(g_mx);
    while (!g_quit) {
        lock.unlock();
        const int rc = mosquitto_connect_async(g_mosq, g_url.host, g_url.port, kKeepAlive);
        char error[200] = "";
        if (rc != MOSQ_ERR_SUCCESS)
            copyText(error, sizeof error, rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
        lock.lock();
        if (rc == MOSQ_ERR_SUCCESS)
            break;
        if (g_state == PLANT_CONNECTING || g_state == PLANT_UNREACHABLE) {
            g_state = PLANT_UNREACHABLE;
            if (!g_reason[0])  // the library's own words (the log) say more
                copyText(g_reason, sizeof g_reason, error);
        }
        g_cv.wait_for(lock, std::chrono::seconds(2), [] { return g_quit; });
        g_reason[0] = '\0';
    }
    if (g_quit)
        return;
    lock.unlock();
    const int loop = mosquitto_loop_start(g_mosq);
    lock.lock();
    g_loopStarted = loop == MOSQ_ERR_SUCCESS;
    if (loop != MOSQ_ERR_SUCCESS) {
        g_state = PLANT_UNREACHABLE;
        copyText(g_reason, sizeof g_reason, mosquitto_strerror(loop));
    }
    static char payload[1024];
    while (!g_quit) {
        if (g_state == PLANT_CONNECTED) {
            if (g_sendOnline) {
                g_sendOnline = false;
                hand(lock, g_topicStatus, "online", 6, true, false);
                continue;
            }
            if (g_sendInfo) {
                g_sendInfo = false;
                const int n = infoJson(&g_info, payload, sizeof payload);
                hand(lock, g_topicInfo, payload, n, true, false);
                continue;
            }
            if (g_sendDropped) {
                g_sendDropped = false;
                char time[40];
                isoTime(epochMsNow(), time, sizeof time);
                const int n =
                    std::snprintf(payload, sizeof payload, "{\"time\":\"%s\",\"dropped\":%ld}", time, g_dropped);
                hand(lock, g_topicDropped, payload, n, true, false);
                continue;
            }
            if (g_count > 0 && g_inFlight < kWindow) {
                const PlantSample s = g_ring[g_head];
                g_head = (g_head + 1) % kPlantQueueSize;
                --g_count;
                const long seq = ++g_seq;
                const int n = PlantMeasurementJson(&s, seq, payload, sizeof payload);
                hand(lock, g_topicMeasurement, payload, n, false, true);
                continue;
            }
        }
        // nothing to do: wait for a message, then for the ones that follow it shortly
        g_idle = true;
        g_cv.wait(lock);
        g_idle = false;
        if (!g_quit && g_state == PLANT_CONNECTED && g_count > 0)
            g_cv.wait_for(lock, kBatch, [] { return g_quit; });
    }
}

bool validTopicPart(const char* s) { return *s && !std::strpbrk(s, "+#"); }
}  // namespace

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
        std::snprintf(error, size_t(size), "%s is no broker URL: %s",
                      secret            ? "the URL"
                          : url && *url ? url
                                        : "\"\"",
                      why);
        return 0;
    };
    if (!url || !*url)
        return bad("it is empty (mqtt://HOST:PORT/PREFIX or mqtts://...)");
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
            return bad("a password does not belong in the URL; set publish/password");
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
        if (std::strstr(out->prefix, "//"))
            return bad("the topic prefix has an empty level");
    } else if (*p) {
        return bad("unexpected text after the host");
    }
    return 1;
}

int PlantStart(const PlantConfig* c, char* error, int size)
{
    PlantStop(0);
    PlantUrl url;
    if (!PlantParseUrl(c->url, &url, error, size))
        return 0;
    if (!c->name || !validTopicPart(c->name) || std::strchr(c->name, '/') || std::strlen(c->name) >= sizeof g_name) {
        std::snprintf(error, size_t(size), "the sensor's name '%s' cannot be a topic level (no / + # and not empty)",
                      c->name ? c->name : "");
        return 0;
    }
    static bool libraryReady = false;
    if (!libraryReady) {
        mosquitto_lib_init();
        libraryReady = true;
    }

    std::lock_guard<std::mutex> lock(g_mx);
    g_url = url;
    copyText(g_name, sizeof g_name, c->name);
    const char* sep = url.prefix[0] ? "/" : "";
    std::snprintf(g_topicMeasurement, sizeof g_topicMeasurement, "%s%s%s/measurement", url.prefix, sep, g_name);
    std::snprintf(g_topicInfo, sizeof g_topicInfo, "%s%s%s/info", url.prefix, sep, g_name);
    std::snprintf(g_topicStatus, sizeof g_topicStatus, "%s%s%s/status", url.prefix, sep, g_name);
    std::snprintf(g_topicDropped, sizeof g_topicDropped, "%s%s%s/dropped", url.prefix, sep, g_name);

    char id[160];
    if (c->clientId && *c->clientId)
        copyText(id, sizeof id, c->clientId);
    else
        std::snprintf(id, sizeof id, "qtam-vuroz-%s", g_name);
    g_mosq = mosquitto_new(id, true, nullptr);
    if (!g_mosq) {
        std::snprintf(error, size_t(size), "the MQTT library cannot be set up");
        return 0;
    }
    auto fail = [&](const char* what, int rc) {
        std::snprintf(error, size_t(size), "%s: %s", what, mosquitto_strerror(rc));
        mosquitto_destroy(g_mosq);
        g_mosq = nullptr;
        return 0;
    };
    mosquitto_connect_callback_set(g_mosq, onConnect);
    mosquitto_disconnect_callback_set(g_mosq, onDisconnect);
    mosquitto_publish_callback_set(g_mosq, onPublish);
    mosquitto_log_callback_set(g_mosq, onLog);
    mosquitto_reconnect_delay_set(g_mosq, 1, 2, false);
    int rc = mosquitto_will_set(g_mosq, g_topicStatus, 7, "offline", 1, true);
    if (rc != MOSQ_ERR_SUCCESS)
        return fail("the last will cannot be set", rc);
    const char* user = c->user && *c->user ? c->user : url.user;
    if (!*user && c->password && *c->password) {
        std::snprintf(error, size_t(size), "a password is set but no user (USER@ in the URL, or the user setting)");
        mosquitto_destroy(g_mosq);
        g_mosq = nullptr;
        return 0;
    }
    if (*user) {
        rc = mosquitto_username_pw_set(g_mosq, *user ? user : nullptr,
                                       c->password && *c->password ? c->password : nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail("the login cannot be set", rc);
    }
    if (url.tls) {
        // the broker's certificate is checked, its name included, against the CA file
        // given or the system's certificates
        if (c->caFile && *c->caFile) {
            std::FILE* f = std::fopen(c->caFile, "rb");
            if (!f) {
                std::snprintf(error, size_t(size), "the CA file %s cannot be read", c->caFile);
                mosquitto_destroy(g_mosq);
                g_mosq = nullptr;
                return 0;
            }
            std::fclose(f);
            rc = mosquitto_tls_set(g_mosq, c->caFile, nullptr, nullptr, nullptr, nullptr);
        } else {
            rc = mosquitto_int_option(g_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        }
        if (rc != MOSQ_ERR_SUCCESS)
            return fail("TLS cannot be set up", rc);
        mosquitto_tls_opts_set(g_mosq, 1, nullptr, nullptr);  // SSL_VERIFY_PEER
        mosquitto_tls_insecure_set(g_mosq, false);
    }

    g_head = g_count = 0;
    g_inFlight = g_published = g_dropped = g_seq = 0;
    g_sendOnline = g_sendInfo = g_sendDropped = false;
    g_quit = false;
    g_loopStarted = false;
    g_state = PLANT_CONNECTING;
    g_since = now();
    g_reason[0] = '\0';
    g_running = true;
    g_thread = std::thread(linkThread);
    return 1;
}

void PlantStop(double drainSeconds)
{
    std::unique_lock<std::mutex> lock(g_mx);
    if (!g_running)
        return;
    // what is queued goes out while the broker takes it
    g_draining = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(drainSeconds);
    while (g_state == PLANT_CONNECTED && (g_count > 0 || g_inFlight > 0))
        if (g_cv.wait_until(lock, until) == std::cv_status::timeout)
            break;
    g_quit = true;
    g_cv.notify_all();
    const bool connected = g_state == PLANT_CONNECTED;
    lock.unlock();
    g_thread.join();

    if (connected) {
        // "offline" on purpose: the will is only for an end the broker did not hear of
        lock.lock();
        const long before = g_published;
        lock.unlock();
        mosquitto_publish(g_mosq, nullptr, g_topicStatus, 7, "offline", 1, true);
        lock.lock();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (g_published == before && g_state == PLANT_CONNECTED)
            if (g_cv.wait_until(lock, limit) == std::cv_status::timeout)
                break;
        lock.unlock();
    }
    mosquitto_disconnect(g_mosq);
    if (g_loopStarted)
        mosquitto_loop_stop(g_mosq, !connected);
    mosquitto_destroy(g_mosq);
    lock.lock();
    g_mosq = nullptr;
    g_running = false;
    g_draining = false;
    g_state = PLANT_OFF;
    g_count = 0;
}

int PlantRunning()
{
    std::lock_guard<std::mutex> lock(g_mx);
    return g_running ? 1 : 0;
}

void PlantQueue(const PlantSample* s)
{
    std::lock_guard<std::mutex> lock(g_mx);
    if (!g_running)
        return;
    if (g_count == kPlantQueueSize) {
        // the oldest goes
        g_head = (g_head + 1) % kPlantQueueSize;
        --g_count;
        ++g_dropped;
        g_sendDropped = true;
    }
    g_ring[(g_head + g_count) % kPlantQueueSize] = *s;
    ++g_count;
    if (g_state == PLANT_CONNECTED && g_idle)
        g_cv.notify_all();
}

void PlantSetInfo(const PlantInfo* info)
{
    std::lock_guard<std::mutex> lock(g_mx);
    g_info = *info;
    g_haveInfo = true;
    g_sendInfo = true;
    g_cv.notify_all();
}

void PlantGetStatus(PlantStatus* out)
{
    std::lock_guard<std::mutex> lock(g_mx);
    out->state = g_state;
    if (g_state == PLANT_CONNECTING && now() - g_since > kConnectSeconds)
        out->state = PLANT_UNREACHABLE;
    out->queued = g_count;
    out->inFlight = g_inFlight;
    out->published = g_published;
    out->dropped = g_dropped;
    copyText(out->reason, sizeof out->reason, out->state == PLANT_CONNECTED ? "" : g_reason);
}

int PlantStatusText(const PlantStatus* s, char* out, int size)
{
    int n = 0;
    switch (s->state) {
    case PLANT_OFF: n = std::snprintf(out, size_t(size), "off"); break;
    case PLANT_CONNECTING: n = std::snprintf(out, size_t(size), "connecting"); break;
    case PLANT_CONNECTED:
        n = s->queued > 0 ? std::snprintf(out, size_t(size), "connected, queued %ld", s->queued)
                          : std::snprintf(out, size_t(size), "connected");
        break;
    case PLANT_REFUSED:
        n = std::snprintf(out, size_t(size), "refused: %s", s->reason[0] ? s->reason : "the broker said no");
        break;
    default:
        n = s->reason[0] ? std::snprintf(out, size_t(size), "unreachable (%s), queued %ld", s->reason, s->queued)
                         : std::snprintf(out, size_t(size), "unreachable, queued %ld", s->queued);
        break;
    }
    if (n < 0)
        n = 0;
    if (s->dropped > 0 && n < size)
        n += std::snprintf(out + n, size_t(size - n), ", dropped %ld", s->dropped);
    return n < size ? n : size - 1;
}

int PlantMeasurementJson(const PlantSample* s, long seq, char* out, int size)
{
    static const char* const kTol[] = {"ok", "upper", "lower"};
    char time[40];
    isoTime(s->epochMs, time, sizeof time);
    const char* tol = s->tolerance >= 0 && s->tolerance <= 2 ? kTol[int(s->tolerance)] : "ok";
    int n = std::snprintf(out, size_t(size),
                          "{\"time\":\"%s\",\"seq\":%ld,\"value_px\":%u,\"value_mm\":%u.%03u,\"left\":%u,"
                          "\"right\":%u,\"edges\":%u,\"tolerance\":\"%s\"",
                          time, seq, unsigned(s->mvalue), unsigned(s->umValue / 1000), unsigned(s->umValue % 1000),
                          unsigned(s->ledge), unsigned(s->redge), unsigned(s->edcnt), tol);
    if (n > 0 && n < size && s->sample > 0)
        n += std::snprintf(out + n, size_t(size - n), ",\"sample\":%ld", long(s->sample));
    if (n > 0 && n < size - 1) {
        out[n++] = '}';
        out[n] = '\0';
    }
    return n < size ? n : size - 1;
}
