// bench-recorder: how fast the data recorder records, what it costs the processor, and
// how well it keeps a fixed increment.
//
// Against the simulated sensor, paced at 19200 baud and running as a program of its own
// (so the processor time of this process is the front-end's alone):
//   - increment 0: samples per second as a share of this benchmark's own tight client
//     (one request per round trip, nothing else) on the same sensor, >= 0.97;
//   - the same recording: processor time / wall time, <= 0.05;
//   - 1,000 samples at 0.1 s: total time / 100 s, <= 1.005.
// Against a sensor written apart from the program (tests/recorder/rec_sensor.h), paced
// in this process: increment 0 as a share of a tight client, >= 0.97.
//
//   ./bench-recorder [--samples N] [--only rate|interval|foreign]
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/app.h"
#include "bench/support/bench_support.h"
#include "link/com232.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "recorder/recorder.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/recorder/rec_sensor.h"

namespace {

// The tight client: the compact-frame request, then its reply read whole, then the next
// request at once.  Round trips per second over `n` round trips (after a few to warm up).
double tightClient(const std::string& device, int n)
{
    const int fd = OpenTightLine(device);
    if (fd < 0)
        return 0;
    uint8_t req[36] = {0x00, 0x55, 0x00, 18};
    auto roundTrip = [&] { return TightRoundTrip(fd, req); };
    for (int i = 0; i < 5; ++i)
        roundTrip();
    const double t0 = Seconds();
    int done = 0;
    while (done < n && roundTrip())
        ++done;
    const double rate = double(done) / (Seconds() - t0);
    ::close(fd);
    return rate;
}

struct Recording {
    double wall = 0, cpu = 0;
    long samples = 0;
    double total = 0;  // START to the end
};

// One recording in serial mode 0; the figures over the window from `skip` seconds after
// START to the end, so that the start does not count.
Recording record(const std::string& file, int count, double increment, double skip)
{
    std::snprintf(rec_fname, sizeof rec_fname, "%s", file.c_str());
    RemoveFile(rec_fname);
    SetValue(pRec, DROPrs232mode, 0);
    SetValue(pRec, NUMsample, count);
    SetValue(pRec, NUMinctime, increment);
    Recording r;
    double t1 = 0, c1 = 0;
    long s1 = 0;
    QTimer::singleShot(int(skip * 1000.0), [&] {
        t1 = Seconds();
        c1 = CpuSeconds();
        s1 = recSamples;
    });
    const double t0 = Seconds();
    UiClick(pRec, CBTNStartRecord);
    const double t2 = Seconds();
    r.total = t2 - t0;
    r.wall = t2 - t1;
    r.cpu = CpuSeconds() - c1;
    r.samples = recSamples - s1;
    return r;
}

// A file name in the temporary folder.
std::string tempFile(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

}  // namespace

int main(int argc, char** argv)
{
    int samples = 400;
    std::string only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--samples"))
            samples = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--only"))
            only = argv[++i];
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    g_reportLayout = {60, 8, 4};

    SimSensor sim;
    if (!StartProgramOnSim("bench-recorder", sim))
        return 2;
    std::printf("bench-recorder: simulated sensor %s paced at 19200 baud\n", sim.device.c_str());
    char detail[240];
    const std::string file = tempFile("bench-recorder.dat");

    if (only.empty() || only == "rate") {
        // the tight client before and after, on the same sensor, with the port closed
        PortClose(com);
        const double before = tightClient(sim.device, samples / 2);
        ConnectTo(1, sim.device);
        const Recording r = record(file, samples, 0.0, 1.0);
        PortClose(com);
        const double after = tightClient(sim.device, samples / 2);
        ConnectTo(1, sim.device);
        const double tight = 0.5 * (before + after);
        const double rate = double(r.samples) / r.wall;
        std::snprintf(detail, sizeof detail, "%.2f samples/s, tight client %.2f (%.2f before, %.2f after)", rate, tight,
                      before, after);
        Report("increment 0: samples/s / tight client, >= 0.97", rate / tight, 0.97, true, detail);
        std::snprintf(detail, sizeof detail, "%.2f %% of one core over %.1f s", 100.0 * r.cpu / r.wall, r.wall);
        Report("increment 0: processor time / wall time, <= 0.05", r.cpu / r.wall, 0.05, false, detail);
    }
    if (only.empty() || only == "interval") {
        const Recording r = record(file, 1000, 0.1, 1.0);
        std::snprintf(detail, sizeof detail, "%.3f s for 1000 samples, %.2f %% of one core", r.total,
                      100.0 * r.cpu / r.wall);
        Report("1000 samples at 0.1 s: total time / 100 s, <= 1.005", r.total / 100.0, 1.005, false, detail);
    }
    if (only.empty() || only == "foreign") {
        RecSensor line(true);
        if (!line.Start()) {
            ++g_misses;
        } else {
            const double before = tightClient(line.Device(), samples / 2);
            if (!ConnectTo(3, line.Device())) {
                std::fprintf(stderr, "bench-recorder: the sensor written apart is not reachable\n");
                ++g_misses;
            } else {
                const Recording r = record(file, samples, 0.0, 1.0);
                PortClose(com);
                const double after = tightClient(line.Device(), samples / 2);
                const double tight = 0.5 * (before + after);
                const double rate = double(r.samples) / r.wall;
                std::snprintf(detail, sizeof detail, "%.2f samples/s, tight client %.2f (%.2f before, %.2f after)",
                              rate, tight, before, after);
                Report("sensor written apart, increment 0: samples/s / tight client, >= 0.97", rate / tight, 0.97, true,
                       detail);
            }
            line.Stop();
        }
    }
    RemoveFile(file.c_str());
    stop_flag = 1;
    ShutDown();
    StopSimSensor(sim);
    std::printf("bench-recorder: %s\n", g_misses ? "some figures missed" : "every figure met");
    return g_misses ? 1 : 0;
}
