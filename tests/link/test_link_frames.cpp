// Frame building and reply decoding, byte for byte, without a line.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/com232.h"
#include "platform/serial.h"
#include "state/globals.h"
#include "tests/support/frame_bytes.h"

namespace {
std::vector<uint8_t> txBytes() { return std::vector<uint8_t>(szWriteBuf, szWriteBuf + 36); }

void putReply(uint16_t code, uint8_t fill)
{
    // reply bytes: sync, code, then byte k = fill + k from byte 4 on
    std::memset(szReadBuf, 0, sizeof szReadBuf);
    PutWord(szReadBuf, 0, kReplySync);
    PutWord(szReadBuf, 1, code);
    for (int k = 4; k < 36; ++k)
        szReadBuf[k] = uint8_t(fill + k);
}
uint16_t wordFrom(int byte) { return WordAt(szReadBuf + byte, 0); }
}  // namespace

TEST(Frames, CommandFrameIsSyncCodeArgumentAndFifteenPayloadWordsHighByteFirst)
{
    uint16_t payload[16];
    for (int i = 0; i < 16; ++i)
        payload[i] = uint16_t(i + 1);
    std::memset(szWriteBuf, 0xEE, 40);
    FillTxBuf(5, 0, payload);
    std::vector<uint8_t> want = {0x00, 0x55, 0x00, 0x05, 0x00, 0x00};
    for (int i = 1; i <= 15; ++i) {
        want.push_back(0x00);
        want.push_back(uint8_t(i));
    }
    EXPECT_EQ(txBytes(), want);
    // word 15 of the payload is never sent, and nothing beyond the frame is touched
    EXPECT_EQ(szWriteBuf[36], 0xEE);

    payload[0] = 0xABCD;
    payload[14] = 0x0102;
    FillTxBuf(0x1234, 0xFEDC, payload);
    EXPECT_EQ(szWriteBuf[2], 0x12);
    EXPECT_EQ(szWriteBuf[3], 0x34);
    EXPECT_EQ(szWriteBuf[4], 0xFE);
    EXPECT_EQ(szWriteBuf[5], 0xDC);
    EXPECT_EQ(szWriteBuf[6], 0xAB);
    EXPECT_EQ(szWriteBuf[7], 0xCD);
    EXPECT_EQ(szWriteBuf[34], 0x01);
    EXPECT_EQ(szWriteBuf[35], 0x02);
}

TEST(Frames, ReplyKindAndPayloadFollowTheReplyCode)
{
    struct Case {
        uint16_t code;
        int kind;
        int firstByte;  // where pp word 0 comes from
        int words;      // words taken into pp
    };
    const Case cases[] = {
        {8, 8, 4, 16},                           // measurement frame
        {18, 18, 4, 16},                         // compact measurement frame
        {19, 18, 4, 16},                         // decoded exactly like 18
        {1, 1, 6, 15},                           // answer frames keep pp word 15
        {10, 1, 6, 15},     {0x0102, 1, 6, 15},  // a code above 255 is an answer frame
        {0x0108, 1, 6, 15},                      // low byte 8 is not a measurement frame
        {0xFF08, 1, 6, 15},                      // negative as a signed word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        putReply(c.code, 0x30);
        for (int i = 0; i < 16; ++i)
            pp[i] = 0x7777;
        EXPECT_EQ(GetRxBuf36(), c.kind);
        for (int i = 0; i < c.words; ++i)
            EXPECT_EQ(pp[i], wordFrom(c.firstByte + 2 * i)) << "word " << i;
        if (c.words == 15) {
            EXPECT_EQ(pp[15], 0x7777);
        }
    }
}

