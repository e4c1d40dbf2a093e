// Runs the program's commands as a process of their own, the way a script does: the
// arguments, then the exit code, the standard output, the standard error and how long
// it took.  The child gets no display and no platform setting: a command must need
// neither.  POSIX only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct CliResult {
    int code = -1;  // exit code; -1 when the process did not end by exit
    std::string out, err;
    double seconds = 0;
    std::vector<std::string> errLines() const
    {
        std::vector<std::string> lines;
        std::istringstream s(err);
        std::string l;
        while (std::getline(s, l))
            lines.push_back(l);
        return lines;
    }
};

inline double CliNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// `during` is called about every 10 ms while the child runs, with its pid and the
// seconds since its start (to send it a signal, say).
inline CliResult RunCli(const std::vector<std::string>& args,
                        const std::function<void(pid_t, double)>& during = nullptr)
{
    CliResult r;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return r;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0 &&
            std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
            env.push_back(*e);
    std::vector<char*> envp, argv;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {QTAM_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&fa, outPipe[0]);
    posix_spawn_file_actions_addclose(&fa, errPipe[0]);
    const double start = CliNow();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, QTAM_PROGRAM, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return r;
    }

    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, 10) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buf[4096];
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    into[i]->append(buf, size_t(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        if (during)
            during(pid, CliNow() - start);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = CliNow() - start;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string FileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// 30 numbers as the window's parameter file holds them: six characters wide, CR LF.
inline std::string ParaFileText(const std::vector<unsigned>& words)
{
    std::string s;
    char line[16];
    for (unsigned w : words) {
        std::snprintf(line, sizeof line, "%6u\r\n", w);
        s += line;
    }
    return s;
}
