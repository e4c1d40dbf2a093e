// Pacing of the simulated sensor, as a ratio to the line's 10 bit times a
// byte at 19200 baud: round trips of echo frames (36 bytes out, 36 back),
// 128-byte block reads and the self-sent stream, achieved time / ideal time.
// Run by hand: ./bench-sim-pacing [round-trips]
#include "sim/sim.h"
#include "tests/support/own_home.h"  // a home, settings and documents of the benchmark's own

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr double kByte = 10.0 / 19200.0;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

int Open(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B19200);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

std::vector<uint8_t> Frame(uint16_t code, uint16_t arg, uint16_t w0)
{
    std::vector<uint8_t> b(36, 0);
    b[1] = 0x55;
    b[2] = uint8_t(code >> 8);
    b[3] = uint8_t(code);
    b[4] = uint8_t(arg >> 8);
    b[5] = uint8_t(arg);
    b[6] = uint8_t(w0 >> 8);
    b[7] = uint8_t(w0);
    return b;
}

bool ReadN(int fd, size_t n, double timeout)
{
    size_t got = 0;
    double end = Now() + timeout;
    uint8_t buf[256];
    while (got < n) {
        int ms = int((end - Now()) * 1000);
        if (ms <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            continue;
        ssize_t k = read(fd, buf, std::min(sizeof buf, n - got));
        if (k <= 0)
            return false;
        got += size_t(k);
    }
    return true;
}

// n exchanges of a request and a reply of replyBytes; returns the achieved time.
double Exchanges(int fd, int n, uint16_t code, uint16_t w0, size_t replyBytes)
{
    std::vector<uint8_t> f = Frame(code, 0, w0);
    double t0 = Now();
    for (int i = 0; i < n; ++i) {
        if (write(fd, f.data(), f.size()) != 36 || !ReadN(fd, replyBytes, 2.0)) {
            std::fprintf(stderr, "exchange %d of code %u failed\n", i, code);
            return -1;
        }
    }
    return Now() - t0;
}

void Report(const char* what, int n, double achieved, double idealEach)
{
    double ideal = n * idealEach;
    std::printf("%-34s %5d  achieved %8.3f s  ideal %8.3f s  ratio %.4f  (%.2f per second)\n", what, n, achieved, ideal,
                achieved / ideal, n / achieved);
}

}  // namespace

int main(int argc, char** argv)
{
    int n = argc > 1 ? std::atoi(argv[1]) : 200;
    if (n <= 0)
        n = 200;
    SimOptions o;
    o.pace = true;
    SimSensor* s = SimStart(o);
    if (!s) {
        std::fprintf(stderr, "cannot start the sensor\n");
        return 1;
    }
    int fd = Open(SimDevicePath(s));
    std::printf("byte time %.1f us (10 bit times at 19200 baud)\n", kByte * 1e6);

    double cpu0 = CpuSeconds();
    double t = Exchanges(fd, n, 5, 0, 36);
    double cpu = CpuSeconds() - cpu0;
    if (t > 0)
        Report("echo round trips (36 + 36 bytes)", n, t, 72 * kByte);
    if (t > 0)
        std::printf("%-34s %.1f %% of one core for the sensor and this client\n", "CPU", 100 * cpu / t);

    t = Exchanges(fd, n / 4, 8, 0, 36);
    if (t > 0)
        Report("measurement round trips", n / 4, t, 72 * kByte);
    t = Exchanges(fd, n / 4, 9, 0, 128);
    if (t > 0)
        Report("block reads (36 + 128 bytes)", n / 4, t, (36 + 128) * kByte);

    // Self-sent compact frames at a rate above the line's capacity: the
    // stream is then limited by the line alone.
    uint16_t set1[15];
    SimGetSet(s, 0, 1, set1);
    set1[2] = 1;
    SimSetTriggerRate(s, 1000);
    SimSetSet(s, 0, 1, set1);
    ReadN(fd, 36, 2.0);
    double t0 = Now();
    int frames = n / 4;
    if (ReadN(fd, size_t(36) * frames, 30.0))
        Report("self-sent frames, line-bound", frames, Now() - t0, 36 * kByte);

    close(fd);
    SimStop(s);
    return 0;
}