TEST(Frames, ParameterSetsTravelAsTheirFifteenWordsAndNothingElseChanges)
{
    SetParameterDefaults();
    parameter.slope = 0x00012345;
    parameter.offset = 0x0000ABCD;
    parameter.vthdfix = 40;
    CopyVarsToPP(1);
    EXPECT_EQ(pp[0], 40);
    EXPECT_EQ(pp[11], 0x2345);  // 32-bit values: low word first
    EXPECT_EQ(pp[12], 0x0001);
    EXPECT_EQ(pp[13], 0xABCD);
    EXPECT_EQ(pp[14], 0x0000);

    // set 0 from the payload: set 1 keeps its values whatever pp word 15 holds
    for (int i = 0; i < 16; ++i)
        pp[i] = uint16_t(100 + i);
    CopyPPtoVars(0);
    EXPECT_EQ(parameter.power, 100);
    EXPECT_EQ(parameter.vthdmode, 114);
    EXPECT_EQ(parameter.vthdfix, 40);
    EXPECT_EQ(parameter.slope, 0x00012345u);

    // set 1 back and forth through the payload
    for (int i = 0; i < 15; ++i)
        pp[i] = uint16_t(200 + i);
    CopyPPtoVars(1);
    EXPECT_EQ(parameter.vthdfix, 200);
    EXPECT_EQ(parameter.spare[5], 210);
    EXPECT_EQ(parameter.slope, (212u << 16) | 211u);
    EXPECT_EQ(parameter.offset, (214u << 16) | 213u);
    EXPECT_EQ(parameter.power, 100);
    uint16_t before[15];
    std::memcpy(before, pp, sizeof before);
    std::memset(pp, 0, sizeof pp);
    CopyVarsToPP(1);
    EXPECT_EQ(0, std::memcmp(before, pp, sizeof before));
    std::memset(pp, 0, sizeof pp);
    CopyVarsToPP(0);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(pp[i], 100 + i);
}

TEST(Frames, MeasurementFramesUnpackIntoTheMeasurementVariables)
{
    const uint16_t words[16] = {1200, 1500, 300, 9029, 1, 999, 30, 2, 5, 6, 800, 600, 100, 3, 200, 7};
    std::memcpy(pp, words, sizeof pp);
    CopyPPtoRAW36();
    EXPECT_EQ(Ledge, 1200);
    EXPECT_EQ(Redge, 1500);
    EXPECT_EQ(Mvalue, 300);
    EXPECT_EQ(umValue, 74565u);
    EXPECT_EQ(parameter.teachval, 999);
    EXPECT_EQ(tol, 30);
    EXPECT_EQ(edcnt, 2);
    EXPECT_EQ(mvstart, 5);
    EXPECT_EQ(mvend, 6);
    EXPECT_EQ(dynpow, 800);
    EXPECT_EQ(anaMax, 600);
    EXPECT_EQ(anaMin, 100);
    EXPECT_EQ(instate, 3);
    EXPECT_EQ(videoMax, 200);
    EXPECT_EQ(helpvar, 7);

    const uint16_t compact[16] = {310, 1210, 1520, 0xFFFF, 0xFFFF, 4, 9, 11, 11, 11, 11, 11, 11, 11, 11, 11};
    std::memcpy(pp, compact, sizeof pp);
    CopyPPtoRAW18();
    EXPECT_EQ(Mvalue, 310);
    EXPECT_EQ(Ledge, 1210);
    EXPECT_EQ(Redge, 1520);
    EXPECT_EQ(umValue, 0xFFFFFFFFu);
    EXPECT_EQ(edcnt, 4);
    EXPECT_EQ(helpvar, 9);
    EXPECT_EQ(tol, 30);  // words 7..15 are ignored
    EXPECT_EQ(videoMax, 200);
}

// Port numbers: every device keeps its number while the program runs.
TEST(PortNumbers, EachDeviceGetsOneNumberThatStays)
{
    const int a = PortAddDevice("/dev/qtam-test-a", 0);
    const int b = PortAddDevice("/dev/qtam-test-b", 0);
    EXPECT_GT(a, 0);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(PortAddDevice("/dev/qtam-test-a", 0), a);
    // a name without a folder is the device in /dev
    EXPECT_EQ(PortAddDevice("qtam-test-b", 0), b);
    EXPECT_EQ(PortNumberOf("qtam-test-a"), a);
    EXPECT_STREQ(PortDeviceName(b), "/dev/qtam-test-b");
    PortScan();
    EXPECT_EQ(PortNumberOf("/dev/qtam-test-a"), a);
    EXPECT_STREQ(PortDeviceName(a), "/dev/qtam-test-a");
    EXPECT_STREQ(PortDeviceName(PortCount() + 1), "");
    EXPECT_EQ(PortOpen(PortCount() + 1, "", 19200, PARITY_NONE, 8, 1, 4096, 4096), PORT_ERR_INVALID_PORT);
    EXPECT_EQ(PortOpen(a, "", 19200, PARITY_NONE, 8, 1, 4096, 4096), PORT_ERR_NO_PORT);
}
