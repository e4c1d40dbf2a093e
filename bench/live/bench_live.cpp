// bench-live: how fast RUN and VIDEO go against a sensor at the far end of a 19200-baud
// line, what they cost the processor, and how fast RUN goes when the line is no limit.
//
// The simulated sensor runs as a separate program (qtam-sensor-sim), so the processor
// time of this process is the front-end's alone.  Every speed is printed as a ratio to a
// tight client of the same sensor in the same run (a few lines that write a request,
// read its reply whole and write the next at once; measured before and after the
// program, with the program's port closed), with the line's own limit beside it; each
// figure with PASS or MISS.  A last paced run goes against a sensor written apart from
// the program and the simulator (tests/support/line_sensor.h).
//
// The paced RUN and VIDEO figures come from alternating rounds (tight client, program,
// tight client, ...), each printed as min / median / max and judged by the median.
// VIDEO's cycles are counted from the beginning of one cycle to the beginning of another
// (a signal takes 0.38 s: a window cut at any moment would miss a part of one).
//
//   ./bench-live [--seconds S] [--rounds N] [--frames N] [--only run|video|run+video|foreign|unpaced]
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench/support/bench_support.h"
#include "bench/support/spread.h"
#include "link/com232.h"
#include "live/live.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/line_sensor.h"

namespace {

constexpr double kBitsPerByte = 10.0, kBaud = 19200.0;
constexpr double kRunBytes = 36 + 36;                             // request and frame
constexpr double kVideoBytes = 36 + 36 + 4 * (36 + 128);          // frame, then four blocks
const double kRunLimit = kBaud / (kBitsPerByte * kRunBytes);      // 26.67 frames/s
const double kVideoLimit = kBaud / (kBitsPerByte * kVideoBytes);  // 2.637 cycles/s

// ---- the tight client ------------------------------------------------------------------------

// Reads until `n` bytes are in; false when the line stops for 1.5 s.
bool readWhole(int fd, int n)
{
    uint8_t buf[256];
    int got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1500) <= 0)
            return false;
        const ssize_t k = read(fd, buf, size_t(std::min<int>(n - got, int(sizeof buf))));
        if (k <= 0)
            return false;
        got += int(k);
    }
    return true;
}

// One cycle as RUN makes it (a measurement request and its frame), or as VIDEO makes it
// (the same, then the four 64-word blocks of the video signal, each asked after the one
// before has come).
bool tightCycle(int fd, bool video)
{
    const uint8_t measure[36] = {0x00, 0x55, 0x00, 8};
    if (!TightRoundTrip(fd, measure))
        return false;
    for (int first = 0; video && first < 256; first += 64) {
        uint8_t block[36] = {0x00, 0x55, 0x00, 9, uint8_t(first >> 8), uint8_t(first & 0xFF), 0, 0};
        if (write(fd, block, 36) != 36 || !readWhole(fd, 128))
            return false;
    }
    return true;
}

// Cycles per second of the tight client on `device` over `seconds` (after a few cycles
// to warm up); 0 when the device does not open or stops answering.
double tightRate(const std::string& device, bool video, double seconds)
{
    const int fd = OpenTightLine(device);
    if (fd < 0)
        return 0;
    for (int i = 0; i < 3; ++i)
        tightCycle(fd, video);
    const double t0 = Seconds();
    long done = 0;
    while (Seconds() - t0 < seconds && tightCycle(fd, video))
        ++done;
    const double rate = double(done) / (Seconds() - t0);
    ::close(fd);
    return rate;
}

// The tight client before and after a run of the program on port `port`: the program's
// port is closed meanwhile and brought up again on the same device.
struct Tight {
    double before = 0, after = 0;
    double mean() const { return 0.5 * (before + after); }
};
double tightAround(int port, const std::string& device, bool video, double seconds, Tight* t,
                   const std::function<void()>& run)
{
    stop_flag = 1;
    PortClose(com);
    t->before = tightRate(device, video, seconds);
    ConnectTo(port, device);
    run();
    stop_flag = 1;
    PortClose(com);
    t->after = tightRate(device, video, seconds);
    ConnectTo(port, device);
    return t->mean();
}

// Calls `check` every 20 ms from the event loop until it returns true.
void every20ms(const std::function<bool()>& check)
{
    QTimer::singleShot(20, [check] {
        if (!check())
            every20ms(check);
    });
}

