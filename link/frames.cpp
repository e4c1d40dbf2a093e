// Command frames, reply decoding and the copies between the payload buffer, the
// parameter record and the measurement variables.
#include "link/line.h"
#include "state/globals.h"

namespace {
inline unsigned char hi(uint16_t w) { return static_cast<unsigned char>(w >> 8); }
inline unsigned char lo(uint16_t w) { return static_cast<unsigned char>(w & 0xFF); }
// High byte first: the bytes 0x12, 0x34 give 0x1234.
inline uint16_t word(const unsigned char* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

// The fields of a set in payload order (the 32-bit fields of set 1 excepted).
uint16_t* const kSet0[15] = {
    &parameter.power,    &parameter.aux_flag, &parameter.polarity, &parameter.evalmode, &parameter.ebeg,
    &parameter.eend,     &parameter.teachval, &parameter.tolup,    &parameter.tollow,   &parameter.average,
    &parameter.trigmode, &parameter.anamode,  &parameter.opmode,   &parameter.hwmode,   &parameter.vthdmode,
};
// Both copy directions walk these tables, so an entry's position is its payload word; moving one
// changes what is sent and how replies are read.
uint16_t* const kSet1[11] = {
    &parameter.vthdfix,    &parameter.vthdauto, &parameter.rs232mode, &parameter.aux_value,
    &parameter.filtertype, &parameter.spare[0], &parameter.spare[1],  &parameter.spare[2],
    &parameter.spare[3],   &parameter.spare[4], &parameter.spare[5],
};
}  // namespace

// Six header bytes and 15 payload words make the 36 bytes SendCommand writes; `payload` must hold
// at least 15 words and may be pp itself.
void FillTxBuf(uint16_t cmd, uint16_t arg, const uint16_t* payload)
{
    szWriteBuf[0] = 0x00;
    szWriteBuf[1] = 0x55;
    szWriteBuf[2] = hi(cmd);
    szWriteBuf[3] = lo(cmd);
    szWriteBuf[4] = hi(arg);
    szWriteBuf[5] = lo(arg);
    for (int i = 0; i < 15; ++i) {
        szWriteBuf[6 + 2 * i] = hi(payload[i]);
        szWriteBuf[7 + 2 * i] = lo(payload[i]);
    }
}

// Expects a whole frame in szReadBuf from its sync word on, which is not checked here.
int GetRxBuf36()
{
    const int16_t code = static_cast<int16_t>(word(szReadBuf + 2));
    if (code == CMD_COMPACT || code == CMD_COMPACT_TRIGGER || code == CMD_MEASURE) {
        // These frames carry no argument word: 16 words fill bytes 4 to 35.
        for (int i = 0; i < 16; ++i)
            pp[i] = word(szReadBuf + 4 + 2 * i);
        return code == CMD_MEASURE ? REPLY_MEASUREMENT : REPLY_COMPACT;
    }
    // Bytes 4 and 5 are skipped, and pp[15] keeps its earlier value.
    for (int i = 0; i < 15; ++i)
        pp[i] = word(szReadBuf + 6 + 2 * i);
    return REPLY_ANSWER;
}

void CopyVarsToPP(int set)
{
    if (set == 0) {
        for (int i = 0; i < 15; ++i)
            pp[i] = *kSet0[i];
        return;
    }
    for (int i = 0; i < 11; ++i)
        pp[i] = *kSet1[i];
    // The low word goes first, unlike the bytes within a word: 0x00012345 gives pp[11] = 0x2345
    // and pp[12] = 0x0001.
    pp[11] = static_cast<uint16_t>(parameter.slope & 0xFFFF);
    pp[12] = static_cast<uint16_t>(parameter.slope >> 16);
    pp[13] = static_cast<uint16_t>(parameter.offset & 0xFFFF);
    pp[14] = static_cast<uint16_t>(parameter.offset >> 16);
}

// Nothing in pp tells which set it holds, so `set` must match the request that was answered; any
// value but 0 means set 1.
void CopyPPtoVars(int set)
{
    if (set == 0) {
        for (int i = 0; i < 15; ++i)
            *kSet0[i] = pp[i];
        return;
    }
    for (int i = 0; i < 11; ++i)
        *kSet1[i] = pp[i];
    // Widened before the shift, as a 16-bit word would otherwise be shifted as a signed int.
    parameter.slope = uint32_t(pp[11]) | (uint32_t(pp[12]) << 16);
    parameter.offset = uint32_t(pp[13]) | (uint32_t(pp[14]) << 16);
}

void CopyPPtoRAW36()
{
    Ledge = pp[0];
    Redge = pp[1];
    Mvalue = pp[2];
    umValue = uint32_t(pp[3]) + 65536u * uint32_t(pp[4]);
    // This overwrites the parameter record too, so a later CopyVarsToPP(0) sends the measured
    // frame's value.
    parameter.teachval = pp[5];
    tol = pp[6];
    edcnt = pp[7];
    mvstart = pp[8];
    mvend = pp[9];
    dynpow = pp[10];
    anaMax = pp[11];
    anaMin = pp[12];
    instate = pp[13];
    videoMax = pp[14];
    helpvar = pp[15];
}

// The word order differs from CopyPPtoRAW36, and variables not set here keep their previous
// values.
void CopyPPtoRAW18()
{
    Mvalue = pp[0];
    Ledge = pp[1];
    Redge = pp[2];
    umValue = uint32_t(pp[3]) + 65536u * uint32_t(pp[4]);
    edcnt = pp[5];
    helpvar = pp[6];
}
