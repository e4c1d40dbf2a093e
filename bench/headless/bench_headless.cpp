// bench-headless: the program's commands as whole processes, against the tight client in
// C (tight_client.c) on the same peer (fast_peer.c, a sensor written for the benchmarks
// alone), in alternating rounds; every figure printed as min / median / max of its
// rounds, with PASS or MISS.
//
//   RUN unpaced   `watch` on a peer answering at once: frames a second of the program
//                 over those of the tight client (on a peer of its own) in the slot beside
//                 it, both running all along but by turns, >= 0.95
//   CPU           `watch` and `record` on the peer paced at 19200 baud: the program's
//                 processor seconds over wall seconds, <= 0.02 (the tight client's own
//                 figure printed beside it)
//   info, get     the whole process, start to end, against the tight client doing the
//                 same exchanges with the same pauses between the steps: the client's
//                 seconds over the program's, >= 0.9; the peer paced at 19200 baud hands
//                 its replies on in pieces of 8 bytes as they cross the line, as a serial
//                 adapter does (a reply held back and handed on whole at its end would look
//                 to the program like one it looked at late)
//
//   ./bench-headless [--rounds N] [--seconds S] [--only run|cpu|info] [--cores A,B | --cores free] [--self]
//
// In the RUN figure every client runs on one core and every peer on another, the same two
// for both sides (by default the two cores least busy in a short look before the rounds;
// --cores names them, --cores free leaves the placement to the system): a round trip
// this short is decided by where the processes wake, and a process that moves between
// cores, or wakes on one the machine let fall idle, costs more than the program does.
// With --self the tight client runs in the program's place too: the RUN figure then shows
// what the bench itself gives for two clients alike (about 1, and its spread).
//
// Every process runs with a home, settings and documents folder of its own under a
// temporary folder, and offscreen.  POSIX only.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/spread.h"

extern char** environ;

namespace {

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void sleepFor(double s)
{
    timespec t{time_t(s), long((s - double(time_t(s))) * 1e9)};
    while (nanosleep(&t, &t) != 0) {
    }
}

std::vector<std::string> g_env;  // the environment of every process started

// The core the next process started runs on (all its threads), -1: any.
int g_spawnCore = -1;

pid_t spawn(const std::vector<std::string>& args, int outFd = -1)
{
    // the child takes the affinity of the bench at its start: set for the start alone, so
    // that no thread of the child ever runs elsewhere
    cpu_set_t all, one;
    const bool pin = g_spawnCore >= 0 && sched_getaffinity(0, sizeof all, &all) == 0;
    if (pin) {
        CPU_ZERO(&one);
        CPU_SET(g_spawnCore, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : g_env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, outFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pin)
        sched_setaffinity(0, sizeof all, &all);
    return pid;
}

// Starts a process on `core` (-1: any).
pid_t spawnOn(int core, const std::vector<std::string>& args, int outFd = -1)
{
    g_spawnCore = core;
    const pid_t pid = spawn(args, outFd);
    g_spawnCore = -1;
    return pid;
}

// The two cores this process may use that were least busy over a quarter of a second
// (from /proc/stat); false when fewer than two are known.
bool quietCores(int* a, int* b)
{
    cpu_set_t mine;
    if (sched_getaffinity(0, sizeof mine, &mine) != 0)
        return false;
    auto busyTimes = [] {
        std::vector<unsigned long long> busy(CPU_SETSIZE, ~0ull);
        if (FILE* f = std::fopen("/proc/stat", "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, f)) {
                int cpu = -1;
                unsigned long long v[8] = {};
                if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1], &v[2], &v[3],
                                &v[4], &v[5], &v[6], &v[7]) == 9 &&
                    cpu >= 0 && cpu < CPU_SETSIZE)
                    busy[size_t(cpu)] = v[0] + v[1] + v[2] + v[5] + v[6] + v[7];  // all but idle and iowait
            }
            std::fclose(f);
        }
        return busy;
    };
    const std::vector<unsigned long long> t0 = busyTimes();
    sleepFor(0.25);
    const std::vector<unsigned long long> t1 = busyTimes();
    std::vector<std::pair<unsigned long long, int>> load;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &mine) && t0[size_t(c)] != ~0ull && t1[size_t(c)] != ~0ull)
            load.push_back({t1[size_t(c)] - t0[size_t(c)], c});
    if (load.size() < 2)
        return false;
    std::sort(load.begin(), load.end());
    *a = load[0].second;
    *b = load[1].second;
    return true;
}

