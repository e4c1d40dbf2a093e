// The bottom of the sensor link: the receive path that cuts the byte stream from the
// sensor into reply frames and raises the reply flag, switching it off and on around
// replies that are no frames, the waits every sender uses, and the dummy byte that
// wakes the line.
#include "link/line.h"

#include <cstring>

#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/globals.h"

namespace {
// Receive notification: fires when a whole reply frame waits in the input queue.
constexpr int kNotifyCount = 36;
constexpr int kEventChar = 0x55;
// Longest single sleep of a wait; the deadline is tested at least this often.
constexpr double kWaitSlice = 0.05;
// A reply that is no frame is whole when no byte came for three character times at
// 19200 baud (bytes in front of it make its last ones come after the count is reached);
// a line that never falls quiet (a sensor sending by itself) is looked at after 0.2 s.
constexpr double kQuietGap = 3 * 10.0 / 19200.0;
constexpr double kQuietMax = 0.2;
// After the echo that brings the line in step, a sensor whose echo answer carries no
// code of its own has answered the echo when no further answer came for this long (the
// sensor's turn-around after the late answer, with room for a busy machine).
constexpr double kAnswersQuiet = 0.3;

constexpr int kFrameBytes = 36;
// Every reply frame starts with the sync word 0x00AA.
constexpr unsigned char kSyncHigh = 0x00, kSyncLow = 0xAA;

// The reply kind the command on its way waits for (set by SendCommand); REPLY_NONE
// once that reply has been handed over.
int g_awaited = REPLY_NONE;
FrameHook g_frameHook = nullptr;
// A reply may still be on its way (see LineOwesReply).
bool g_owed = false;
// The command was not sent (the line could not be brought back in step): the next wait
// ends at once, as a time-out.
bool g_failNextWait = false;
bool g_suspended = false;
// The code of the sensor's answer to a line check; -1 until one was answered.
int g_echoCode = -1;
// Bytes dropped as no frame since the command on its way was written, and the first two.
int g_stray = 0;
unsigned char g_strayHead[2];

// What the receive path looks at before it takes a frame; szReadBuf holds only the
// frame taken last, for the senders that read its bytes.
unsigned char g_look[4096];
unsigned char g_scrap[4096];

// Offset of the first sync word in b[0..n), or -1.
int syncWordAt(const unsigned char* b, int n)
{
    for (int i = 0; i + 1 < n; ++i)
        if (b[i] == kSyncHigh && b[i + 1] == kSyncLow)
            return i;
    return -1;
}

void dropStray(int n)
{
    const int got = PortRead(com, g_scrap, n);
    for (int i = 0; i < got && g_stray + i < 2; ++i)
        g_strayHead[g_stray + i] = g_scrap[i];
    g_stray += got;
}

// Drops from the input queue the bytes in front of the next frame; how many bytes wait
// from that frame's first byte on.  A frame starts with the sync word: the bytes in front
// of one are no frame (noise, the tail of a reply that was too long, the rest of a block
// that came after its read) and are dropped, never decoded.  A last 0x00 stays: it may
// be the first half of the next frame's sync word.
int dropToFrame()
{
    for (;;) {
        const int n = PortPeek(com, g_look, int(sizeof g_look));
        if (n <= 0)
            return 0;
        const int at = syncWordAt(g_look, n);
        if (at == 0)
            return n;
        const int drop = at > 0 ? at : (g_look[n - 1] == kSyncHigh ? n - 1 : n);
        if (drop == 0)
            return n;
        dropStray(drop);
        if (at < 0)
            return n - drop;
    }
}

// Takes the next reply frame from the input queue into szReadBuf and decodes it; its
// reply kind, or 0 when no whole frame waits (the start of one stays in the queue).
int takeFrame()
{
    if (dropToFrame() < kFrameBytes)
        return 0;
    nBytesR = PortRead(com, szReadBuf, kFrameBytes);
    if (nBytesR != kFrameBytes) {
        // the port went away between the notification and the read: no frame
        PortFlushIn(com);
        return 0;
    }
    return GetRxBuf36();
}

int frameCode(const unsigned char* b) { return int(int16_t(uint16_t((b[2] << 8) | b[3]))); }

// 1 when the n bytes at b are (the start of) a measurement frame: the sync word and a
// measurement code, as far as they reach.
bool measurementFrameAt(const unsigned char* b, int n)
{
    const unsigned char head[3] = {kSyncHigh, kSyncLow, 0x00};
    for (int i = 0; i < 3 && i < n; ++i)
        if (b[i] != head[i])
            return false;
    return n < 4 || b[3] == CMD_MEASURE || b[3] == CMD_COMPACT || b[3] == CMD_COMPACT_TRIGGER;
}

// Until rx_flag holds `kind` (1), `deadline` passes (0), or the line goes or is started
// again (-1).
int waitUntil(int kind, double deadline)
{
    const int link = linkStarts;
    for (;;) {
        const double left = deadline - Seconds();
        WaitEvents(left < kWaitSlice ? (left > 0 ? left : 0) : kWaitSlice);
        if (linkStarts != link)
            return -1;
        if (kind == REPLY_ANY ? rx_flag != 0 : rx_flag == kind)
            return 1;
        if (LineGone())
            return -1;
        if (Seconds() > deadline)
            return 0;
    }
}

// The count of bytes waiting once the line has been quiet for a moment.
int bytesOnceQuiet(int n)
{
    const double start = Seconds();
    double quietUntil = start + kQuietGap;
    for (;;) {
        const double now = Seconds();
        if (now >= quietUntil || now - start >= kQuietMax || LineGone())
            return n;
        WaitEvents(quietUntil - now);
        const int later = PortBytesWaiting(com);
        if (later != n) {
            n = later;
            quietUntil = Seconds() + kQuietGap;
        }
    }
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
    // takes them when no flush comes first).  Frames of another kind are decoded as they
    // come, each raising rx_flag and graph_flag as every reply does.
    for (;;) {
        const int kind = takeFrame();
        if (kind == 0)
            return;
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

void AwaitReply(int kind)
{
    g_awaited = kind;
    g_stray = 0;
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

void StartLine()
{
    g_owed = false;
    g_echoCode = -1;
}

namespace {
void owe(bool owed) { g_owed = owed; }
}  // namespace

void FailNextWait() { g_failNextWait = true; }

void NoteEchoCode(int code) { g_echoCode = code; }

int StrayBytesSinceCommand(uint16_t* head)
{
    if (head)
        *head = g_stray >= 2 ? uint16_t((g_strayHead[0] << 8) | g_strayHead[1]) : 0;
    return g_stray;
}

int WaitForReply(int kind) { return WaitForReplyUntil(kind, Seconds() + TIMEOUT); }

int WaitForReplyUntil(int kind, double deadline)
{
    if (g_failNextWait) {
        g_failNextWait = false;
        return 0;
    }
    if (waitUntil(kind, deadline) == 1)
        return 1;
    owe(true);
    return 0;
}

int WaitForEchoAnswer()
{
    const double start = Seconds();
    double deadline = start + TIMEOUT;
    bool answered = false;
    for (;;) {
        const int got = waitUntil(REPLY_ANSWER, deadline);
        if (got < 0)
            return 0;
        if (got == 0)
            break;
        if (frameCode(szReadBuf) == CMD_ECHO) {
            answered = true;
            break;
        }
        // an answer to another command: the one still owed; or, from a sensor whose echo
        // answer carries another code, perhaps the echo's own - then no answer follows
        if (g_echoCode != CMD_ECHO) {
            answered = true;
            deadline = Seconds() + kAnswersQuiet;
            if (deadline > start + 2 * TIMEOUT)
                deadline = start + 2 * TIMEOUT;
        }
        TraceText("LINK", "answer owed before the echo's dropped");
        rx_flag = 0;
        AwaitReply(REPLY_ANSWER);
        if (PortBytesWaiting(com) >= kFrameBytes)
            RX_Receive_Function(com, PORT_EVENT_RECEIVE, nullptr);  // frames already queued
    }
    g_awaited = REPLY_NONE;
    owe(!answered);
    return answered ? 1 : 0;
}

int ReadRawReply(int count)
{
    nBytesR = 0;
    if (g_failNextWait) {
        g_failNextWait = false;
        return RAW_TIMEOUT;
    }
    const double start = Seconds();
    const int link = linkStarts;
    int need = count;  // bytes to wait for: the reply, and self-sent frames in front of it
    for (;;) {
        int n = PortBytesWaiting(com);
        while (n < need) {
            if (linkStarts != link)
                return RAW_TIMEOUT;
            if (LineGone() || Seconds() - start > TIMEOUT) {
                owe(true);
                if (n > int(sizeof szReadBuf))
                    n = int(sizeof szReadBuf);
                nBytesR = n > 0 ? PortRead(com, szReadBuf, n) : 0;
                return RAW_TIMEOUT;
            }
            const double left = start + TIMEOUT - Seconds();
            WaitEvents(left < kWaitSlice ? (left > 0 ? left : 0) : kWaitSlice);
            n = PortBytesWaiting(com);
        }
        bytesOnceQuiet(n);
        n = PortPeek(com, g_look, int(sizeof g_look));
        // The reply begins behind k whole measurement frames (k = 0 first), and what
        // follows it is nothing or a measurement frame.
        int lead = 0;
        for (;;) {
            const int rest = n - lead;
            if (rest == count || (rest > count && measurementFrameAt(g_look + lead + count, rest - count))) {
                if (lead > 0)
                    PortRead(com, g_scrap, lead);
                nBytesR = PortRead(com, szReadBuf, count);
                return nBytesR == count ? RAW_WHOLE : RAW_TIMEOUT;
            }
            if (rest < count + kFrameBytes || !measurementFrameAt(g_look + lead, kFrameBytes))
                break;
            lead += kFrameBytes;
        }
        if (n - lead < count) {
            need = lead + count;  // self-sent frames came first: the reply is still on its way
            continue;
        }
        // more than the reply: where it starts cannot be told
        if (n > int(sizeof szReadBuf))
            n = int(sizeof szReadBuf);
        nBytesR = PortRead(com, szReadBuf, n);
        owe(true);
        return RAW_LONG;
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