struct Figures {
    double wall = 0, cpu = 0;  // over the steady window
    long shown = 0, rolled = 0, asked = 0, cycles = 0, draws = 0;
    // VIDEO: the signals drawn between the first and the last cycle that began in the
    // steady window, and the seconds between those two beginnings (a count between two
    // moments at any point of a cycle would be off by up to one cycle in 25)
    long cyclesBetweenStarts = 0;
    double secondsBetweenStarts = 0;
    double cycleRate() const
    {
        return secondsBetweenStarts > 0 ? double(cyclesBetweenStarts) / secondsBetweenStarts
                                        : (wall > 0 ? double(cycles) / wall : 0);
    }
};

// Where each VIDEO cycle begins: its measurement request shows "Line Ok!" in the status
// line.  The signals drawn so far are noted at each beginning (a signal is drawn at the
// same place of every cycle, so the counts between two beginnings are whole cycles).
struct CycleStarts {
    double from = 0, firstAt = -1, lastAt = -1;
    long firstDrawn = 0, lastDrawn = 0;
};
CycleStarts g_starts;
void noteCycleStart(const char* text)
{
    if (std::strcmp(text, "Line Ok!") != 0)
        return;
    const double t = Seconds();
    if (t < g_starts.from)
        return;
    if (g_starts.firstAt < 0) {
        g_starts.firstAt = t;
        g_starts.firstDrawn = videoCycles;
    }
    g_starts.lastAt = t;
    g_starts.lastDrawn = videoCycles;
}

struct Sample {
    double t = 0, cpu = 0;
    long shown = 0, rolled = 0, asked = 0, cycles = 0;
    int draws = 0;
};

Sample sampleNow(int graph)
{
    Sample s;
    s.t = Seconds();
    s.cpu = CpuSeconds();
    s.shown = barGraphFrames;
    s.rolled = rawGraphFrames;
    s.asked = runRequests;
    s.cycles = videoCycles;
    s.draws = UiDrawCount(pPA, graph);
    return s;
}

// Presses `button`, lets the loop run for `seconds` (or until `until` says so), presses
// STOP.  The figures cover the steady window from 0.5 s after the start to the last look
// before STOP, so that starting and stopping do not count.  A timed run looks only twice,
// at the window's two ends, so that the looking adds no wake-ups of its own to the
// processor time it measures; a run with `until` looks every 20 ms.
Figures runFor(int button, double seconds, const std::function<bool()>& until = nullptr)
{
    const int graph = button == BTNRun ? GRAPHRaw : GRAPHVideo;
    const double t0 = Seconds();
    static int generation = 0;
    const int mine = ++generation;
    Sample first, last;
    bool started = false;
    auto look = [&, t0, graph, mine](bool end) {
        if (mine != generation || stop_flag)
            return true;  // this run has ended: its locals are gone
        const Sample now = sampleNow(graph);
        if (!started && now.t - t0 >= 0.5) {
            first = now;
            started = true;
        }
        last = now;
        if (end || (until && until())) {
            UiClick(pPA, BTNStop);
            return true;
        }
        return false;
    };
    if (until) {
        every20ms([look] { return look(false); });
    } else {
        QTimer::singleShot(500, [look] { look(false); });
        QTimer::singleShot(int(seconds * 1000.0), [look] { look(true); });
    }
    g_starts = CycleStarts();
    g_starts.from = t0 + 0.5;
    if (button == BTNVideo)
        WatchStatus(noteCycleStart);
    UiClick(pPA, button);
    WatchStatus(nullptr);
    ++generation;
    Figures f;
    if (!started)
        return f;
    if (g_starts.lastAt > g_starts.firstAt) {
        f.cyclesBetweenStarts = g_starts.lastDrawn - g_starts.firstDrawn;
        f.secondsBetweenStarts = g_starts.lastAt - g_starts.firstAt;
    }
    f.wall = last.t - first.t;
    f.cpu = last.cpu - first.cpu;
    f.shown = last.shown - first.shown;
    f.rolled = last.rolled - first.rolled;
    f.asked = last.asked - first.asked;
    f.cycles = last.cycles - first.cycles;
    f.draws = last.draws - first.draws;
    return f;
}

