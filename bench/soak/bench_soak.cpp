// bench-soak: RUN without pause for a long time (one hour unless --minutes or the
// environment's QTAM_SOAK_MINUTES says otherwise) against the simulated sensor, unpaced,
// running as a program of its own, every frame published to Debian's mosquitto broker on
// 127.0.0.1 (started here, with a subscriber that only counts) unless --no-publish.
// Every --every seconds (default 60) and at the end it prints the frames shown, the
// resident memory, the heap in use, the open file descriptors and the threads of this
// process, and what the plant link published; at the end it compares the last figures
// with those taken after the first minute of warm-up (or the first report, when the run
// is shorter): each must stay flat.
//
//   ./bench-soak [--minutes M] [--every S] [--no-publish]
#include <QApplication>
#include <QTimer>

#include <dirent.h>
#include <malloc.h>
#include <mosquitto.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "bench/support/bench_support.h"
#include "live/live.h"
#include "plant/plant.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/plant_link.h"
#include "tests/publish/broker.h"

namespace {

struct Figures {
    double t = 0;
    long frames = 0, rssKiB = 0, heapKiB = 0, fds = 0, threads = 0, published = 0, queued = 0, dropped = 0;
};

// A subscriber that counts the measurements and keeps none of them.
std::atomic<long> g_received{0};
mosquitto* countingSubscriber(int port, const std::string& topic)
{
    mosquitto_lib_init();
    mosquitto* m = mosquitto_new(nullptr, true, nullptr);
    static std::string t;
    t = topic;
    mosquitto_connect_callback_set(m, [](mosquitto* mosq, void*, int rc) {
        if (rc == 0)
            mosquitto_subscribe(mosq, nullptr, t.c_str(), 1);
    });
    mosquitto_message_callback_set(m, [](mosquitto*, void*, const mosquitto_message*) { ++g_received; });
    mosquitto_connect_async(m, "127.0.0.1", port, 10);
    mosquitto_loop_start(m);
    return m;
}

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
    const struct mallinfo2 mi = mallinfo2();
    f.heapKiB = long(mi.uordblks / 1024);
    PlantStatus s;
    PlantGetStatus(&s);
    f.published = s.published;
    f.queued = s.queued;
    f.dropped = s.dropped;
    return f;
}

void print(const char* when, const Figures& f)
{
    std::printf("%-8s %8.0f s  %10ld frames  RSS %7ld KiB  heap %7ld KiB  fds %3ld  threads %3ld  published %10ld  "
                "queued %6ld  dropped %ld  received %ld\n",
                when, f.t, f.frames, f.rssKiB, f.heapKiB, f.fds, f.threads, f.published, f.queued, f.dropped,
                g_received.load());
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
{
    double minutes = 60, every = 60;
    bool publish = true;
    if (const char* env = std::getenv("QTAM_SOAK_MINUTES"))
        minutes = std::atof(env);
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--no-publish"))
            publish = false;
        else if (i + 1 < argc && !std::strcmp(argv[i], "--minutes"))
            minutes = std::atof(argv[++i]);
        else if (i + 1 < argc && !std::strcmp(argv[i], "--every"))
            every = std::atof(argv[++i]);
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    char dirTemplate[] = "/tmp/bench-soak-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    Broker broker(dir);
    mosquitto* counter = nullptr;
    if (publish) {
        if (!broker.Start()) {
            std::fprintf(stderr, "bench-soak: the mosquitto broker did not start\n");
            return 2;
        }
        counter = countingSubscriber(broker.Port(), "soak/#");
    }
    SimSensor sensor;
    if (!StartProgramOnSim("bench-soak", sensor, false))
        return 2;
    if (publish) {
        char error[300];
        if (PublishStart(broker.Url("soak").c_str(), error, sizeof error) != 1) {
            std::fprintf(stderr, "bench-soak: publishing did not start: %s\n", error);
            return 2;
        }
    }
    std::printf("bench-soak: unpaced RUN for %.1f minutes against %s%s%s\n", minutes, sensor.device.c_str(),
                publish ? ", every frame published to " : "", publish ? broker.Url("soak").c_str() : "");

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
    if (counter) {
        std::printf("published %ld, not delivered %ld, at the subscriber %ld\n", last.published, PublishUndelivered(),
                    g_received.load());
        mosquitto_disconnect(counter);
        mosquitto_loop_stop(counter, false);
        mosquitto_destroy(counter);
    }
    broker.Stop();
    const std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0)
        std::fprintf(stderr, "bench-soak: %s failed\n", rm.c_str());
    return flat && ranThrough ? 0 : 1;
}
