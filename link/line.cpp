// The bottom of the sensor link: the receive path that cuts the byte stream from the
// sensor into reply frames and raises the reply flag, switching it off and on around
// replies that are no frames, the waits every sender uses, and the dummy byte that
// wakes the line.
#include "link/line.h"

#include <cstring>

#include "app/globals.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"

namespace {
// Receive notification: fires when a whole reply frame waits in the input queue.
constexpr int kNotifyCount = 36;
constexpr int kEventChar = 0x55;
// Longest single sleep of a wait; the deadline is tested at least this often.
constexpr double kWaitSlice = 0.05;

constexpr int kFrameBytes = 36;
// Every reply frame starts with the sync word 0x00AA.
constexpr unsigned char kSyncHigh = 0x00, kSyncLow = 0xAA;

// The reply kind the command on its way waits for (set by SendCommand); REPLY_NONE
// once that reply has been handed over.
int g_awaited = REPLY_NONE;
FrameHook g_frameHook = nullptr;
// The command code an answer frame must carry to be taken as the reply awaited; -1 when
// the command on its way awaits no answer frame.
int g_answerCode = -1;
// A reply may still be on its way: a wait ended without the reply it waited for, and the
// sensor may send it late.  Cleared when the answer to an echo comes (see LineOwesReply).
bool g_owed = false;
// The command was not sent (the line could not be brought back in step): the next wait
// ends at once, as a time-out.
bool g_failNextWait = false;
bool g_suspended = false;

bool isMeasurementCode(int code) { return code == CMD_MEASURE || code == CMD_COMPACT || code == CMD_COMPACT_TRIGGER; }

// What the receive path looks at before it takes a frame; szReadBuf holds only the
// frame taken last, for the senders that read its bytes.
unsigned char g_look[4096];

// Offset of the first sync word in b[0..n), or -1.
int syncWordAt(const unsigned char* b, int n)
{
    for (int i = 0; i + 1 < n; ++i)
        if (b[i] == kSyncHigh && b[i + 1] == kSyncLow)
            return i;
    return -1;
}

// Drops from the input queue the bytes in front of the next frame; how many bytes wait
// from that frame's first byte on.
//  - A frame starts with the sync word; bytes in front of one are dropped (the tail of
//    a reply that was too long, the rest of a block that came after its read).
//  - Bytes without any sync word are dropped when they are fewer than a frame (a last
//    0x00 stays: the first half of the next frame's sync word).  36 or more of them are
//    left to be read as one frame by their count, as the first 36 bytes after a
//    sender's flush always were, so that the line check still sees and reports a reply
//    whose sync word is wrong.
int dropToFrame()
{
    for (;;) {
        const int n = PortPeek(com, g_look, int(sizeof g_look));
        if (n <= 0)
            return 0;
        const int at = syncWordAt(g_look, n);
        if (at > 0) {
            PortRead(com, g_look, at);
            continue;
        }
        if (at < 0 && n < kFrameBytes) {
            const int keep = g_look[n - 1] == kSyncHigh ? 1 : 0;
            if (n > keep)
                PortRead(com, g_look, n - keep);
            return keep;
        }
        return n;
    }
}

// Takes the next reply frame from the input queue into szReadBuf and decodes it; its
// reply kind, or 0 when no whole frame waits (the start of one stays in the queue).
int takeFrame()
{
    if (dropToFrame() < kFrameBytes)
        return 0;
    // An answer frame to another command (a reply that came after its own request had
    // timed out) is not the reply awaited: it is dropped without a trace in pp or rx_flag.
    const int code = int(int16_t(uint16_t((g_look[2] << 8) | g_look[3])));
    if (g_answerCode >= 0 && !isMeasurementCode(code) && code != g_answerCode) {
        PortRead(com, g_look, kFrameBytes);
        TraceText("LINK", "answer frame to another command dropped");
        return -1;
    }
    nBytesR = PortRead(com, szReadBuf, kFrameBytes);
    if (nBytesR != kFrameBytes) {
        // the port went away between the notification and the read: no frame
        PortFlushIn(com);
        return 0;
    }
    return GetRxBuf36();
}
}  // namespace

// ---- receive path -------------------------------------------------------------------------------

