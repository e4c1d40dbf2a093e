// bench-publish: what publishing to the plant costs RUN and the data recorder at the
// line's speed.  In one run, rounds without and with publishing take turns (off, on, on,
// off, ...), against the simulated sensor running as a program of its own (so that the
// processor time of this process, every thread of it, is the front-end's) and Debian's
// mosquitto broker on 127.0.0.1 with a subscriber of the benchmark's own.  Figures:
// RUN's and the recorder's rate with publishing as a ratio to the rate without (>= 0.99),
// the processor time publishing adds, as a share of one core (<= 0.01), and every
// message at the subscriber.
//
//   ./bench-publish [--seconds S] [--samples N] [--rounds R]
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "bench/support/bench_support.h"
#include "plant/plant.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "recorder/recorder.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/plant_link.h"
#include "state/stats.h"
#include "tests/publish/broker.h"

namespace {

constexpr double kRunLimit = 19200.0 / (10.0 * 72.0);  // frames/s of RUN on the line

struct Figures {
    double wall = 0, cpu = 0;
    long count = 0;
};

int yes(const char*, const char*) { return 1; }

// RUN for `seconds`, STOP from a timer.
Figures runFor(double seconds)
{
    Figures f;
    QTimer::singleShot(int(seconds * 1000), [] { UiClick(pPA, BTNStop); });
    const double t0 = Seconds(), c0 = CpuSeconds();
    UiClick(pPA, BTNRun);
    f.wall = Seconds() - t0;
    f.cpu = CpuSeconds() - c0;
    f.count = runStatsPx.count;
    return f;
}

// A recording of `samples` at the line's speed (serial mode 0, increment 0).
Figures recordFor(long samples, const std::string& file)
{
    Figures f;
    std::snprintf(rec_fname, sizeof rec_fname, "%s", file.c_str());
    SetValue(pRec, TEXTBOXrecfile, rec_fname);
    SetValue(pRec, DROPrs232mode, 0);
    SetValue(pRec, NUMsample, int(samples));
    SetValue(pRec, NUMinctime, 0.0);
    const long before = recSamples;
    const double t0 = Seconds(), c0 = CpuSeconds();
    UiClick(pRec, CBTNStartRecord);
    f.wall = Seconds() - t0;
    f.cpu = CpuSeconds() - c0;
    f.count = recSamples - before;
    return f;
}

void add(Figures& into, const Figures& f)
{
    into.wall += f.wall;
    into.cpu += f.cpu;
    into.count += f.count;
}

bool waitConnected()
{
    const double until = Seconds() + 10;
    PlantStatus s;
    do {
        WaitEvents(0.05);
        PlantGetStatus(&s);
    } while (s.state != PLANT_CONNECTED && Seconds() < until);
    return s.state == PLANT_CONNECTED;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 8.0;
    long samples = 200;
    int rounds = 4;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--samples"))
            samples = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::atoi(argv[++i]);
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    g_reportLayout = {62, 8, 3};

    char dirTemplate[] = "/tmp/bench-publish-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    Broker broker(dir);
    if (!broker.Start()) {
        std::fprintf(stderr, "bench-publish: the mosquitto broker did not start\n");
        return 2;
    }
    Subscriber sub(broker.Port(), "bench/#");
    if (!sub.WaitSubscribed()) {
        std::fprintf(stderr, "bench-publish: the subscriber did not connect\n");
        return 2;
    }
    SimSensor paced;
    if (!StartProgramOnSim("bench-publish", paced, true))
        return 2;
    SetConfirmAnswerer(yes);
    std::printf("bench-publish: sensor %s paced at 19200 baud (RUN limit %.2f frames/s), broker %s\n",
                paced.device.c_str(), kRunLimit, broker.Url("bench").c_str());

    Figures runOff, runOn, recOff, recOn;
    const std::string file = dir + "/RECORD.DAT";
    for (int r = 0; r < 2 * rounds; ++r) {
        const bool on = (r % 4 == 1 || r % 4 == 2);  // off, on, on, off, ...
        if (on) {
            char error[300];
            if (PublishStart(broker.Url("bench").c_str(), error, sizeof error) != 1 || !waitConnected()) {
                std::fprintf(stderr, "bench-publish: publishing did not start: %s\n", error);
                return 2;
            }
        }
        const Figures run = runFor(seconds);
        const Figures rec = recordFor(samples, file);
        add(on ? runOn : runOff, run);
        add(on ? recOn : recOff, rec);
        if (on)
            PublishStop(5.0);
        std::printf("  round %d (%s): RUN %.2f frames/s, recorder %.2f samples/s, %.2f %% of a core\n", r + 1,
                    on ? "publishing" : "not publishing", double(run.count) / run.wall, double(rec.count) / rec.wall,
                    100.0 * (run.cpu + rec.cpu) / (run.wall + rec.wall));
    }

    char detail[240];
    const double runRateOff = double(runOff.count) / runOff.wall, runRateOn = double(runOn.count) / runOn.wall;
    std::snprintf(detail, sizeof detail, "%.2f frames/s with, %.2f without; line limit %.2f", runRateOn, runRateOff,
                  kRunLimit);
    Report("RUN: rate publishing / rate not publishing, >= 0.99", runRateOn / runRateOff, 0.99, true, detail);
    const double recRateOff = double(recOff.count) / recOff.wall, recRateOn = double(recOn.count) / recOn.wall;
    std::snprintf(detail, sizeof detail, "%.2f samples/s with, %.2f without", recRateOn, recRateOff);
    Report("recorder: rate publishing / rate not publishing, >= 0.99", recRateOn / recRateOff, 0.99, true, detail);

    const double cpuOff = (runOff.cpu + recOff.cpu) / (runOff.wall + recOff.wall);
    const double cpuOn = (runOn.cpu + recOn.cpu) / (runOn.wall + recOn.wall);
    std::snprintf(detail, sizeof detail, "%.2f %% of a core with, %.2f %% without", 100 * cpuOn, 100 * cpuOff);
    Report("processor time added by publishing / one core, <= 0.01", cpuOn - cpuOff, 0.01, false, detail);

    const long published = runOn.count + recOn.count;
    WaitFor([&] { return long(sub.On("/measurement").size()) >= published; }, 10);
    const long got = long(sub.On("/measurement").size());
    std::snprintf(detail, sizeof detail, "%ld of %ld at the subscriber", got, published);
    Report("messages at the subscriber / frames and samples published, >= 1", double(got) / double(published), 1.0,
           true, detail);

    ShutDown();
    StopSimSensor(paced);
    broker.Stop();
    std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0)
        std::fprintf(stderr, "bench-publish: %s failed\n", rm.c_str());
    return g_misses ? 1 : 0;
}
