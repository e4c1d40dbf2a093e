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
// One character on the line at 19200 baud (10 bit times).
constexpr double kByteSeconds = 10.0 / 19200.0;
// A reply that is no frame and came in pieces (an adapter hands bytes on in bursts) is
// looked at once more after 1.5 times the pause its pieces came with (the line time of
// the largest piece, or the longest pause seen between two pieces of it, whichever is
// longer: a busy sender's pieces come unevenly, and the look waits as much longer), with
// this much more for a piece held up for a moment.
constexpr double kSettleSlack = 0.003;
// The same look for the last of the replies taken ahead when no request follows them
// (the loop ends): once, so it may wait longer, for a busy machine's late pieces.
constexpr double kSettleAtEnd = 0.100;
// How much later than asked a wait may end on an idle machine (the timer's whole
// milliseconds and its coarseness).
constexpr double kTimerSlack = 0.002;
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
// The start of a measurement frame the last input flush cut off (FlushInput): its bytes
// came before the next request left, the rest of the frame comes after it and is no part
// of that request's reply.  Forgotten once the receive path reads the queue.
unsigned char g_carry[kFrameBytes];
int g_carryLen = 0;
// When the command on its way was written (AwaitReply comes right before the write).
double g_requestAt = 0;
// A 19200-baud line carries a request and its reply in their 10 bit times a byte; a
// sensor whose clock runs a little fast may be up to this share quicker.
constexpr double kLineShare = 0.95;
// The line carries bytes faster than 19200 baud: no serial line is on the way (a
// pseudo-terminal, a network link to a simulated sensor).  Learnt from an answer that
// came sooner than a serial line can carry its request and itself; until then, and again
// after every link start, the line is taken for the serial line it should be.
bool g_fastLine = false;
// The awaited reply is that of a command just written (AwaitFirstReply), not awaited
// again after a reply that was not its own: only such a reply tells the line's speed.
bool g_firstReply = false;
// The earliest moment the awaited measurement frame can have come whole: a frame that
// is whole before it was sent before the sensor can have had its request (a reply the
// sensor sent twice, or one that came late).  0: no such moment.
double g_answerFrom = 0;
// Such an early frame, held back: it is dropped when a frame comes in time, and handed
// over as the reply when none came by g_heldDue, half the reply time after the request:
// a sensor on a serial line sends nothing that early but a reply it sent twice, and its
// own answer follows within a round trip, so the line is one faster than it has shown so
// far (learnt from then on).
unsigned char g_held[kFrameBytes];
bool g_holding = false;
double g_heldDue = 0;
unsigned char g_scrap[4096];
// Raw replies taken ahead (ReadRawReplyAhead) that wait to be confirmed: whether bytes
// that are no frame came behind them (seen by a flush), how many flushes came since the
// last was taken (only the flush of the one request that follows them may come), how
// much of a frame that flush cut off is still to come, and when the last one's last
// piece came and how long the next piece of it could have taken.
bool g_rawAhead = false;
bool g_rawSurplus = false;
int g_rawFlushes = 0;
int g_flushCutRest = 0;
double g_rawLastPieceAt = 0;
double g_rawSettle = 0;

void forgetRawAhead()
{
    g_rawAhead = false;
    g_rawSurplus = false;
    g_rawFlushes = 0;
}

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
    g_carryLen = 0;  // what the last flush cut off is the receive path's now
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

int frameCode(const unsigned char* b) { return int(int16_t(uint16_t((b[2] << 8) | b[3]))); }

// The reply kind of the frame at b, as GetRxBuf36 decodes it.
int kindOf(const unsigned char* b)
{
    const int code = frameCode(b);
    if (code == CMD_MEASURE)
        return REPLY_MEASUREMENT;
    return code == CMD_COMPACT || code == CMD_COMPACT_TRIGGER ? REPLY_COMPACT : REPLY_ANSWER;
}

// Takes the next reply frame from the input queue into szReadBuf, not yet decoded; its
// reply kind, or 0 when no whole frame waits (the start of one stays in the queue).
int takeFrame()
{
    if (dropToFrame() < kFrameBytes)
        return 0;
    g_carryLen = 0;
    nBytesR = PortRead(com, szReadBuf, kFrameBytes);
    if (nBytesR != kFrameBytes) {
        // the port went away between the notification and the read: no frame
        PortFlushIn(com);
        return 0;
    }
    return kindOf(szReadBuf);
}

