// Serial-port runtime on QSerialPort, which opens the port, sets it up and reports its
// errors.  The receive notification is delivered on the user-interface thread while it
// processes events.  On Unix the program reads the port itself: a read notification of its
// own on the port's descriptor reads what the driver holds into the port's input queue (a
// fixed buffer of the port's), and QSerialPort's own reader stays off; a reply then costs
// one wake-up and one read, with no second buffer and no signal in between.  On Windows
// the input queue is QSerialPort's, and the notification comes from its readyRead.
#include "platform/serial.h"

#include <QAbstractEventDispatcher>
#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QEvent>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSocketNotifier>

#if defined(__unix__)
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net_line.h"
#include "platform/serial_device.h"
#include "platform/windows_names.h"
#include "platform/util.h"

namespace {

// The most the input queue of a port holds; a larger queue asked for at the open gets this
// many, and bytes that find no room wait in the driver until the program takes some.
constexpr int kQueueBytes = 8192;

struct PortState {
    std::string device;       // set through setDevice
    bool netAddress = false;  // the device is a network address
    QSerialPort* sp = nullptr;
    double timeout = 1.5;
    int notifyMask = 0;
    int notifyCount = 0;
    PortNotifyFn notify = nullptr;
    void* notifyData = nullptr;
    bool inNotify = false;
    int wakeCount = -1;  // the byte count the driver wakes the program at (-1: not known)
    // When the port last found the driver empty (a read that came up short); a negative
    // value when it has not since the events were last looked at or a frame was written.
    double emptyAt = -1;
    int lost = 0;
    bool listed = true;       // the device was there at the last scan
    bool kept = false;        // the device named at start-up: listed while it is away
    bool named = false;       // named by the operator (command line, typed path), not found by a scan
    bool machine = false;     // found in the machine's list of serial ports
    int lockFd = -1;          // holds the device to this program while the port is open
    const char* reason = "";  // why the last open failed, in the operator's words
    NetLine* net = nullptr;   // the connection, when the device is a network address
#if defined(__unix__)
    // The input queue: bytes read from the driver and not yet taken, in[inFrom ..
    // inFrom + inLen), at most inRoom of them; and the read notification that fills it (made
    // with the port object, a child of it, pointed at the descriptor of each open).
    QSocketNotifier* reader = nullptr;
    int inFrom = 0;
    int inLen = 0;
    int inRoom = kQueueBytes;
    unsigned char in[kQueueBytes];
#endif
};

std::vector<PortState> g_ports;  // index = number - 1

// The folder of the stable names of the serial adapters (one per adapter, whatever
// ttyUSB number it got this time).
std::string g_namesFolder = "/dev/serial/by-id";

PortState* portState(int port)
{
    if (port < 1 || port > int(g_ports.size()))
        return nullptr;
    return &g_ports[size_t(port) - 1];
}

// A port whose device is a network address goes to the network line (platform/net_line).
bool onNet(const PortState& s) { return s.netAddress; }

void setDevice(PortState& s, const std::string& device)
{
    s.device = device;
    s.netAddress = NetIsAddress(device.c_str()) != 0;
}

void (*g_lossWatcher)(int port) = nullptr;

void onNetLoss(int port, int again)
{
    PortState* s = portState(port);
    if (s && !again)
        s->lost++;
    if (g_lossWatcher)
        g_lossWatcher(port);
}

int numberOf(const QSerialPort* sp)
{
    for (size_t i = 0; i < g_ports.size(); ++i)
        if (g_ports[i].sp == sp)
            return int(i) + 1;
    return 0;
}

#if defined(__unix__)
int numberOfReader(const QSocketNotifier* n)
{
    for (size_t i = 0; i < g_ports.size(); ++i)
        if (g_ports[i].reader == n)
            return int(i) + 1;
    return 0;
}
#endif

int numberForNewDevice(const std::string& dev)
{
    g_ports.push_back(PortState());
    setDevice(g_ports.back(), dev);
    return int(g_ports.size());
}

// COM2 before COM10, ttyS2 before ttyS10: the names in a reader's order, a run of
// digits by its value.  The collation of one fixed language, the same on every machine
// (the C locale's collator compares code points and ignores the numeric mode).
bool lessPortName(const QString& a, const QString& b)
{
    static const QCollator byNumber = [] {
        QCollator c{QLocale(QLocale::English, QLocale::UnitedStates)};
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    return byNumber.compare(a, b) < 0;
}

// ---- the input queue -----------------------------------------------------------------------

// Bytes received and not yet taken.
qint64 heldBytes(const PortState& s)
{
#if defined(__unix__)
    return s.inLen;
#else
    return s.sp->bytesAvailable();
#endif
}

// Copies up to n held bytes to `out`, taking them when `take` is set; the count.
int copyHeld(PortState& s, void* out, int n, bool take)
{
#if defined(__unix__)
    const int k = n < s.inLen ? n : s.inLen;
    if (k <= 0)
        return 0;
    std::memcpy(out, s.in + s.inFrom, size_t(k));
    if (take) {
        s.inFrom += k;
        s.inLen -= k;
        if (s.inLen == 0)
            s.inFrom = 0;
        if (s.reader && !s.reader->isEnabled() && s.sp->isOpen())
            s.reader->setEnabled(true);  // room again for what waits in the driver
    }
    return k;
#else
    const qint64 r = take ? s.sp->read(static_cast<char*>(out), n) : s.sp->peek(static_cast<char*>(out), n);
    return r > 0 ? int(r) : 0;
#endif
}

// Forgets every held byte.
void dropHeld(PortState& s)
{
#if defined(__unix__)
    s.inFrom = 0;
    s.inLen = 0;
    if (s.reader && !s.reader->isEnabled() && s.sp->isOpen())
        s.reader->setEnabled(true);
#else
    s.sp->readAll();
#endif
}

// Where the terminal driver can do it, the port reports bytes only once the notify
// count is waiting: a reply that trickles in at 19200 baud then wakes the program once,
// not once for every few bytes.  Reads stay non-blocking; only the readiness changes.
// Bytes the port already holds count towards the notify count (the receive path may
// leave the start of the next frame in the queue), so the driver is asked only for the
// rest; called again whenever the held bytes change.  The count last given is kept, so
// that the driver is told only when it changes (once for each size of reply), not for
// every reply.
void wakeAtCount(PortState& s)
{
#ifdef __linux__
    if (!s.sp || !s.sp->isOpen())
        return;
    const bool counting = (s.notifyMask & PORT_EVENT_RECEIVE) && s.notifyCount > 1 && s.notifyCount < 256;
    const qint64 held = counting ? heldBytes(s) : 0;
    const int min = !counting ? 0 : held >= s.notifyCount - 1 ? 1 : int(s.notifyCount - held);
    if (min == s.wakeCount)
        return;
    const int fd = int(s.sp->handle());
    termios t;
    if (fd < 0 || tcgetattr(fd, &t) != 0)
        return;
    s.wakeCount = min;
    if (t.c_cc[VMIN] == cc_t(min) && t.c_cc[VTIME] == 0)
        return;
    t.c_cc[VMIN] = cc_t(min);
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
#else
    (void)s;
#endif
}

// A read from the driver that asked for more than it got found the driver empty.
void noteEmptyDriver(PortState& s) { s.emptyAt = Seconds(); }

// The driver is known to hold no byte: the port read everything it held a moment ago
// (less than a byte's time on the line), and nothing has looked at the events or written
// to the line since.  Emptying the input queue then needs no look at the driver.
constexpr double kJustRead = 0.0005;
bool driverKnownEmpty(const PortState& s) { return s.emptyAt >= 0 && Seconds() - s.emptyAt < kJustRead; }

// Every pass over the events may have let bytes in: what the port knew of the driver is
// forgotten.  Connected to the event dispatcher of the running application (made anew
// with each application).
QMetaObject::Connection g_awake;
void watchEventPasses()
{
    if (g_awake)
        return;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
        g_awake = QObject::connect(d, &QAbstractEventDispatcher::awake, [] {
            for (PortState& p : g_ports)
                p.emptyAt = -1;
        });
}

// Lets the device go when its port closes.
void releaseDevice(PortState& s) { DeviceRelease(&s.lockFd); }

// Closes the serial port of `s` (its device stays held: releaseDevice), with the read
// notification and the input queue.
void closeSerial(PortState& s)
{
#if defined(__unix__)
    if (s.reader)
        s.reader->setEnabled(false);
    s.inFrom = 0;
    s.inLen = 0;
#endif
    if (s.sp && s.sp->isOpen())
        s.sp->close();
}

// The device went away: the port is closed, so that the event loop is not flooded; every
// later wait ends in its time-out.
void loseDevice(PortState& s)
{
    s.lost++;
    closeSerial(s);
    releaseDevice(s);
}

bool deviceGone(QSerialPort* sp, QSerialPort::SerialPortError err, int sysErr);

// Hands a notification to the receive path when the notify count of bytes is held, and
// sets the driver's wake-up count for what stays behind.
void notifyReceive(int port)
{
    PortState* s = portState(port);
    if (!s || !s->sp || !s->sp->isOpen() || s->inNotify)
        return;
    if (!(s->notifyMask & PORT_EVENT_RECEIVE) || !s->notify)
        return;
    if (heldBytes(*s) >= s->notifyCount) {
        s->inNotify = true;
        s->notify(port, PORT_EVENT_RECEIVE, s->notifyData);
        s->inNotify = false;
    }
    // the handler took what it could; what stays behind counts towards the next wake-up
    if (PortState* again = portState(port))
        wakeAtCount(*again);
}

#if defined(__unix__)
// One read of what the driver holds into the room of the input queue (the descriptor
// does not block); the count, 0 when nothing came, -1 when the device went away (the port
// is closed then).  A read that got less than it had room for found the driver empty.
// With the queue full the notification rests until the program takes bytes.
int fillQueue(PortState& s)
{
    const int fd = int(s.sp->handle());
    if (fd < 0)
        return 0;
    const int room = s.inRoom - s.inLen;
    if (room <= 0) {
        if (s.reader)
            s.reader->setEnabled(false);
        return 0;
    }
    if (s.inFrom + s.inLen + room > kQueueBytes) {
        std::memmove(s.in, s.in + s.inFrom, size_t(s.inLen));
        s.inFrom = 0;
    }
    for (;;) {
        const ssize_t k = ::read(fd, s.in + s.inFrom + s.inLen, size_t(room));
        if (k > 0) {
            s.inLen += int(k);
            if (k < room)
                noteEmptyDriver(s);
            return int(k);
        }
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && errno == EAGAIN) {
            noteEmptyDriver(s);
            return 0;
        }
        // nothing, or an error: the end of a line whose far end hung up, or a moment's
        // condition (the driver wakes the program without a byte to give)
        const int sysErr = k < 0 ? errno : 0;
        if (!deviceGone(s.sp, QSerialPort::ReadError, sysErr))
            return 0;
        loseDevice(s);
        return -1;
    }
}

void onReadable(int port)
{
    PortState* s = portState(port);
    if (!s || !s->sp || !s->sp->isOpen())
        return;
    if (fillQueue(*s) < 0)
        return;
    notifyReceive(port);
}

// The port's own reader, made by QSerialPort at each open (and switched on again by some
// of its calls: a read, a peek, a new buffer size, a wait for bytes, none of which the
// program makes on Unix), is switched off: the program reads the port itself.
void quietPortsOwnReader(PortState& s)
{
    for (QSocketNotifier* n : s.sp->findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly))
        if (n != s.reader && n->type() == QSocketNotifier::Read)
            n->setEnabled(false);
}

