// qtam-sensor-sim: a simulated Q-TAM-VM sensor on a pseudo-terminal (or on a
// serial device), for demos, training and tests without a sensor.
#include "sim/sim.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The caller picks the stream: --help writes to stdout, while an unknown option writes to stderr
// together with its error message.
void Usage(FILE* to)
{
    std::fprintf(to,
                 "usage: qtam-sensor-sim [options]\n"
                 "Serves a simulated Q-TAM-VM sensor (19200 8N1, 36-byte frames) on a new\n"
                 "pseudo-terminal and prints its device path on the first line.\n"
                 "\n"
                 "  --link PATH           also make a symbolic link PATH to the device\n"
                 "  --device PATH         serve an existing serial device instead of a pty\n"
                 "  --sensor-type NAME    sensor identity (default m8):");
    // The names come from the type table, so a row added there shows up here without a change to
    // this text.
    for (const std::string& n : SimSensorTypes())
        std::fprintf(to, " %s", n.c_str());
    std::fprintf(to,
                 "\n"
                 "  --no-pace             answer at once instead of at 19200 baud\n"
                 "  --seed N              noise seed (default 1)\n"
                 "  --object-width PX     width of the object's shadow in pixels (default 300)\n"
                 "  --object-speed PX/S   speed of the shadow (default 20)\n"
                 "  --trigger-rate N      self-sent frames per second in serial modes 1-4 (default 20)\n"
                 "  --control FILE        watch FILE while running: a line 'width PX' puts an object\n"
                 "                        of that width into the light path, 'speed PX/S' sets its\n"
                 "                        speed (0 holds it still); read again whenever it changes\n"
                 "  --fault KIND[:COUNT[:CODE[:SECONDS]]]\n"
                 "                        a fault for the next COUNT replies (-1 = all, default 1),\n"
                 "                        only to command CODE (-1 = any); KIND is one of\n"
                 "                        silent, late (by SECONDS, default 2), short (35 bytes),\n"
                 "                        long (40 bytes), wrongsync, wrongcode, garbage,\n"
                 "                        drop (close the line; with SECONDS: that long after start)\n"
                 "                        May be given more than once.\n"
                 "  --help                this text\n"
                 "  --version             the version\n"
                 "Ends on SIGINT or SIGTERM.\n");
}

// The control file: its lines 'width PX' and 'speed PX/S' applied when its content
// changed since the last look.
struct ControlFile {
    std::string path;
    // Text of the last applied read, kept whole so that the next look can compare content instead
    // of time stamps.
    std::string seen;
    // False until the first successful read; it lets that read through even if the file is empty
    // and so equals the initial value of seen.
    bool any = false;
};

// Called on each round of the main loop. A file that cannot be opened is passed over silently and
// the settings in force stay, so the file may appear later or vanish for a while. Lines are
// applied from top to bottom, so the later of two 'width' lines wins.
void applyControl(SimSensor* s, ControlFile& c)
{
    FILE* f = std::fopen(c.path.c_str(), "r");
    if (!f)
        return;
    char buf[4096];
    // At most 4095 bytes are read, which leaves room for the terminator; text beyond that is
    // neither applied nor noticed as a change.
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    if (c.any && c.seen == buf)
        return;
    c.any = true;
    // The copy has to be taken before strtok runs, because strtok writes terminators into buf and
    // the next comparison would then fail every time.
    c.seen = buf;
    // Splitting at both characters copes with CR LF endings, and strtok skips empty lines by
    // itself.
    for (char* line = std::strtok(buf, "\r\n"); line; line = std::strtok(nullptr, "\r\n")) {
        char word[16];
        double v = 0;
        // The limit of 15 characters plus the terminator fills word exactly. Text after the number
        // is ignored, so 'width 300 px' is taken as 300.
        if (std::sscanf(line, "%15s %lf", word, &v) != 2) {
            // Lines of blanks and lines with '#' in the first column are passed over quietly;
            // others without a word and a number are reported, and reading goes on with the next
            // line.
            if (line[std::strspn(line, " \t")] != '\0' && line[0] != '#')
                std::fprintf(stderr, "qtam-sensor-sim: %s: not understood: %s\n", c.path.c_str(), line);
            continue;
        }
        // A negative width fails this test and ends in the last branch as not understood. A speed
        // may be negative.
        if (!std::strcmp(word, "width") && v >= 0) {
            SimSetObjectWidth(s, v);
            std::fprintf(stderr, "qtam-sensor-sim: object width %g px\n", v);
        } else if (!std::strcmp(word, "speed")) {
            SimSetObjectSpeed(s, v);
            std::fprintf(stderr, "qtam-sensor-sim: object speed %g px/s\n", v);
        } else {
            std::fprintf(stderr, "qtam-sensor-sim: %s: not understood: %s\n", c.path.c_str(), line);
        }
    }
}

// Accepts a string only if strtod uses it up: '20x' fails because end stops at the x, and an empty
// string fails because end has not moved. On failure *out keeps its value.
bool Number(const char* s, double* out)
{
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (!end || *end || end == s)
        return false;
    *out = v;
    return true;
}

}  // namespace

