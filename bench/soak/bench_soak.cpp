// bench-soak: RUN without pause for a long time (one hour unless --minutes says
// otherwise) against the simulated sensor, unpaced, running as a program of its own.
// Every --every seconds (default 60) and at the end it prints the frames shown, the
// resident memory, the open file descriptors and the threads of this process; at the
// end it compares the last figures with those taken after the first minute of warm-up
// (or the first report, when the run is shorter): each must stay flat.
//
//   ./bench-soak [--minutes M] [--every S]
#include <QApplication>
#include <QTimer>

#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "bench/support/bench_support.h"
#include "live/live.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"

namespace {

struct Figures {
    double t = 0;
    long frames = 0, rssKiB = 0, fds = 0, threads = 0;
};

long statusField(const char* name)
{
    long v = 0;
    char line[256];
    const size_t n = std::strlen(name);
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        while (std::fgets(line, sizeof line, f))
            if (!std::strncmp(line, name, n))
                v = std::atol(line + n);
        std::fclose(f);
    }
    return v;
}

long openFds()
{
    long n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n - 1;  // the listing's own
}

Figures now(double start)
{
    Figures f;
    f.t = Seconds() - start;
    f.frames = barGraphFrames;
    f.rssKiB = statusField("VmRSS:");
    f.fds = openFds();
    f.threads = statusField("Threads:");
    return f;
}

void print(const char* when, const Figures& f)
{
    std::printf("%-8s %8.0f s  %10ld frames  RSS %7ld KiB  fds %3ld  threads %3ld\n", when, f.t, f.frames, f.rssKiB,
                f.fds, f.threads);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
{
    double minutes = 60, every = 60;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--minutes"))
            minutes = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--every"))
            every = std::atof(argv[++i]);
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    SimSensor sensor;
    if (!StartProgramOnSim("bench-soak", sensor, false))
        return 2;
    std::printf("bench-soak: unpaced RUN for %.1f minutes against %s\n", minutes, sensor.device.c_str());

    const double start = Seconds();
    const double warmUp = std::min(60.0, every);
    Figures first = now(start), warm, last;
    print("start", first);
    bool haveWarm = false;
    double nextReport = every;
    QTimer watch;
    watch.setInterval(250);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const double t = Seconds() - start;
        if (!haveWarm && t >= warmUp) {
            warm = now(start);
            haveWarm = true;
            print("warm", warm);
        }
        if (t >= nextReport) {
            print("", now(start));
            nextReport += every;
        }
        if (t >= minutes * 60.0 || stop_flag != 0) {
            watch.stop();
            UiClick(pPA, BTNStop);
        }
    });
    watch.start();
    UiClick(pPA, BTNRun);  // returns when STOP ends the loop (or a time-out does)
    last = now(start);
    print("end", last);
    if (!haveWarm)
        warm = first;

    const bool ranThrough = last.t >= minutes * 60.0 - 1.0;
    const double rssRatio = double(last.rssKiB) / double(warm.rssKiB ? warm.rssKiB : 1);
    const bool flat = rssRatio <= 1.02 && last.fds == warm.fds && last.threads == warm.threads;
    std::printf("RUN for %.0f s: %ld frames (%.0f/s); %s\n", last.t, last.frames - first.frames,
                double(last.frames - first.frames) / (last.t > 0 ? last.t : 1),
                ranThrough ? "ran through" : "ENDED EARLY");
    std::printf("end / warm: RSS %.3f (<= 1.02), fds %ld -> %ld, threads %ld -> %ld: %s\n", rssRatio, warm.fds,
                last.fds, warm.threads, last.threads, flat ? "FLAT" : "NOT FLAT");
    ShutDown();
    StopSimSensor(sensor);
    return flat && ranThrough ? 0 : 1;
}
