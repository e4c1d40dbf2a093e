// A stand-in for the platform layer in the fuzz targets: one serial port whose input
// queue is an in-memory buffer the target fills, a clock that never waits, and no
// panels.  Only what the fuzzed code reaches is here; everything else of platform/
// drops out of the targets at link time.
#include "fuzz/fake_platform.h"

#include <cstring>

#include <cstdlib>

#include "link/line.h"
#include "params/params.h"
#include "platform/path_kind.h"
#include "platform/recfile_io.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/rules.h"
#include "state/views.h"
#include "tests/support/program_seams.h"

namespace {
unsigned char g_queue[kFakeQueueSize];
int g_queued = 0;
int g_mask = 0;
double g_clock = 0;
}  // namespace

// ---- the fake port ------------------------------------------------------------------------------

int FakePortFeed(const unsigned char* bytes, int n)
{
    const int room = kFakeQueueSize - g_queued;
    const int take = n < room ? n : room;  // a full queue loses what comes on top, as a driver's does
    std::memcpy(g_queue + g_queued, bytes, size_t(take));
    g_queued += take;
    return take;
}

int FakePortQueued() { return g_queued; }
const unsigned char* FakePortQueue() { return g_queue; }
void FakePortReset()
{
    g_queued = 0;
    g_mask = 0;
}

int PortPeek(int, void* buf, int n)
{
    const int k = n < g_queued ? n : g_queued;
    std::memcpy(buf, g_queue, size_t(k));
    return k;
}

int PortRead(int, void* buf, int n)
{
    const int k = n < g_queued ? n : g_queued;
    std::memcpy(buf, g_queue, size_t(k));
    std::memmove(g_queue, g_queue + k, size_t(g_queued - k));
    g_queued -= k;
    return k;
}

int PortBytesWaiting(int) { return g_queued; }
void PortFlushIn(int) { g_queued = 0; }
int PortDrain(int port, void* buf, int n) { return PortRead(port, buf, n); }
void PortFlushOut(int) {}
int PortWrite(int, const void*, int n) { return n; }
void PortInstallNotify(int, int eventMask, int, int, PortNotifyFn, void*) { g_mask = eventMask; }
int PortNotifyMask(int) { return g_mask; }
int PortIsOpen(int) { return 1; }

// ---- time, events, trace, settings, panels --------------------------------------------------------

double Seconds() { return g_clock; }
void WaitEvents(double maxSeconds) { g_clock += maxSeconds > 0 ? maxSeconds : 0.001; }
void ProcessEvents() {}
int UiQuitRequested() { return 0; }
void TraceText(const char*, const char*) {}
void TraceBytes(const char*, const void*, int) {}
int SettingInt(const char*, int fallback) { return fallback; }
void SetValue(int, int, const char*) {}

// ---- never reached by a fuzz target ---------------------------------------------------------------
// The files of the fuzzed readers also hold their dialogs, panel updates and exchanges;
// a target that strays into one of them stops here at once.
namespace {
[[noreturn]] void unreachable() { std::abort(); }
}  // namespace

int ConfirmPopup(const char*, const char*) { unreachable(); }
int FileSelectPopup(const char*, const char*, const char*, const char*, int, const char*, char*, int) { unreachable(); }
int GetInt(int, int) { unreachable(); }
double GetDouble(int, int) { unreachable(); }
void SetValue(int, int, int) { unreachable(); }
void SetDimmed(int, int, int) { unreachable(); }
void SetVisible(int, int, int) { unreachable(); }
void GraphDeleteAllPlots(int, int) { unreachable(); }
void GraphPlotRect(int, int, double, double, double, double, int, int) { unreachable(); }
void GraphSetXRange(int, int, double, double) { unreachable(); }
void DateText(char*, int) { unreachable(); }
void TimeText(char*, int) { unreachable(); }
int FileExists(const char*, long*) { unreachable(); }
int RemoveFile(const char*) { unreachable(); }
int WriteFileSafely(const char*, const char*, int) { unreachable(); }
long ReadWholeFile(const char*, char*, long) { unreachable(); }
int FileIsRegular(const char*) { unreachable(); }
int PathKind(const char*) { unreachable(); }
int FileWritableOrNew(const char*) { unreachable(); }
int RecFileOpen(const char*) { unreachable(); }
int RecFileEmpty() { unreachable(); }
int RecFileRemove(const char*) { unreachable(); }
int RecFileWrite(const char*, int) { unreachable(); }
int RecFileClose() { unreachable(); }
void GetPanelValues() { unreachable(); }
int Exchange(uint16_t, uint16_t, const uint16_t*, int, int, const char*) { unreachable(); }

// The exchanges of the X-FLASH write and the tolerance rules of the statistics, which sit
// beside the fuzzed readers in their files.  Weak: the receive path's target links the
// real ones of link/line.cpp.
__attribute__((weak)) int SendCommand(uint16_t, uint16_t, const uint16_t*, int, int) { unreachable(); }
__attribute__((weak)) int WaitForReplyUntil(int, double) { unreachable(); }
__attribute__((weak)) void AwaitReply(int) { unreachable(); }
__attribute__((weak)) void RX_Receive_Function(int, int, void*) { unreachable(); }
__attribute__((weak)) int LineGone() { unreachable(); }
__attribute__((weak)) int ReceiveSuspended() { unreachable(); }
int PathWithFilterExtension(char*, int, const char*) { unreachable(); }
int PathMatchesFilter(const char*, const char*) { unreachable(); }
int ToleranceLimitsMm(double*, double*) { unreachable(); }
int ToleranceTest(uint16_t) { unreachable(); }