// The program's read notification: the port's bytes are read as soon as the driver has
// them, without the two signals the notification would emit for each reply.
class PortReader : public QSocketNotifier {
public:
    explicit PortReader(QObject* parent) : QSocketNotifier(QSocketNotifier::Read, parent) {}

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::SockAct)
            return QSocketNotifier::event(e);
        onReadable(numberOfReader(this));
        return true;
    }
};

// Points the program's read notification at the descriptor of the port just opened.
void startReading(PortState& s, int inQueue)
{
    s.inFrom = 0;
    s.inLen = 0;
    s.inRoom = inQueue > 0 && inQueue < kQueueBytes ? inQueue : kQueueBytes;
    quietPortsOwnReader(s);
    if (!s.reader)
        s.reader = new PortReader(s.sp);
    s.reader->setEnabled(false);
    s.reader->setSocket(qintptr(s.sp->handle()));
    s.reader->setEnabled(true);
}
#endif

#if !defined(__unix__)
// The port has read what the driver holds into its own queue.
void onReadyRead(int port)
{
    PortState* s = portState(port);
    if (!s || !s->sp || s->inNotify)
        return;
    // The port reads what the driver holds, up to the room left in its buffer, before it
    // reports bytes: when it holds less than its buffer takes, that read came up short.
    const qint64 room = s->sp->readBufferSize();
    if (room > 0 && s->sp->bytesAvailable() < room)
        noteEmptyDriver(*s);
    notifyReceive(port);
}
#endif

