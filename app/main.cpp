// The program's entry: command-line options, then the start-up of the front-end.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/cli.h"
#include "platform/console.h"
#include "platform/serial.h"
#include "platform/util.h"
#include "recorder/viewer.h"
#ifdef QTAM_WITH_SIM
#include "sim/sim.h"
#endif

namespace {
const char kUsage[] = "Usage: qtam-vuroz [OPTIONS]\n"
                      "       qtam-vuroz COMMAND [OPTIONS]   (the commands below)\n"
                      "Front-end of the Q-TAM-VM optical line sensor on one RS-232 line.\n"
                      "\n"
                      "Options:\n"
                      "  --port DEVICE        open DEVICE (for example /dev/ttyUSB0 or COM3) at start-up\n"
                      "                       or a serial device server (rfc2217://HOST:PORT, tcp://HOST:PORT)\n"
                      "  --simulate           start a built-in simulated sensor and connect to it\n"
                      "  --sensor-type TYPE   kind of simulated sensor (with --simulate; --sensor-type list)\n"
                      "  --sim-no-pace        the simulated sensor answers at once instead of at 19200 baud\n"
                      "  --trace FILE         append every frame written and read and every status text to FILE\n"
                      "  --settings FILE      the settings from FILE instead of the user's\n"
                      "  --view FILE          show the recorder file FILE in the viewer for recordings (no sensor)\n"
                      "  --help               show this help and end\n"
                      "  --version            show the version and end\n";

#ifdef QTAM_WITH_SIM
// The simulated sensor for the commands' --simulate.
SimSensor* g_cliSim = nullptr;
// Only whether the type is found matters here; the details filled into info are dropped.
int cliSimKnown(const char* type)
{
    SimTypeInfo info;
    return SimTypeInfoFor(type, &info) ? 1 : 0;
}
// Returns 0 when the sensor does not start, and also when its device path does not fit whole into
// `device`. In the second case g_cliSim still holds the running sensor, and cliSimStop is what
// ends it.
int cliSimStart(const char* type, int paced, char* device, int size)
{
    SimOptions o;
    o.sensorType = type;
    o.pace = paced != 0;
    if (!(g_cliSim = SimStart(o)))
        return 0;
    return CopyWhole(device, size, SimDevicePath(g_cliSim).c_str());
}
void cliSimStop()
{
    SimStop(g_cliSim);
    g_cliSim = nullptr;
}
void cliSimList()
{
    for (const std::string& t : SimSensorTypes())
        std::puts(t.c_str());
}
// The entries are matched by position. cliSimStop and cliSimList have the same signature, so
// swapping them would still compile.
const CliSimulator kCliSim = {cliSimKnown, cliSimStart, cliSimStop, cliSimList};

// The window's simulated sensor, for the control of its object.
SimSensor* g_windowSim = nullptr;
// Called through startOptions.simObjectWidth. Once main has cleared g_windowSim the call does
// nothing.
void windowSimObject(double px)
{
    if (g_windowSim)
        SimSetObjectWidth(g_windowSim, px);
}
#endif

// Gives the exit status 2 for a wrong command line, so that main can return it directly. `arg` may
// be null; the space before it is then left out too.
int usageError(const char* what, const char* arg)
{
    std::fprintf(stderr, "qtam-vuroz: %s%s%s\nTry 'qtam-vuroz --help'.\n", what, arg ? " " : "", arg ? arg : "");
    return 2;
}
int unknownCommand(const char* word)
{
    std::fprintf(stderr,
                 "qtam-vuroz: unknown command '%s' (the commands: get send record watch xflash info)\n"
                 "Try 'qtam-vuroz --help'.\n",
                 word);
    return 2;
}
}  // namespace

