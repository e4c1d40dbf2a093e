// The viewer for recordings: the recorder file read back (recview.cpp) and shown in the
// viewer window, with the figures of the whole file and of the range shown, and the share
// of the samples inside a tolerance band.
#include "recorder/viewer.h"

#include <cstdio>
#include <cstring>

#include "app/controls.h"
#include "app/globals.h"
#include "app/rules.h"
#include "params/parameter.h"
#include "platform/path_kind.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "platform/viewer.h"
#include "recorder/recview.h"

namespace {
char g_bytes[kViewMaxBytes];  // the file being read
char g_title[300];

void figureLines(const char* label, int first, int last, char* out, int size)
{
    RunningStats px, mm;
    RecViewStats(&recView, first, last, &px, &mm);
    FormatStatsLines(label, &px, &mm, out, size);
}

void appendShare(const char* label, int first, int last, const ViewerBand* b, char* out, int size)
{
    const double share = RecViewShare(&recView, first, last, b->setPoint, b->upper, b->lower);
    const int n = int(std::strlen(out));
    if (share < 0)
        std::snprintf(out + n, size_t(size - n), "  %s -", label);
    else
        std::snprintf(out + n, size_t(size - n), "  %s %.1f %%", label, 100.0 * share);
}

// The share, the count outside and Cp / Cpk of samples first .. last against the band,
// its limits in millimetres by the file's own calibration.
void appendCapability(const char* label, int first, int last, const ViewerBand* b, char* out, int size)
{
    ToleranceCounts t;
    ToleranceClear(&t);
    for (int i = first; i <= last && i < recView.n; ++i) {
        const double v = recView.col[VIEW_MVALUE][i];
        ToleranceAdd(&t, v > b->setPoint + b->upper ? TOL_ABOVE : v < b->setPoint - b->lower ? TOL_BELOW : TOL_INSIDE);
    }
    RunningStats px, mm;
    RecViewStats(&recView, first, last, &px, &mm);
    const double upper = (recView.slope * (b->setPoint + b->upper) + recView.offset) / 1000.0;
    const double lower = (recView.slope * (b->setPoint - b->lower) + recView.offset) / 1000.0;
    const int set = b->upper > 0 && b->lower > 0 && recView.slope > 0;
    const int n = int(std::strlen(out));
    if (n + 2 >= size)
        return;
    out[n] = '\n';
    FormatToleranceLine(label, &t, &mm, set, upper, lower, out + n + 1, size - n - 1);
}

int bandOfParameters(ViewerBand* b)
{
    uint16_t up = 0, low = 0;
    ToleranceBand(&up, &low);
    b->on = 1;
    b->setPoint = parameter.teachval;
    b->upper = up;
    b->lower = low;
    return 1;
}

void show(const char* path, const char* message)
{
    const char* name = std::strrchr(path, '/');
#ifdef _WIN32
    if (const char* bs = std::strrchr(path, '\\'); bs && (!name || bs > name))
        name = bs;
#endif
    std::snprintf(g_title, sizeof g_title, "Recording - %s", name ? name + 1 : path);
    ViewerContent c;
    c.title = g_title;
    c.header = recView.header;
    c.message = message;
    c.n = recView.n;
    c.value = recView.col[VIEW_MVALUE];
    c.left = recView.col[VIEW_LEDGE];
    c.right = recView.col[VIEW_REDGE];
    c.increment = recView.increment;
    ViewerShow(&c, RecViewFigures, bandOfParameters);
}
}  // namespace

void RecViewFigures(int first, int last, const ViewerBand* band, char* text, int size)
{
    char whole[200], range[200], label[32];
    figureLines("whole file", 0, recView.n - 1, whole, sizeof whole);
    std::snprintf(label, sizeof label, "%d-%d", first + 1, last + 1);
    if (last < first)
        std::snprintf(label, sizeof label, "no sample");
    figureLines(label, first, last, range, sizeof range);
    std::snprintf(text, size_t(size), "%s\n%s", whole, range);
    if (band && band->on) {
        const int n = int(std::strlen(text));
        std::snprintf(text + n, size_t(size - n), "\ninside %.0f - %.0f .. %.0f + %.0f px:", band->setPoint,
                      band->lower, band->setPoint, band->upper);
        appendShare("whole file", 0, recView.n - 1, band, text, size);
        appendShare("range shown", first, last, band, text, size);
        appendCapability("whole file", 0, recView.n - 1, band, text, size);
        if (last >= first)
            appendCapability("range", first, last, band, text, size);
    }
}

int OpenRecordViewer(const char* path)
{
    char message[400] = "";
    if (PathKind(path) != PATH_FILE) {
        std::snprintf(message, sizeof message, "%s is no plain file - nothing to show", path);
    } else {
        const long n = ReadWholeFile(path, g_bytes, kViewMaxBytes);
        if (n == -2)
            std::snprintf(message, sizeof message, "%s is larger than %ld MiB - no recording of the recorder", path,
                          kViewMaxBytes / (1024 * 1024));
        else if (n < 0)
            std::snprintf(message, sizeof message, "%s cannot be read", path);
        else if (!RecViewParse(g_bytes, n, &recView))
            std::snprintf(message, sizeof message, "%s is not read: %s", path, recView.error);
    }
    if (message[0]) {
        recView.n = 0;
        recView.header[0] = '\0';
    }
    show(path, message);
    return message[0] ? 0 : 1;
}

int CC_CBTNViewRecord(int, int, int event, void*, int, int)
{
    if (event != EV_COMMIT)
        return 0;
    char path[sizeof rec_fname];
    if (FileSelectPopup(proj_dir, "RECORD.DAT", "*.dat", "Open a recording", FILE_LOAD, "Open", path, sizeof path) > 0)
        OpenRecordViewer(path);
    return 0;
}

int ViewerMain(int argc, char* argv[], const char* path)
{
    if (!UiCreateApplication(argc, argv))
        return 1;
    const int ok = OpenRecordViewer(path);
    if (!ok) {
        char header[8], figures[8], message[400];
        ViewerTexts(header, sizeof header, figures, sizeof figures, message, sizeof message);
        std::fprintf(stderr, "qtam-vuroz: %s\n", message);
    }
    ViewerRunUntilClosed();
    UiDestroyApplication();
    return ok ? 0 : 1;
}