// True when the port's device is really gone: the system said so (an input/output
// error, no such device), or the far end hung up (a pseudo-terminal whose other side
// closed, an adapter pulled out).  A full output buffer ("Resource temporarily
// unavailable") or an interrupted call is no such thing: the port keeps the bytes it
// could not pass on and writes them when the driver has room again.
bool deviceGone(QSerialPort* sp, QSerialPort::SerialPortError err, int sysErr)
{
#if defined(__unix__)
    (void)err;
    if (sysErr == EIO || sysErr == ENXIO || sysErr == ENODEV)
        return true;
    const int fd = int(sp->handle());
    if (fd < 0)
        return true;
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0)
        return errno == EBADF;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    (void)sp;
    (void)sysErr;
    // the port reports a device that was removed as a resource error
    return err == QSerialPort::ResourceError;
#endif
}

void onError(int port, QSerialPort::SerialPortError err)
{
    const int sysErr = errno;  // the system's reason, taken before anything else runs
    PortState* s = portState(port);
    if (!s || !s->sp || !s->sp->isOpen())
        return;
    if (err != QSerialPort::ResourceError && err != QSerialPort::ReadError && err != QSerialPort::WriteError)
        return;
    if (!deviceGone(s->sp, err, sysErr)) {
        // a moment's condition: try again, the port stays open
        s->sp->clearError();
        return;
    }
    loseDevice(*s);
}

