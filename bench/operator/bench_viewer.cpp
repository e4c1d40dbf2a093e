// bench-viewer: how long the viewer takes to read a recorder file of 1,000,000 samples (or
// --samples N) and draw it (read, check every line, fill the curves, lay out and paint
// the window), as a share of one second; then the same for a zoom, which draws again and
// counts the range.  A file of more samples than the viewer keeps must be refused, and
// the refusal too must come within a second.
//
//   ./bench-viewer [--samples N] [--rounds R]
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui.h"
#include "platform/util.h"
#include "platform/viewer.h"
#include "recorder/recview.h"
#include "recorder/viewer.h"
#include "tests/support/program_seams.h"
#include "tests/support/own_home.h"  // a home, settings and documents of the benchmark's own

namespace {

// A recording as the recorder writes it: seven header lines, then one line a sample,
// appended to `path` a megabyte at a time.  Its size in bytes, or -1.
double writeRecording(const char* path, int samples)
{
    std::string s = "Date:\t12-18-2026\r\nTime:\t10:00:00\r\nTime-Increment[s]:\t0.01\r\n";
    s += "Number of Samples:\t" + std::to_string(samples) + "\r\n";
    s += "Offset-Value [\xB5m]:\t0\r\nSlope-Value [\xB5m/pixel]:\t33.25390625\r\n";
    s += "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n";
    double size = 0;
    char line[80];
    unsigned x = 12345;
    for (int i = 0; i < samples; ++i) {
        x = x * 1103515245u + 12345u;
        const int m = 1000 + int((x >> 16) % 41) - 20 + (i / 1000) % 50;
        std::snprintf(line, sizeof line, "%d\t%d\t%d\t2\t%d\r\n", m, m - 150, m + 150, m * 33);
        s += line;
        if (s.size() >= (1u << 20) || i == samples - 1) {
            if (!AppendToFile(path, s.data(), int(s.size())))
                return -1;
            size += double(s.size());
            s.clear();
        }
    }
    if (!s.empty()) {  // the header of a recording of no sample
        if (!AppendToFile(path, s.data(), int(s.size())))
            return -1;
        size += double(s.size());
    }
    return size;
}

// 1000000 as "1,000,000".
std::string grouped(long n)
{
    std::string d = std::to_string(n), out;
    for (size_t i = 0; i < d.size(); ++i) {
        if (i && (d.size() - i) % 3 == 0)
            out += ',';
        out += d[i];
    }
    return out;
}

void report(const char* what, double value, double limit, const char* detail)
{
    std::printf("%-66s %6.3f  (%s)  %s\n", what, value, detail, value <= limit ? "PASS" : "MISS");
}

}  // namespace

int main(int argc, char* argv[])
{
    int samples = 1000000, rounds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--samples"))
            samples = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::atoi(argv[++i]);
    }
    samples = std::max(samples, 0);
    rounds = std::max(rounds, 1);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    UiCreateApplication(argc, argv);

    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/RECORD.DAT";
    const double bytes = writeRecording(path.c_str(), samples);
    if (bytes < 0) {
        std::fprintf(stderr, "bench-viewer: cannot write %s\n", path.c_str());
        return 1;
    }
    const std::string count = grouped(samples);
    const bool refuse = samples > kViewMaxSamples;  // more than the viewer keeps
    std::printf("bench-viewer: %s samples, %.1f MB; the viewer keeps up to %s\n", count.c_str(), bytes / 1e6,
                grouped(kViewMaxSamples).c_str());

    double worstOpen = 0, worstZoom = 0, bestOpen = 1e9;
    bool ok = true;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        const int read = OpenRecordViewer(path.c_str());
        ok = read == (refuse ? 0 : 1) && ok;
        ViewerRedrawNow();
        QCoreApplication::processEvents();  // the window laid out and painted
        const double open = t.nsecsElapsed() / 1e9;
        worstOpen = std::max(worstOpen, open);
        bestOpen = std::min(bestOpen, open);
        if (refuse)
            continue;
        t.restart();
        ViewerSetRange(double(samples) / 4, double(samples) / 2);
        ViewerRedrawNow();
        QCoreApplication::processEvents();
        worstZoom = std::max(worstZoom, t.nsecsElapsed() / 1e9);
    }
    char detail[160], label[120];
    std::snprintf(detail, sizeof detail, "worst of %d: %.3f s, best %.3f s", rounds, worstOpen, bestOpen);
    if (refuse) {
        char header[8], figures[8], message[400];
        ViewerTexts(header, sizeof header, figures, sizeof figures, message, sizeof message);
        ok = ok && recView.n == 0 && ViewerCurvePoints(0) == 0 && std::strstr(message, "more than");
        std::snprintf(label, sizeof label, "refuse %s samples: seconds / 1 s, <= 1", count.c_str());
        report(label, worstOpen, 1.0, detail);
        std::printf("bench-viewer: %s\n", message);
    } else {
        ok = ok && recView.n == samples && ViewerCurvePoints(0) == samples;
        std::snprintf(label, sizeof label, "open and draw %s samples: seconds / 1 s, <= 1", count.c_str());
        report(label, worstOpen, 1.0, detail);
        std::snprintf(detail, sizeof detail, "worst of %d: %.3f s", rounds, worstZoom);
        std::snprintf(label, sizeof label, "zoom %s samples, draw and range figures: seconds / 1 s, <= 1",
                      count.c_str());
        report(label, worstZoom, 1.0, detail);
    }
    if (!ok)
        std::printf("bench-viewer: the file was not %s\n", refuse ? "refused as it should be" : "read whole");
    ViewerClose();
    UiDestroyApplication();
    return ok && worstOpen <= 1.0 && worstZoom <= 1.0 ? 0 : 1;
}
