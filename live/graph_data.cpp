// The data behind the live graphs for the operator's tools: CSV text and read-outs.
// Numbers are written with std::to_chars, which never follows the locale: the decimal
// point is always a dot.
#include "live/graph_data.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "live/live.h"
#include "platform/graph_tools.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"

namespace {
constexpr int kSamples = 100;  // frames of the roll graph
constexpr int kTraces = 6;

// Text appended to a buffer; `failed` once anything did not fit.
struct Out {
    char* buf;
    int size;
    int n = 0;
    bool failed = false;
    void text(const char* t)
    {
        const int len = int(std::strlen(t));
        if (failed || n + len >= size) {
            failed = true;
            return;
        }
        std::memcpy(buf + n, t, size_t(len));
        n += len;
        buf[n] = '\0';
    }
    void number(double v)
    {
        if (failed)
            return;
        const auto r = std::to_chars(buf + n, buf + size - 1, v);
        if (r.ec != std::errc()) {
            failed = true;
            return;
        }
        n = int(r.ptr - buf);
        buf[n] = '\0';
    }
    int result() const { return failed ? -1 : n; }
};

// The frame number of roll-graph sample i (0 oldest, 99 newest); below 1 when the
// history has no frame there yet.
long rollFrame(int i) { return rawGraphFrames - (kSamples - 1) + i; }

// Curve `index` of the video graph: its points, and how many there are.
int videoCurve(int index, double* xs, double* ys, int max)
{
    int kind = 0, n = 0;
    if (!GraphGetPlot(pPA, GRAPHVideo, index, &kind, nullptr, nullptr, nullptr, nullptr, nullptr, xs, ys, max, &n,
                      nullptr) ||
        kind != 1)
        return 0;
    return n < max ? n : max;
}

double g_x[256], g_level[256], g_thd[256], g_tx[256];

void exportReport(int entry, const char* path, int ok)
{
    char text[340];
    // the path is shown; a very long one is cut in the status line only
    if (entry == GRAPH_COPY)
        std::snprintf(text, sizeof text, ok ? "Graph copied to the clipboard" : "Graph could not be copied");
    else if (!ok && !*path)
        std::snprintf(text, sizeof text, "Graph not saved - path too long!");
    else
        std::snprintf(text, sizeof text, ok ? "Graph saved: %s" : "Graph not saved - cannot write %s", path);
    ShowStatus(text);
}
}  // namespace

int VideoGraphCsv(char* buf, int size)
{
    Out o{buf, size};
    o.text("position [pixel],level [counts],threshold [counts]\r\n");
    const int n = videoCurve(0, g_x, g_level, 256);
    const int nt = videoCurve(1, g_tx, g_thd, 256);
    for (int i = 0; i < n; ++i) {
        o.number(g_x[i]);
        o.text(",");
        o.number(g_level[i]);
        o.text(",");
        if (i < nt)
            o.number(g_thd[i]);
        o.text("\r\n");
    }
    return o.result();
}

int RollGraphCsv(char* buf, int size)
{
    Out o{buf, size};
    // the two analog traces only while the analog output is on (the analog group shows)
    const bool analog = parameter.anamode > 1;
    o.text("frame,upper limit [pixel],lower limit [pixel],set value [pixel],value [pixel]");
    o.text(analog ? ",analog B [pixel],analog A [pixel]\r\n" : "\r\n");
    const int traces = analog ? kTraces : kTraces - 2;
    for (int i = 0; i < kSamples; ++i) {
        if (rollFrame(i) < 1)
            continue;  // the history has not reached back so far
        o.number(double(rollFrame(i)));
        for (int t = 0; t < traces; ++t) {
            o.text(",");
            o.number(arrayNORM[kTraces * i + t]);
        }
        o.text("\r\n");
    }
    return o.result();
}

int BarGraphCsv(char* buf, int size)
{
    Out o{buf, size};
    o.text("left edge [pixel],right edge [pixel],marker [pixel],window begin [pixel],window end [pixel]\r\n");
    double marker, begin, end, y;
    GraphGetCursor(pPA, GRAPHBar, 1, &marker, &y);
    GraphGetCursor(pPA, GRAPHBar, 2, &begin, &y);
    GraphGetCursor(pPA, GRAPHBar, 3, &end, &y);
    const double row[5] = {double(Ledge), double(Redge), marker, begin, end};
    for (int i = 0; i < 5; ++i) {
        if (i)
            o.text(",");
        o.number(row[i]);
    }
    o.text("\r\n");
    return o.result();
}

int VideoReadout(double x, double, char* text, int size)
{
    const int n = videoCurve(0, g_x, g_level, 256);
    if (n == 0)
        return 0;
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (std::fabs(g_x[i] - x) < std::fabs(g_x[best] - x))
            best = i;
    const int nt = videoCurve(1, g_tx, g_thd, 256);
    if (best < nt)
        std::snprintf(text, size_t(size), "pixel %.0f  level %.0f  threshold %.0f", g_x[best], g_level[best],
                      g_thd[best]);
    else
        std::snprintf(text, size_t(size), "pixel %.0f  level %.0f", g_x[best], g_level[best]);
    return 1;
}

int RollReadout(double x, double, char* text, int size)
{
    // 101 points a screen, the newest sample at point 100: sample i sits at i + 1
    const int i = int(std::lround(x)) - 1;
    if (i < 0 || i >= kSamples || rollFrame(i) < 1)
        return 0;
    std::snprintf(text, size_t(size), "frame %ld  value %.0f px", rollFrame(i), arrayNORM[kTraces * i + 3]);
    return 1;
}

int GraphTitle(int id, char* text, int size)
{
    const char* graph = id == GRAPHVideo ? "Video signal"
        : id == GRAPHRaw                 ? "Roll graph"
        : id == GRAPHBar                 ? "Bar graph"
                                         : nullptr;
    if (!graph)
        return 0;
    char date[16], time[16], type[80], kind[80];
    DateText(date, sizeof date);
    TimeText(time, sizeof time);
    // the type line of the sensor information without its dashes
    TextBoxGetLine(pCalib, TEXTBOXHardware, 0, type, sizeof type);
    const char* a = type;
    while (*a == '-' || *a == ' ')
        ++a;
    size_t n = std::strlen(a);
    while (n > 0 && (a[n - 1] == '-' || a[n - 1] == ' '))
        --n;
    std::snprintf(kind, sizeof kind, "%.*s", int(n), a);
    const char* port = PortDeviceName(com);
    std::snprintf(text, size_t(size), "%s  -  %s %s  -  %s  -  %s", graph, date, time, kind[0] ? kind : "no sensor",
                  port[0] ? port : "no port");
    return 1;
}

void InstallGraphTools()
{
    GraphToolsInstall(pPA, GRAPHVideo, "video", VideoGraphCsv, VideoReadout);
    GraphToolsInstall(pPA, GRAPHRaw, "roll", RollGraphCsv, RollReadout);
    GraphToolsInstall(pPA, GRAPHBar, "bar", BarGraphCsv, nullptr);
    GraphToolsSetUnits(pPA, GRAPHVideo, "position [pixel]", "level [counts]");
    GraphToolsSetUnits(pPA, GRAPHRaw, "frame (newest at the right)", "value [pixel]");
    GraphToolsSetUnits(pPA, GRAPHBar, "position [pixel]", nullptr);
    SetGraphTitleSource(GraphTitle);
    SetGraphExportReporter(exportReport);
}