// Why a device cannot be used, found before it is opened: 0 when it looks like a device
// that can be opened, PORT_ERR_NO_PORT when there is none under that name (or it is a
// plain file or folder), PORT_ERR_CANNOT_OPEN when this user may not open it.
int checkDevice(const std::string& dev, const char** reason)
{
#if defined(__unix__)
    const std::string path = (!dev.empty() && dev[0] == '/') ? dev : "/dev/" + dev;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        *reason = errno == EACCES ? kNoPermission : kNoDevice;
        return errno == EACCES ? PORT_ERR_CANNOT_OPEN : PORT_ERR_NO_PORT;
    }
    if (!S_ISCHR(st.st_mode)) {
        *reason = kNoSerialPort;
        return PORT_ERR_NO_PORT;
    }
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        *reason = kNoPermission;
        return PORT_ERR_CANNOT_OPEN;
    }
#else
    (void)dev;
    (void)reason;
#endif
    return 0;
}

// A device named without a folder ("ttyUSB0") is the one in /dev, as the machine's
// scan lists it, so that one device never gets two numbers; one named with a folder that
// is not absolute is in the current folder.  On Windows "COM3" and
// "com3" are the scan's "\\.\COM3".
std::string normalDevice(const char* device)
{
    std::string d = device ? device : "";
    if (NetIsAddress(device)) {
        char address[400];
        // an address too long for its normal form is kept as it was given, never cut
        return NetNormalAddress(device, address, int(sizeof address)) ? std::string(address) : d;
    }
#if defined(__unix__)
    // a path with a folder in it ("./link", "pts/3") is taken from the current folder
    if (!d.empty() && d.find('/') == std::string::npos)
        d = "/dev/" + d;
    else if (!d.empty() && d[0] != '/')
        d = QDir::current().absoluteFilePath(QString::fromStdString(d)).toStdString();
#elif defined(_WIN32)
    d = WindowsPortName(d);
#endif
    return d;
}