// The latest moment the frame just taken can have come whole on a 19200-baud line: the
// bytes still queued behind it came after it, each in a byte's time at the most (a look
// made late, while the program waited for the processor, finds them run together).
double wholeBy() { return Seconds() - PortBytesWaiting(com) * kLineShare * kByteSeconds; }

// The frame in szReadBuf reaches the senders: decoded into pp, its kind in rx_flag.
void handOver()
{
    const int kind = GetRxBuf36();
    rx_flag = kind;
    graph_flag = 1;
    if (g_frameHook)
        g_frameHook(kind);
}

// The awaited reply has come: nothing is awaited any more, and an early frame held back
// is not it.  An answer to a command just written that came sooner than a serial line
// carries the command and the answer shows that the line is faster.
void replyCame(int kind)
{
    if (kind == REPLY_ANSWER && g_firstReply && Seconds() < g_requestAt + kLineShare * 2 * kFrameBytes * kByteSeconds)
        g_fastLine = true;
    g_awaited = REPLY_NONE;
    g_holding = false;
    g_answerFrom = 0;
}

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
        double left = deadline - Seconds();
        if (g_holding && g_heldDue - Seconds() < left)
            left = g_heldDue - Seconds();
        WaitEvents(left < kWaitSlice ? (left > 0 ? left : 0) : kWaitSlice);
        if (linkStarts != link)
            return -1;
        HandOverHeldReply();
        if (kind == REPLY_ANY ? rx_flag != 0 : rx_flag == kind)
            return 1;
        if (LineGone())
            return -1;
        if (Seconds() > deadline)
            return 0;
    }
}

// ---- replies that are no frames --------------------------------------------------------------

// Whole measurement frames from b on: how many.
int wholeFramesAt(const unsigned char* b, int n)
{
    int k = 0;
    while ((k + 1) * kFrameBytes <= n && measurementFrameAt(b + k * kFrameBytes, kFrameBytes))
        ++k;
    return k;
}

// 1 when the `count` bytes at b are nothing but whole measurement frames.
bool onlyFrames(const unsigned char* b, int count)
{
    return count % kFrameBytes == 0 && wholeFramesAt(b, count) * kFrameBytes == count;
}

// How the bytes after a raw request read, from the first byte the reply may use.
enum { RAW_JUDGE_MORE, RAW_JUDGE_TAKE, RAW_JUDGE_REFUSE };

// The reply of `count` bytes in the n bytes at b: it may sit behind whole measurement
// frames the sensor sent by itself, and be followed by more of them; nothing else may
// come with it.  Where it ends is known from the bytes when a frame follows it; when
// nothing follows, the reply is taken when it came in one piece from `onePieceFrom` on
// (faster than a line carries it), or once `settled`
// (no next piece came in the time one could have).  *at: where it starts.
int judgeRaw(const unsigned char* b, int n, int count, int onePieceFrom, bool settled, int* at)
{
    const int lead = wholeFramesAt(b, n);
    bool more = false;
    // followed by a self-sent frame: the reply ends where that frame begins
    for (int k = lead; k >= 0; --k) {
        const int from = k * kFrameBytes, end = from + count;
        if (end > n) {
            more = true;
            continue;
        }
        const int after = n - end;
        if (after == 0 || !measurementFrameAt(b + end, after) || onlyFrames(b + from, count))
            continue;
        if (after >= 4) {
            *at = from;
            return RAW_JUDGE_TAKE;
        }
        more = more || !settled;  // the next frame's head is on its way
    }
    // nothing after it: behind the self-sent frames, unless it is itself made of them
    for (int k = lead; k >= 0; --k) {
        const int from = k * kFrameBytes;
        if (from + count != n || onlyFrames(b + from, count))
            continue;
        if (k == lead && (settled || onePieceFrom <= from)) {
            *at = from;
            return RAW_JUDGE_TAKE;
        }
        if (k < lead && settled) {
            // bytes that look like a frame at the start of a reply from a quiet sensor
            *at = from;
            return RAW_JUDGE_TAKE;
        }
        more = true;
    }
    return more ? RAW_JUDGE_MORE : RAW_JUDGE_REFUSE;
}

