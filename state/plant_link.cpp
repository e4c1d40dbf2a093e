// The program's side of the link to the plant.
#include "state/plant_link.h"

#include <chrono>
#include <cstdio>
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
constexpr double kRefreshSeconds = 0.5;

bool g_on = false;
char g_url[300] = "";   // shown in the tooltip and the trace; never holds a password
char g_line[800] = "";  // the state line
int g_lastKind = -1;    // the state kind last reported
char g_lastText[800] = "";
PlantInfo g_lastInfo;
char g_firmware[80] = "";  // the firmware text the link start read
bool g_infoSent = false;
void (*g_watcher)(const char*) = nullptr;

// A text made fit for one topic level: no / + # or blanks.
void topicLevel(char* s)
{
    for (; *s; ++s)
        if (*s == '/' || *s == '+' || *s == '#' || *s == ' ' || *s == '\\' || static_cast<unsigned char>(*s) < 0x20)
            *s = '_';
}

// The host name and the port's name: "line-pc-ttyUSB0".
void defaultName(char* out, int size)
{
    char host[64];
    HostName(host, sizeof host);
    const char* device = PortDeviceName(com);
    const char* base = device;
    for (const char* p = device; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    if (!*base)
        base = "port";
    const int n = std::snprintf(out, size_t(size), "%s%s", host, host[0] ? "-" : "");
    if (n > 0 && n < size)
        std::snprintf(out + n, size_t(size - n), "%.60s", base);
    topicLevel(out);
}

void copyTrimmed(const char* text, char* out, int size)
{
    while (*text == ' ')
        ++text;
    std::snprintf(out, size_t(size), "%s", text);
    int n = int(std::strlen(out));
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\r' || out[n - 1] == '\n'))
        out[--n] = '\0';
}

void currentInfo(PlantInfo* info)
{
    std::memset(info, 0, sizeof *info);
    int n = 0;
    for (int line = 0; line < 4; ++line) {
        char text[200], t[200];
        TextBoxGetLine(pCalib, TEXTBOXHardware, line, text, sizeof text);
        copyTrimmed(text, t, sizeof t);
        if (t[0] && n < int(sizeof info->sensorType))
            n += std::snprintf(info->sensorType + n, sizeof info->sensorType - size_t(n), "%s%s", n ? "; " : "", t);
    }
    std::snprintf(info->firmware, sizeof info->firmware, "%s", g_firmware);
    info->pixels = ccdvirtpixel;
    info->slope = double(parameter.slope) / 1024.0;
    info->offset = double(parameter.offset) - double(YOFFSET);
    std::snprintf(info->version, sizeof info->version, "3.03");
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
}  // namespace

int PublishStart(const char* url, char* error, int size)
{
    error[0] = '\0';
    PublishStop(0);
    char setUrl[300], name[128], user[128], password[256], caFile[300];
    SettingText("publish/url", "", setUrl, sizeof setUrl);
    const char* useUrl = url ? url : setUrl;
    if (!*useUrl)
        return 0;
    SettingText("publish/name", "", name, sizeof name);
    if (!name[0])
        defaultName(name, sizeof name);
    SettingText("publish/user", "", user, sizeof user);
    SettingText("publish/password", "", password, sizeof password);
    SettingText("publish/cafile", "", caFile, sizeof caFile);
    PlantConfig c{useUrl, name, user, password, caFile, ""};
    const int ok = PlantStart(&c, error, size);
    std::memset(password, 0, sizeof password);
    std::snprintf(g_url, sizeof g_url, "%s", useUrl);
    if (!ok) {
        std::snprintf(g_line, sizeof g_line, "%s", error);
        TraceText("PUBLISH", g_line);
        if (pPA > 0)
            SetTooltip(pPA, TEXTStatus, g_line);
        return -1;
    }
    // the link start leaves the firmware text in szStatus (or szVersion)
    const char* fw = szVersion[0] ? szVersion : szStatus;
    if (!std::strncmp(fw, "Error", 5) || !std::strncmp(fw, "Timeout", 7))
        fw = "";
    copyTrimmed(fw, g_firmware, sizeof g_firmware);
    g_on = true;
    g_lastKind = -1;
    g_lastText[0] = '\0';
    g_infoSent = false;
    char text[500];
    std::snprintf(text, sizeof text, "%s: publishing as %s", g_url, name);
    TraceText("PUBLISH", text);
    PublishRefresh();
    RepeatStart(kRefreshSeconds, PublishRefresh);
    return 1;
}

void PublishStop(double drainSeconds)
{
    if (!g_on)
        return;
    RepeatStop();
    PlantStop(drainSeconds);
    g_on = false;
    std::snprintf(g_line, sizeof g_line, "%s: off", g_url);
    TraceText("PUBLISH", g_line);
    if (pPA > 0)
        SetTooltip(pPA, TEXTStatus, "");
}

int PublishRunning() { return g_on ? 1 : 0; }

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
    char text[400];
    PlantStatusText(&s, text, sizeof text);
    std::snprintf(g_line, sizeof g_line, "%s: %s", g_url, text);
    if (std::strcmp(g_line, g_lastText) != 0) {
        std::snprintf(g_lastText, sizeof g_lastText, "%s", g_line);
        if (pPA > 0)
            SetTooltip(pPA, TEXTStatus, g_line);
    }
    if (s.state != g_lastKind) {
        g_lastKind = s.state;
        TraceText("PUBLISH", g_line);
        if (g_watcher)
            g_watcher(g_line);
    }
}

void WatchPublishState(void (*fn)(const char* line)) { g_watcher = fn; }
