// bench-calib: how long the X-FLASH write of a whole 2048-entry linearisation table takes
// (the clear and 256 blocks, 257 round trips, 9.64 s on a 19200-baud line) and what it
// costs the processor.
//
// Every figure is a ratio to a tight client of the same paced sensor in the same run:
// a few lines of POSIX code that write each frame, wait for its 36-byte reply and write
// the next at once.  Client and program take turns on the sensor, so both see the same
// line and the same load.  The simulated sensor runs as a separate program
// (qtam-sensor-sim), so the processor time of this process during the program's write is
// the front-end's alone.  A last part goes against a sensor written apart from the
// program and the simulator (tests/calib/calib_sensor.h), in this process.
//
//   ./bench-calib [--rounds N] [--only sim|foreign]
#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "bench/support/bench_support.h"
#include "link/com232.h"
#include "link/line.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/calib/calib_sensor.h"
#include "tests/support/program_seams.h"

namespace {

constexpr int kRoundTrips = 257;
const double kLineSeconds = kRoundTrips * 72 * 10.0 / 19200.0;  // 9.64 s
char g_tablePath[512];
uint16_t g_table[2048];

// The tight client: the same 257 frames, each written as soon as the reply to the one
// before is in.  Seconds for all of them, or -1 when a reply did not come.
double tightClient(const std::string& device)
{
    const int fd = OpenTightLine(device);
    if (fd < 0)
        return -1;
    const double start = Seconds();
    bool ok = true;
    for (int n = 0; n < kRoundTrips && ok; ++n) {
        uint8_t f[36] = {};
        PutWord(f, 0, 0x0055);
        if (n == 0) {
            PutWord(f, 1, CMD_XFLASH_CLEAR);
            for (int w = 3; w < 18; ++w)
                PutWord(f, w, XFLASH_ERASE_GUARD);
        } else {
            const int block = n - 1, page = 2 + block / 32, offset = (block % 32) * 8;
            PutWord(f, 1, CMD_XFLASH_WRITE);
            PutWord(f, 2, uint16_t(offset));
            PutWord(f, 3, uint16_t(page));
            for (int k = 0; k < 8; ++k)
                PutWord(f, 4 + k, g_table[block * 8 + k]);
            for (int w = 12; w < 18; ++w)
                PutWord(f, w, XFLASH_ERASE_GUARD);
        }
        ok = TightRoundTrip(fd, f);
    }
    const double seconds = Seconds() - start;
    close(fd);
    return ok ? seconds : -1;
}

int answerFile(const char*, const char*, const char*, const char*, int, char* path, int size)
{
    std::snprintf(path, size_t(size), "%s", g_tablePath);
    return 1;
}
int answerYes(const char*, const char*) { return 1; }  // the table's question before the clear

struct Write {
    double wall = 0, cpu = 0;
    bool success = false;
};

// The program's write, as the operator starts it.
Write programWrite()
{
    SetVisible(pCalib, BTNWriteXFLASH, 1);
    Write w;
    const double t0 = Seconds(), c0 = CpuSeconds();
    UiClick(pCalib, BTNWriteXFLASH);
    w.wall = Seconds() - t0;
    w.cpu = CpuSeconds() - c0;
    char text[80];
    GetText(pPA, TEXTStatus, text, sizeof text);
    w.success = std::strcmp(text, "X-FLASH Data successfully written!") == 0;
    return w;
}

// Client and program by turns on one sensor, `rounds` times; the figures are over the
// sums, so that no single lucky round decides.  `asShare`: client / program >= bound,
// else program / client <= bound.
void compare(const char* who, int port, const std::string& device, int rounds, bool asShare, double bound)
{
    double clientSum = 0, programSum = 0, cpuSum = 0;
    bool allSucceeded = true;
    for (int r = 0; r < rounds; ++r) {
        stop_flag = 1;
        PortClose(com);
        const double client = tightClient(device);
        if (!ConnectTo(port, device) || client < 0) {
            std::fprintf(stderr, "bench-calib: %s not reachable\n", who);
            ++g_misses;
            return;
        }
        const Write w = programWrite();
        allSucceeded = allSucceeded && w.success;
        std::printf("  round %d: tight client %.3f s, program %.3f s, processor %.3f s\n", r + 1, client, w.wall,
                    w.cpu);
        clientSum += client;
        programSum += w.wall;
        cpuSum += w.cpu;
    }
    char detail[200];
    char what[120];
    std::snprintf(detail, sizeof detail, "client %.3f s, program %.3f s a write; the line's own %.2f s",
                  clientSum / rounds, programSum / rounds, kLineSeconds);
    if (asShare) {
        std::snprintf(what, sizeof what, "%s: tight client time / program time, >= %.2f", who, bound);
        Report(what, clientSum / programSum, bound, true, detail);
        std::snprintf(detail, sizeof detail, "%.1f %% of one core over %d writes", 100.0 * cpuSum / programSum, rounds);
        std::snprintf(what, sizeof what, "%s: processor time / wall time, <= 0.05", who);
        Report(what, cpuSum / programSum, 0.05, false, detail);
    } else {
        std::snprintf(what, sizeof what, "%s: program time / tight client time, <= %.2f", who, bound);
        Report(what, programSum / clientSum, bound, false, detail);
    }
    std::snprintf(what, sizeof what, "%s: writes that succeeded, = 1", who);
    Report(what, allSucceeded ? 1.0 : 0.0, 1.0, true,
           allSucceeded ? "every write ended in \"X-FLASH Data successfully written!\"" : "a write did not succeed");
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 2;
    std::string only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--only"))
            only = argv[++i];
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    g_reportLayout = {60, 7, 3};

    // the table: numbers over the whole range, written the way the service engineer gets it
    std::snprintf(g_tablePath, sizeof g_tablePath, "/tmp/bench-calib-%d.dat", int(getpid()));
    FILE* f = std::fopen(g_tablePath, "w");
    if (!f)
        return 2;
    for (int i = 0; i < 2048; ++i) {
        const long number = -32767 + long(i) * 47;
        std::fprintf(f, "%ld\n", number);
        g_table[i] = uint16_t((number + 32767) % 65536);
    }
    std::fclose(f);
    SetFileAnswerer(answerFile);
    SetConfirmAnswerer(answerYes);

    SimSensor sim;
    if (!StartProgramOnSim("bench-calib", sim))
        return 2;
    std::printf("bench-calib: X-FLASH write of 2048 entries, %d round trips, %.2f s on the line; %d rounds\n",
                kRoundTrips, kLineSeconds, rounds);
    if (only.empty() || only == "sim")
        compare("X-FLASH, simulated sensor", 1, sim.device, rounds, true, 0.97);

    CalibSensor foreign;
    if (only.empty() || only == "foreign") {
        if (!foreign.Start()) {
            std::fprintf(stderr, "bench-calib: the sensor written apart did not start\n");
            ++g_misses;
        } else {
            compare("X-FLASH, sensor written apart", 3, foreign.Device(), rounds, false, 1.03);
        }
    }

    stop_flag = 1;
    ShutDown();
    foreign.Stop();
    StopSimSensor(sim);
    RemoveFile(g_tablePath);
    std::printf("bench-calib: %s\n", g_misses ? "some figures missed" : "every figure met");
    return g_misses ? 1 : 0;
}
