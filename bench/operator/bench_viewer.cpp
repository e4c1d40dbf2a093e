// bench-viewer: how long the viewer takes to read a recorder file of 100,000 samples and
// draw it (read, check every line, fill the curves, lay out and paint the window), as a
// share of one second; then the same for a zoom, which draws again and counts the range.
//
//   ./bench-viewer [--samples N] [--rounds R]
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui.h"
#include "platform/util.h"
#include "platform/viewer.h"
#include "recorder/recview.h"
#include "recorder/viewer.h"

namespace {

// A recording as the recorder writes it: seven header lines, then one line a sample.
std::string recording(int samples)
{
    std::string s = "Date:\t12-18-2026\r\nTime:\t10:00:00\r\nTime-Increment[s]:\t0.01\r\n";
    s += "Number of Samples:\t" + std::to_string(samples) + "\r\n";
    s += "Offset-Value [\xB5m]:\t0\r\nSlope-Value [\xB5m/pixel]:\t33.25390625\r\n";
    s += "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n";
    char line[80];
    unsigned x = 12345;
    for (int i = 0; i < samples; ++i) {
        x = x * 1103515245u + 12345u;
        const int m = 1000 + int((x >> 16) % 41) - 20 + (i / 1000) % 50;
        std::snprintf(line, sizeof line, "%d\t%d\t%d\t2\t%d\r\n", m, m - 150, m + 150, m * 33);
        s += line;
    }
    return s;
}

void report(const char* what, double value, double limit, const char* detail)
{
    std::printf("%-58s %6.3f  (%s)  %s\n", what, value, detail, value <= limit ? "PASS" : "MISS");
}

}  // namespace

int main(int argc, char* argv[])
{
    int samples = 100000, rounds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--samples"))
            samples = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::atoi(argv[++i]);
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    UiCreateApplication(argc, argv);

    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/RECORD.DAT";
    const std::string bytes = recording(samples);
    if (!AppendToFile(path.c_str(), bytes.data(), int(bytes.size()))) {
        std::fprintf(stderr, "bench-viewer: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("bench-viewer: %d samples, %.1f MB\n", samples, double(bytes.size()) / 1e6);

    double worstOpen = 0, worstZoom = 0, bestOpen = 1e9;
    bool ok = true;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        ok = OpenRecordViewer(path.c_str()) == 1 && ok;
        ViewerRedrawNow();
        QCoreApplication::processEvents();  // the window laid out and painted
        const double open = t.nsecsElapsed() / 1e9;
        t.restart();
        ViewerSetRange(double(samples) / 4, double(samples) / 2);
        ViewerRedrawNow();
        QCoreApplication::processEvents();
        const double zoom = t.nsecsElapsed() / 1e9;
        worstOpen = std::max(worstOpen, open);
        bestOpen = std::min(bestOpen, open);
        worstZoom = std::max(worstZoom, zoom);
    }
    ok = ok && recView.n == samples && ViewerCurvePoints(0) == samples;
    char detail[160];
    std::snprintf(detail, sizeof detail, "worst of %d: %.3f s, best %.3f s", rounds, worstOpen, bestOpen);
    report("open and draw 100,000 samples: seconds / 1 s, <= 1", worstOpen, 1.0, detail);
    std::snprintf(detail, sizeof detail, "worst of %d: %.3f s", rounds, worstZoom);
    report("zoom, draw and range figures: seconds / 1 s, <= 1", worstZoom, 1.0, detail);
    if (!ok)
        std::printf("bench-viewer: the file was not read whole\n");
    ViewerClose();
    UiDestroyApplication();
    return ok && worstOpen <= 1.0 && worstZoom <= 1.0 ? 0 : 1;
}
