// A serial device server for the tests and benchmarks: Debian's ser2net started on
// 127.0.0.1 with a configuration of its own, in front of a test sensor's pseudo-terminal,
// with both accepters: telnet with the COM port control option, and raw TCP, set up as
// the README's example.  It opens
// the device when a client connects.  Ended by Stop (its process only).  POSIX only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>


// A TCP port on 127.0.0.1 that nobody listens on now (bound once by the system's choice).
inline int FreeTcpPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// True when a socket listens on the TCP port of this machine (/proc/net/tcp and tcp6).
inline bool TcpListening(int port)
{
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream f(table);
        std::string line;
        std::getline(f, line);
        while (std::getline(f, line)) {
            std::istringstream s(line);
            std::string slot, local, remote, state;
            s >> slot >> local >> remote >> state;
            const size_t colon = local.rfind(':');
            if (colon != std::string::npos && state == "0A" && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
                return true;
        }
    }
    return false;
}

class Ser2net {
public:
    ~Ser2net() { Stop(); }

    // Serves `device` (19200 8N1, no modem lines) from a configuration in `dir`; `host` is
    // where both accepters listen.  False when the server did not start listening.
    bool Start(const std::string& device, const std::string& dir, const std::string& host = "127.0.0.1")
    {
        return StartOn(device, dir, FreeTcpPort(), FreeTcpPort(), host);
    }

    // The same on the ports given (a server started again where it was).
    bool StartOn(const std::string& device, const std::string& dir, int telnetPort, int rawPort,
                 const std::string& host = "127.0.0.1")
    {
        Stop();
        mTelnet = telnetPort;
        mRaw = rawPort;
        mHost = host;
        const std::string conf = dir + "/ser2net.yaml";
        {
            // as the README sets a server up for the sensor: the sensor's bytes passed on as
            // they come, without a wait for more (chardelay) and without one for the
            // acknowledgement of the last packet (Nagle's rule; nodelay)
            const char* options = "  options:\n    chardelay: false\n";
            std::ofstream f(conf, std::ios::trunc);
            f << "connection: &telnet\n"
              << "  accepter: telnet(rfc2217),tcp(nodelay)," << host << "," << mTelnet << "\n"
              << "  connector: serialdev," << device << ",19200n81,local\n"
              << options << "connection: &raw\n"
              << "  accepter: tcp(nodelay)," << host << "," << mRaw << "\n"
              << "  connector: serialdev," << device << ",19200n81,local\n"
              << options;
        }
        const std::string log = dir + "/ser2net.log";
        std::string a0 = "ser2net", a1 = "-n", a2 = "-c", a3 = conf, a4 = "-P", a5 = dir + "/ser2net.pid";
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
        // the server ends with the process that started it, even when that one is killed
        mPid = fork();
        if (mPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                dup2(fd, STDOUT_FILENO);
                dup2(fd, STDERR_FILENO);
            }
            execvp("ser2net", argv);
            _exit(127);
        }
        if (mPid < 0) {
            mPid = -1;
            return false;
        }
        for (int i = 0; i < 500; ++i) {  // up to 5 s
            if (TcpListening(mTelnet) && TcpListening(mRaw))
                return true;
            int status = 0;
            if (waitpid(mPid, &status, WNOHANG) == mPid) {
                mPid = -1;  // (a port not free yet: it ends at once)
                return false;
            }
            const timespec t{0, 10 * 1000 * 1000};
            nanosleep(&t, nullptr);
        }
        Stop();
        return false;
    }
    void Stop()
    {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status = 0;
            waitpid(mPid, &status, 0);
        }
        mPid = -1;
    }
    bool Running() const { return mPid > 0; }
    int TelnetPort() const { return mTelnet; }
    int RawPort() const { return mRaw; }
    std::string HostInAddress() const { return mHost.find(':') != std::string::npos ? "[" + mHost + "]" : mHost; }
    std::string Telnet() const { return "rfc2217://" + HostInAddress() + ":" + std::to_string(mTelnet); }
    std::string Raw() const { return "tcp://" + HostInAddress() + ":" + std::to_string(mRaw); }

private:
    pid_t mPid = -1;
    int mTelnet = 0, mRaw = 0;
    std::string mHost;
};
