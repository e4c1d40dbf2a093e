// The program's side of the link to the plant.
#include "state/plant_link.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plant/plant.h"
#include "platform/repeat.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"
#include "state/rules.h"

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
constexpr double kRefreshSeconds = 0.5;
constexpr int kPasswordMax = 256;

bool g_on = false;
int g_startResult = 0;
char g_url[300] = "";         // shown in the tooltip and the trace; never holds a password
char g_line[800] = "";        // the state line
int g_lastKind = -1;          // the state kind last reported
char g_lastReason[200] = "";  // and its reason
char g_lastText[800] = "";
PlantInfo g_lastInfo;
char g_firmware[80] = "";  // the firmware text the identification read
bool g_infoSent = false;
char g_name[kPlantNameMax + 1] = "";
bool g_nameIsDefault = false;
const char* g_argumentUrl = nullptr;  // the --publish URL, for a start again
char g_warning[400] = "";             // shown with the state line
long g_lastDropped = 0;
bool g_otherTold = false;
long g_undelivered = 0;
int g_refused = 0;
void (*g_watcher)(const char*, int) = nullptr;

// One line for the trace and the watcher; `warning` for a warning or a loss, 0 for a
// change of the state.
void tell(const char* line, int warning = 0)
{
    TraceText("PUBLISH", line);
    if (g_watcher)
        g_watcher(line, warning);
}

// A text made fit for one topic level: no / + # $ or blanks.
void topicLevel(char* s)
{
    for (char* p = s; *p; ++p)
        if (*p == '/' || *p == '+' || *p == '#' || *p == ' ' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20 ||
            (p == s && *p == '$'))
            *p = '_';
}

// The host name and the port's name: "line-pc-ttyUSB0".  `unstable` when the port's name
// is a pseudo-terminal's number, which changes from run to run.  A name that is too long
// for a topic level is not cut (two sensors would share the cut name): "sensor" then,
// and `tooLong` says so.
void defaultName(char* out, int size, bool* unstable, bool* tooLong)
{
    char host[256];  // a host name of the network's longest
    HostName(host, sizeof host);
    const char* device = PortDeviceName(com);
    const char* base = device;
    for (const char* p = device; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    if (!*base)
        base = "port";
    *unstable = !std::strncmp(device, "/dev/pts/", 9) || !std::strncmp(device, "/dev/pty", 8);
    char name[kPlantNameMax + 1];
    const int n = textf(name, sizeof name, "%s%s%s", host, host[0] ? "-" : "", base);
    *tooLong = n < 0 || n >= int(sizeof name);
    topicLevel(name);
    char why[120];
    if (*tooLong || !PlantCheckName(name, why, sizeof why) || !CopyWhole(out, size, name))
        textf(out, size_t(size), "sensor");
}

// A publish setting as written; 1 when set and not empty, 0 when not, -1 when longer
// than `size` allows (the message, naming the setting, in `error`).
int setting(const char* key, char* out, int size, char* error, int esize)
{
    const long n = SettingTextAsWritten(key, out, size);
    if (n >= size) {
        textf(error, size_t(esize), "%s is %ld bytes long, at most %d", key, n, size - 1);
        out[0] = '\0';
        return -1;
    }
    return n > 0 ? 1 : 0;
}

// The password: QTAM_PUBLISH_PASSWORD, else the first line of publish/password_file,
// else publish/password.  0 with the reason when a source named cannot be used.
int password(char* out, int size, char* error, int esize)
{
    out[0] = '\0';
    const char* env = std::getenv("QTAM_PUBLISH_PASSWORD");
    if (env && *env) {
        if (std::strlen(env) >= size_t(size)) {
            textf(error, size_t(esize), "QTAM_PUBLISH_PASSWORD is longer than %d bytes", size - 1);
            return 0;
        }
        textf(out, size_t(size), "%s", env);
        return 1;
    }
    char file[400];
    const int named = setting("publish/password_file", file, sizeof file, error, esize);
    if (named < 0)
        return 0;
    if (named > 0) {
        char bytes[kPasswordMax + 2];
        const long n = ReadWholeFile(file, bytes, sizeof bytes - 1);
        if (n < 0) {
            textf(error, size_t(esize), "publish/password_file: %s cannot be read", file);
            return 0;
        }
        bytes[n] = '\0';
        const size_t line = std::strcspn(bytes, "\r\n");
        if (line >= size_t(size) || (line == size_t(n) && n > size - 1)) {
            textf(error, size_t(esize), "publish/password_file: the password in %s is longer than %d bytes", file,
                  size - 1);
            return 0;
        }
        bytes[line] = '\0';
        if (!bytes[0]) {
            textf(error, size_t(esize), "publish/password_file: %s holds no password on its first line", file);
            return 0;
        }
        textf(out, size_t(size), "%s", bytes);
        std::memset(bytes, 0, sizeof bytes);
        if (FileOpenToOthers(file))
            textf(g_warning, sizeof g_warning,
                  "publish/password_file: others may read %s (chmod 600 makes it its owner's only)", file);
        return 1;
    }
    if (setting("publish/password", out, size, error, esize) < 0)
        return 0;
    char path[400];
    if (out[0] && SettingsFileOpenToOthers(path, sizeof path))
        textf(g_warning, sizeof g_warning,
              "the settings file %s holds publish/password and others may read it (chmod 600 %s, or "
              "publish/password_file, or QTAM_PUBLISH_PASSWORD)",
              path, path);
    return 1;
}

void copyWithoutBlanksAround(const char* text, char* out, int size)
{
    while (*text == ' ')
        ++text;
    textf(out, size_t(size), "%s", text);
    int n = int(std::strlen(out));
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\r' || out[n - 1] == '\n'))
        out[--n] = '\0';
}

// (the type lines are the program's own texts, far shorter together than the info's
// buffer; the firmware text is at most 72 characters)
void currentInfo(PlantInfo* info)
{
    std::memset(info, 0, sizeof *info);
    int n = 0;
    for (int line = 0; line < 4; ++line) {
        char text[200], t[200];
        TextBoxGetLine(pCalib, TEXTBOXHardware, line, text, sizeof text);
        copyWithoutBlanksAround(text, t, sizeof t);
        if (t[0] && n < int(sizeof info->sensorType))
            n += textf(info->sensorType + n, sizeof info->sensorType - size_t(n), "%s%s", n ? "; " : "", t);
    }
    textf(info->firmware, sizeof info->firmware, "%s", g_firmware);
    info->pixels = ccdvirtpixel;
    info->slope = double(parameter.slope) / 1024.0;
    info->offset = double(parameter.offset) - double(YOFFSET);
    textf(info->version, sizeof info->version, "3.03");
}

void handOver(int32_t number)
{
    PlantSample s;
    s.epochMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    s.umValue = umValue;
    s.mvalue = Mvalue;
    s.ledge = Ledge;
    s.redge = Redge;
    s.edcnt = edcnt;
    s.sample = number;
    const int t = ToleranceTest(Mvalue);
    s.tolerance = int8_t(t == TOL_ABOVE ? PLANT_TOL_UPPER : t == TOL_BELOW ? PLANT_TOL_LOWER : PLANT_TOL_OK);
    PlantQueue(&s);
}

int cannotStart(const char* error)
{
    textf(g_line, sizeof g_line, "%s", error);
    TraceText("PUBLISH", g_line);
    if (pPA > 0)
        SetTooltip(pPA, TEXTStatus, g_line);
    return g_startResult = -1;
}
}  // namespace

