// The request/reply exchange every sender uses: empty the queues, build the frame,
// clear the reply flag, write the 36 bytes, wait for the awaited reply kind.
#include "app/globals.h"
#include "link/line.h"
#include "platform/serial.h"

int SendCommand(uint16_t cmd, uint16_t arg, const uint16_t* payload, int flush, int awaited)
{
    const bool outFirst = (flush & FLUSH_OUT_FIRST) != 0;
    if ((flush & FLUSH_OUT) && outFirst)
        PortFlushOut(com);
    if (flush & FLUSH_IN)
        PortFlushIn(com);
    if ((flush & FLUSH_OUT) && !outFirst)
        PortFlushOut(com);
    if (payload)
        FillTxBuf(cmd, arg, payload);
    // a reply that is no frame raises no reply flag: the flag keeps what it holds
    if (awaited != REPLY_RAW)
        rx_flag = 0;
    AwaitReply(awaited, (uint8_t(szWriteBuf[2]) << 8) | uint8_t(szWriteBuf[3]));
    nBytesW = PortWrite(com, szWriteBuf, 36);
    return nBytesW == 36 ? 1 : 0;
}

int Exchange(uint16_t cmd, uint16_t arg, const uint16_t* payload, int flush, int kind, const char* sentText)
{
    if (SendCommand(cmd, arg, payload, flush, kind) && sentText)
        ShowStatus(sentText);
    return WaitForReply(kind);
}
