// A serial device server that misbehaves as the protocols allow, for the network tests
// alone (written from the telnet rules, none of the program's code): a thread listening
// on 127.0.0.1 at a free port, one client at a time.
//
//   SILENT       accepts, reads, never answers (no telnet, no data)
//   OTHER_BAUD   telnet: takes the COM port control option, answers 9600 to 19200 baud
//   NO_COM_PORT  telnet: refuses the COM port control option
//   RELAY        a server in front of the sensor's pseudo-terminal: answers every port
//                setting as asked, hands the sensor's bytes on in bursts of `burst` bytes
//                (each written alone), with telnet: doubles each 0xFF and puts option
//                negotiation (requests, notices, no-operations) between the data bytes
//                every few bytes, so that commands fall inside frames and across bursts
//   DROP         as RELAY, but after `dropAfter` measurement frames (code 8 or 18) sends
//                half of the next one and closes the connection
// POSIX only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// A client connection to 127.0.0.1:port, or -1.
inline int ConnectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// True when bytes came on `fd` within `seconds` (they are read and dropped).
inline bool WaitForBytes(int fd, double seconds)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(seconds * 1000)) <= 0)
        return false;
    char b[512];
    return read(fd, b, sizeof b) > 0;
}

class FakeServer {
public:
    enum Mode { SILENT, OTHER_BAUD, NO_COM_PORT, RELAY, DROP };

    ~FakeServer() { Stop(); }

