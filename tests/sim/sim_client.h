// A client of the simulated sensor written without the program's code: the
// pty slave opened with plain POSIX termios, frames built and read by hand
// (tests/support/frame_bytes.h).
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/frame_bytes.h"

namespace simtest {

// The frame bytes (CommandFrame, AnswerFrame, WordAt ...) are tests/support/frame_bytes.h.
using ::Bytes;

struct Client {
    int fd = -1;
    bool dead = false;  // a read reported the end of the line

    explicit Client(const std::string& path)
    {
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return;
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        cfsetispeed(&t, B19200);
        cfsetospeed(&t, B19200);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        t.c_cflag &= ~(PARENB | CSTOPB | CRTSCTS);
        tcsetattr(fd, TCSANOW, &t);
    }
    ~Client()
    {
        if (fd >= 0)
            close(fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Write(const Bytes& b) { return write(fd, b.data(), b.size()) == ssize_t(b.size()); }
    bool Send(uint16_t code, uint16_t arg, std::vector<uint16_t> payload = {})
    {
        return Write(CommandFrame(code, arg, std::move(payload)));
    }

    // Reads until n bytes have come or the time is up.
    Bytes Read(size_t n, double seconds = 1.0)
    {
        Bytes out;
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (out.size() < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            int r = poll(&p, 1, int(left.count()));
            if (r <= 0)
                continue;
            uint8_t buf[512];
            ssize_t k = read(fd, buf, std::min(sizeof buf, n - out.size()));
            if (k > 0) {
                out.insert(out.end(), buf, buf + k);
            } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
                dead = true;
                break;
            } else if (p.revents & (POLLHUP | POLLERR)) {
                dead = true;
                break;
            }
        }
        return out;
    }

    // One request and its reply of n bytes.
    Bytes Ask(uint16_t code, uint16_t arg, std::vector<uint16_t> payload = {}, size_t n = 36)
    {
        Send(code, arg, std::move(payload));
        return Read(n);
    }
};

}  // namespace simtest