// How many bytes at the front of the queue are the rest of the frame the flush before
// the request cut off (0 when none was cut, or what came is no such rest); -1 while too
// few bytes came to tell.
int tornRest(const unsigned char* b, int n)
{
    if (g_carryLen == 0)
        return 0;
    unsigned char head[4];
    int have = 0;
    for (; have < 4 && have < g_carryLen; ++have)
        head[have] = g_carry[have];
    for (int i = 0; have < 4 && i < n; ++i)
        head[have++] = b[i];
    if (!measurementFrameAt(head, have))
        return 0;
    if (have < 4)
        return -1;
    return kFrameBytes - g_carryLen;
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
    // A measurement frame awaited that was whole before the line can have carried the
    // request and the frame (the bytes behind it tell when it was whole at the latest)
    // was sent before the sensor had the request: it is no answer to it (the sensor sent
    // a reply twice), and is held back instead (see g_held).
    for (;;) {
        const int kind = takeFrame();
        if (kind == 0)
            return;
        if (kind == REPLY_MEASUREMENT && g_awaited == kind && !g_fastLine && wholeBy() < g_answerFrom) {
            std::memcpy(g_held, szReadBuf, sizeof g_held);
            g_holding = true;
            g_heldDue = g_requestAt + TIMEOUT / 2;
            continue;
        }
        handOver();
        if (g_awaited == REPLY_ANY || g_awaited == kind) {
            replyCame(kind);
            dropToFrame();  // what is no frame goes at once (the tail of a 40-byte reply)
            return;
        }
    }
}

void AwaitReply(int kind)
{
    g_awaited = kind;
    g_stray = 0;
    g_requestAt = Seconds();
    g_firstReply = false;
    g_holding = false;
    g_answerFrom = 0;
}

void AwaitFirstReply(int kind)
{
    AwaitReply(kind);
    g_firstReply = true;
    if (kind == REPLY_MEASUREMENT)
        g_answerFrom = EarliestAnswerAt(kFrameBytes, kFrameBytes);
}

double EarliestAnswerAt(int requestBytes, int replyBytes)
{
    return g_requestAt + (g_fastLine ? 0.0 : kLineShare * (requestBytes + replyBytes) * kByteSeconds);
}

int LineFasterThanSerial() { return g_fastLine ? 1 : 0; }

double HeldReplyDue() { return g_holding ? g_heldDue : 0; }

