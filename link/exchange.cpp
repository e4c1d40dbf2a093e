// The request/reply exchange every sender uses: empty the queues, build the frame,
// clear the reply flag, write the 36 bytes, wait for the awaited reply kind.
#include "link/line.h"
#include "platform/serial.h"
#include "platform/util.h"
#include "state/globals.h"

#include <cstring>

namespace {
// Brings the line back in step after a wait ended without its reply.  That reply may
// still come, and the sensor may give it any code: taken by a later request, it would
// put one set's words into the other (set 0 and set 1 of a GET, the blocks of a read).
// An echo is sent first and its own answer awaited (WaitForEchoAnswer); the sensor
// answers in order, so what it still owed arrives before that answer and is dropped.
// The frame being built, pp and the receive path's state are left as the sender had
// them.  1 when the echo was answered.
int bringLineInStep()
{
    unsigned char frame[sizeof szWriteBuf];
    uint16_t payload[16];
    std::memcpy(frame, szWriteBuf, sizeof frame);
    std::memcpy(payload, pp, sizeof payload);
    const int suspended = ReceiveSuspended();
    if (suspended)
        RestoreReceive();

    CopyVarsToPP(0);  // the echo carries set 0, as the line check of the link start does
    PortFlushOut(com);
    FlushInput();
    FillTxBuf(CMD_ECHO, 0, pp);
    rx_flag = 0;
    AwaitReply(REPLY_ANSWER);
    int answered = 0;
    if (PortWrite(com, szWriteBuf, 36) == 36)
        answered = WaitForEchoAnswer();
    TraceText("LINK", answered ? "line back in step after a reply owed" : "line not in step: a reply is still owed");

    if (suspended)
        SuspendReceive();
    std::memcpy(szWriteBuf, frame, sizeof frame);
    std::memcpy(pp, payload, sizeof payload);
    rx_flag = 0;
    return answered;
}
}  // namespace

int SendCommand(uint16_t cmd, uint16_t arg, const uint16_t* payload, int flush, int awaited)
{
    // A reply awaited after one that never came: the line is brought back in step first,
    // or the command is not sent and its wait ends at once as a time-out.  Measurement
    // frames are alike, whichever request they answer; an X-FLASH block's answer names
    // its offset and page, which the writer checks.
    const bool answerAwaited = awaited == REPLY_ANSWER || awaited == REPLY_RAW ||
        (awaited == REPLY_ANY && cmd != CMD_COMPACT && cmd != CMD_COMPACT_TRIGGER);
    const bool answerNamesRequest = cmd == CMD_XFLASH_WRITE;
    if (answerAwaited && !answerNamesRequest && LineOwesReply() && !bringLineInStep()) {
        nBytesW = 0;
        FailNextWait();
        return 0;
    }
    const bool outFirst = (flush & FLUSH_OUT_FIRST) != 0;
    if ((flush & FLUSH_OUT) && outFirst)
        PortFlushOut(com);
    // the input is emptied noting a self-sent frame the flush cuts in two: its rest comes
    // first, in front of the reply
    if (flush & FLUSH_IN)
        FlushInput();
    if ((flush & FLUSH_OUT) && !outFirst)
        PortFlushOut(com);
    if (payload)
        FillTxBuf(cmd, arg, payload);
    // a reply that is no frame raises no reply flag: the flag keeps what it holds
    if (awaited != REPLY_RAW)
        rx_flag = 0;
    AwaitFirstReply(awaited);
    nBytesW = PortWrite(com, szWriteBuf, 36);
    return nBytesW == 36 ? 1 : 0;
}

int Exchange(uint16_t cmd, uint16_t arg, const uint16_t* payload, int flush, int kind, const char* sentText)
{
    if (SendCommand(cmd, arg, payload, flush, kind) && sentText)
        ShowStatus(sentText);
    return WaitForReply(kind);
}