// The error of a failed open of a device that exists and may be opened, and its reason.
int mapOpenError(QSerialPort::SerialPortError e, const char** reason)
{
    *reason = kRefused;
    switch (e) {
    case QSerialPort::DeviceNotFoundError: *reason = kNoDevice; return PORT_ERR_NO_PORT;
    // the device may be opened, so this is busy: locked by another program (its lock
    // file) or held exclusively by one
    case QSerialPort::PermissionError: *reason = kInUse; return PORT_ERR_CANNOT_OPEN;
    case QSerialPort::OpenError: return PORT_ERR_CANNOT_OPEN;
    // the device does not answer as a terminal: no serial port behind the name
    case QSerialPort::UnsupportedOperationError: *reason = kNoSerialPort; return PORT_ERR_NO_PORT;
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError: *reason = kIoError; return PORT_ERR_IO;
    case QSerialPort::TimeoutError: return PORT_ERR_TIMEOUT;
    case QSerialPort::NotOpenError: return PORT_ERR_NOT_OPEN;
    case QSerialPort::UnknownError: return PORT_ERR_SYSTEM;
    default: return PORT_ERR_OTHER;
    }
}

}  // namespace

void PortScan(int inUse)
{
    // The machine's serial ports, and the stable names of its adapters.  Pseudo-terminals
    // (other programs' terminals among them) are never listed unless the operator named
    // one: a simulated sensor or a relayed line is given by --port or typed.
    QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    QStringList machine;
    for (const QSerialPortInfo& i : infos)  // in the form a typed name is given
        machine << QString::fromStdString(normalDevice(i.systemLocation().toStdString().c_str()));
    QStringList names = machine;
    const QDir folder(QString::fromStdString(g_namesFolder));
    for (const QString& n : folder.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (QFileInfo::exists(folder.filePath(n)))  // a link to a device that is there
            names << folder.filePath(n);
    std::sort(names.begin(), names.end(), lessPortName);
    for (const QString& n : names) {
        const std::string dev = n.toStdString();
        if (PortNumberOf(dev.c_str()) == 0)
            numberForNewDevice(dev);
    }
    // A number stays with its device; only the listing follows what is there now.  A
    // device the operator named is there as long as its path names something.
    for (size_t i = 0; i < g_ports.size(); ++i) {
        PortState& p = g_ports[i];
        const QString dev = QString::fromStdString(p.device);
        p.machine = !p.device.empty() && machine.contains(dev);
        p.listed = p.kept || int(i) + 1 == inUse ||
            (!p.device.empty() && (names.contains(dev) || (p.named && (onNet(p) || QFileInfo::exists(dev)))));
    }
}

void PortSetNamesFolder(const char* folder) { g_namesFolder = folder ? folder : ""; }

int PortNamed(int port)
{
    PortState* s = portState(port);
    return s && s->named ? 1 : 0;
}

int PortIsMachinePort(int port)
{
    PortState* s = portState(port);
    return s && s->machine ? 1 : 0;
}

const char* PortOpenReason(int port)
{
    PortState* s = portState(port);
    return s ? s->reason : "";
}

int PortLowLatency(int port)
{
#ifdef __linux__
    PortState* s = portState(port);
    serial_struct ss{};
    if (!s || !s->sp || !s->sp->isOpen() || ::ioctl(int(s->sp->handle()), TIOCGSERIAL, &ss) != 0)
        return 0;
    return (ss.flags & ASYNC_LOW_LATENCY) ? 1 : 0;
#else
    (void)port;
    return 0;
#endif
}

int PortAddDevice(const char* device, int first)
{
    if (!device || !*device)
        return 0;
    const std::string dev = normalDevice(device);
    const int known = PortNumberOf(dev.c_str());
    if (known) {
        g_ports[size_t(known) - 1].named = true;
        if (first)
            g_ports[size_t(known) - 1].kept = true;
        return known;
    }
    if (first && !g_ports.empty()) {
        // Numbers already given keep their devices only while nothing is open; the
        // device named on the command line is placed first before any port is opened.
        bool anyOpen = false;
        for (const PortState& p : g_ports)
            anyOpen = anyOpen || (p.sp && p.sp->isOpen());
        if (!anyOpen) {
            PortState s;
            setDevice(s, dev);
            s.kept = true;
            s.named = true;
            g_ports.insert(g_ports.begin(), s);
            return 1;
        }
    }
    const int number = numberForNewDevice(dev);
    g_ports.back().kept = first != 0;
    g_ports.back().named = true;
    return number;
}

int PortCount() { return int(g_ports.size()); }
int PortNumberAt(int index) { return (index >= 0 && index < int(g_ports.size())) ? index + 1 : 0; }

int PortListed(int port)
{
    PortState* s = portState(port);
    return s && s->listed ? 1 : 0;
}

const char* PortDeviceName(int port)
{
    PortState* s = portState(port);
    return s ? s->device.c_str() : "";
}

int PortNumberOf(const char* device)
{
    if (!device)
        return 0;
    const std::string dev = normalDevice(device);
    for (size_t i = 0; i < g_ports.size(); ++i)
        if (g_ports[i].device == dev)
            return int(i) + 1;
    return 0;
}

void PortSetDevice(int port, const char* device)
{
    if (port < 1 || !device)
        return;
    if (port > int(g_ports.size()))
        g_ports.resize(size_t(port));
    PortState& s = g_ports[size_t(port) - 1];
    closeSerial(s);
    releaseDevice(s);
    NetLineClose(s.net);
    setDevice(s, device);
    s.named = true;
}

int PortOpen(int port, const char* deviceName, long baud, int parity, int dataBits, int stopBits, int inQueue,
             int outQueue)
{
    (void)outQueue;
    PortState* s = portState(port);
    if (!s)
        return PORT_ERR_INVALID_PORT;
    const std::string dev = (deviceName && *deviceName) ? normalDevice(deviceName) : s->device;
    if (dev.empty())
        return PORT_ERR_INVALID_PORT;
    NetLineClose(s->net);
    if (NetIsAddress(dev.c_str())) {
        closeSerial(*s);
        releaseDevice(*s);
        NetLineWatchLoss(onNetLoss);
        const int rc = NetLineOpen(&s->net, port, dev.c_str(), baud, parity, dataBits, stopBits, inQueue);
        s->reason = NetLineReason(s->net);
        return rc;
    }
    if (!s->sp) {
        s->sp = new QSerialPort;
        // The signals find their number through the port object: numbers may move while
        // nothing is open (a device named on the command line is placed first).
        QSerialPort* sp = s->sp;
#if !defined(__unix__)
        QObject::connect(sp, &QSerialPort::readyRead, [sp] { onReadyRead(numberOf(sp)); });
#endif
        QObject::connect(sp, &QSerialPort::errorOccurred,
                         [sp](QSerialPort::SerialPortError e) { onError(numberOf(sp), e); });
    }
    closeSerial(*s);
    releaseDevice(*s);
    s->notifyMask = 0;
    s->notify = nullptr;
    s->reason = "";
    if (const int why = checkDevice(dev, &s->reason))
        return why;
    std::string device = dev;
#ifndef _WIN32
    // the device itself, under the one name every link to it leads to (the port's own
    // lock file is named after it), held for this program alone
    device = DeviceResolvedPath(dev);
    if (const int why = DeviceHold(device, &s->lockFd, &s->reason))
        return why;
#endif
    s->sp->setPortName(QString::fromStdString(device));
    if (!s->sp->open(QIODevice::ReadWrite)) {
        releaseDevice(*s);
        return mapOpenError(s->sp->error(), &s->reason);
    }
    const bool ok = s->sp->setBaudRate(qint32(baud)) &&
        s->sp->setDataBits(static_cast<QSerialPort::DataBits>(dataBits)) &&
        s->sp->setParity(parity == PARITY_NONE ? QSerialPort::NoParity : QSerialPort::EvenParity) &&
        s->sp->setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    if (!ok) {
        closeSerial(*s);
        releaseDevice(*s);
        return PORT_ERR_INVALID_PARAM;
    }
#if defined(__unix__)
    startReading(*s, inQueue);
#else
    if (inQueue > 0)
        s->sp->setReadBufferSize(inQueue);
#endif
    s->wakeCount = -1;  // the driver's count as the open left it
    s->emptyAt = -1;
    watchEventPasses();
#ifndef _WIN32
    DeviceAskLowLatency(int(s->sp->handle()));
#endif
    return 0;
}

void PortClose(int port)
{
    PortState* s = portState(port);
    if (s)
        NetLineClose(s->net);
    if (s && s->sp && s->sp->isOpen()) {
        s->notifyMask = 0;
        closeSerial(*s);
    }
    if (s)
        releaseDevice(*s);
}

void PortReleaseAll()
{
    for (PortState& s : g_ports) {
        NetLineDestroy(s.net);
        s.net = nullptr;
        if (!s.sp)
            continue;
        s.notifyMask = 0;
        s.notify = nullptr;
        closeSerial(s);
        QSerialPort* sp = s.sp;
        s.sp = nullptr;  // the signals of a closing port find no number any more
#if defined(__unix__)
        s.reader = nullptr;  // a child of the port object
#endif
        delete sp;
        releaseDevice(s);
    }
}

int PortObjectsHeld()
{
    int n = 0;
    for (const PortState& s : g_ports)
        n += (s.sp ? 1 : 0) + (s.net ? 1 : 0);
    return n;
}

int PortIsOpen(int port)
{
    PortState* s = portState(port);
    if (s && onNet(*s))
        return NetLineIsOpen(s->net);
    return s && s->sp && s->sp->isOpen() ? 1 : 0;
}

void PortSetTimeout(int port, double seconds)
{
    if (PortState* s = portState(port))
        s->timeout = seconds;
}

void PortHandshakeOff(int port)
{
    PortState* s = portState(port);
    if (s && s->sp && s->sp->isOpen()) {
        s->sp->setFlowControl(QSerialPort::NoFlowControl);
        s->wakeCount = -1;  // the port wrote its own settings, byte count and all
    }
}

void PortFlushIn(int port)
{
    PortState* s = portState(port);
    if (s && onNet(*s))
        return NetLineFlushIn(s->net);
    if (s && s->sp && s->sp->isOpen()) {
        s->sp->clear(QSerialPort::Input);
        dropHeld(*s);
        wakeAtCount(*s);
    }
}

void PortFlushOut(int port)
{
    // Only bytes the port could not pass on yet are discarded.  A frame already handed
    // to the driver is on its way and must reach the sensor whole: discarding the
    // driver's queue would cut it off part way (a SEND right before the next
    // measurement request would lose its second frame).
    PortState* s = portState(port);
    if (s && s->sp && s->sp->isOpen() && s->sp->bytesToWrite() > 0)
        s->sp->clear(QSerialPort::Output);
}

int PortWrite(int port, const void* buf, int n)
{
    PortState* s = portState(port);
    if (s && onNet(*s))
        return NetLineWrite(s->net, buf, n);
    if (!s || !s->sp || !s->sp->isOpen())
        return PORT_ERR_NOT_OPEN;
    s->emptyAt = -1;  // a frame on its way may be answered
    const char* p = static_cast<const char*>(buf);
    qint64 done = 0;
#if defined(__unix__)
    // With nothing queued, the bytes go straight to the driver.  The port's own write
    // queue would switch a write watch on and off around every frame: two more wake-ups
    // of the program for each request.  What the driver does not take now (a full
    // queue, or an error the port then reports itself) goes the usual way.
    if (s->sp->bytesToWrite() == 0) {
        const int fd = int(s->sp->handle());
        while (fd >= 0 && done < n) {
            const ssize_t k = ::write(fd, p + done, size_t(n - done));
            if (k > 0)
                done += k;
            else if (!(k < 0 && errno == EINTR))
                break;
        }
        // Nothing waits here for the bytes to leave: the driver sends them while the
        // program waits for the reply, which cannot come before.
    }
#endif
    if (done < n) {
        const qint64 w = s->sp->write(p + done, n - done);
        if (w < 0 && done == 0)
            return PORT_ERR_IO;
        if (w > 0) {
            s->sp->flush();
            done += w;
        }
    }
    TraceBytes("TX", p, int(done));
    return int(done);
}

int PortRead(int port, void* buf, int n)
{
    PortState* s = portState(port);
    if (s && onNet(*s))
        return NetLineRead(s->net, buf, n, s->timeout);
    if (!s || !s->sp || !s->sp->isOpen() || n <= 0)
        return 0;
    QDeadlineTimer deadline(qint64(s->timeout * 1000.0));
    while (s->sp->isOpen() && heldBytes(*s) < n && !deadline.hasExpired()) {
        s->emptyAt = -1;
#if defined(__unix__)
        if (s->inLen >= s->inRoom)
            break;  // the queue is full: what it holds is all a read can take now
        pollfd p{int(s->sp->handle()), POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || fillQueue(*s) <= 0)
            break;
#else
        if (!s->sp->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
#endif
    }
    if (!s->sp->isOpen())
        return 0;
    const int r = copyHeld(*s, buf, n, true);
    if (r > 0)
        TraceBytes("RX", buf, r);
    wakeAtCount(*s);
    return r;
}

int PortPeek(int port, void* buf, int n)
{
    PortState* s = portState(port);
    if (s && onNet(*s))
        return NetLinePeek(s->net, buf, n);
    if (!s || !s->sp || !s->sp->isOpen() || n <= 0)
        return 0;
    const qint64 waiting = heldBytes(*s);
    if (waiting <= 0)
        return 0;
    return copyHeld(*s, buf, int(std::min<qint64>(n, waiting)), false);
}

int PortBytesWaiting(int port)
{
    PortState* s = portState(port);
    if (s && onNet(*s))
        return NetLineBytesWaiting(s->net);
    if (!s || !s->sp || !s->sp->isOpen())
        return 0;
    return int(heldBytes(*s));
}

int PortDrain(int port, void* buf, int n)
{
    PortState* s = portState(port);
    if (s && onNet(*s))
        return NetLineDrain(s->net, buf, n);
    if (!s || !s->sp || !s->sp->isOpen() || n <= 0)
        return 0;
    char* out = static_cast<char*>(buf);
    qint64 got = copyHeld(*s, out, n, true);
    // then from the driver, unless it is known to hold nothing (the port has just read
    // everything it held)
    const bool look = !driverKnownEmpty(*s);
#if defined(__unix__)
    // straight from the driver (the port's descriptor does not block): the bytes it holds
    // whatever count the receive notification waits for
    const int fd = int(s->sp->handle());
    while (look && fd >= 0 && got < n) {
        const ssize_t k = ::read(fd, out + got, size_t(n - got));
        if (k > 0) {
            got += k;
        } else {
            if (k < 0 && errno == EINTR)
                continue;
            if (k < 0 && errno == EAGAIN)
                noteEmptyDriver(*s);
            break;
        }
    }
#else
    if (look && got < n && s->sp->waitForReadyRead(0)) {
        const qint64 more = s->sp->read(out + got, n - got);
        got += more > 0 ? more : 0;
    }
#endif
    if (got > 0)
        TraceBytes("RX", out, int(got));
    wakeAtCount(*s);
    return int(got);
}

void PortInstallNotify(int port, int eventMask, int notifyCount, int eventChar, PortNotifyFn fn, void* data)
{
    (void)eventChar;  // carried along; the byte-count event does not use it
    PortState* s = portState(port);
    if (!s)
        return;
    if (onNet(*s))
        return NetLineNotify(s->net, eventMask, notifyCount, fn, data);
    s->notifyMask = eventMask;
    s->notifyCount = notifyCount;
    s->notify = fn;
    s->notifyData = data;
    wakeAtCount(*s);
}

int PortNotifyMask(int port)
{
    PortState* s = portState(port);
    if (s && onNet(*s))
        return NetLineNotifyMask(s->net);
    return s ? s->notifyMask : 0;
}

int PortLostCount(int port)
{
    PortState* s = portState(port);
    return s ? s->lost : 0;
}

const char* PortLostReason(int port)
{
    PortState* s = portState(port);
    return s && onNet(*s) && NetLineLost(s->net) ? NetLineReason(s->net) : "";
}

void PortWatchLoss(void (*fn)(int port)) { g_lossWatcher = fn; }