// The tight client and the program by turns on one sensor: tight client, program, tight
// client, ... `rounds` runs of the program, each compared with the mean of the tight
// client's rounds before and after it.
struct Rounds {
    std::vector<double> ratio, rate, tight, cpu;
};
template <class Run, class RateOf>
Rounds alternate(int port, const std::string& device, bool video, double tightSeconds, int rounds, Run run,
                 RateOf rateOf)
{
    Rounds out;
    stop_flag = 1;
    PortClose(com);
    double before = tightRate(device, video, tightSeconds);
    for (int r = 0; r < rounds; ++r) {
        ConnectTo(port, device);
        const Figures f = run();
        stop_flag = 1;
        PortClose(com);
        const double after = tightRate(device, video, tightSeconds);
        const double tight = 0.5 * (before + after);
        out.tight.push_back(tight);
        out.rate.push_back(rateOf(f));
        out.ratio.push_back(tight > 0 ? rateOf(f) / tight : 0);
        out.cpu.push_back(f.wall > 0 ? f.cpu / f.wall : 1);
        before = after;
    }
    ConnectTo(port, device);
    return out;
}

// Judges the median of the rounds; min / median / max printed before `detail`.
void reportRounds(const char* what, const std::vector<double>& values, double bound, bool atLeast, const char* detail)
{
    const Spread s = spreadOf(values);
    char text[400];
    std::snprintf(text, sizeof text, "min %.3f median %.3f max %.3f of %zu rounds; %s", s.min, s.median, s.max,
                  values.size(), detail);
    Report(what, s.median, bound, atLeast, text);
}