int waitFor(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    waitFor(pid);
}

// Processor seconds of every thread of a running process so far.
double cpuOf(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double sum = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            if (FILE* f = std::fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r")) {
                unsigned long long ns = 0;
                if (std::fscanf(f, "%llu", &ns) == 1)
                    sum += 1e-9 * double(ns);
                std::fclose(f);
            }
        }
        closedir(d);
    }
    return sum;
}

// The peer as a process: the device it serves, and the count of measurement frames it
// answered, asked for with SIGUSR1.
struct Peer {
    pid_t pid = -1;
    FILE* out = nullptr;
    std::string device;
    bool start(bool paced, bool trickled = false, int core = -1)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        std::vector<std::string> args = {QTAM_FAST_PEER};
        if (paced)
            args.push_back(trickled ? "--trickle" : "--pace");
        pid = spawnOn(core, args, fds[1]);
        close(fds[1]);
        out = fdopen(fds[0], "r");
        char line[256] = "";
        if (pid < 0 || !out || !std::fgets(line, sizeof line, out))
            return false;
        line[std::strcspn(line, "\r\n")] = '\0';
        device = line;
        return !device.empty();
    }
    long count()
    {
        kill(pid, SIGUSR1);
        char line[64] = "";
        if (!std::fgets(line, sizeof line, out))
            return -1;
        return std::atol(line);
    }
    void end()
    {
        if (pid > 0)
            stop(pid);
        if (out)
            std::fclose(out);
        pid = -1;
        out = nullptr;
    }
};

int g_misses = 0;

// Judges the median and prints min / median / max.
void report(const char* what, const std::vector<double>& ratios, double bound, bool atLeast, const char* detail)
{
    const Spread s = spreadOf(ratios);
    const bool ok = !ratios.empty() && (atLeast ? s.median >= bound : s.median <= bound);
    if (!ok)
        ++g_misses;
    std::printf("%-46s min %.3f  median %.3f  max %.3f  (%s)  %s\n", what, s.min, s.median, s.max, detail,
                ok ? "PASS" : "MISS");
    std::fflush(stdout);
}

// What one round of a running client measured.
struct Steady {
    double rate = 0;  // measurement frames a second
    double cpu = 0;   // processor seconds over wall seconds
};

// Starts a client with `args`, lets it warm up (its first frames, then `warm` seconds),
// then counts the peer's frames and the client's processor time over `seconds`.
Steady steadyRound(Peer& peer, const std::vector<std::string>& args, double seconds, double warm)
{
    Steady s;
    const long before = peer.count();
    const pid_t pid = spawn(args);
    if (pid < 0)
        return s;
    const double deadline = now() + 10.0;
    while (peer.count() < before + 20 && now() < deadline)
        sleepFor(0.02);
    sleepFor(warm);
    const long c0 = peer.count();
    const double t0 = now(), cpu0 = cpuOf(pid);
    sleepFor(seconds);
    const long c1 = peer.count();
    const double t1 = now(), cpu1 = cpuOf(pid);
    stop(pid);
    s.rate = double(c1 - c0) / (t1 - t0);
    s.cpu = (cpu1 - cpu0) / (t1 - t0);
    return s;
}

// Until the peer has answered `frames` more measurement requests (within 10 s), then 0.3 s
// more; false when it did not.
bool warmUp(Peer& peer, long frames)
{
    const long before = peer.count();
    const double deadline = now() + 10.0;
    while (peer.count() < before + frames && now() < deadline)
        sleepFor(0.02);
    sleepFor(0.3);
    return peer.count() >= before + frames;
}

// Lets the stopped client `pid` run for one slot of `seconds`: its frames a second, as its
// peer counted them (from a moment after it went on: the reply it was stopped in is taken
// first), and stops it again.
double slotRate(Peer& peer, pid_t pid, double seconds)
{
    kill(pid, SIGCONT);
    sleepFor(0.05);
    const long c0 = peer.count();
    const double t0 = now();
    sleepFor(seconds);
    const long c1 = peer.count();
    const double t1 = now();
    kill(pid, SIGSTOP);
    return double(c1 - c0) / (t1 - t0);
}

