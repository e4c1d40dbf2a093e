// The simulated sensor's line: a pty pair or a serial device, the serving
// thread, the pacing of both directions and the frame sync on the receive side.
#include "sim/sim_state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace simint;

namespace {

// Carries bytes between a terminal descriptor and the simulated sensor at the pace of a real
// cable. Run is the serving thread: it calls Step under the mutex, sleeps in ppoll until
// NextWake's time, and gives the bytes it reads to Arrived, which stamps each with an arrival
// time. Step lets Receive and Parse turn the bytes that are due into frames or stray runs, then
// Send writes what is due of the queued replies. Launch must finish setting up the sensor before
// it starts the thread, and SimStop joins the thread before closing anything.
bool SetRaw19200(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once, with 0 bytes when none are waiting; Run therefore
    // does not take 0 alone for the end of the line.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

void SimSensor::FlushStray()
{
    if (stray.empty())
        return;
    log.push_back(SimRxEvent{lastStray, stray});
    stray.clear();
}

void SimSensor::DropPartial()
{
    if (pend.empty())
        return;
    // The abandoned bytes join the stray run with the time of their last byte, so the gap that
    // ended the frame also lets Receive log the run in the same pass.
    stray.insert(stray.end(), pend.begin(), pend.end());
    lastStray = lastArrival;
    pend.clear();
}

void SimSensor::Parse()
{
    size_t i = 0;
    while (i < pend.size()) {
        if (pend[i] != 0x00) {
            stray.push_back(pend[i]);
            lastStray = lastArrival;
            ++i;
            continue;
        }
        // A single 0x00 may be the first half of the sync word 00 55, so it waits in pend for the
        // next byte or for the gap.
        if (pend.size() - i < 2)
            break;
        // Only one byte is given up, as the next may start the sync word: in 00 00 55 the first 00
        // is stray and the frame begins at the second.
        if (pend[i + 1] != 0x55) {
            stray.push_back(pend[i]);
            lastStray = lastArrival;
            ++i;
            continue;
        }
        // Logged before the frame so that the log keeps the order of arrival.
        FlushStray();
        if (pend.size() - i < kFrame)
            break;
        std::vector<uint8_t> frame(pend.begin() + long(i), pend.begin() + long(i + kFrame));
        i += kFrame;
        log.push_back(SimRxEvent{lastArrival, frame});
        HandleFrame(frame.data(), lastArrival);
        if (!lineUp)
            return;  // the line was dropped: nothing is left to parse
    }
    // Not reached after a drop: DropLine has emptied pend, and erasing i bytes from it would run
    // past its end.
    pend.erase(pend.begin(), pend.begin() + long(i));
}

void SimSensor::Receive(double now)
{
    while (!incoming.empty() && incoming.front().second <= now) {
        auto [b, at] = incoming.front();
        incoming.pop_front();
        // The gap is measured between arrival times, not between runs of the thread, so a late
        // wake-up neither splits a frame nor joins two.
        if (!pend.empty() && at - lastArrival >= kFrameGap)
            DropPartial();
        if (pend.empty() && !stray.empty() && at - lastStray >= kFrameGap)
            FlushStray();
        pend.push_back(b);
        lastArrival = at;
        Parse();
        if (!lineUp)
            return;
    }
    if (!pend.empty() && now - lastArrival >= kFrameGap)
        DropPartial();
    if (pend.empty() && !stray.empty() && now - lastStray >= kFrameGap)
        FlushStray();
}

void SimSensor::Arrived(const uint8_t* b, size_t n, double now)
{
    for (size_t k = 0; k < n; ++k) {
        // Bytes read together are spread out as on a cable: 36 bytes on an idle line arrive 1 to
        // 36 byte times after now.
        double at = std::max(now, rxLineFree) + byteTime;
        if (!opt.pace)
            at = now;
        rxLineFree = at;
        incoming.emplace_back(b[k], at);
    }
}

void SimSensor::Send(double now)
{
    txBlocked = false;
    while (lineUp) {
        if (cur.empty()) {
            if (outq.empty() || outq.front().notBefore > now)
                return;
            cur = std::move(outq.front().bytes);
            // May lie in the past when the thread woke late; Send then catches up instead of
            // shifting the frame.
            curStart = std::max(outq.front().notBefore, opt.pace ? txLineFree : 0.0);
            outq.pop_front();
            curSent = 0;
        }
        size_t due = cur.size();
        if (opt.pace) {
            if (now < curStart)
                return;
            // Counts the bytes whose time on the line is over. The small addend keeps a quotient
            // such as 2.9999999999 from being cut to 2.
            due = std::min(cur.size(), size_t((now - curStart) / byteTime + 1e-9));
        }
        if (due > curSent) {
            ssize_t w = write(fd, cur.data() + curSent, due - curSent);
            if (w < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    txBlocked = true;
                    return;
                }
                DropLine();
                return;
            }
            curSent += size_t(w);
            if (curSent < due) {
                txBlocked = true;
                return;
            }
        }
        if (curSent < cur.size())
            return;
        // The planned end, not the present time, so that delays do not add up from frame to frame.
        txLineFree = opt.pace ? curStart + double(cur.size()) * byteTime : now;
        cur.clear();
    }
}

double SimSensor::NextWake(double now) const
{
    // The longest sleep is 0.25 s; each deadline below can only shorten it.
    double w = now + 0.25;
    auto at = [&](double t) { w = std::min(w, t); };
    if (!incoming.empty())
        at(incoming.front().second);
    if (!pend.empty())
        at(lastArrival + kFrameGap);
    if (!stray.empty())
        at(lastStray + kFrameGap);
    if (!cur.empty()) {
        if (txBlocked)
            at(now + 0.01);
        else if (opt.pace)
            at(curStart + double(std::min(cur.size(), curSent + kChunk)) * byteTime);
        else
            at(now);
    } else if (!outq.empty()) {
        at(std::max(outq.front().notBefore, opt.pace ? txLineFree : 0.0));
    }
    if (ram[1][2] != 0 && opt.triggerRate > 0)
        at(nextTrigger < 0 ? now : nextTrigger);
    if (dropAt >= 0)
        at(dropAt);
    return w;
}

void SimSensor::Step(double now)
{
    if (!lineUp)
        return;
    // Comes first, so that a drop that is due stops any further frame or reply.
    if (dropAt >= 0 && now >= dropAt) {
        DropLine();
        return;
    }
    Receive(now);
    if (!lineUp)
        return;
    Triggers(now);
    Send(now);
}

void SimSensor::Run()
{
    uint8_t buf[4096];
    while (!quit.load()) {
        double wait;
        bool watchFd, wantOut;
        {
            // Held for the step but not for the wait, so that other threads can reach the sensor
            // meanwhile.
            std::lock_guard<std::mutex> g(mu);
            double now = Now();
            Step(now);
            wait = lineUp ? std::max(0.0, NextWake(now) - now) : 0.25;
            watchFd = lineUp && fd >= 0;
            wantOut = txBlocked;
        }
        pollfd pf[2];
        pf[0] = {wakeR, POLLIN, 0};
        int nfds = 1;
        if (watchFd) {
            // POLLOUT is asked for only after a write fell short; a line ready for writing would
            // otherwise end every wait at once.
            pf[1] = {fd, short(POLLIN | (wantOut ? POLLOUT : 0)), 0};
            nfds = 2;
        }
        timespec ts;
        ts.tv_sec = time_t(wait);
        ts.tv_nsec = long((wait - double(ts.tv_sec)) * 1e9);
        int r = ppoll(pf, nfds_t(nfds), &ts, nullptr);
        if (r <= 0)
            continue;
        // Emptied completely, or the next ppoll would return at once; the pipe does not block, so
        // the loop ends.
        if (pf[0].revents & POLLIN)
            while (read(wakeR, buf, sizeof buf) > 0) {
            }
        if (nfds == 2 && pf[1].revents) {
            std::lock_guard<std::mutex> g(mu);
            if (!lineUp || fd < 0)
                continue;
            for (;;) {
                ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) {
                    Arrived(buf, size_t(n), Now());
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    break;
                // End of the line (a serial device that went away).
                if (pf[1].revents & (POLLERR | POLLHUP | POLLNVAL))
                    DropLine();
                break;
            }
        }
    }
}

namespace {

// Takes over both descriptors: they are closed here on failure, and later by DropLine or SimStop.
SimSensor* Launch(const SimOptions& o, int fd, int slave, const std::string& path)
{
    const SensorType* t = FindType(o.sensorType);
    if (!t) {
        close(fd);
        if (slave >= 0)
            close(slave);
        return nullptr;
    }
    auto* s = new SimSensor;
    s->opt = o;
    s->byteTime = o.pace ? kByteTime : 0.0;
    s->fd = fd;
    // While this end stays open, the master sees no hang-up when the program closes its own end.
    s->slave = slave;
    s->path = path;
    s->t0 = std::chrono::steady_clock::now();
    int p[2];
    if (pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) {
        close(fd);
        if (slave >= 0)
            close(slave);
        delete s;
        return nullptr;
    }
    s->wakeR = p[0];
    s->wakeW = p[1];
    s->objWidth = std::max(0.0, o.objectWidth);
    s->objSpeed = o.objectSpeed;
    // Centres the shadow: 2000 virtual pixels and a width of 300 give 1000 - 150 = 850. A shadow
    // wider than the sensor starts at 0.
    s->objLeft0 = std::max(0.0, t->info.ccdvirtpixel / 2.0 - s->objWidth / 2);
    s->PowerUp(t);
    s->thread = std::thread([s] { s->Run(); });
    return s;
}

}  // namespace

SimSensor* SimStart(const SimOptions& o)
{
    if (!FindType(o.sensorType))
        return nullptr;
    int m = -1, sl = -1;
    char name[256] = {0};
    termios t{};
    cfmakeraw(&t);
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    if (openpty(&m, &sl, name, &t, nullptr) != 0)
        return nullptr;
    // Run reads until nothing is left while holding the mutex; a blocking read would hang there
    // and lock out every caller.
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    fcntl(m, F_SETFD, FD_CLOEXEC);
    fcntl(sl, F_SETFD, FD_CLOEXEC);
    const char* tn = ttyname(sl);
    return Launch(o, m, sl, tn ? std::string(tn) : std::string(name));
}

SimSensor* SimStartOnDevice(const SimOptions& o, const std::string& devicePath)
{
    if (!FindType(o.sensorType))
        return nullptr;
    int fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (!SetRaw19200(fd)) {
        close(fd);
        return nullptr;
    }
    // Discards bytes left in the device from before, which would otherwise be read as commands or
    // stray bytes.
    tcflush(fd, TCIOFLUSH);
    return Launch(o, fd, -1, devicePath);
}

std::string SimDevicePath(SimSensor* s)
{
    if (!s)
        return {};
    std::lock_guard<std::mutex> g(s->mu);
    return s->path;
}

void SimStop(SimSensor* s)
{
    if (!s)
        return;
    // Set before the wake-up, so that the woken thread sees it and leaves its loop. After a drop
    // the descriptors are -1 and are not closed twice.
    s->quit = true;
    s->Wake();
    if (s->thread.joinable())
        s->thread.join();
    if (s->fd >= 0)
        close(s->fd);
    if (s->slave >= 0)
        close(s->slave);
    close(s->wakeR);
    close(s->wakeW);
    delete s;
}

bool SimLineUp(SimSensor* s)
{
    std::lock_guard<std::mutex> g(s->mu);
    return s->lineUp;
}
