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

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/controls.h"
#include "app/globals.h"
#include "link/com232.h"
#include "link/line.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "tests/calib/calib_sensor.h"

extern char** environ;

namespace {

constexpr int kRoundTrips = 257;
const double kLineSeconds = kRoundTrips * 72 * 10.0 / 19200.0;   // 9.64 s
char g_tablePath[512];
uint16_t g_table[2048];

struct Sensor {
    pid_t pid = -1;
    FILE* out = nullptr;
    std::string device;
};

Sensor startSensor()
{
    Sensor s;
    int fds[2];
    if (pipe(fds) != 0)
        return s;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const char* argv[] = {QTAM_SENSOR_SIM, nullptr};
    if (posix_spawn(&s.pid, QTAM_SENSOR_SIM, &fa, nullptr, const_cast<char**>(argv), environ) != 0)
        s.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    s.out = fdopen(fds[0], "r");
    char line[256] = "";
    if (s.pid > 0 && s.out && std::fgets(line, sizeof line, s.out)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        s.device = line;
    }
    return s;
}

void stopSensor(Sensor& s)
{
    if (s.pid > 0) {
        kill(s.pid, SIGTERM);
        waitpid(s.pid, nullptr, 0);
    }
    if (s.out)
        std::fclose(s.out);
    s = Sensor();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

int misses = 0;

void report(const char* what, double ratio, double bound, bool atLeast, const char* detail)
{
    const bool ok = atLeast ? ratio >= bound : ratio <= bound;
    if (!ok)
        ++misses;
    std::printf("%-60s %7.3f  (%s)  %s\n", what, ratio, detail, ok ? "PASS" : "MISS");
    std::fflush(stdout);
}

void putWord(uint8_t* f, int w, uint16_t v)
{
    f[2 * w] = uint8_t(v >> 8);
    f[2 * w + 1] = uint8_t(v & 0xFF);
}

// The tight client: the same 257 frames, each written as soon as the reply to the one
// before is in.  Seconds for all of them, or -1 when a reply did not come.
double tightClient(const std::string& device)
{
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
    const double start = Seconds();
    bool ok = true;
    for (int n = 0; n < kRoundTrips && ok; ++n) {
        uint8_t f[36] = {};
        putWord(f, 0, 0x0055);
        if (n == 0) {
            putWord(f, 1, CMD_XFLASH_CLEAR);
            for (int w = 3; w < 18; ++w)
                putWord(f, w, XFLASH_ERASE_GUARD);
        } else {
            const int block = n - 1, page = 2 + block / 32, offset = (block % 32) * 8;
            putWord(f, 1, CMD_XFLASH_WRITE);
            putWord(f, 2, uint16_t(offset));
            putWord(f, 3, uint16_t(page));
            for (int k = 0; k < 8; ++k)
                putWord(f, 4 + k, g_table[block * 8 + k]);
            for (int w = 12; w < 18; ++w)
                putWord(f, w, XFLASH_ERASE_GUARD);
        }
        if (write(fd, f, 36) != 36) {
            ok = false;
            break;
        }
        int got = 0;
        uint8_t r[64];
        while (got < 36) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1500) <= 0) {
                ok = false;
                break;
            }
            const ssize_t k = read(fd, r, sizeof r);
            if (k <= 0) {
                ok = false;
                break;
            }
            got += int(k);
        }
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

struct Write {
    double wall = 0, cpu = 0;
    bool success = false;
};

// The program's write, as the operator starts it.
Write programWrite()
{
    SetVisible(pCalib, BTNWriteXFLASH, 1);
    Write w;
    const double t0 = Seconds(), c0 = cpuSeconds();
    UiClick(pCalib, BTNWriteXFLASH);
    w.wall = Seconds() - t0;
    w.cpu = cpuSeconds() - c0;
    char text[80];
    GetText(pPA, TEXTStatus, text, sizeof text);
    w.success = std::strcmp(text, "X-FLASH Data successfully written!") == 0;
    return w;
}

bool connectTo(int port, const std::string& device)
{
    stop_flag = 1;
    PortClose(com);
    PortSetDevice(port, device.c_str());
    com = port;
    SetValue(pPA, DropDCom, port);
    InitRS232(com);
    return PortIsOpen(com) != 0;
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
        if (!connectTo(port, device) || client < 0) {
            std::fprintf(stderr, "bench-calib: %s not reachable\n", who);
            ++misses;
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
        report(what, clientSum / programSum, bound, true, detail);
        std::snprintf(detail, sizeof detail, "%.1f %% of one core over %d writes", 100.0 * cpuSum / programSum, rounds);
        std::snprintf(what, sizeof what, "%s: processor time / wall time, <= 0.05", who);
        report(what, cpuSum / programSum, 0.05, false, detail);
    } else {
        std::snprintf(what, sizeof what, "%s: program time / tight client time, <= %.2f", who, bound);
        report(what, programSum / clientSum, bound, false, detail);
    }
    std::snprintf(what, sizeof what, "%s: writes that succeeded, = 1", who);
    report(what, allSucceeded ? 1.0 : 0.0, 1.0, true,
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

    Sensor sim = startSensor();
    if (sim.device.empty()) {
        std::fprintf(stderr, "bench-calib: the simulated sensor %s did not start\n", QTAM_SENSOR_SIM);
        return 2;
    }
    PortSetDevice(1, sim.device.c_str());
    if (StartUp() != 0) {
        std::fprintf(stderr, "bench-calib: the program did not start (form resource beside bench-calib?)\n");
        stopSensor(sim);
        return 2;
    }
    std::printf("bench-calib: X-FLASH write of 2048 entries, %d round trips, %.2f s on the line; %d rounds\n",
                kRoundTrips, kLineSeconds, rounds);
    if (only.empty() || only == "sim")
        compare("X-FLASH, simulated sensor", 1, sim.device, rounds, true, 0.97);

    CalibSensor foreign;
    if (only.empty() || only == "foreign") {
        if (!foreign.Start()) {
            std::fprintf(stderr, "bench-calib: the sensor written apart did not start\n");
            ++misses;
        } else {
            compare("X-FLASH, sensor written apart", 3, foreign.Device(), rounds, false, 1.03);
        }
    }

    stop_flag = 1;
    ShutDown();
    foreign.Stop();
    stopSensor(sim);
    RemoveFile(g_tablePath);
    std::printf("bench-calib: %s\n", misses ? "some figures missed" : "every figure met");
    return misses ? 1 : 0;
}