// Wall seconds of a process from its start to its end; -1 when it failed.
double wholeProcess(const std::vector<std::string>& args)
{
    const double t0 = now();
    const pid_t pid = spawn(args);
    if (pid < 0)
        return -1;
    const int rc = waitFor(pid);
    return rc == 0 ? now() - t0 : -1;
}

std::string g_program = QTAM_PROGRAM, g_tight = QTAM_TIGHT_CLIENT;

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    double seconds = 4.0;
    std::string only, cores;
    bool self = false;
    for (int i = 1; i < argc; ++i)
        self = self || !std::strcmp(argv[i], "--self");
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(3, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(1.0, std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "--only"))
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--cores"))
            cores = argv[++i];
    }

    // a home of its own: nothing of the user's settings or documents is read or written
    char tmpl[] = "/tmp/bench-headless-XXXXXX";
    const char* home = mkdtemp(tmpl);
    if (!home) {
        std::fprintf(stderr, "bench-headless: no temporary folder\n");
        return 2;
    }
    const std::string h = home;
    for (const char* sub : {"/config", "/data", "/cache", "/runtime"})
        mkdir((h + sub).c_str(), 0700);
    g_env = {"HOME=" + h,
             "XDG_CONFIG_HOME=" + h + "/config",
             "XDG_DATA_HOME=" + h + "/data",
             "XDG_CACHE_HOME=" + h + "/cache",
             "XDG_RUNTIME_DIR=" + h + "/runtime",
             "QT_QPA_PLATFORM=offscreen",
             "PATH=/usr/bin:/bin",
             "LANG=C.UTF-8"};
    std::printf("bench-headless: %d rounds of %.1f s; program %s\n", rounds, seconds, g_program.c_str());
    char detail[300];

    if (only.empty() || only == "run") {
        // Two peers alike, the tight client on one and `watch` on the other, both started
        // once; then they run by turns, the other one stopped (SIGSTOP), in short slots, so
        // that the two compared in a round met the same load of the machine.
        int clientCore = -1, peerCore = -1;
        if (cores.empty() ? !quietCores(&clientCore, &peerCore)
                          : cores != "free" && std::sscanf(cores.c_str(), "%d,%d", &clientCore, &peerCore) != 2) {
            clientCore = peerCore = -1;
        }
        char placement[64] = "cores as the system places them";
        if (clientCore >= 0)
            std::snprintf(placement, sizeof placement, "clients on core %d, peers on core %d", clientCore, peerCore);
        Peer forTight, forProgram;
        if (!forTight.start(false, false, peerCore) || !forProgram.start(false, false, peerCore)) {
            std::fprintf(stderr, "bench-headless: the fast peers did not start\n");
            ++g_misses;
        } else {
            const pid_t tight = spawnOn(clientCore, {g_tight, forTight.device, "run"});
            const pid_t program =
                spawnOn(clientCore,
                        self ? std::vector<std::string>{g_tight, forProgram.device, "run"}
                             : std::vector<std::string>{g_program, "watch", "--port", forProgram.device});
            const bool warm = warmUp(forTight, 20) && warmUp(forProgram, 20);
            kill(tight, SIGSTOP);
            kill(program, SIGSTOP);
            // Slot by slot, the tight client and the program in turn, each slot of the
            // program compared with the mean of the tight client's slots on either side of
            // it; a client stays stopped no longer than one slot of the other (well within
            // the reply time-out of either).
            std::vector<double> ratios, programRates, tightRates;
            const int pairs = 6 * rounds;
            const double slot = std::min(seconds / 8, 0.3);
            double before = warm ? slotRate(forTight, tight, slot) : 0;
            for (int r = 0; warm && r < pairs; ++r) {
                const double p = slotRate(forProgram, program, slot);
                const double after = slotRate(forTight, tight, slot);
                const double t = 0.5 * (before + after);
                tightRates.push_back(t);
                programRates.push_back(p);
                ratios.push_back(t > 0 ? p / t : 0);
                before = after;
            }
            for (const pid_t pid : {tight, program}) {
                kill(pid, SIGCONT);
                stop(pid);
            }
            const Spread pr = spreadOf(programRates), tr = spreadOf(tightRates);
            std::snprintf(detail, sizeof detail,
                          "watch %.0f / %.0f / %.0f frames/s, tight client %.0f / %.0f / %.0f; %d slots of %.2f s "
                          "each; %s",
                          pr.min, pr.median, pr.max, tr.min, tr.median, tr.max, pairs, slot, placement);
            report(self ? "RUN unpaced, --self: tight client / tight client"
                        : "RUN unpaced: watch / tight client, >= 0.95",
                   ratios, 0.95, true, detail);
        }
        forTight.end();
        forProgram.end();
    }

    if (only.empty() || only == "cpu") {
        Peer paced;
        if (!paced.start(true)) {
            std::fprintf(stderr, "bench-headless: the paced peer did not start\n");
            ++g_misses;
        } else {
            const std::string out = h + "/record.dat";
            struct Job {
                const char* name;
                const char* tight;  // the tight client's kind of frame
                std::vector<std::string> args;
            };
            const Job jobs[] = {
                {"watch", "run", {g_program, "watch", "--port", paced.device}},
                {"record",
                 "record",
                 {g_program, "record", "--port", paced.device, "--samples", "65535", "--increment", "0", "--mode", "0",
                  "--out", out, "--quiet"}},
            };
            for (const Job& job : jobs) {
                std::vector<double> cpu, tightCpu, rate, tightRate;
                for (int r = 0; r < rounds; ++r) {
                    Steady t, p;
                    for (int k = 0; k < 2; ++k) {
                        if ((k == 0) == (r % 2 == 0))
                            t = steadyRound(paced, {g_tight, paced.device, job.tight}, seconds, 0.3);
                        else
                            p = steadyRound(paced, job.args, seconds, 0.3);
                    }
                    cpu.push_back(p.cpu);
                    tightCpu.push_back(t.cpu);
                    rate.push_back(t.rate > 0 ? p.rate / t.rate : 0);
                }
                const Spread tc = spreadOf(tightCpu), rr = spreadOf(rate);
                std::snprintf(detail, sizeof detail,
                              "tight client %.4f / %.4f / %.4f of a core; frames / tight client's %.3f / %.3f / %.3f",
                              tc.min, tc.median, tc.max, rr.min, rr.median, rr.max);
                char what[80];
                std::snprintf(what, sizeof what, "CPU at line speed: %s, <= 0.02 of a core", job.name);
                report(what, cpu, 0.02, false, detail);
                std::snprintf(what, sizeof what, "line speed: %s frames / tight client, >= 0.97", job.name);
                std::snprintf(detail, sizeof detail, "the same rounds");
                report(what, rate, 0.97, true, detail);
            }
        }
        paced.end();
    }

    if (only.empty() || only == "info") {
        Peer paced;
        if (!paced.start(true, true)) {
            std::fprintf(stderr, "bench-headless: the paced peer did not start\n");
            ++g_misses;
        } else {
            const std::string out = h + "/sets.txt";
            for (const char* cmd : {"info", "get"}) {
                std::vector<std::string> args = {g_program, cmd, "--port", paced.device};
                if (!std::strcmp(cmd, "get"))
                    args.insert(args.end(), {"--out", out});
                std::vector<double> ratios, ps, ts;
                for (int r = 0; r < rounds; ++r) {
                    double t = -1, p = -1;
                    for (int k = 0; k < 2; ++k) {
                        if ((k == 0) == (r % 2 == 0))
                            t = wholeProcess({g_tight, paced.device, cmd});
                        else
                            p = wholeProcess(args);
                    }
                    ts.push_back(t);
                    ps.push_back(p);
                    ratios.push_back(t > 0 && p > 0 ? t / p : 0);
                }
                const Spread pp = spreadOf(ps), tt = spreadOf(ts);
                std::snprintf(detail, sizeof detail, "program %.3f / %.3f / %.3f s, tight client %.3f / %.3f / %.3f s",
                              pp.min, pp.median, pp.max, tt.min, tt.median, tt.max);
                char what[80];
                std::snprintf(what, sizeof what, "%s, whole process: tight client / program, >= 0.9", cmd);
                report(what, ratios, 0.9, true, detail);
            }
        }
        paced.end();
    }

    std::string rm = "rm -rf '" + h + "'";
    if (std::system(rm.c_str()) != 0)
        std::fprintf(stderr, "bench-headless: %s was not removed\n", home);
    std::printf("bench-headless: %s\n", g_misses ? "some figures missed" : "every figure met");
    return g_misses ? 1 : 0;
}
