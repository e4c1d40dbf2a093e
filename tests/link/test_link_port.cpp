// The serial port itself, on a pseudo-terminal nobody reads yet: what the program wrote
// must survive the output flush that precedes the next command.
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "tests/support/pty_peer.h"
#include "tests/support/program_seams.h"

// The far end of the line: a pty pair nobody serves.
using Pty = PtyPair;

TEST(SerialPort, AFrameAlreadyWrittenSurvivesTheOutputFlush)
{
    Pty pty;
    ASSERT_GE(pty.master, 0);
    const int port = 40;
    PortSetDevice(port, pty.name);
    ASSERT_EQ(PortOpen(port, "", 19200, PARITY_NONE, 8, 1, 4096, 4096), 0);

    unsigned char frame[36];
    for (int i = 0; i < 36; ++i)
        frame[i] = static_cast<unsigned char>(i + 1);
    frame[0] = 0x00;
    frame[1] = 0x55;
    ASSERT_EQ(PortWrite(port, frame, 36), 36);
    PortFlushOut(port);  // as the next command does before it writes
    PortFlushIn(port);

    unsigned char got[256];
    const int n = pty.ReadAll(got, sizeof got);
    ASSERT_EQ(n, 36) << "the frame was cut off";
    EXPECT_EQ(0, std::memcmp(got, frame, 36));
    PortClose(port);
}

// A full driver queue is a moment's wait, not a lost device: the write stalls now and
// then with "Resource temporarily unavailable", and the port must stay open and write
// on.  The stall comes in a few rounds of a hundred, so the test makes many rounds.
TEST(SerialPort, AWriteLargerThanTheDriverTakesAtOnceArrivesWholeAndInOrder)
{
    std::vector<unsigned char> sent(200000);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<unsigned char>(i * 7 + i / 251);
    std::vector<unsigned char> got(sent.size() + 16);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Pty pty;
        ASSERT_GE(pty.master, 0);
        const int port = 41;
        PortSetDevice(port, pty.name);
        ASSERT_EQ(PortOpen(port, "", 19200, PARITY_NONE, 8, 1, 4096, 4096), 0);
        ASSERT_EQ(PortWrite(port, sent.data(), int(sent.size())), int(sent.size()));

        // The rest waits in the port's queue and goes out as the far end reads.
        int n = 0;
        const double end = Seconds() + 5;
        while (n < int(sent.size()) && Seconds() < end) {
            n += pty.ReadAll(got.data() + n, int(got.size()) - n);
            WaitEvents(0.01);
        }
        EXPECT_EQ(PortIsOpen(port), 1) << "a full output buffer closed the port";
        EXPECT_EQ(PortLostCount(port), 0);
        ASSERT_EQ(n, int(sent.size()));
        ASSERT_EQ(0, std::memcmp(got.data(), sent.data(), sent.size()));
        PortClose(port);
    }
}

// A pseudo-terminal has no serial driver to ask for low latency: the port is used as it
// is, and what is written arrives.
TEST(SerialPort, APortWhoseDriverHasNoLowLatencyIsUsedAsItIs)
{
    Pty pty;
    ASSERT_GE(pty.master, 0);
    const int port = 42;
    PortSetDevice(port, pty.name);
    ASSERT_EQ(PortOpen(port, "", 19200, PARITY_NONE, 8, 1, 4096, 4096), 0);
    EXPECT_EQ(PortLowLatency(port), 0);
    const unsigned char frame[36] = {0x00, 0x55, 0x00, 0x05};
    ASSERT_EQ(PortWrite(port, frame, 36), 36);
    unsigned char got[64];
    int n = 0;
    const double end = Seconds() + 2;
    while (n < 36 && Seconds() < end) {
        n += pty.ReadAll(got + n, int(sizeof got) - n);
        WaitEvents(0.01);
    }
    EXPECT_EQ(n, 36);
    PortClose(port);
}