void RX_Receive_Function(int, int eventMask, void*)
{
    if (!(eventMask & PORT_EVENT_RECEIVE))
        return;
    // Every whole frame waiting is taken in turn, up to the one the command on its way
    // waits for: that one reaches its waiter in rx_flag and pp, and the frames that follow
    // it stay in the queue (the next command's flush empties it; a later notification
    // takes them when no flush comes first).  Frames of another kind are decoded as they come, each
    // raising rx_flag and graph_flag as every reply does.
    for (;;) {
        const int kind = takeFrame();
        if (kind == 0)
            return;
        if (kind < 0)
            continue;
        rx_flag = kind;
        graph_flag = 1;
        if (g_frameHook)
            g_frameHook(kind);
        if (g_awaited == REPLY_ANY || g_awaited == kind) {
            g_awaited = REPLY_NONE;
            dropToFrame();  // what is no frame goes at once (the tail of a 40-byte reply)
            return;
        }
    }
}

void AwaitReply(int kind, int code)
{
    g_awaited = kind;
    const bool answer = kind == REPLY_ANSWER || (kind == REPLY_ANY && !isMeasurementCode(code));
    g_answerCode = answer ? code : -1;
}

void SetFrameHook(FrameHook hook) { g_frameHook = hook; }

void InstallReceive(int port)
{
    g_suspended = false;
    PortInstallNotify(port, PORT_EVENT_RECEIVE, kNotifyCount, kEventChar, RX_Receive_Function, nullptr);
}

void SuspendReceive()
{
    // Bytes not yet taken as a frame stay in the port's input queue, where the caller
    // reading the queue itself finds them (and flushes them before its request).
    PortInstallNotify(com, 0, kNotifyCount, kEventChar, nullptr, nullptr);
    g_suspended = true;
}

int ReceiveSuspended() { return g_suspended ? 1 : 0; }

void RestoreReceive() { InstallReceive(com); }

// ---- waiting ------------------------------------------------------------------------------------

// No reply can come any more: the port is closed (never opened, pulled, or closed with
// the main panel) or the program is ending.  A wait then ends at once, as a time-out.
int linkStarts = 0;

int LineGone() { return !PortIsOpen(com) || UiQuitRequested(); }

int LineOwesReply() { return g_owed ? 1 : 0; }

void FailNextWait() { g_failNextWait = true; }

int WaitForReply(int kind) { return WaitForReplyUntil(kind, Seconds() + TIMEOUT); }

int WaitForReplyUntil(int kind, double deadline)
{
    if (g_failNextWait) {
        g_failNextWait = false;
        return 0;
    }
    const int link = linkStarts;
    for (;;) {
        const double left = deadline - Seconds();
        WaitEvents(left < kWaitSlice ? (left > 0 ? left : 0) : kWaitSlice);
        if (linkStarts != link)
            return 0;
        if (kind == REPLY_ANY ? rx_flag != 0 : rx_flag == kind) {
            // the answer to an echo: the sensor answers in order, so whatever it still
            // owed came before this
            if (g_answerCode == CMD_ECHO && rx_flag == REPLY_ANSWER)
                g_owed = false;
            return 1;
        }
        if (LineGone() || Seconds() > deadline) {
            g_owed = true;
            return 0;
        }
    }
}

int WaitForBytes(int port, int count, int* waiting)
{
    if (g_failNextWait) {
        g_failNextWait = false;
        *waiting = 0;
        return 0;
    }
    const double start = Seconds();
    const int link = linkStarts;
    int n = 0;
    for (;;) {
        const double left = start + TIMEOUT - Seconds();
        WaitEvents(left < kWaitSlice ? (left > 0 ? left : 0) : kWaitSlice);
        n = PortBytesWaiting(port);
        if (linkStarts != link) {
            *waiting = 0;
            return 0;
        }
        if (n >= count) {
            *waiting = n;
            return 1;
        }
        if (LineGone() || Seconds() - start > TIMEOUT) {
            g_owed = true;
            *waiting = n;
            return 0;
        }
    }
}

// ---- the dummy byte -----------------------------------------------------------------------------

int WriteDummyByte(int port)
{
    PortFlushOut(port);
    PortFlushIn(port);
    std::memset(szWriteBuf, 0, sizeof szWriteBuf);
    nBytesW = PortWrite(port, szWriteBuf, 1);
    // The outcome is taken and shown before events are processed: the mouse release
    // that follows the press (and the RUN or VIDEO it commits) may run inside that
    // processing, and must neither change this result nor be overwritten by it.
    const int result = nBytesW == 1 ? 1 : 0;
    SetStatus(result ? "Writing RS-232 dummy byte ok!" : "Error transmit dummy byte!");
    ShowStatusBuffer();
    ProcessEvents();
    return result;
}
