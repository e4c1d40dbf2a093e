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

// Every byte the far end sends reaches the program once and in order, whatever the pieces
// it comes in and however far the program is behind, while the far end sends more than
// the port and the driver hold together: a receive handler that takes the whole frames
// held each time it is told, or one frame only, or none installed and what the port
// holds taken only once its input queue has been full for a while (the rest waits in the
// driver meanwhile, and comes in once there is room).
TEST(SerialPort, EveryByteArrivesOnceAndInOrderWhateverThePiecesAndAFullQueue)
{
    enum Taker { ALL_FRAMES, ONE_FRAME, WHOLE_QUEUE_WHEN_FULL };
    struct Case {
        int burst;
        int total;
        Taker taker;
    };
    // clang-format off
    const Case cases[] = {
        {1, 400, ALL_FRAMES}, {8, 2000, ALL_FRAMES}, {32, 6000, ALL_FRAMES}, {5000, 200000, ALL_FRAMES},
        {32, 6000, ONE_FRAME}, {5000, 200000, ONE_FRAME},
        {32, 20000, WHOLE_QUEUE_WHEN_FULL}, {5000, 200000, WHOLE_QUEUE_WHEN_FULL},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("bursts of " + std::to_string(c.burst) + ", taker " + std::to_string(int(c.taker)));
        Pty pty;
        ASSERT_GE(pty.master, 0);
        fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
        const int port = 43;
        PortSetDevice(port, pty.name);
        ASSERT_EQ(PortOpen(port, "", 19200, PARITY_NONE, 8, 1, 4096, 4096), 0);
        std::vector<unsigned char> sent(size_t(c.total)), got;
        for (size_t i = 0; i < sent.size(); ++i)
            sent[i] = static_cast<unsigned char>(i * 13 + i / 256);
        static std::vector<unsigned char>* sink;
        static bool oneFrame;
        sink = &got;
        oneFrame = c.taker == ONE_FRAME;
        if (c.taker != WHOLE_QUEUE_WHEN_FULL)
            PortInstallNotify(
                port, PORT_EVENT_RECEIVE, 36, 0x55,
                [](int p, int, void*) {
                    unsigned char frame[36];
                    do {
                        const int n = PortRead(p, frame, 36);
                        sink->insert(sink->end(), frame, frame + n);
                    } while (!oneFrame && PortBytesWaiting(p) >= 36);
                },
                nullptr);
        unsigned char held[8192];
        size_t written = 0;
        int fullPasses = 0;
        const double end = Seconds() + 20;
        while (written < sent.size() && Seconds() < end) {
            const size_t piece = std::min(size_t(c.burst), sent.size() - written);
            const ssize_t k = write(pty.master, sent.data() + written, piece);
            written += k > 0 ? size_t(k) : 0;
            WaitEvents(k > 0 ? 0.0005 : 0.005);
            // full for a few passes over the events, with more bytes in the driver
            fullPasses = PortBytesWaiting(port) >= 4096 ? fullPasses + 1 : 0;
            if (c.taker == WHOLE_QUEUE_WHEN_FULL && fullPasses >= 3) {
                const int n = PortRead(port, held, 4096);
                got.insert(got.end(), held, held + n);
                fullPasses = 0;
            }
        }
        ASSERT_EQ(written, sent.size()) << "the port stopped reading";
        for (double quiet = Seconds() + 0.2; Seconds() < quiet;)
            WaitEvents(0.01);
        if (c.taker == ALL_FRAMES) {
            EXPECT_GT(got.size() + 36, sent.size()) << "the port stopped telling of bytes waiting";
        }
        // what was left behind, in the queue and in the driver
        for (int n; (n = PortDrain(port, held, int(sizeof held))) > 0;)
            got.insert(got.end(), held, held + n);
        PortInstallNotify(port, 0, 36, 0x55, nullptr, nullptr);
        EXPECT_EQ(PortIsOpen(port), 1);
        ASSERT_EQ(got.size(), sent.size());
        EXPECT_TRUE(got == sent) << "bytes lost, doubled or out of order";
        PortClose(port);
    }
}