int PublishStart(const char* url, char* error, int size)
{
    error[0] = '\0';
    PublishStop(0);
    g_argumentUrl = url;
    g_warning[0] = '\0';
    char setUrl[300], user[128], secret[kPasswordMax], caFile[300];
    if (!url && setting("publish/url", setUrl, sizeof setUrl, error, size) < 0)
        return cannotStart(error);
    const char* useUrl = url ? url : setUrl;
    if (!url && !setUrl[0])
        return g_startResult = 0;
    textf(g_url, sizeof g_url, "%s", useUrl);

    const int named = setting("publish/name", g_name, sizeof g_name, error, size);
    if (named < 0)
        return cannotStart(error);
    g_nameIsDefault = named == 0;
    char why[160];
    if (named > 0 && !PlantCheckName(g_name, why, sizeof why)) {
        textf(error, size_t(size), "publish/name cannot be a topic level: it %s", why);
        return cannotStart(error);
    }
    bool unstable = false, tooLong = false;
    if (g_nameIsDefault) {
        defaultName(g_name, sizeof g_name, &unstable, &tooLong);
        if (tooLong)
            textf(g_warning, sizeof g_warning,
                  "publish/name is not set, and the host's and the port's names together (%s) are longer than a "
                  "topic level takes: the name is %s, set publish/name for one of this sensor's own",
                  PortDeviceName(com), g_name);
        else if (unstable)
            textf(g_warning, sizeof g_warning,
                  "publish/name is not set, and the name %s comes from the pseudo-terminal %s, whose number "
                  "changes from run to run: set publish/name for a name the plant can keep",
                  g_name, PortDeviceName(com));
    }
    if (setting("publish/user", user, sizeof user, error, size) < 0 ||
        setting("publish/cafile", caFile, sizeof caFile, error, size) < 0)
        return cannotStart(error);
    if (!password(secret, sizeof secret, error, size)) {
        std::memset(secret, 0, sizeof secret);
        return cannotStart(error);
    }
    char host[256];  // a host name of the network's longest; one longer goes as none
    HostName(host, sizeof host);
    PlantConfig c{useUrl, g_name, user, secret, caFile, host};
    const int ok = PlantStart(&c, error, size);
    std::memset(secret, 0, sizeof secret);
    if (!ok)
        return cannotStart(error);
    g_on = true;
    g_lastKind = -1;
    g_lastReason[0] = '\0';
    g_lastText[0] = '\0';
    g_infoSent = false;
    g_lastDropped = 0;
    g_otherTold = false;
    g_undelivered = 0;
    g_refused = 0;
    PlantStatus s;
    PlantGetStatus(&s);
    char text[600];
    textf(text, sizeof text, "%s: publishing as %s (client id %s)", g_url, g_name, s.clientId);
    TraceText("PUBLISH", text);
    if (g_warning[0]) {
        textf(text, sizeof text, "%s: warning: %s", g_url, g_warning);
        tell(text, 1);
    }
    PublishRefresh();
    RepeatStart(kRefreshSeconds, PublishRefresh);
    return g_startResult = 1;
}

