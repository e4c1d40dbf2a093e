// The commands through Debian's ser2net, as a script runs them: the same sensor served
// directly on its line and through both of the server's accepters (telnet with the COM
// port control option, raw TCP) hears the same bytes and gives the same results; the
// faults a network adds end each command with a message naming the address and the cause,
// and its exit code, within the reply time-out.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/net/fake_server.h"
#include "tests/net/net_sensor.h"
#include "tests/support/harness.h"
#include "tests/support/ser2net.h"

namespace {

enum Line { DIRECT, TELNET, RAW };
const char* lineName(Line l) { return l == DIRECT ? "direct" : l == TELNET ? "rfc2217" : "tcp"; }

std::string numberLines(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += std::to_string(i) + "\n";
    return s;
}

// Everything that came out of one pass of the commands over one kind of line.
struct Pass {
    std::vector<int> codes;
    std::string info, getFile, recording;
    std::vector<Bytes> frames;
    SensorSets::Set set0{}, set1{};
    std::vector<uint16_t> xflash;
};

// The recorder file without its first two lines (the date and the time of the start).
std::string withoutStartTime(const std::string& file)
{
    size_t at = 0;
    for (int i = 0; i < 2 && at != std::string::npos; ++i)
        at = file.find('\n', at) == std::string::npos ? std::string::npos : file.find('\n', at) + 1;
    return at == std::string::npos ? "" : file.substr(at);
}

Pass runCommands(Line line)
{
    Pass p;
    const std::string dir = TempDir();
    NetSensor sensor;
    EXPECT_TRUE(sensor.Start());
    Ser2net server;
    if (line != DIRECT) {
        EXPECT_TRUE(server.Start(sensor.Device(), dir));
    }
    const std::string port = line == DIRECT ? sensor.Device() : line == TELNET ? server.Telnet() : server.Raw();

    const std::vector<unsigned> words = {640, 0,  0, 2,    33, 1800, 777, 120, 90,  4,   1,   3,    1, 2,     1,
                                         55,  65, 2, 9876, 3,  101,  102, 103, 104, 105, 106, 6000, 1, 32000, 0};
    WriteBytes(dir + "/para.txt", ParaFileText(words));
    WriteBytes(dir + "/XF-LINEAR.DAT", numberLines(2048));
    const std::vector<std::vector<std::string>> commands = {
        {"info", "--port", port},
        {"get", "--port", port, "--out", dir + "/get.txt"},
        {"send", "--port", port, dir + "/para.txt"},
        {"record", "--port", port, "--samples", "40", "--increment", "0", "--mode", "0", "--out", dir + "/rec.dat"},
        {"xflash", "--port", port, "--quiet", dir + "/XF-LINEAR.DAT"},
    };
    for (const auto& c : commands) {
        const CliResult r = RunCli(c);
        EXPECT_EQ(r.code, 0) << lineName(line) << " " << c[0] << ": " << r.err;
        p.codes.push_back(r.code);
        if (c[0] == "info")
            p.info = r.out;
    }
    p.getFile = FileBytes(dir + "/get.txt");
    p.recording = withoutStartTime(FileBytes(dir + "/rec.dat"));
    p.frames = sensor.Frames();
    p.set0 = sensor.Set(0);
    p.set1 = sensor.Set(1);
    p.xflash = sensor.XFlash();
    return p;
}

// Identification, GET, SEND, a recording and the X-FLASH write: the sensor's log of frames
// through either accepter is the direct line's, byte for byte, and so are the results.
TEST(NetServer, EveryCommandThroughEitherAccepterIsTheDirectLinesByteForByte)
{
    const Pass direct = runCommands(DIRECT);
    ASSERT_FALSE(direct.frames.empty());
    ASSERT_NE(direct.info.find("pixels: 4096"), std::string::npos) << direct.info;
    ASSERT_EQ(direct.set0[0], 640);
    ASSERT_EQ(direct.xflash.at(2047), uint16_t(2047 + 32767));
    for (Line line : {TELNET, RAW}) {
        SCOPED_TRACE(lineName(line));
        const Pass net = runCommands(line);
        EXPECT_EQ(net.codes, direct.codes);
        EXPECT_EQ(net.info, direct.info);
        EXPECT_EQ(net.getFile, direct.getFile);
        EXPECT_EQ(net.recording, direct.recording);
        EXPECT_EQ(net.set0, direct.set0);
        EXPECT_EQ(net.set1, direct.set1);
        EXPECT_EQ(net.xflash, direct.xflash);
        ASSERT_EQ(net.frames.size(), direct.frames.size());
        for (size_t i = 0; i < net.frames.size(); ++i)
            ASSERT_EQ(Hex(net.frames[i]), Hex(direct.frames[i])) << "frame " << i;
    }
}

// The host may be an IPv6 address in brackets or a name, in any case of letters.
TEST(NetServer, AnIPv6AddressAndAHostNameReachTheServer)
{
    NetSensor sensor;
    ASSERT_TRUE(sensor.Start());
    Ser2net six, four;
    ASSERT_TRUE(six.Start(sensor.Device(), TempDir(), "::1"));
    ASSERT_TRUE(four.Start(sensor.Device(), TempDir()));
    for (const std::string& address :
         {six.Telnet(), six.Raw(), "RFC2217://LocalHost:" + std::to_string(four.TelnetPort())}) {
        SCOPED_TRACE(address);
        const CliResult r = RunCli({"info", "--port", address});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("pixels: 4096"), std::string::npos) << r.out;
    }
}