    bool Start(Mode mode, bool telnet, const std::string& device = "", int burst = 1, int dropAfter = 0)
    {
        mMode = mode;
        mTelnet = telnet;
        mDevice = device;
        mBurst = burst > 0 ? burst : 1;
        mDropAfter = dropAfter;
        mListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        const int on = 1;
        setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (mListen < 0 || bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(mListen, 4) != 0 ||
            getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        mPort = ntohs(a.sin_port);
        mStop = false;
        mThread = std::thread([this] { Serve(); });
        return true;
    }
    void Stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        if (mListen >= 0)
            close(mListen);
        mListen = -1;
    }
    int Port() const { return mPort; }
    std::string Address() const
    {
        return std::string(mTelnet ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(mPort);
    }
    int Connections() const { return mConnections; }
    // The port settings the client asked for (code, value), in order.
    std::vector<std::pair<int, long>> Settings() const
    {
        std::vector<std::pair<int, long>> s;
        for (int i = 0; i < mSettingCount && i < 16; ++i)
            s.push_back(mSettings[i]);
        return s;
    }

private:
    static constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, NOP = 241;

    static void pause(long ns)
    {
        const timespec t{0, ns};
        nanosleep(&t, nullptr);
    }
    static bool sendAll(int fd, const std::vector<uint8_t>& b)
    {
        size_t done = 0;
        while (done < b.size()) {
            const ssize_t k = send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (k <= 0)
                return false;
            done += size_t(k);
        }
        return true;
    }

    void Serve()
    {
        while (!mStop) {
            pollfd p{mListen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int client = accept(mListen, nullptr, nullptr);
            if (client < 0)
                continue;
            ++mConnections;
            const int on = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            Talk(client);
            close(client);
        }
    }

    // The client's bytes: telnet's commands answered, the data handed to the device.
    struct FromClient {
        int state = 0;  // 0 data, 1 after IAC, 2 option, 3 sub, 4 sub after IAC
        uint8_t verb = 0;
        std::vector<uint8_t> sub;
    };

    void answerOption(int client, uint8_t verb, uint8_t option)
    {
        std::vector<uint8_t> r;
        if (verb == WILL) {
            const bool take = option == 0 || option == 3 || (option == 44 && mMode != NO_COM_PORT);
            r = {IAC, uint8_t(take ? DO : DONT), option};
        } else if (verb == DO) {
            const bool take = option == 0 || option == 3;
            r = {IAC, uint8_t(take ? WILL : WONT), option};
        }
        if (!r.empty())
            sendAll(client, r);
    }

    void answerSub(int client, const std::vector<uint8_t>& sub)
    {
        if (sub.size() < 3 || sub[0] != 44 || sub[1] < 1 || sub[1] > 5)
            return;
        long value = sub[1] == 1 && sub.size() >= 6
            ? (long(sub[2]) << 24) | (long(sub[3]) << 16) | (long(sub[4]) << 8) | long(sub[5])
            : long(sub[2]);
        if (mSettingCount < 16)
            mSettings[mSettingCount++] = {sub[1], value};
        if (mMode == OTHER_BAUD && sub[1] == 1)
            value = 9600;
        std::vector<uint8_t> r = {IAC, SB, 44, uint8_t(sub[1] + 100)};
        const int n = sub[1] == 1 ? 4 : 1;
        for (int i = n - 1; i >= 0; --i) {
            const uint8_t b = uint8_t(value >> (8 * i));
            r.push_back(b);
            if (b == IAC)
                r.push_back(IAC);
        }
        r.insert(r.end(), {IAC, SE});
        sendAll(client, r);
    }

    // The client's bytes; the data among them, in order.
    std::vector<uint8_t> fromClient(int client, FromClient& s, const uint8_t* b, int n)
    {
        std::vector<uint8_t> data;
        if (!mTelnet) {
            data.assign(b, b + n);
            return data;
        }
        for (int i = 0; i < n; ++i) {
            const uint8_t c = b[i];
            switch (s.state) {
            case 0:
                if (c == IAC)
                    s.state = 1;
                else
                    data.push_back(c);
                break;
            case 1:
                if (c == IAC) {
                    data.push_back(IAC);
                    s.state = 0;
                } else if (c >= WILL && c <= DONT) {
                    s.verb = c;
                    s.state = 2;
                } else if (c == SB) {
                    s.sub.clear();
                    s.state = 3;
                } else {
                    s.state = 0;
                }
                break;
            case 2:
                answerOption(client, s.verb, c);
                s.state = 0;
                break;
            case 3:
                if (c == IAC)
                    s.state = 4;
                else
                    s.sub.push_back(c);
                break;
            case 4:
                if (c == SE) {
                    answerSub(client, s.sub);
                    s.state = 0;
                } else {
                    s.sub.push_back(c);
                    s.state = 3;
                }
                break;
            }
        }
        return data;
    }

    // The sensor's bytes as they go on the wire: 0xFF doubled, and now and then one of
    // telnet's commands between two data bytes.
    std::vector<uint8_t> toWire(const uint8_t* b, int n)
    {
        std::vector<uint8_t> w;
        for (int i = 0; i < n; ++i) {
            if (mTelnet && ++mSinceCommand >= 5) {
                mSinceCommand = 0;
                static const std::vector<uint8_t> commands[] = {
                    {IAC, NOP},
                    {IAC, WILL, 1},                         // echo: refused
                    {IAC, SB, 44, 107, 0x30, IAC, SE},      // modem state notice
                    {IAC, DO, 24},                          // terminal type: refused
                    {IAC, SB, 44, 106, IAC, IAC, IAC, SE},  // line state notice holding 0xFF
                    {IAC, DO, 0},                           // binary again: already so
                };
                const auto& c = commands[mNextCommand++ % 6];
                w.insert(w.end(), c.begin(), c.end());
            }
            w.push_back(b[i]);
            if (mTelnet && b[i] == IAC)
                w.push_back(IAC);
        }
        return w;
    }

    void Talk(int client)
    {
        if (mTelnet && mMode != SILENT)
            sendAll(client, {IAC, WILL, 3, IAC, DO, 3, IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44});
        int dev = -1;
        if (mMode == RELAY || mMode == DROP) {
            dev = open(mDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (dev < 0)
                return;
            termios t{};
            tcgetattr(dev, &t);
            cfmakeraw(&t);
            tcsetattr(dev, TCSANOW, &t);
        }
        FromClient s;
        while (!mStop) {
            pollfd p[2] = {{client, POLLIN, 0}, {dev, POLLIN, 0}};
            if (poll(p, dev >= 0 ? 2 : 1, 20) <= 0)
                continue;
            uint8_t b[512];
            if (p[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = read(client, b, sizeof b);
                if (n <= 0)
                    break;
                if (mMode == SILENT)
                    continue;
                const std::vector<uint8_t> data = fromClient(client, s, b, int(n));
                if (dev >= 0 && !data.empty() && write(dev, data.data(), data.size()) < 0)
                    break;
            }
            if (dev >= 0 && (p[1].revents & POLLIN)) {
                const ssize_t n = read(dev, b, sizeof b);
                if (n <= 0)
                    continue;
                int give = int(n);
                bool drop = false;
                // the sensor writes each reply whole: a read starts with the frame's head
                const bool measurement =
                    n >= 4 && b[0] == 0x00 && b[1] == 0xAA && b[2] == 0x00 && (b[3] == 8 || b[3] == 18);
                if (mMode == DROP && measurement && ++mMeasurementFrames > mDropAfter) {
                    give = 18;
                    drop = true;
                }
                const std::vector<uint8_t> w = toWire(b, give);
                bool ok = true;
                for (size_t at = 0; ok && at < w.size(); at += size_t(mBurst)) {
                    const size_t k = std::min(w.size() - at, size_t(mBurst));
                    ok = sendAll(client, std::vector<uint8_t>(w.begin() + long(at), w.begin() + long(at + k)));
                    pause(200 * 1000);  // each burst a read of its own
                }
                if (!ok || drop)
                    break;
            }
        }
        if (dev >= 0)
            close(dev);
    }

    Mode mMode = SILENT;
    bool mTelnet = false;
    std::string mDevice;
    int mBurst = 1, mDropAfter = 0;
    int mListen = -1, mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<int> mConnections{0};
    std::thread mThread;
    int mSinceCommand = 0, mNextCommand = 0, mMeasurementFrames = 0;
    std::pair<int, long> mSettings[16];
    std::atomic<int> mSettingCount{0};
};