int PublishStartResult() { return g_startResult; }

void PublishStop(double drainSeconds)
{
    if (!g_on)
        return;
    RepeatStop();
    PlantLetLookEnd();  // a look at why the broker's certificate failed names the cause
    PublishRefresh();   // the last state is told before the end
    PlantStatus s;
    PlantGetStatus(&s);
    g_undelivered = PlantStop(drainSeconds);
    g_on = false;
    char text[600];
    if (g_undelivered > 0) {
        textf(text, sizeof text,
              "%s: %ld of %ld measurements not delivered (dropped from the full queue, or not confirmed by "
              "the broker)",
              g_url, g_undelivered, s.taken);
        tell(text, 1);
    }
    textf(g_line, sizeof g_line, "%s: off", g_url);
    TraceText("PUBLISH", g_line);
    if (pPA > 0)
        SetTooltip(pPA, TEXTStatus, "");
}

int PublishRunning() { return g_on ? 1 : 0; }
long PublishUndelivered() { return g_undelivered; }
int PublishRefused() { return g_refused; }

void PublishFrame()
{
    if (g_on)
        handOver(0);
}

void PublishSample(int32_t number)
{
    if (g_on)
        handOver(number);
}

// (the firmware text is at most 72 characters: it fits whole)
void PublishFirmware(const char* text) { copyWithoutBlanksAround(text ? text : "", g_firmware, sizeof g_firmware); }

void PublishPortChanged()
{
    if (!g_on)
        return;
    if (g_nameIsDefault) {
        char name[kPlantNameMax + 1];
        bool unstable = false, tooLong = false;
        defaultName(name, sizeof name, &unstable, &tooLong);
        if (std::strcmp(name, g_name) != 0) {
            // a name taken from the port follows it: the link starts again under it
            char error[400];
            PublishStop(1.0);
            PublishStart(g_argumentUrl, error, sizeof error);
            return;
        }
    }
    g_infoSent = false;  // the sensor's info again, whatever it holds
    PublishRefresh();
}

const char* PublishStateText() { return g_line; }

void PublishRefresh()
{
    if (!g_on)
        return;
    PlantInfo info;
    currentInfo(&info);
    if (!g_infoSent || std::memcmp(&info, &g_lastInfo, sizeof info) != 0) {
        PlantSetInfo(&info);
        std::memcpy(&g_lastInfo, &info, sizeof info);
        g_infoSent = true;
    }
    PlantStatus s;
    PlantGetStatus(&s);
    char text[400], said[900];
    PlantStatusText(&s, text, sizeof text);
    if (s.other[0] && !g_otherTold) {
        g_otherTold = true;
        textf(g_warning, sizeof g_warning,
              "another program publishes as %s: %s (give each sensor a publish/name of its own)", g_name, s.other);
        textf(said, sizeof said, "%s: warning: %s", g_url, g_warning);
        tell(said, 1);
    }
    if (s.dropped > 0 && g_lastDropped == 0) {
        textf(said, sizeof said, "%s: the queue is full (%ld measurements): the oldest are dropped, %ld so far", g_url,
              kPlantQueueSize, s.dropped);
        tell(said, 1);
    }
    g_lastDropped = s.dropped;
    textf(g_line, sizeof g_line, "%s: %s%s%s", g_url, text, g_warning[0] ? "; warning: " : "", g_warning);
    if (std::strcmp(g_line, g_lastText) != 0) {
        textf(g_lastText, sizeof g_lastText, "%s", g_line);
        if (pPA > 0)
            SetTooltip(pPA, TEXTStatus, g_line);
    }
    if (s.state != g_lastKind || std::strcmp(s.reason, g_lastReason) != 0) {
        g_lastKind = s.state;
        textf(g_lastReason, sizeof g_lastReason, "%s", s.reason);
        textf(said, sizeof said, "%s: %s", g_url, text);
        tell(said);
    }
    g_refused = s.state == PLANT_REFUSED ? 1 : 0;
}

void WatchPublishState(void (*fn)(const char* line, int warning)) { g_watcher = fn; }
