// The network line in the program: telnet's doubled 0xFF and its option negotiation
// anywhere in the stream, cut across reads; an address typed into the port ring and
// listed under its address; a connection lost in the middle of RUN, which ends it with
// the loss named, leaves the program idle, and is made again by choosing the port again.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "link/com232.h"
#include "link/line.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/net/fake_server.h"
#include "tests/net/net_sensor.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"
#include "tests/support/ser2net.h"

namespace {

bool contains(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

// One measurement request through the program's exchange; the reply's 36 bytes (a
// frame of code 0xFFFF is an answer).
Bytes measureOnce(int kind = REPLY_MEASUREMENT)
{
    rx_flag = 0;
    if (Exchange(CMD_MEASURE, 0, pp, FLUSH_BOTH, kind, nullptr) != 1)
        return {};
    return Bytes(szReadBuf, szReadBuf + 36);
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The line came up: the identification was read (and the rest of the link start after it).
bool identified(NetSensor& s)
{
    for (const Bytes& f : s.Frames())
        if (WordAt(f, 1) == 10)
            return true;
    return false;
}

}  // namespace

// Telnet doubles every 0xFF of the data and may put its commands anywhere, also inside a
// frame and cut between two reads: bursts of 1, 8 and 32 bytes from a server that does
// all of it, and ser2net itself.  The frames are the sensor's, byte for byte, both ways.
TEST(TelnetLine, FramesOf0xFFAndCommandsInsideFramesCrossWhole)
{
    struct Case {
        const char* what;
        int burst;  // 0: ser2net
    } cases[] = {{"bursts of 1", 1}, {"bursts of 8", 8}, {"bursts of 32", 32}, {"ser2net", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetSensor sensor;
        ASSERT_TRUE(sensor.Start());
        FakeServer relay;
        Ser2net server;
        std::string address;
        if (c.burst > 0) {
            ASSERT_TRUE(relay.Start(FakeServer::RELAY, true, sensor.Device(), c.burst));
            address = relay.Address();
        } else {
            ASSERT_TRUE(server.Start(sensor.Device(), TempDir()));
            address = server.Telnet();
        }
        ASSERT_EQ(StartProgramOn(address.c_str()), 0);
        EXPECT_EQ(PortIsOpen(com), 1);
        EXPECT_TRUE(identified(sensor)) << StatusLine();
        if (c.burst > 0) {
            // the settings asked, in order: 19200 baud, 8 data bits, no parity, 1 stop bit,
            // no flow control
            const std::vector<std::pair<int, long>> asked = {{1, 19200}, {2, 8}, {3, 1}, {4, 1}, {5, 1}};
            EXPECT_EQ(relay.Settings(), asked);
        }

        // measurement frames of the sensor's own values, then frames all of 0xFF, and a
        // request whose payload is all 0xFF
        for (int i = 0; i < 5; ++i) {
            const long n = sensor.Measurements();
            const uint16_t v = uint16_t(2000 + n % 50);
            const Bytes expect = ReplyFrame(8,
                                            {uint16_t(v - 300), v, v, uint16_t(v * 1000 % 65536),
                                             uint16_t(v * 1000 / 65536), 2000, 100, 2, 0, 0, 50, 0, 0, 0, 800, 0});
            EXPECT_EQ(Hex(measureOnce()), Hex(expect)) << "frame " << i;
        }
        sensor.SetAllOnes(true);
        std::fill(pp, pp + 16, uint16_t(0xFFFF));
        for (int i = 0; i < 5; ++i) {
            sensor.ClearFrames();
            Bytes ones(36, 0xFF);
            ones[0] = 0x00;
            ones[1] = 0xAA;
            EXPECT_EQ(Hex(measureOnce(REPLY_ANSWER)), Hex(ones)) << "frame " << i;
            ASSERT_EQ(sensor.Frames().size(), 1u);
            const Bytes sent = sensor.Frames()[0];
            EXPECT_EQ(Hex(Bytes(sent.begin() + 6, sent.end())), Hex(Bytes(30, 0xFF))) << "the request's payload";
        }
        sensor.SetAllOnes(false);
        // a block of 128 raw bytes, read whole
        SuspendReceive();
        std::memset(pp, 0, sizeof pp);
        pp[0] = 0;
        SendCommand(CMD_BLOCK, 64, pp, FLUSH_BOTH, REPLY_RAW);
        EXPECT_EQ(ReadRawReply(128), RAW_WHOLE);
        RestoreReceive();
        EXPECT_EQ(WordAt(szReadBuf, 40), 60) << "sample 104 is in the dark object";
        StopProgram();
    }
}

// An address typed into the port ring (as a device path is) is listed under its address
// in its one form and brought up; typed again in another form it keeps its number.
TEST(NetPorts, ATypedAddressIsListedUnderItAndBroughtUp)
{
    NetSensor sensor;
    ASSERT_TRUE(sensor.Start());
    Ser2net server;
    ASSERT_TRUE(server.Start(sensor.Device(), TempDir()));
    static std::deque<std::string> typed;
    SetTextAnswerer([](const char*, const char*, char* text, int size) {
        if (typed.empty())
            return 0;
        snprintf(text, size_t(size), "%s", typed.front().c_str());
        typed.pop_front();
        return 1;
    });
    ASSERT_EQ(StartProgramOn(nullptr), 0);
    const std::string address = server.Raw();
    typed.push_back("  TCP://LocalHost:" + std::to_string(server.RawPort()) + " ");
    UiUserSetValue(pPA, DropDCom, PORT_RING_TYPE_PATH);
    const std::string listed = "tcp://localhost:" + std::to_string(server.RawPort());
    EXPECT_EQ(PortDeviceName(com), listed);
    EXPECT_EQ(PortIsOpen(com), 1);
    EXPECT_TRUE(identified(sensor)) << StatusLine();
    UiOpenDrop(pPA, DropDCom);
    bool found = false;
    for (int i = 0; i < RingCount(pPA, DropDCom); ++i) {
        char label[300];
        int value = 0;
        RingGetItem(pPA, DropDCom, i, label, sizeof label, &value);
        found = found || (value == com && label == std::to_string(com) + "  " + listed);
    }
    EXPECT_TRUE(found) << "listed as \"" << com << "  " << listed << "\"";
    const int number = com;
    typed.push_back("tcp://localhost:" + std::to_string(server.RawPort()));
    UiUserSetValue(pPA, DropDCom, PORT_RING_TYPE_PATH);
    EXPECT_EQ(com, number);
    StopProgram();
    SetTextAnswerer(nullptr);
}

// The server goes away in the middle of RUN: RUN ends with the loss named (where and
// why), the program then sleeps (no processor time), and choosing the port again once the
// server is back brings the line up again.
TEST(NetPorts, ALostConnectionEndsRunLikeAnUnpluggedAdapterAndIsMadeAgain)
{
    for (bool telnet : {true, false}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "tcp");
        NetSensor sensor(true);
        ASSERT_TRUE(sensor.Start());
        const std::string dir = TempDir();
        Ser2net server;
        ASSERT_TRUE(server.Start(sensor.Device(), dir));
        const std::string address = telnet ? server.Telnet() : server.Raw();
        ASSERT_EQ(StartProgramOn(address.c_str()), 0);
        ASSERT_TRUE(identified(sensor)) << StatusLine();
        StatusHistory();
        const int lostBefore = PortLostCount(com);
        After(600, [&] { server.Stop(); });
        UiClick(pPA, BTNRun);  // runs until the line is gone
        const std::string lost = "Connection lost: " + address + " (the server closed the connection)";
        Pump(0.2);
        EXPECT_EQ(StatusLine(), lost) << "the loss is what the status line says last";
        const std::vector<std::string> shown = StatusHistory();
        EXPECT_TRUE(contains(shown, "Timeout RS232-Line!")) << "RUN ends as on a time-out";
        EXPECT_GT(sensor.Measurements(), 5);
        EXPECT_EQ(PortIsOpen(com), 0);
        EXPECT_EQ(PortLostCount(com), lostBefore + 1);
        const double cpu = cpuSeconds();
        Pump(1.0);
        EXPECT_LT(cpuSeconds() - cpu, 0.1) << "a lost line costs no processor time";

        // the server back on its ports: the port chosen again
        Ser2net again;
        ASSERT_TRUE(again.StartOn(sensor.Device(), dir, server.TelnetPort(), server.RawPort()));
        sensor.ClearFrames();
        UiUserSetValue(pPA, DropDCom, com);
        EXPECT_EQ(PortIsOpen(com), 1);
        EXPECT_TRUE(identified(sensor)) << StatusLine();
        StopProgram();
    }
}