// A connection held open by another program: the server's rule decides (ser2net takes
// one client a port, and one a device), and the command says what the server said.
TEST(NetServer, ASecondProgramOnTheServersPortIsToldWhatTheServerSaid)
{
    NetSensor sensor;
    ASSERT_TRUE(sensor.Start());
    Ser2net server;
    ASSERT_TRUE(server.Start(sensor.Device(), TempDir()));
    struct Case {
        const char* held;  // the accepter the other program holds
        std::string address;
        std::string said;
    } cases[] = {
        {"telnet", server.Telnet(), "\"Port already in use\""},
        {"telnet", server.Raw(), "\"Port's device already in use\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const int other = ConnectTo(server.TelnetPort());
        ASSERT_GE(other, 0);
        ASSERT_TRUE(WaitForBytes(other, 5.0)) << "the first program is served";
        const CliResult r = RunCli({"info", "--port", c.address});
        close(other);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.address), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_LT(r.seconds, 5.0);
    }
}

// Each fault of a network ends the command with exit code 1 and names the address and
// the cause; none waits longer than its time-out.
TEST(NetServer, EachFaultEndsTheCommandWithItsCauseAndExitCode)
{
    const std::string longLabel(64, 'a');  // longer than a name's part may be: refused before any look-up
    const int nobody = FreeTcpPort();
    FakeServer silentRaw, silentTelnet, slowBaud, noComPort;
    ASSERT_TRUE(silentRaw.Start(FakeServer::SILENT, false));
    ASSERT_TRUE(silentTelnet.Start(FakeServer::SILENT, true));
    ASSERT_TRUE(slowBaud.Start(FakeServer::OTHER_BAUD, true));
    ASSERT_TRUE(noComPort.Start(FakeServer::NO_COM_PORT, true));
    struct Case {
        std::string address;
        std::string cause;
        double within;
    } cases[] = {
        {"rfc2217://" + longLabel + ".test:4000", "name not found", 2.0},
        {"rfc2217://127.0.0.1:" + std::to_string(nobody), "connection refused", 2.0},
        {"tcp://[::1]:" + std::to_string(nobody), "connection refused", 2.0},
        {"rfc2217://127.0.0.1", "not a network address", 2.0},
        {"tcp://127.0.0.1:99999", "not a network address", 2.0},
        {slowBaud.Address(), "the server refused the port settings (baud rate: 19200 asked, 9600 set)", 2.0},
        {noComPort.Address(), "the server does not take port settings", 2.0},
        {silentTelnet.Address(), "the server did not answer the port settings", 6.0},  // 1 s + 3 s
        {silentRaw.Address(), "the sensor does not answer", 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const CliResult r = RunCli({"info", "--port", c.address});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.address + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
        EXPECT_LT(r.seconds, c.within) << r.err;
    }
}

// The server goes away while RUN or a recording runs, or hangs up in the middle of a
// frame: the command ends at once with the loss named, and the recording keeps every
// sample the sensor answered.
TEST(NetServer, ALostConnectionEndsRunAndRecordingKeepingEverySample)
{
    struct Case {
        const char* what;
        Line line;
        bool midFrame;  // a server of the tests' own hangs up inside the 31st frame
    } cases[] = {
        {"ser2net, telnet", TELNET, false},
        {"ser2net, raw", RAW, false},
        {"inside a frame, telnet", TELNET, true},
        {"inside a frame, raw", RAW, true},
    };
    for (const Case& c : cases) {
        for (const char* command : {"watch", "record"}) {
            SCOPED_TRACE(std::string(c.what) + " " + command);
            const std::string dir = TempDir();
            NetSensor sensor;
            ASSERT_TRUE(sensor.Start());
            Ser2net server;
            FakeServer dropping;
            std::string port;
            if (c.midFrame) {
                ASSERT_TRUE(dropping.Start(FakeServer::DROP, c.line == TELNET, sensor.Device(), 32, 30));
                port = dropping.Address();
            } else {
                ASSERT_TRUE(server.Start(sensor.Device(), dir));
                port = c.line == TELNET ? server.Telnet() : server.Raw();
            }
            const std::string out = dir + "/rec.dat";
            std::vector<std::string> args = {command, "--port", port, "--quiet"};
            if (std::string(command) == "record")
                args.insert(args.end(), {"--samples", "60000", "--increment", "0", "--mode", "0", "--out", out});
            double lostAt = 0;
            const CliResult r = RunCli(args, [&](pid_t, double) {
                if (c.midFrame && lostAt == 0 && sensor.Measurements() + sensor.Compacts() > 30)
                    lostAt = CliNow();
                if (!c.midFrame && lostAt == 0 && sensor.Measurements() + sensor.Compacts() >= 30) {
                    server.Stop();
                    lostAt = CliNow();
                }
            });
            ASSERT_GT(lostAt, 0.0);
            // the message below tells a closed connection from a reply time-out; the bound
            // catches a program that hangs on, with room for a loaded (or sanitizer) build
            EXPECT_LT(CliNow() - lostAt, 3.0) << "a lost connection is noticed at once";
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.err.find("Connection lost: " + port + " (the server closed the connection)"), std::string::npos)
                << r.err;
            if (std::string(command) == "record") {
                const std::string file = FileBytes(out);
                const size_t columns = file.find("M-VALUE");
                ASSERT_NE(columns, std::string::npos) << file;
                const std::string rows = file.substr(file.find('\n', columns) + 1);
                const long samples = long(std::count(rows.begin(), rows.end(), '\n'));
                if (c.midFrame) {
                    EXPECT_EQ(samples, 30) << "every whole frame, and nothing of the half one";
                } else {
                    // a reply on its way when the server went is lost with it
                    EXPECT_GE(samples, sensor.Compacts() - 1);
                    EXPECT_LE(samples, sensor.Compacts());
                }
            }
        }
    }
}

}  // namespace
