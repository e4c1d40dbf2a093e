/*
 * Runs the whole program inside a test process and stands in for the person at its dialogs.
 * Starting installs the two popup answerers and opens a trace file before the program's start-up
 * runs; stopping undoes this and also ends the simulated sensor, if there was one. Tests queue
 * answers beforehand, and the answerers take them in order while recording each popup. Waiting
 * helpers keep events flowing, and the status history is read back from the trace file.
 */
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <deque>
#include <memory>

#include "app/app.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"

namespace {
std::deque<bool> g_confirms;
std::deque<std::string> g_files;
std::vector<PopupRecord> g_popups;
std::vector<std::unique_ptr<QTemporaryDir>> g_dirs;
std::string g_tracePath;

// The popup is recorded before the queue is looked at, so one that no test expected still shows up
// in Popups() and gets 0, the No answer.
int confirmAnswer(const char* title, const char* message)
{
    PopupRecord r;
    r.kind = "confirm";
    r.title = title ? title : "";
    r.message = message ? message : "";
    g_popups.push_back(r);
    if (g_confirms.empty())
        return 0;
    const bool yes = g_confirms.front();
    g_confirms.pop_front();
    return yes ? 1 : 0;
}

int fileAnswer(const char* startDir, const char* defaultName, const char* filter, const char* title, int mode,
               char* path, int size)
{
    PopupRecord r;
    r.kind = "file";
    r.title = title ? title : "";
    r.startDir = startDir ? startDir : "";
    r.defaultName = defaultName ? defaultName : "";
    r.filter = filter ? filter : "";
    r.mode = mode;
    g_popups.push_back(r);
    if (g_files.empty())
        return 0;
    const std::string p = g_files.front();
    g_files.pop_front();
    if (p.empty())
        return 0;
    // The terminating zero needs a place too: with size 10 a path of 9 characters fits and one of
    // 10 is refused. The queued answer is used up either way.
    if (int(p.size()) >= size)
        return -1;  // as the real dialog: a path longer than the caller's buffer
    std::strncpy(path, p.c_str(), size_t(size) - 1);
    path[size - 1] = '\0';
    return 1;
}

void installAnswerers()
{
    SetConfirmAnswerer(confirmAnswer);
    SetFileAnswerer(fileAnswer);
}

// The path is made once and reused by later starts; the old file is removed first so that a start
// does not begin with an earlier run's lines.
void openTrace()
{
    if (g_tracePath.empty())
        g_tracePath = TempDir() + "/trace.txt";
    RemoveFile(g_tracePath.c_str());
    TraceOpen(g_tracePath.c_str());
}
}  // namespace

SimOptions NoPace()
{
    SimOptions o;
    o.pace = false;
    return o;
}

SimSensor* StartSensor(const SimOptions& o) { return SimStart(o); }

int StartProgramOn(const char* device)
{
    installAnswerers();
    openTrace();
    PortSetDevice(1, device ? device : "/dev/qtam-no-such-device");
    return StartUp();
}

bool StartProgram(Harness& h, SimOptions o)
{
    // When only the start-up fails, h.sim stays set, so the caller still has to call StopProgram
    // to end the sensor.
    h.sim = SimStart(o);
    if (!h.sim)
        return false;
    h.device = SimDevicePath(h.sim);
    h.startResult = StartProgramOn(h.device.c_str());
    return h.startResult == 0;
}

// The program shuts down while its sensor still exists, and the answerers stay in place until then
// for popups raised on the way. Unused answers are dropped so they cannot reach the next start;
// recorded popups are kept until ClearPopups.
void StopProgram(Harness& h)
{
    stop_flag = 1;
    ShutDown();
    TraceClose();
    SimStop(h.sim);
    h.sim = nullptr;
    SetConfirmAnswerer(nullptr);
    SetFileAnswerer(nullptr);
    g_confirms.clear();
    g_files.clear();
}

void StopProgram()
{
    Harness none;
    StopProgram(none);
}

bool WaitUntil(const std::function<bool()>& done, double seconds)
{
    const double end = Seconds() + seconds;
    while (!done()) {
        const double left = end - Seconds();
        // One last look, since the final wait may have processed the event that makes the
        // condition true.
        if (left <= 0)
            return done();
        WaitEvents(left < 0.05 ? left : 0.05);
    }
    return true;
}

void Pump(double seconds)
{
    WaitUntil([] { return false; }, seconds);
}

namespace {
// The owner of the timers After starts: a test's pending ones go with it, so that a
// STOP a test kept in reserve cannot press itself in the middle of the next test.
QObject* g_afterOwner = nullptr;
}  // namespace

void After(int ms, const std::function<void()>& fn)
{
    if (!g_afterOwner)
        g_afterOwner = new QObject(QCoreApplication::instance());
    QTimer::singleShot(ms, g_afterOwner, fn);
}

void CancelPendingAfters()
{
    // Deleting the context object cancels its single-shot timers; the null pointer makes the next
    // After create a new owner.
    delete g_afterOwner;
    g_afterOwner = nullptr;
}

void AnswerConfirm(bool yes) { g_confirms.push_back(yes); }
void AnswerFile(const std::string& path) { g_files.push_back(path); }
std::vector<PopupRecord>& Popups() { return g_popups; }
void ClearPopups() { g_popups.clear(); }

std::string TempDir()
{
    // The folder lasts as long as its entry in g_dirs, which is to the end of the process.
    g_dirs.push_back(std::make_unique<QTemporaryDir>());
    return g_dirs.back()->path().toStdString();
}

std::string StatusLine()
{
    char buf[256];
    GetText(pPA, TEXTStatus, buf, sizeof buf);
    return buf;
}

std::vector<std::string> StatusHistory()
{
    std::vector<std::string> out;
    static long consumed = 0;
    static std::string lastPath;
    if (lastPath != g_tracePath) {
        consumed = 0;
        lastPath = g_tracePath;
    }
    static char buf[1 << 20];
    const long n = ReadWholeFile(g_tracePath.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return out;
    // A file shorter than what was already read has been started anew: after 500 bytes read, a
    // length of 120 means reading from 0 again.
    if (n < consumed)
        consumed = 0;
    buf[n] = '\0';
    std::string all(buf + consumed, buf + n);
    consumed = n;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t e = all.find('\n', pos);
        if (e == std::string::npos)
            e = all.size();
        const std::string line = all.substr(pos, e - pos);
        // The marker is 8 characters with its spaces, so "12 STATUS Ready" has k = 2 and the text
        // starts at 10.
        const size_t k = line.find(" STATUS ");
        if (k != std::string::npos)
            out.push_back(line.substr(k + 8));
        pos = e + 1;
    }
    return out;
}