// Presses `button`, STOP a second later; the seconds from STOP until the loop had
// given the controls back.
double stopLatency(int button)
{
    double pressed = 0;
    QTimer::singleShot(1000, [&pressed] {
        pressed = Seconds();
        UiClick(pPA, BTNStop);
    });
    UiClick(pPA, button);
    return Seconds() - pressed;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 10.0;
    long frames = 100000;
    int rounds = 3;
    std::string only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(3, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--frames"))
            frames = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--only"))
            only = argv[++i];  // run, video, run+video, foreign or unpaced
        else if (!std::strcmp(argv[i], "--trace"))
            TraceOpen(argv[++i]);
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    g_reportLayout = {52, 8, 3};

    SimSensor paced;
    if (!StartProgramOnSim("bench-live", paced, true))
        return 2;
    std::printf("bench-live: sensor %s paced at 19200 baud; line limits %.2f frames/s (RUN), %.3f cycles/s (VIDEO)\n",
                paced.device.c_str(), kRunLimit, kVideoLimit);

    char detail[300];
    const double tightSeconds = std::max(2.0, seconds / 3.0);
    if (only.empty() || only == "run" || only == "run+video") {
        Figures last;
        const Rounds r = alternate(
            1, paced.device, false, tightSeconds, rounds, [&] { return last = runFor(BTNRun, seconds); },
            [](const Figures& f) { return double(f.shown) / f.wall; });
        const Spread rate = spreadOf(r.rate), tight = spreadOf(r.tight);
        std::snprintf(detail, sizeof detail, "%.2f frames/s, tight client %.2f (medians); line %.2f", rate.median,
                      tight.median, kRunLimit);
        reportRounds("RUN paced: frames shown / tight client, >= 0.97", r.ratio, 0.97, true, detail);
        std::snprintf(detail, sizeof detail, "last round: %ld shown, %ld rolled, %ld asked", last.shown, last.rolled,
                      last.asked);
        Report("RUN paced: frames shown / frames asked, >= 0.99",
               double(std::min(last.shown, last.rolled)) / double(last.asked), 0.99, true, detail);
        std::snprintf(detail, sizeof detail, "of one core; last round %.1f roll-graph draws/s",
                      double(last.draws) / last.wall);
        reportRounds("RUN paced: processor time / wall time, <= 0.035", r.cpu, 0.035, false, detail);
    }
    if (only.empty() || only == "video" || only == "run+video") {
        WaitEvents(0.2);
        const Rounds v = alternate(
            1, paced.device, true, tightSeconds, rounds, [&] { return runFor(BTNVideo, seconds); },
            [](const Figures& f) { return f.cycleRate(); });
        const Spread rate = spreadOf(v.rate), tight = spreadOf(v.tight);
        std::snprintf(detail, sizeof detail, "%.3f cycles/s, tight client %.3f (medians); line %.3f", rate.median,
                      tight.median, kVideoLimit);
        reportRounds("VIDEO paced: cycles drawn / tight client, >= 0.985", v.ratio, 0.985, true, detail);
        reportRounds("VIDEO paced: processor time / wall time, <= 0.05", v.cpu, 0.05, false, "of one core");
    }

    if (only.empty() || only == "foreign") {
        // A sensor written apart from the program and the simulator, paced at 19200 baud;
        // it runs in this process, so no processor figure is taken here.
        LineSensor line;
        if (!line.Start() || !ConnectTo(3, line.Device())) {
            std::fprintf(stderr, "bench-live: the sensor written apart is not reachable\n");
            ++g_misses;
        } else {
            Tight t;
            Figures r;
            tightAround(3, line.Device(), false, tightSeconds, &t, [&] { r = runFor(BTNRun, seconds); });
            const double rate = double(r.asked) / r.wall;
            std::snprintf(detail, sizeof detail, "%.2f frames/s asked, tight client %.2f (%.2f before, %.2f after)",
                          rate, t.mean(), t.before, t.after);
            Report("RUN, sensor written apart: frames asked / tight client, >= 0.97", rate / t.mean(), 0.97, true,
                   detail);
            std::snprintf(detail, sizeof detail, "%ld shown, %ld rolled, %ld asked", r.shown, r.rolled, r.asked);
            Report("RUN, sensor written apart: frames shown / frames asked, >= 0.99",
                   double(std::min(r.shown, r.rolled)) / double(r.asked), 0.99, true, detail);
            const double stop = stopLatency(BTNRun);
            std::snprintf(detail, sizeof detail, "%.0f ms from STOP to the controls back", 1000.0 * stop);
            Report("RUN, sensor written apart: STOP seconds / one round trip, <= 1", stop / (1.0 / kRunLimit), 1.0,
                   false, detail);
            WaitEvents(0.2);
            Tight tv;
            Figures v;
            tightAround(3, line.Device(), true, tightSeconds, &tv, [&] { v = runFor(BTNVideo, seconds); });
            const double cycles = v.cycleRate();
            std::snprintf(detail, sizeof detail,
                          "%.3f cycles/s, tight client %.3f (%.3f before, %.3f after), %d plots on the video graph",
                          cycles, tv.mean(), tv.before, tv.after, GraphPlotCount(pPA, GRAPHVideo));
            Report("VIDEO, sensor written apart: cycles drawn / tight client, >= 0.97", cycles / tv.mean(), 0.97, true,
                   detail);
        }
        stop_flag = 1;
        PortClose(com);
        line.Stop();
    }

    SimSensor fast;
    if (only.empty() || only == "unpaced") {
        fast = StartSimSensor(false);
        if (fast.device.empty() || !ConnectTo(2, fast.device)) {
            std::fprintf(stderr, "bench-live: the unpaced sensor is not reachable\n");
            ++g_misses;
        } else {
            long rssAtWarm = 0, rssEnd = 0;
            Tight t;
            Figures u;
            tightAround(2, fast.device, false, tightSeconds, &t, [&] {
                const long start = barGraphFrames;
                u = runFor(BTNRun, 0, [&] {
                    const long n = barGraphFrames - start;
                    if (!rssAtWarm && n >= frames / 10)
                        rssAtWarm = RssKiB();
                    return n >= frames;
                });
                rssEnd = RssKiB();
            });
            const double rate = double(u.shown) / u.wall;
            std::snprintf(detail, sizeof detail,
                          "%.0f frames/s, tight client %.0f (%.0f before, %.0f after); %ld frames in %.1f s, "
                          "%.0f draws/s, %.0f %% of one core",
                          rate, t.mean(), t.before, t.after, u.shown, u.wall, double(u.draws) / u.wall,
                          100.0 * u.cpu / u.wall);
            Report("RUN unpaced: frames shown / tight client, >= 0.5", rate / t.mean(), 0.5, true, detail);
            std::snprintf(detail, sizeof detail, "%ld shown, %ld rolled, %ld asked", u.shown, u.rolled, u.asked);
            Report("RUN unpaced: frames shown / frames asked, >= 0.99",
                   double(std::min(u.shown, u.rolled)) / double(u.asked), 0.99, true, detail);
            std::snprintf(detail, sizeof detail, "RSS %ld KiB after %ld frames, %ld KiB after %ld; max RSS %ld KiB",
                          rssAtWarm, frames / 10, rssEnd, u.shown, MaxRssKiB());
            Report("RUN unpaced: RSS at the end / after warm-up, <= 1.02",
                   double(rssEnd) / double(rssAtWarm ? rssAtWarm : 1), 1.02, false, detail);
        }
    }

    ShutDown();
    StopSimSensor(fast);
    StopSimSensor(paced);
    std::printf("bench-live: %s\n", g_misses ? "some figures missed" : "every figure met");
    return g_misses ? 1 : 0;
}