int HandOverHeldReply()
{
    if (!g_holding || Seconds() < g_heldDue)
        return 0;
    std::memcpy(szReadBuf, g_held, sizeof g_held);
    nBytesR = kFrameBytes;
    g_fastLine = true;
    TraceText("LINK", "a frame sooner than the line carries it taken: the line is faster");
    handOver();
    replyCame(rx_flag);
    return 1;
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
    forgetRawAhead();
    g_owed = false;
    g_echoCode = -1;
    g_fastLine = false;  // the line of this link start shows its speed anew
    g_holding = false;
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

void FlushInput()
{
    // what the driver holds goes too, so that nothing is cut unseen
    unsigned char buf[sizeof g_look + kFrameBytes];
    int n = g_carryLen;
    std::memcpy(buf, g_carry, size_t(g_carryLen));
    for (;;) {
        const int got = PortDrain(com, buf + n, int(sizeof buf) - n);
        if (got <= 0)
            break;
        n += got;
        if (n == int(sizeof buf)) {
            // keep the last frame's worth, which is all that can be cut
            std::memmove(buf, buf + n - kFrameBytes, kFrameBytes);
            n = kFrameBytes;
        }
    }
    // the frames in what was dropped, in step from the first sync word on; a last one
    // that is not whole was cut by this flush
    g_carryLen = 0;
    int noFrame = 0;
    for (int i = 0; i < n;) {
        if (!measurementFrameAt(buf + i, n - i)) {
            ++noFrame;
            ++i;
        } else if (n - i >= kFrameBytes) {
            i += kFrameBytes;
        } else {
            g_carryLen = n - i;
            std::memcpy(g_carry, buf + i, size_t(g_carryLen));
            break;
        }
    }
    // behind a raw reply taken ahead only frames may come (here, or in front of a frame
    // the receive path took since its request)
    if (g_rawAhead) {
        ++g_rawFlushes;
        g_rawSurplus = g_rawSurplus || noFrame > 0 || g_stray > 0;
    }
    g_flushCutRest = g_carryLen > 0 ? kFrameBytes - g_carryLen : 0;
}

namespace {
int readRaw(int count, bool ahead)
{
    nBytesR = 0;
    if (g_failNextWait) {
        g_failNextWait = false;
        g_carryLen = 0;
        return RAW_TIMEOUT;
    }
    const double start = Seconds();
    const int link = linkStarts;
    // What came so far, and how: the count at the last look, the largest piece that came
    // at once, where the last piece began and when it came, and the longest pause between
    // two pieces (not the one before the first: the sensor's own time to answer).
    int seen = 0, largest = 0, lastPieceFrom = 0;
    double longestPause = 0;
    // The most a wait of this read ended after its time: on a busy machine the pieces of
    // a line reach the program late too, and the look for the next one waits as much longer.
    double overslept = 0;
    bool lookedAgain = false;
    double lastPieceAt = start;
    int result = RAW_TIMEOUT;
    for (;;) {
        if (linkStarts != link) {
            g_carryLen = 0;
            return RAW_TIMEOUT;
        }
        const int n = PortPeek(com, g_look, int(sizeof g_look));
        const double now = Seconds();
        if (n > seen) {
            largest = n - seen > largest ? n - seen : largest;
            if (seen > 0 && now - lastPieceAt > longestPause)
                longestPause = now - lastPieceAt;
            lastPieceFrom = seen;
            lastPieceAt = now;
            lookedAgain = false;
        }
        seen = n;
        const double rhythm = (largest + 2) * kByteSeconds > longestPause ? (largest + 2) * kByteSeconds : longestPause;
        const double settle = rhythm * 1.5 + kSettleSlack + 2 * overslept;
        const bool settled = now - lastPieceAt >= settle;
        if (settled && !lookedAgain && !ahead) {
            // before the quiet is taken for the reply's end, what the port has received
            // and not yet handed on is let in (a wait that ended on its time may have
            // come before the port's own news)
            lookedAgain = true;
            WaitEvents(0);
            continue;
        }
        // What one look finds came in one piece only when it came faster than a line
        // carries it: a look made late (the program kept waiting for the processor)
        // finds the pieces of a line run together, and the next may still be on its way.
        // (counted from the request's write: the status shown in between may take a while)
        // Taken ahead, a reply is taken as soon as its count is there behind the frames in
        // front of it: what comes behind it is judged later.
        const double asked = g_requestAt < start ? g_requestAt : start;
        const int onePieceFrom = ahead ? 0 : (now - asked < n * kByteSeconds ? lastPieceFrom : n + 1);

        // With a frame cut by the flush its rest comes first, unless the sensor never
        // finished it: the bytes are read both ways, and a reply taken either way is
        // taken (the other way it would be followed or led by bytes no frame explains).
        int torn = tornRest(g_look, n);
        int at = 0, verdict = RAW_JUDGE_MORE;
        if (torn > 0 && n >= torn)
            verdict = judgeRaw(g_look + torn, n - torn, count, onePieceFrom - torn, settled, &at);
        if (verdict != RAW_JUDGE_TAKE) {
            int plainAt = 0;
            const int plain = judgeRaw(g_look, n, count, onePieceFrom, settled, &plainAt);
            if (torn == 0 || plain == RAW_JUDGE_TAKE) {
                verdict = plain;
                at = plainAt;
                torn = 0;
            } else if (plain == RAW_JUDGE_MORE) {
                verdict = RAW_JUDGE_MORE;
            }
        }
        if (verdict == RAW_JUDGE_TAKE) {
            // the frames in front of the reply (and the rest of a cut one) are set aside
            if (torn + at > 0)
                PortRead(com, g_scrap, torn + at);
            nBytesR = PortRead(com, szReadBuf, count);
            result = nBytesR == count ? RAW_WHOLE : RAW_TIMEOUT;
            if (ahead && result == RAW_WHOLE) {
                g_rawAhead = true;
                g_rawFlushes = 0;
                g_rawLastPieceAt = lastPieceAt;
                g_rawSettle = settle;
            }
            break;
        }
        if (verdict == RAW_JUDGE_REFUSE) {
            // more than the reply, or something in front of it that is no frame: where
            // it starts cannot be told; all of it goes, and the line is brought back in
            // step before the next request
            nBytesR = n > 0 ? PortRead(com, szReadBuf, n < int(sizeof szReadBuf) ? n : int(sizeof szReadBuf)) : 0;
            owe(true);
            result = RAW_LONG;
            break;
        }
        if (LineGone() || now - start > TIMEOUT) {
            owe(true);
            nBytesR = n > 0 ? PortRead(com, szReadBuf, n < int(sizeof szReadBuf) ? n : int(sizeof szReadBuf)) : 0;
            result = RAW_TIMEOUT;
            break;
        }
        double wait = start + TIMEOUT - now;
        if (!settled && lastPieceAt + settle - now < wait)
            wait = lastPieceAt + settle - now;
        const double slice = wait < kWaitSlice ? (wait > 0 ? wait : 0) : kWaitSlice;
        const double asleepAt = Seconds();
        WaitEvents(slice);
        const double late = Seconds() - asleepAt - slice - kTimerSlack;
        overslept = late > overslept ? late : overslept;
    }
    g_carryLen = 0;
    // a reply taken ahead that is followed by one refused: none of them is used
    if (ahead && result != RAW_WHOLE)
        g_rawSurplus = g_rawAhead;
    return result;
}
}  // namespace

int ReadRawReply(int count)
{
    // between replies taken ahead and their next request: they cannot be judged
    g_rawSurplus = g_rawAhead;
    return readRaw(count, false);
}

int ReadRawReplyAhead(int count) { return readRaw(count, true); }

int ConfirmRawReplies()
{
    if (!g_rawAhead)
        return 0;  // forgotten (the link was started again): nothing to speak for
    // In front of the frame only the rest of a self-sent frame the flush cut in two may
    // have come (behind that frame nothing of an earlier reply can come: it was on the
    // line before the frame began, and the flush saw it).
    const bool confirmed = !g_rawSurplus && g_rawFlushes == 1 && StrayBytesSinceCommand(nullptr) == g_flushCutRest;
    forgetRawAhead();
    return confirmed ? 1 : 0;
}

int SettleRawReplies()
{
    if (!g_rawAhead)
        return 0;
    // the quiet rule of a reply that came in pieces: no piece that is no frame came in the
    // time the next one would have taken
    const double until = g_rawLastPieceAt + (g_rawSettle > kSettleAtEnd ? g_rawSettle : kSettleAtEnd);
    for (;;) {
        const double left = until - Seconds();
        if (left <= 0 || LineGone())
            break;
        WaitEvents(left < kWaitSlice ? left : kWaitSlice);
    }
    // what came behind them is taken, the bytes the driver holds included (the receive
    // path, back on, would see them only once a frame's count waits); what the receive
    // path dropped as no frame meanwhile counts too
    const int n = PortDrain(com, g_look, int(sizeof g_look));
    bool surplus = g_rawSurplus || g_rawFlushes > 0 || StrayBytesSinceCommand(nullptr) > 0;
    for (int i = 0; i < n && !surplus;) {
        if (!measurementFrameAt(g_look + i, n - i))
            surplus = true;
        i += kFrameBytes;
    }
    forgetRawAhead();
    return surplus ? 0 : 1;
}

// ---- the dummy byte -----------------------------------------------------------------------------

int SendDummyByte(int port)
{
    PortFlushOut(port);
    PortFlushIn(port);
    std::memset(szWriteBuf, 0, sizeof szWriteBuf);
    nBytesW = PortWrite(port, szWriteBuf, 1);
    return nBytesW == 1 ? 1 : 0;
}

int ShowDummyByteResult(int sent)
{
    // The outcome is taken and shown before events are processed: the mouse release
    // that follows the press (and the RUN or VIDEO it commits) may run inside that
    // processing, and must neither change this result nor be overwritten by it.
    const int result = sent ? 1 : 0;
    SetStatus(result ? "Writing RS-232 dummy byte ok!" : "Error transmit dummy byte!");
    ShowStatusBuffer();
    ProcessEvents();
    return result;
}

int WriteDummyByte(int port) { return ShowDummyByteResult(SendDummyByte(port)); }