int main(int argc, char* argv[])
{
    // Must come before anything reads argv, because it may replace both the count and the array.
    UseUtf8CommandLine(&argc, &argv);  // paths with any letter, on Windows too
    // a command word first: the job without the window
    if (argc > 1 && IsCliCommand(argv[1])) {
#ifdef QTAM_WITH_SIM
        return CliMain(argc, argv, &kCliSim);
#else
        return CliMain(argc, argv, nullptr);
#endif
    }

    CommonOptions common;  // the options the window shares with the commands
    const char* view = nullptr;

    // Holds pointers into argv, not copies. Only words beginning with "--" are entered, so a Qt
    // option with one dash may be repeated.
    const char* given[32];  // the options given so far (not their values)
    int nGiven = 0;
    // The words are judged from left to right and the first one that ends the program decides:
    // "--bogus --help" is a usage error, "--help --bogus" prints the help. In "-platform offscreen
    // extra", "offscreen" passes because it follows a word with a single dash, while "extra"
    // follows a plain word and is refused as an unknown command.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-' && a[1] == '-') {
            for (int k = 0; k < nGiven; ++k)
                if (!std::strcmp(given[k], a))
                    return usageError("option given twice:", a);
            // Beyond 32 remembered options a repeated one is no longer noticed; the check keeps
            // the array from overflowing.
            if (nGiven < 32)
                given[nGiven++] = a;
        }
        // the window takes the word after an option as its value, whatever it is
        const int taken = TakeCommonOption(argc, argv, &i, 0, &common);
        // TakeCommonOption gets the address of i so that it can step over the value it takes; the
        // loop then goes on with the word after that.
        if (taken == OPTION_NO_VALUE)
            return usageError("missing value for", a);
        if (taken == OPTION_BLANK_PORT)
            return usageError("empty device for", a);
        // the device's name is kept whole or refused, never cut to another device's
        if (taken == OPTION_TAKEN && !std::strcmp(a, "--port") && std::strlen(common.port) >= kDeviceNameMax)
            return usageError("device name too long for", a);
        if (taken == OPTION_TAKEN)
            continue;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(kUsage, stdout);
            std::fputs("\n", stdout);
            std::fputs(CliCommandList(), stdout);
            return 0;
        } else if (!std::strcmp(a, "--version")) {
            std::puts("qtam-vuroz (Q-TAM-VM-Vuroz) 3.03");
            return 0;
        } else if (!std::strcmp(a, "--view")) {
            if (i + 1 >= argc)
                return usageError("missing value for", a);
            // The step over the file name keeps the next round from judging it as an option or a
            // command word.
            view = argv[++i];
        } else if (a[0] == '-' && a[1] == '-') {
            return usageError("unknown option", a);
        } else if (a[0] != '-' && (i == 1 || argv[i - 1][0] != '-' || argv[i - 1][1] == '-')) {
            // a word of its own is no option of Qt's (those begin with one '-', and their
            // value follows them): a command word misspelt, or one this program lacks
            return unknownCommand(a);
        }
        // anything else (Qt's own options such as -platform) is left to Qt
    }

    // Done before the branch to the viewer, so that --settings counts for --view as well as for
    // the main window.
    if (!UseSettingsOption(&common))
        return 2;
    // The viewer returns from here, so --port, --trace and --simulate given together with --view
    // are parsed but not acted on.
    if (view) {
        if (!DisplayAvailable()) {
            std::fprintf(stderr,
                         "qtam-vuroz: --view shows a window, and there is no display (neither DISPLAY nor "
                         "WAYLAND_DISPLAY is set)\n");
            return 2;
        }
        LeaveOwnConsole();
        return ViewerMain(argc, argv, view);
    }

    const char* port = common.port;
    const char* trace = common.trace;
    const char* sensorType = common.sensorType;
#ifdef QTAM_WITH_SIM
    SimSensor* sim = nullptr;
    std::string simDevice;
    // The list is printed with or without --simulate. Any other sensor type has an effect only
    // together with --simulate.
    if (sensorType && !std::strcmp(sensorType, "list")) {
        for (const std::string& t : SimSensorTypes())
            std::puts(t.c_str());
        return 0;
    }
    if (common.simulate) {
        SimOptions o;
        // Without a type given, the default that SimOptions brings along stays in force.
        if (sensorType)
            o.sensorType = sensorType;
        o.pace = common.simPaced;
        sim = SimStart(o);
        if (!sim) {
            std::fprintf(stderr, "qtam-vuroz: the simulated sensor could not be started\n");
            return 1;
        }
        // The simulated sensor's path is known only after its start, and it takes the place of a
        // device given with --port. `port` points into simDevice, which is therefore declared
        // outside this block and must not change afterwards.
        simDevice = SimDevicePath(sim);
        port = simDevice.c_str();
        g_windowSim = sim;
        startOptions.simObjectWidth = windowSimObject;
        startOptions.simObjectStart = SimObjectWidth(sim);
    }
#else
    if (common.simulate || sensorType)
        return usageError("this build has no simulated sensor:", "--simulate");
#endif

    // Opened before WinMain, because StartUp writes the head line of the run into the trace.
    if (trace && !TraceOpen(trace)) {
        std::fprintf(stderr, "qtam-vuroz: cannot write the trace file %s\n", trace);
        return 1;
    }
    // Without a device here, startupPort falls back to the first of the machine's serial ports.
    if (port)
        PortAddDevice(port, 1);
    PortScan();
    // StartUp reads these options, so they must be set before WinMain. They are plain pointers
    // into argv or simDevice, both of which last until main returns.
    startOptions.portDevice = port;
    startOptions.tracePath = trace;

    LeaveOwnConsole();
    // 0 after a normal run, -1 when StartUp failed; it is passed on as the exit status after the
    // clean-up below.
    const int rc = WinMain(argc, argv);

    TraceClose();
#ifdef QTAM_WITH_SIM
    // Cleared before SimStop, so that windowSimObject cannot reach a sensor that is gone. After a
    // normal run ShutDown has already closed the port, so the sensor stops last.
    g_windowSim = nullptr;
    if (sim)
        SimStop(sim);
#endif
    return rc;
}