// Exit status is 0 after --help, --version or a signal, 1 if the device or the link cannot be set
// up, and 2 for a bad command line. Options are checked completely before anything is opened, so a
// usage error leaves no device or link behind.
int main(int argc, char** argv)
{
    SimOptions opt;
    std::string link, device;
    std::vector<SimFault> faults;
    ControlFile control;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it. The next
        // argument is taken whatever it looks like: '--link --no-pace' makes '--no-pace' the link
        // path.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "qtam-sensor-sim: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        double v = 0;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("%s\n", SimVersion());
            return 0;
        } else if (a == "--link") {
            link = value("--link");
        } else if (a == "--device") {
            device = value("--device");
        } else if (a == "--sensor-type") {
            opt.sensorType = value("--sensor-type");
            SimTypeInfo ti;
            if (!SimTypeInfoFor(opt.sensorType, &ti)) {
                std::fprintf(stderr, "qtam-sensor-sim: unknown sensor type '%s'\n", opt.sensorType.c_str());
                return 2;
            }
        } else if (a == "--no-pace") {
            opt.pace = false;
        } else if (a == "--seed") {
            const char* s = value("--seed");
            // The upper bound is the largest 32-bit value; converting a larger double to uint32_t
            // would be undefined. A fraction is cut off, so 1.9 gives seed 1.
            if (!Number(s, &v) || v < 0 || v > 4294967295.0) {
                std::fprintf(stderr, "qtam-sensor-sim: bad seed '%s'\n", s);
                return 2;
            }
            opt.seed = uint32_t(v);
        } else if (a == "--object-width" || a == "--object-speed" || a == "--trigger-rate") {
            const char* s = value(a.c_str());
            // Speed alone may be negative, which starts the shadow towards lower pixel numbers.
            if (!Number(s, &v) || (a != "--object-speed" && v < 0)) {
                std::fprintf(stderr, "qtam-sensor-sim: bad value '%s' for %s\n", s, a.c_str());
                return 2;
            }
            if (a == "--object-width")
                opt.objectWidth = v;
            else if (a == "--object-speed")
                opt.objectSpeed = v;
            else
                opt.triggerRate = v;
        } else if (a == "--control") {
            control.path = value("--control");
        } else if (a == "--fault") {
            const char* s = value("--fault");
            SimFault f;
            if (!SimParseFault(s, &f)) {
                std::fprintf(stderr, "qtam-sensor-sim: bad fault '%s'\n", s);
                return 2;
            }
            // Only collected here, since a fault is set on a sensor and none has been started yet.
            faults.push_back(f);
        } else {
            std::fprintf(stderr, "qtam-sensor-sim: unknown option '%s'\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }

    // SIGINT and SIGTERM are taken by sigwait below; block them before the
    // sensor's thread exists so that it inherits the mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // With SIGPIPE ignored, a write to a closed pipe returns an error instead of ending the
    // process before its cleanup.
    std::signal(SIGPIPE, SIG_IGN);

    SimSensor* s = device.empty() ? SimStart(opt) : SimStartOnDevice(opt, device);
    if (!s) {
        std::fprintf(stderr, "qtam-sensor-sim: cannot open %s: %s\n",
                     device.empty() ? "a pseudo-terminal" : device.c_str(), std::strerror(errno));
        return 1;
    }
    // Set in command-line order and before the path is printed, so a client that waits for the
    // path meets them from its first request.
    for (const SimFault& f : faults)
        SimSetFault(s, f);

    std::string path = SimDevicePath(s);
    bool linked = false;
    if (!link.empty()) {
        struct stat st;
        // lstat looks at the link itself, so a dangling link left by an earlier run is replaced
        // too. An ordinary file of that name is kept, and symlink then fails.
        if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(link.c_str());
        if (symlink(path.c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "qtam-sensor-sim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
            SimStop(s);
            return 1;
        }
        // Remembers that this run made the link; the removal at the end depends on it.
        linked = true;
    }
    std::printf("%s\n", path.c_str());
    SimTypeInfo ti{};
    SimTypeInfoFor(opt.sensorType, &ti);
    std::printf("sensor %s (family %u, hwtype %u, %u pixels), %s, seed %u%s%s\n", opt.sensorType.c_str(), ti.ccdtype,
                ti.hwtype, ti.ccdvirtpixel, opt.pace ? "paced at 19200 baud" : "not paced", opt.seed,
                linked ? ", link " : "", linked ? link.c_str() : "");
    // When stdout is a pipe it is fully buffered, and without the flush a reader would wait for
    // the path until the process ends.
    std::fflush(stdout);

    // until SIGINT or SIGTERM; the control file is looked at five times a second
    int sig = 0;
    for (;;) {
        // Done before the first wait, so a control file that already exists takes effect at once.
        if (!control.path.empty())
            applyControl(s, control);
        const timespec step{0, 200 * 1000 * 1000};
        // Works only because both signals are blocked: they stay pending until taken here. A
        // timeout returns -1, which matches neither signal, and the loop looks at the control file
        // again.
        const int got = sigtimedwait(&set, nullptr, &step);
        if (got == SIGINT || got == SIGTERM) {
            sig = got;
            break;
        }
    }

    SimStop(s);
    if (linked)
        unlink(link.c_str());
    std::fprintf(stderr, "qtam-sensor-sim: stopped (%s)\n", sig == SIGINT ? "SIGINT" : "SIGTERM");
    return 0;
}
