// The program's entry: command-line options, then the start-up of the front-end.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "platform/serial.h"
#include "platform/util.h"
#ifdef QTAM_WITH_SIM
#include "sim/sim.h"
#endif

namespace {
const char kUsage[] =
    "Usage: qtam-vuroz [OPTIONS]\n"
    "Front-end of the Q-TAM-VM optical line sensor on one RS-232 line.\n"
    "\n"
    "Options:\n"
    "  --port DEVICE        open DEVICE (for example /dev/ttyUSB0 or COM3) at start-up\n"
    "  --simulate           start a built-in simulated sensor and connect to it\n"
    "  --sensor-type TYPE   kind of simulated sensor (with --simulate; --sensor-type list)\n"
    "  --sim-no-pace        the simulated sensor answers at once instead of at 19200 baud\n"
    "  --trace FILE         append every frame written and read and every status text to FILE\n"
    "  --help               show this help and end\n"
    "  --version            show the version and end\n";

int usageError(const char* what, const char* arg)
{
    std::fprintf(stderr, "qtam-vuroz: %s%s%s\nTry 'qtam-vuroz --help'.\n", what, arg ? " " : "", arg ? arg : "");
    return 2;
}
}  // namespace

int main(int argc, char* argv[])
{
    const char* port = nullptr;
    const char* trace = nullptr;
    bool simulate = false;
    bool simNoPace = false;
    const char* sensorType = nullptr;

    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                usageError("missing value for", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!std::strcmp(a, "--version")) {
            std::puts("qtam-vuroz (Q-TAM-VM-Vuroz) 3.03");
            return 0;
        } else if (!std::strcmp(a, "--port")) {
            if (!(port = value(a)))
                return 2;
            if (!*port) {   // an empty path would open the machine's first port instead
                usageError("empty device for", a);
                return 2;
            }
        } else if (!std::strcmp(a, "--trace")) {
            if (!(trace = value(a)))
                return 2;
        } else if (!std::strcmp(a, "--simulate")) {
            simulate = true;
        } else if (!std::strcmp(a, "--sim-no-pace")) {
            simNoPace = true;
        } else if (!std::strcmp(a, "--sensor-type")) {
            if (!(sensorType = value(a)))
                return 2;
        } else if (a[0] == '-' && a[1] == '-') {
            return usageError("unknown option", a);
        }
        // anything else (Qt's own options such as -platform) is left to Qt
    }

#ifdef QTAM_WITH_SIM
    SimSensor* sim = nullptr;
    std::string simDevice;
    if (sensorType && !std::strcmp(sensorType, "list")) {
        for (const std::string& t : SimSensorTypes())
            std::puts(t.c_str());
        return 0;
    }
    if (simulate) {
        SimOptions o;
        if (sensorType)
            o.sensorType = sensorType;
        o.pace = !simNoPace;
        sim = SimStart(o);
        if (!sim) {
            std::fprintf(stderr, "qtam-vuroz: the simulated sensor could not be started\n");
            return 1;
        }
        simDevice = SimDevicePath(sim);
        port = simDevice.c_str();
    }
#else
    if (simulate || sensorType)
        return usageError("this build has no simulated sensor:", "--simulate");
    (void)simNoPace;
#endif

    if (trace && !TraceOpen(trace)) {
        std::fprintf(stderr, "qtam-vuroz: cannot write the trace file %s\n", trace);
        return 1;
    }
    if (port)
        PortAddDevice(port, 1);
    PortScan();
    startOptions.portDevice = port;
    startOptions.tracePath = trace;

    const int rc = WinMain(argc, argv);

    TraceClose();
#ifdef QTAM_WITH_SIM
    if (sim)
        SimStop(sim);
#endif
    return rc;
}
