// bench-net: the loops through a serial device server on the same machine against the
// same loops on the serial line.  One test sensor written apart from the program
// (tests/net/net_sensor.h), paced like a 19200-baud line, on a pseudo-terminal; Debian's
// ser2net in front of it with both accepters.  The program in this process opens the
// sensor's line directly (port 1), through telnet with the COM port control option (port
// 2) and through raw TCP (port 3), by turns in every round, the order turned round from
// one round to the next.  Each figure is the line's rate through the server over the
// direct line's rate of the same round: min / median / max over the rounds, the median
// judged against 0.97.
//
//   RUN       requests the sensor answered a second, over a steady window
//   VIDEO     the same (a frame and four blocks a cycle)
//   recorder  samples a second of a recording at increment 0, serial mode 0
//   X-FLASH   the write of a whole table (257 round trips), its wall time inverted
//
//   ./bench-net [--rounds R] [--seconds S] [--only run|video|recorder|xflash]
#include <QApplication>
#include <QTimer>

#include <unistd.h>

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
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "recorder/recorder.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/net/net_sensor.h"
#include "tests/support/program_seams.h"
#include "tests/support/ser2net.h"

namespace {

char g_tablePath[256];
char g_recordPath[256];

int answerFile(const char*, const char*, const char*, const char*, int, char* path, int size)
{
    std::snprintf(path, size_t(size), "%s", g_tablePath);
    return 1;
}
int answerYes(const char*, const char*) { return 1; }

// Moves the program to `device` on `port`; a server that has just let the device go may
// hold it a moment longer, so the open is tried a few times.
bool lineTo(int port, const std::string& device)
{
    for (int i = 0; i < 20; ++i) {
        if (ConnectTo(port, device))
            return true;
        Delay(0.1);
    }
    return false;
}

// Presses `button` (RUN or VIDEO) for `seconds`; the requests the sensor answered a
// second from 0.5 s after the start to the last look before STOP.
double loopRate(NetSensor& sensor, int button, double seconds)
{
    double t1 = 0, t2 = 0;
    long r1 = 0, r2 = 0;
    QTimer::singleShot(500, [&] {
        t1 = Seconds();
        r1 = sensor.Requests();
    });
    QTimer::singleShot(int(seconds * 1000.0), [&] {
        t2 = Seconds();
        r2 = sensor.Requests();
        UiClick(pPA, BTNStop);
    });
    UiClick(pPA, button);
    return t2 > t1 ? double(r2 - r1) / (t2 - t1) : 0;
}

// A recording of `count` samples at increment 0; samples a second after the first 0.5 s.
double recordRate(int count)
{
    RemoveFile(g_recordPath);
    std::snprintf(rec_fname, sizeof rec_fname, "%s", g_recordPath);
    SetValue(pRec, DROPrs232mode, 0);
    SetValue(pRec, NUMsample, count);
    SetValue(pRec, NUMinctime, 0.0);
    double t1 = 0;
    long s1 = 0;
    QTimer::singleShot(500, [&] {
        t1 = Seconds();
        s1 = recSamples;
    });
    UiClick(pRec, CBTNStartRecord);
    const double t2 = Seconds();
    return t2 > t1 ? double(recSamples - s1) / (t2 - t1) : 0;
}

// The whole X-FLASH write; writes a second (1 / its wall time), 0 when it failed.
double xflashRate()
{
    SetVisible(pCalib, BTNWriteXFLASH, 1);
    const double t0 = Seconds();
    UiClick(pCalib, BTNWriteXFLASH);
    const double wall = Seconds() - t0;
    char text[80];
    GetText(pPA, TEXTStatus, text, sizeof text);
    return std::strcmp(text, "X-FLASH Data successfully written!") == 0 && wall > 0 ? 1.0 / wall : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    double seconds = 6.0;
    std::string only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(1.0, std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "--only"))
            only = argv[++i];
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    g_reportLayout = {44, 6, 3};

    char dir[] = "/tmp/bench-net-XXXXXX";
    if (!mkdtemp(dir))
        return 2;
    std::snprintf(g_tablePath, sizeof g_tablePath, "%s/XF-LINEAR.DAT", dir);
    std::snprintf(g_recordPath, sizeof g_recordPath, "%s/RECORD.DAT", dir);
    if (FILE* f = std::fopen(g_tablePath, "w")) {
        for (int i = 0; i < 2048; ++i)
            std::fprintf(f, "%d\n", -32767 + i * 31);
        std::fclose(f);
    }
    SetFileAnswerer(answerFile);
    SetConfirmAnswerer(answerYes);

    NetSensor sensor(true);
    sensor.KeepFrames(false);
    Ser2net server;
    if (!sensor.Start() || !server.Start(sensor.Device(), dir)) {
        std::fprintf(stderr, "bench-net: the sensor or ser2net did not start\n");
        return 2;
    }
    const std::string lines[3] = {sensor.Device(), server.Telnet(), server.Raw()};
    const char* names[3] = {"direct", "rfc2217", "tcp"};
    PortSetDevice(1, lines[0].c_str());
    PortSetDevice(2, lines[1].c_str());
    PortSetDevice(3, lines[2].c_str());
    if (StartUp() != 0) {
        std::fprintf(stderr, "bench-net: the program did not start (form resource beside bench-net?)\n");
        return 2;
    }
    std::printf("bench-net: sensor %s paced at 19200 baud, ser2net %s and %s; %d rounds\n", lines[0].c_str(),
                lines[1].c_str(), lines[2].c_str(), rounds);

    struct Loop {
        const char* name;
        std::function<double()> rate;
    };
    const int recordCount = int(seconds * 26.0);
    const Loop loops[] = {
        {"run", [&] { return loopRate(sensor, BTNRun, seconds); }},
        {"video", [&] { return loopRate(sensor, BTNVideo, seconds); }},
        {"recorder", [&] { return recordRate(recordCount); }},
        {"xflash", [] { return xflashRate(); }},
    };
    for (const Loop& loop : loops) {
        if (!only.empty() && only != loop.name)
            continue;
        std::vector<double> ratio[3];
        for (int r = 0; r < rounds; ++r) {
            double rate[3] = {0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                const int line = r % 2 == 0 ? k : 2 - k;  // direct first, then last
                if (!lineTo(line + 1, lines[line])) {
                    std::fprintf(stderr, "bench-net: %s does not open\n", lines[line].c_str());
                    continue;
                }
                rate[line] = loop.rate();
            }
            std::printf("  %-8s round %d: direct %.3f/s, rfc2217 %.3f/s, tcp %.3f/s\n", loop.name, r + 1, rate[0],
                        rate[1], rate[2]);
            std::fflush(stdout);
            for (int line = 1; line < 3; ++line)
                ratio[line].push_back(rate[0] > 0 ? rate[line] / rate[0] : 0);
        }
        for (int line = 1; line < 3; ++line) {
            const Spread s = spreadOf(ratio[line]);
            char what[80], detail[120];
            std::snprintf(what, sizeof what, "%s through %s / direct, median", loop.name, names[line]);
            std::snprintf(detail, sizeof detail, "min %.3f, median %.3f, max %.3f; >= 0.97", s.min, s.median, s.max);
            Report(what, s.median, 0.97, true, detail);
        }
    }

    stop_flag = 1;
    ShutDown();
    server.Stop();
    sensor.Stop();
    RemoveFile(g_tablePath);
    RemoveFile(g_recordPath);
    rmdir(dir);
    std::printf("bench-net: %s\n", g_misses ? "some figures missed" : "every figure met");
    return g_misses ? 1 : 0;
}
