// The viewer for recordings: the recorder file read back (recview.cpp) and shown in the
// viewer window, with the figures of the whole file and of the range shown, and the share
// of the samples inside a tolerance band.
#include "recorder/viewer.h"

#include <cstdio>
#include <cstring>

#include "platform/path_kind.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "platform/viewer.h"
#include "recorder/recview.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"
#include "state/rules.h"

namespace {
// The file is read through this buffer a part at a time: a line the part cuts off is
// moved to its front and read with the next part.  No line of a recorder file comes near
// its size.
char g_bytes[1 << 20];
char g_title[300];
char g_note[120];
bool g_alone = false;  // the program is the viewer alone: there is no parameter set

// Reads the recorder file into recView: 1 when it was read; else 0 with the reason in
// `message`.
int readRecording(const char* path, char* message, int size)
{
    RecViewStart(&recView);
    long long at = 0;  // the file's bytes read so far
    long kept = 0;     // bytes of a cut-off line in front of g_bytes
    for (;;) {
        const long got = ReadFilePart(path, at, g_bytes + kept, long(sizeof g_bytes) - kept);
        if (got < 0) {
            std::snprintf(message, size_t(size), "%s cannot be read", path);
            return 0;
        }
        at += got;
        const long have = kept + got;
        const int last = got == 0;  // the file ends: its last line need not end
        const long taken = RecViewTake(&recView, g_bytes, have, last);
        if (taken < 0 || last)
            break;
        kept = have - taken;
        if (kept == long(sizeof g_bytes)) {
            std::snprintf(message, size_t(size),
                          "%s is not read: line %d: more than %ld bytes without a line end - no recorder file", path,
                          recView.lines + 1, long(sizeof g_bytes));
            return 0;
        }
        std::memmove(g_bytes, g_bytes + taken, size_t(kept));
    }
    if (!RecViewFinish(&recView)) {
        std::snprintf(message, size_t(size), "%s is not read: %s", path, recView.error);
        return 0;
    }
    return 1;
}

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

// Where every sample's value equals an edge (the evaluation of the left or the right
// edge), the edge it equals: VIEWER_ON_LEFT, VIEWER_ON_RIGHT, both when it is now the one
// and now the other; 0 when the value is a curve of its own.
int valueOnEdge()
{
    const int32_t* value = recView.col[VIEW_MVALUE];
    const int32_t* left = recView.col[VIEW_LEDGE];
    const int32_t* right = recView.col[VIEW_REDGE];
    bool allLeft = recView.n > 0, allRight = recView.n > 0, each = recView.n > 0;
    for (int i = 0; i < recView.n && each; ++i) {
        allLeft = allLeft && value[i] == left[i];
        allRight = allRight && value[i] == right[i];
        each = value[i] == left[i] || value[i] == right[i];
    }
    if (allLeft)
        return VIEWER_ON_LEFT;
    if (allRight)
        return VIEWER_ON_RIGHT;
    return each ? VIEWER_ON_LEFT | VIEWER_ON_RIGHT : 0;
}

void showRecording(const char* path, const char* message)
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
    // a recording that ended before its count (stopped, or the line timed out)
    g_note[0] = '\0';
    if (!message[0] && recView.count > recView.n)
        std::snprintf(g_note, sizeof g_note, "%d of %d samples - the recording ended early", recView.n,
                      int(recView.count));
    c.note = g_note;
    c.valueOnEdge = message[0] ? 0 : valueOnEdge();
    ViewerShow(&c, RecViewFigures, g_alone ? nullptr : bandOfParameters);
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
        readRecording(path, message, int(sizeof message));
    }
    if (message[0]) {
        recView.n = 0;
        recView.header[0] = '\0';
    }
    showRecording(path, message);
    return message[0] ? 0 : 1;
}

int CC_CBTNViewRecord(int, int, int event, void*, int, int)
{
    if (event != EV_COMMIT)
        return 0;
    // the recorder's file (the one recorded last) is proposed, in its folder (a part of
    // the recorder file's path: it fits a buffer of the same size)
    char folder[sizeof rec_fname];
    const char* name = rec_fname;
    for (const char* c = rec_fname; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    const int cut = int(name - rec_fname);  // the folder with its separator
    if (cut > 0)
        std::snprintf(folder, sizeof folder, "%.*s", cut > 1 ? cut - 1 : cut, rec_fname);
    else
        std::snprintf(folder, sizeof folder, "%s", proj_dir);
    char path[sizeof rec_fname];
    const int chosen = FileSelectPopup(folder, *name ? name : "RECORD.DAT", "*.dat", "Open a recording", FILE_LOAD,
                                       "Open", path, sizeof path);
    if (chosen < 0)
        ShowStatus("Recording not opened - path too long!");
    else if (chosen > 0)
        OpenRecordViewer(path);
    return 0;
}

void ViewerAlone(int on) { g_alone = on != 0; }

int ViewerMain(int argc, char* argv[], const char* path)
{
    if (!UiCreateApplication(argc, argv))
        return 1;
    ViewerAlone(1);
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
