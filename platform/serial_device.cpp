// The device under a serial port, where the system offers it: the one name every link
// to it leads to, the lock that keeps it to this program, and the driver's low-latency
// mode.
#include "platform/serial_device.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

#include "platform/serial.h"

void DeviceRelease(int* lockFd)
{
#ifndef _WIN32
    if (*lockFd >= 0) {
        ::close(*lockFd);  // the lock ends with the descriptor
        *lockFd = -1;
    }
#else
    (void)lockFd;  // the system opens a COM port for one program only
#endif
}

#ifndef _WIN32
// The device a path leads to (a link such as /dev/serial/by-id/... followed to its end):
// one device, one name, whatever name the operator gave.
std::string DeviceResolvedPath(const std::string& path)
{
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : path;
}

// Takes the device for this program alone before the port is opened.  The lock sits on
// the device itself, so a second program that reaches it under another name (a link,
// /dev/serial/by-id/...) is refused too, the superuser as well; it ends with the
// process, so a program that was killed leaves nothing behind.  The second program
// touches nothing of the line's settings on its way out.  0 when held.
int DeviceHold(const std::string& path, int* lockFd, const char** reason)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case EBUSY: *reason = kInUse; return PORT_ERR_CANNOT_OPEN;  // held exclusively
        case EACCES:
        case EPERM: *reason = kNoPermission; return PORT_ERR_CANNOT_OPEN;
        case ENOENT:
        case ENXIO:
        case ENODEV: *reason = kNoDevice; return PORT_ERR_NO_PORT;
        case EIO: *reason = kIoError; return PORT_ERR_IO;
        default: *reason = kRefused; return PORT_ERR_CANNOT_OPEN;
        }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        *reason = kInUse;
        return PORT_ERR_CANNOT_OPEN;
    }
    *lockFd = fd;  // (a file system without locks: the port is used unlocked)
    return 0;
}
#endif

// Asks the serial driver to hand on received bytes at once instead of collecting them
// for a while (a USB adapter waits up to 16 ms by default, which caps RUN well below
// the line's speed).  A port without such a driver (a pseudo-terminal) or a driver that
// refuses is used as it is.
void DeviceAskLowLatency(int fd)
{
#ifdef __linux__
    serial_struct ss{};
    if (fd < 0 || ::ioctl(fd, TIOCGSERIAL, &ss) != 0 || (ss.flags & ASYNC_LOW_LATENCY))
        return;
    ss.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &ss);
#else
    (void)fd;
#endif
}
