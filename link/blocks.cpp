// The single measurement request and the 64-word block read.
#include <cstring>

#include "link/line.h"
#include "platform/serial.h"
#include "platform/util.h"
#include "state/globals.h"

namespace {
constexpr int kBlockBytes = 128;
double g_measureSent = 0;  // when SendGETRAW wrote its request

// The blocks AwaitData64 took and holds until they are spoken for, and the kind each
// was asked for (-1: none held in that place).
uint16_t g_held[256];
int g_heldKind[4] = {-1, -1, -1, -1};

const char* const kWaiting[4] = {
    "Waiting for Data[64] Block 0 ...",
    "Waiting for Data[64] Block 1 ...",
    "Waiting for Data[64] Block 2 ...",
    "Waiting for Data[64] Block 3 ...",
};

bool blockIndexOk(uint16_t firstIndex) { return firstIndex % 64 == 0 && firstIndex <= 192; }

// Builds the request for one block byte by byte (the sync word comes from the record)
// and writes it; 1 when all 36 bytes went out.
int sendBlockRequest(uint16_t firstIndex, uint16_t kind)
{
    parameter.cmd = CMD_BLOCK;
    szWriteBuf[0] = static_cast<unsigned char>(parameter.sync >> 8);
    szWriteBuf[1] = static_cast<unsigned char>(parameter.sync & 0xFF);
    szWriteBuf[2] = 0;
    szWriteBuf[3] = CMD_BLOCK;
    szWriteBuf[4] = static_cast<unsigned char>(firstIndex >> 8);
    szWriteBuf[5] = static_cast<unsigned char>(firstIndex & 0xFF);
    szWriteBuf[6] = static_cast<unsigned char>(kind >> 8);
    szWriteBuf[7] = static_cast<unsigned char>(kind & 0xFF);
    std::memset(szWriteBuf + 8, 0, 36 - 8);
    const int sent = SendCommand(CMD_BLOCK, firstIndex, nullptr, FLUSH_OUT_IN, REPLY_RAW);
    ShowStatus(kWaiting[firstIndex / 64]);
    return sent;
}

// What the reply read said (a RAW_ result), as the operator is told; the 64 words are
// put from `store` on when it was a whole block.  1 for a block.
int takeBlock(int got, uint16_t* store)
{
    int result = 0;
    if (got == RAW_TIMEOUT) {
        SetStatus("Timeout-RS-232 while reading 64 data-words!");
    } else if (got == RAW_WHOLE) {
        SetStatus("Data[64] block received!");
        for (int i = 0; i < 64; ++i)
            store[i] = static_cast<uint16_t>((szReadBuf[2 * i] << 8) | szReadBuf[2 * i + 1]);
        result = 1;
    } else {
        SetStatus("More than 64 data-words !");
    }
    ShowStatusBuffer();
    return result;
}
}  // namespace

int PushGETRAW()
{
    SendGETRAW();
    return AwaitGETRAW();
}

int SendGETRAW()
{
    parameter.cmd = CMD_MEASURE;
    parameter.arg = 0;
    graph_flag = 0;
    g_measureSent = Seconds();
    // payload as the last exchange left it
    const int sent = SendCommand(parameter.cmd, parameter.arg, pp, FLUSH_BOTH, REPLY_MEASUREMENT);
    if (sent)
        ShowStatus("Line Ok!");
    return sent;
}

int AwaitGETRAW()
{
    if (WaitForReplyUntil(REPLY_MEASUREMENT, g_measureSent + TIMEOUT))
        return REPLY_MEASUREMENT;
    ShowStatus("Timeout RS232-Line!");
    stop_flag = 1;  // the calling loop ends
    return 0;
}

int ReadData64(uint16_t firstIndex, uint16_t kind)
{
    if (!blockIndexOk(firstIndex))
        return 0;  // the four blocks start at 0, 64, 128 and 192; nothing else fits the arrays
    sendBlockRequest(firstIndex, kind);

    // A block has no header: only a reply of exactly 128 bytes can be told to be one.
    // With a byte more in front of it (noise, a frame's tail) every word would be shifted,
    // so a reply longer than a block is refused whole.
    uint16_t* store = kind == 0 ? adcbuf : thdArrayEE;
    return takeBlock(ReadRawReply(kBlockBytes), store + firstIndex);
}

int SendData64(uint16_t firstIndex, uint16_t kind)
{
    if (!blockIndexOk(firstIndex))
        return 0;
    return sendBlockRequest(firstIndex, kind);
}

int AwaitData64(uint16_t firstIndex, uint16_t kind)
{
    if (!blockIndexOk(firstIndex))
        return 0;
    const int slot = firstIndex / 64;
    for (int k = slot; k < 4; ++k)
        g_heldKind[k] = -1;  // a signal is read from its first block on
    if (!takeBlock(ReadRawReplyAhead(kBlockBytes), g_held + firstIndex))
        return 0;
    g_heldKind[slot] = kind;
    return 1;
}

void CommitData64()
{
    for (int slot = 0; slot < 4; ++slot) {
        if (g_heldKind[slot] < 0)
            continue;
        uint16_t* store = g_heldKind[slot] == 0 ? adcbuf : thdArrayEE;
        std::memcpy(store + 64 * slot, g_held + 64 * slot, 64 * sizeof(uint16_t));
        g_heldKind[slot] = -1;
    }
}
