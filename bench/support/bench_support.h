// What the benchmarks share: the simulated sensor started as a program of its own (so
// that the processor time of the benchmark is the front-end's alone), the processor
// time and memory of this process, the printing of a figure as a ratio to its bound, the
// switch of the program to another sensor, and the tight client: a few lines of POSIX
// code that write a frame, wait for its 36-byte reply and write the next at once.
// POSIX only; QTAM_SENSOR_SIM names the simulated sensor's program.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "link/com232.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/own_home.h"  // a home, settings and documents of the benchmark's own

extern char** environ;

// The simulated sensor as a process: its id, the pipe of its output, the device it serves.
struct SimSensor {
    pid_t pid = -1;
    FILE* out = nullptr;
    std::string device;
};

// Starts the simulated sensor, paced at 19200 baud or unpaced, and reads the device it
// serves from its first line of output; an empty device when it did not start.
inline SimSensor StartSimSensor(bool paced = true)
{
    SimSensor s;
    int fds[2];
    if (pipe(fds) != 0)
        return s;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const char* argv[] = {QTAM_SENSOR_SIM, paced ? nullptr : "--no-pace", nullptr};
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

inline void StopSimSensor(SimSensor& s)
{
    if (s.pid > 0) {
        kill(s.pid, SIGTERM);
        waitpid(s.pid, nullptr, 0);
    }
    if (s.out)
        std::fclose(s.out);
    s = SimSensor();
}

// Starts the simulated sensor and the program on it (port 1), as `bench` tells when
// either does not start; false then, with the sensor stopped again.
inline bool StartProgramOnSim(const char* bench, SimSensor& sim, bool paced = true)
{
    sim = StartSimSensor(paced);
    if (sim.device.empty()) {
        std::fprintf(stderr, "%s: the simulated sensor %s did not start\n", bench, QTAM_SENSOR_SIM);
        return false;
    }
    PortSetDevice(1, sim.device.c_str());
    if (StartUp() != 0) {
        std::fprintf(stderr, "%s: the program did not start (form resource beside %s?)\n", bench, bench);
        StopSimSensor(sim);
        return false;
    }
    return true;
}

// Processor seconds of this process so far, user and system.
inline double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Resident memory of this process now, KiB.
inline long RssKiB()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The most resident memory this process has had, KiB.
inline long MaxRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// How a figure is printed: the width of its name, the width and digits of its ratio.
struct ReportLayout {
    int name = 60, width = 8, digits = 3;
};
inline ReportLayout g_reportLayout;
// Figures that missed their bound so far.
inline int g_misses = 0;

// Prints one figure as a ratio and judges it against its bound.
inline void Report(const char* what, double ratio, double bound, bool atLeast, const char* detail)
{
    const bool ok = atLeast ? ratio >= bound : ratio <= bound;
    if (!ok)
        ++g_misses;
    std::printf("%-*s %*.*f  (%s)  %s\n", g_reportLayout.name, what, g_reportLayout.width, g_reportLayout.digits, ratio,
                detail, ok ? "PASS" : "MISS");
    std::fflush(stdout);
}

// Moves the program to the sensor at `device` on port `port`, as the operator does with
// the port ring; true when the port is open.
inline bool ConnectTo(int port, const std::string& device)
{
    stop_flag = 1;
    PortClose(com);
    PortSetDevice(port, device.c_str());
    com = port;
    SetValue(pPA, DropDCom, port);
    InitRS232(com);
    return PortIsOpen(com) != 0;
}

// The tight client's line: the device opened raw at 19200 baud, both queues emptied;
// -1 when it does not open.
inline int OpenTightLine(const std::string& device)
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
    return fd;
}

// One round trip of the tight client: the 36-byte frame written, then read until 36
// bytes of reply are in; false when the write fails or the reply stops for 1.5 s.
inline bool TightRoundTrip(int fd, const uint8_t* frame)
{
    if (write(fd, frame, 36) != 36)
        return false;
    int got = 0;
    uint8_t r[64];
    while (got < 36) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1500) <= 0)
            return false;
        const ssize_t k = read(fd, r, sizeof r);
        if (k <= 0)
            return false;
        got += int(k);
    }
    return true;
}
