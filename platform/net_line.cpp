// The network line on QTcpSocket, in the user-interface thread's event loop.
//
// Telnet (for "rfc2217://"): every 0xFF of the data goes on the wire doubled, both ways;
// the server may negotiate options at any point of the stream, a command may be cut
// between two reads, and the sensor's binary frames contain 0xFF bytes.  The receive side
// is a state machine over the bytes as they come, so a cut falls anywhere.  The program
// asks for binary transmission both ways (the bytes 0x0D and 0x00 pass as they are),
// offers the COM port control option, sets the server's serial port with it and checks
// every answer.  Options the program does not know are refused.
#include "platform/net_line.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#if defined(__unix__) || defined(__APPLE__)
#include <sys/socket.h>
#endif

#include "platform/util.h"

namespace {

// Telnet's command bytes and the options the program speaks.
constexpr unsigned char kIAC = 255, kDONT = 254, kDO = 253, kWONT = 252, kWILL = 251, kSB = 250, kSE = 240;
constexpr unsigned char kOptBinary = 0, kOptSuppressGoAhead = 3, kOptComPort = 44;
// The COM port control option's commands (the server answers each with its code + 100).
constexpr unsigned char kSetBaud = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5;
constexpr unsigned char kServerOffset = 100;
constexpr unsigned char kParityNone = 1, kParityEven = 3, kStopOne = 1, kStopTwo = 2, kNoFlowControl = 1;
constexpr int kSettings = 5;

// How long the open may take: the name, the connection, the server's answers to the
// port settings.
constexpr int kConnectMs = 5000;
constexpr int kSettingsMs = 3000;
// How long a server may take to speak first: a telnet server (rfc2217) opens with its
// options, so it is given time to (a busy one was seen to need more than 0.1 s, and a
// write before its words arrive makes the system drop why it hangs up); a raw one speaks
// only to turn the program away.  The wait ends with the first byte.
constexpr int kFirstWordsMs = 100;
constexpr int kTelnetFirstWordsMs = 1000;

constexpr int kInSize = 4096;   // the input queue (what the port's read buffer holds on a serial line)
constexpr int kSubSize = 64;    // the longest option sub-negotiation kept; longer ones are cut
constexpr int kHeardSize = 80;  // the last bytes heard before the server hung up (its reason, if it gave one)
constexpr int kReasonSize = 600;

enum RxState { RX_DATA, RX_IAC, RX_OPTION, RX_SUB, RX_SUB_IAC };

enum Scheme { SCHEME_NONE, SCHEME_TELNET, SCHEME_RAW };

}  // namespace

struct NetLine {
    QTcpSocket* socket = nullptr;
    int port = 0;
    Scheme scheme = SCHEME_NONE;
    char address[300] = "";
    bool open = false;     // connected, set up, not lost
    bool opening = false;  // being set up: a hang-up then is the open's failure
    bool lost = false;
    char reason[kReasonSize] = "";

    unsigned char in[kInSize];
    int inCount = 0;
    long wireBytes = 0;  // bytes the server sent since the connection was made
    bool pumping = false;
    long opens = 0;  // opens so far (a loss shown later belongs to the open it ended)

    // telnet's receive state
    RxState rx = RX_DATA;
    unsigned char verb = 0;
    unsigned char sub[kSubSize];
    int subCount = 0;
    bool subCut = false;
    // options: on our side (we do it) and on the server's side (it does it), and what was
    // asked and not answered yet
    bool usOn[256] = {};
    bool usAsked[256] = {};
    bool himOn[256] = {};
    bool himAsked[256] = {};
    bool comPortRefused = false;
    // the port settings: the values asked, the values the server answered
    long asked[kSettings + 1] = {};
    long answered[kSettings + 1] = {};
    bool gotAnswer[kSettings + 1] = {};

    unsigned char heard[kHeardSize];
    int heardCount = 0;

    int notifyMask = 0;
    int notifyCount = 0;
    PortNotifyFn notify = nullptr;
    void* notifyData = nullptr;
    bool inNotify = false;
};

namespace {

void (*g_lossWatcher)(int port, int again) = nullptr;
long g_opens = 0;

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool startsWithScheme(const char* s, const char* scheme)
{
    for (size_t i = 0; scheme[i]; ++i)
        if (asciiLower(s[i]) != scheme[i])
            return false;
    return true;
}

Scheme schemeOf(const char* s, const char** rest)
{
    if (!s)
        return SCHEME_NONE;
    if (startsWithScheme(s, "rfc2217://")) {
        *rest = s + 10;
        return SCHEME_TELNET;
    }
    if (startsWithScheme(s, "tcp://")) {
        *rest = s + 6;
        return SCHEME_RAW;
    }
    return SCHEME_NONE;
}

bool hostNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool ipv6Char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// Splits "HOST:PORT" or "[V6]:PORT": the host (without brackets) and the port; false
// when it is anything else (a path, a user, options, a port out of range).
bool splitHostPort(const char* rest, std::string* host, int* portNumber)
{
    const char* colon = nullptr;
    if (rest[0] == '[') {
        const char* close = std::strchr(rest, ']');
        if (!close || close == rest + 1 || close[1] != ':')
            return false;
        for (const char* p = rest + 1; p < close; ++p)
            if (!ipv6Char(*p))
                return false;
        host->assign(rest + 1, close);
        colon = close + 1;
    } else {
        colon = std::strrchr(rest, ':');
        if (!colon || colon == rest)
            return false;
        for (const char* p = rest; p < colon; ++p)
            if (!hostNameChar(*p))
                return false;
        host->assign(rest, colon);
    }
    const char* digits = colon + 1;
    if (!*digits || std::strlen(digits) > 5)
        return false;
    long n = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + (*p - '0');
    }
    if (n < 1 || n > 65535)
        return false;
    *portNumber = int(n);
    return true;
}

void setReason(NetLine* l, const char* cause) { std::snprintf(l->reason, sizeof l->reason, "%s", cause); }

// ---- sending ------------------------------------------------------------------------------------

void sendRaw(NetLine* l, const unsigned char* b, int n)
{
    if (!l->socket || l->socket->state() != QAbstractSocket::ConnectedState || n <= 0)
        return;
#ifdef MSG_NOSIGNAL
    // While the line is opened the bytes go to the system directly.  A server that turns
    // this program away sends its options, says why and hangs up; the socket would close
    // inside a write into that ended connection, with the server's words still unread.
    // A write that fails here leaves the connection to be read to its end, those words
    // included (the system keeps what came before the end).
    if (l->opening && l->socket->bytesToWrite() == 0) {
        const int fd = int(l->socket->socketDescriptor());
        int done = 0;
        int why = 0;
        while (fd >= 0 && done < n) {
            const ssize_t k = ::send(fd, b + done, size_t(n - done), MSG_NOSIGNAL);
            why = k < 0 ? errno : 0;
            if (k > 0)
                done += int(k);
            else if (why != EINTR)
                break;
        }
        if (done == n || (fd >= 0 && why != EAGAIN && why != EWOULDBLOCK))
            return;  // sent, or the connection has ended: its end is read as it comes
        b += done;
        n -= done;
    }
#endif
    l->socket->write(reinterpret_cast<const char*>(b), n);
    l->socket->flush();
}

void sendOption(NetLine* l, unsigned char verb, unsigned char option)
{
    const unsigned char b[3] = {kIAC, verb, option};
    sendRaw(l, b, 3);
}

// IAC SB COM-PORT-OPTION command value... IAC SE, a 0xFF in the value doubled.
void sendComPort(NetLine* l, unsigned char command, const unsigned char* value, int n)
{
    unsigned char b[4 + 2 * 4 + 2];
    int k = 0;
    b[k++] = kIAC;
    b[k++] = kSB;
    b[k++] = kOptComPort;
    b[k++] = command;
    for (int i = 0; i < n; ++i) {
        b[k++] = value[i];
        if (value[i] == kIAC)
            b[k++] = kIAC;
    }
    b[k++] = kIAC;
    b[k++] = kSE;
    sendRaw(l, b, k);
}

// ---- options ------------------------------------------------------------------------------------

bool wantOurs(const NetLine* l, unsigned char option)
{
    return option == kOptBinary || option == kOptSuppressGoAhead ||
        (option == kOptComPort && l->scheme == SCHEME_TELNET);
}

bool wantTheirs(unsigned char option) { return option == kOptBinary || option == kOptSuppressGoAhead; }

void askOurs(NetLine* l, unsigned char option)
{
    l->usAsked[option] = true;
    sendOption(l, kWILL, option);
}

void askTheirs(NetLine* l, unsigned char option)
{
    l->himAsked[option] = true;
    sendOption(l, kDO, option);
}

// One WILL, WONT, DO or DONT from the server.  An answer to what the program asked is
// taken without a reply; a request is granted when the program wants the option and
// refused otherwise; a state already held is not answered again (no endless loop).
void onOption(NetLine* l, unsigned char verb, unsigned char option)
{
    switch (verb) {
    case kDO:
        if (l->usAsked[option]) {
            l->usAsked[option] = false;
            l->usOn[option] = true;
        } else if (!l->usOn[option]) {
            if (wantOurs(l, option)) {
                l->usOn[option] = true;
                sendOption(l, kWILL, option);
            } else {
                sendOption(l, kWONT, option);
            }
        }
        break;
    case kDONT:
        if (option == kOptComPort)
            l->comPortRefused = true;
        if (l->usOn[option] && !l->usAsked[option])
            sendOption(l, kWONT, option);
        l->usAsked[option] = false;
        l->usOn[option] = false;
        break;
    case kWILL:
        if (l->himAsked[option]) {
            l->himAsked[option] = false;
            l->himOn[option] = true;
        } else if (!l->himOn[option]) {
            if (wantTheirs(option)) {
                l->himOn[option] = true;
                sendOption(l, kDO, option);
            } else {
                sendOption(l, kDONT, option);
            }
        }
        break;
    case kWONT:
        if (l->himOn[option] && !l->himAsked[option])
            sendOption(l, kDONT, option);
        l->himAsked[option] = false;
        l->himOn[option] = false;
        break;
    default: break;
    }
}

// A whole sub-negotiation: the server's answers to the port settings are kept; the rest
// (line and modem state notices, flow-control notices) does not change the data.
void onSub(NetLine* l)
{
    if (l->subCount < 2 || l->sub[0] != kOptComPort)
        return;
    const int command = l->sub[1];
    if (command <= kServerOffset || command > kServerOffset + kSettings)
        return;
    const int which = command - kServerOffset;
    long value = 0;
    if (which == kSetBaud) {
        if (l->subCount < 6)
            return;
        value = (long(l->sub[2]) << 24) | (long(l->sub[3]) << 16) | (long(l->sub[4]) << 8) | long(l->sub[5]);
    } else {
        if (l->subCount < 3)
            return;
        value = l->sub[2];
    }
    l->answered[which] = value;
    l->gotAnswer[which] = true;
}

void putData(NetLine* l, unsigned char b)
{
    // the caller takes only as many bytes from the socket as the queue has room for,
    // and telnet only shrinks them
    if (l->inCount < kInSize)
        l->in[l->inCount++] = b;
    if (l->heardCount == kHeardSize) {
        std::memmove(l->heard, l->heard + 1, kHeardSize - 1);
        --l->heardCount;
    }
    l->heard[l->heardCount++] = b;
}

// The bytes from the wire, in order: data into the queue, telnet's commands acted on.
void takeWireBytes(NetLine* l, const unsigned char* b, int n)
{
    if (l->scheme == SCHEME_RAW) {
        for (int i = 0; i < n; ++i)
            putData(l, b[i]);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const unsigned char c = b[i];
        switch (l->rx) {
        case RX_DATA:
            if (c == kIAC)
                l->rx = RX_IAC;
            else
                putData(l, c);
            break;
        case RX_IAC:
            if (c == kIAC) {
                putData(l, kIAC);
                l->rx = RX_DATA;
            } else if (c >= kWILL && c <= kDONT) {
                l->verb = c;
                l->rx = RX_OPTION;
            } else if (c == kSB) {
                l->subCount = 0;
                l->subCut = false;
                l->rx = RX_SUB;
            } else {
                l->rx = RX_DATA;  // a command without an option (no operation, go ahead, ...)
            }
            break;
        case RX_OPTION:
            onOption(l, l->verb, c);
            l->rx = RX_DATA;
            break;
        case RX_SUB:
            if (c == kIAC) {
                l->rx = RX_SUB_IAC;
            } else if (l->subCount < kSubSize) {
                l->sub[l->subCount++] = c;
            } else {
                l->subCut = true;
            }
            break;
        case RX_SUB_IAC:
            if (c == kSE) {
                if (!l->subCut)
                    onSub(l);
                l->rx = RX_DATA;
            } else if (c == kIAC) {
                if (l->subCount < kSubSize)
                    l->sub[l->subCount++] = kIAC;
                l->rx = RX_SUB;
            } else {
                // a sub-negotiation left without its end: the command that follows counts
                l->rx = RX_IAC;
                --i;
            }
            break;
        }
    }
}

// Moves what the socket holds into the queue, as far as the queue has room; what stays
// in the socket waits there (the server then waits too).
// A read may find the connection ended, and the socket then closes inside it (its
// signals run at once): the loop looks again before every read, and a pump called from
// those signals meanwhile does nothing.
void pump(NetLine* l)
{
    if (l->pumping)
        return;
    l->pumping = true;
    unsigned char wire[kInSize];
    while (l->socket && l->socket->isOpen() && l->inCount < kInSize) {
        const qint64 r = l->socket->read(reinterpret_cast<char*>(wire), kInSize - l->inCount);
        if (r <= 0)
            break;
        TraceBytes("NET", wire, int(r));
        l->wireBytes += r;
        takeWireBytes(l, wire, int(r));
    }
    l->pumping = false;
}

void take(NetLine* l, int n)
{
    std::memmove(l->in, l->in + n, size_t(l->inCount - n));
    l->inCount -= n;
    pump(l);
}

// The last text the server sent before it hung up, when what came is a line of plain
// text (the server's own message, such as why it refused the connection); "" otherwise.
void heardText(const NetLine* l, char* out, int size)
{
    out[0] = '\0';
    int end = l->heardCount;
    while (end > 0 && (l->heard[end - 1] == '\r' || l->heard[end - 1] == '\n'))
        --end;
    int start = end;
    while (start > 0 && l->heard[start - 1] >= 0x20 && l->heard[start - 1] < 0x7F)
        --start;
    if (end - start < 4 || (start > 0 && l->heard[start - 1] != '\n'))
        return;
    std::snprintf(out, size_t(size), "%.*s", end - start, reinterpret_cast<const char*>(l->heard + start));
}

// The socket's fault in the operator's words.
const char* socketCause(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::HostNotFoundError: return "name not found";
    case QAbstractSocket::ConnectionRefusedError: return "connection refused";
    case QAbstractSocket::RemoteHostClosedError: return "the server closed the connection";
    case QAbstractSocket::SocketTimeoutError: return "no answer from the server";
    case QAbstractSocket::NetworkError: return "network error";
    case QAbstractSocket::SocketAccessError: return "no permission";
    case QAbstractSocket::SocketResourceError: return "out of resources";
    default: return "network error";
    }
}

// The server hung up while the line was being opened (busy with another program, or
// refusing this one): in its own words, when it gave any.
void closedReason(NetLine* l)
{
    char text[kHeardSize + 8];
    heardText(l, text, int(sizeof text));
    std::snprintf(l->reason, sizeof l->reason, "the server closed the connection%s%s%s", *text ? ": \"" : "", text,
                  *text ? "\"" : "");
}

void becameLost(NetLine* l, const char* cause)
{
    if (!l->open)
        return;
    pump(l);  // what came before the end is still the sensor's (or the server's reason)
    l->open = false;
    if (l->opening)
        return;  // the open words it
    l->lost = true;
    char text[kHeardSize + 8];
    heardText(l, text, int(sizeof text));
    std::snprintf(l->reason, sizeof l->reason, "Connection lost: %s (%s%s%s%s)", l->address, cause, *text ? ": \"" : "",
                  text, *text ? "\"" : "");
    TraceText("NET", l->reason);
    // as on a serial line whose device went away: no more bytes, every wait ends
    l->inCount = 0;
    if (l->socket)
        l->socket->abort();
    if (g_lossWatcher)
        g_lossWatcher(l->port, 0);
    // and once more when the events are next looked at: the loop that was waiting ends in
    // its time-out first and shows it, and the loss is what the operator reads last
    const long opened = l->opens;
    QTimer::singleShot(0, l->socket, [l, opened] {
        if (g_lossWatcher && l->lost && l->opens == opened)
            g_lossWatcher(l->port, 1);
    });
}

void onReadyRead(NetLine* l)
{
    const int before = l->inCount;
    pump(l);
    if (!l->open || l->inNotify || !(l->notifyMask & PORT_EVENT_RECEIVE) || !l->notify)
        return;
    if (l->inCount > before && l->inCount >= l->notifyCount) {
        l->inNotify = true;
        l->notify(l->port, PORT_EVENT_RECEIVE, l->notifyData);
        l->inNotify = false;
    }
}

// Waits for events (not the operator's input) until `done` or the deadline; false at
// the deadline.
template <typename Done>
bool waitFor(Done done, int ms)
{
    QDeadlineTimer deadline(ms);
    QTimer guard;
    guard.setSingleShot(true);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        guard.start(int(std::max<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

const char* settingName(int which)
{
    switch (which) {
    case kSetBaud: return "baud rate";
    case kSetDataSize: return "data bits";
    case kSetParity: return "parity";
    case kSetStopSize: return "stop bits";
    default: return "flow control";
    }
}

// Sets the server's serial port and checks its answers; 0 when they are all as asked.
int setServerPort(NetLine* l, long baud, int parity, int dataBits, int stopBits)
{
    l->asked[kSetBaud] = baud;
    l->asked[kSetDataSize] = dataBits;
    l->asked[kSetParity] = parity == PARITY_NONE ? kParityNone : kParityEven;
    l->asked[kSetStopSize] = stopBits == 2 ? kStopTwo : kStopOne;
    l->asked[kSetControl] = kNoFlowControl;
    const unsigned char b[4] = {static_cast<unsigned char>(baud >> 24), static_cast<unsigned char>(baud >> 16),
                                static_cast<unsigned char>(baud >> 8), static_cast<unsigned char>(baud)};
    sendComPort(l, kSetBaud, b, 4);
    for (int which = kSetDataSize; which <= kSetControl; ++which) {
        const unsigned char v = static_cast<unsigned char>(l->asked[which]);
        sendComPort(l, static_cast<unsigned char>(which), &v, 1);
    }
    const auto answeredAll = [l] {
        if (l->comPortRefused || l->socket->state() != QAbstractSocket::ConnectedState)
            return true;
        for (int which = 1; which <= kSettings; ++which)
            if (!l->gotAnswer[which])
                return false;
        return true;
    };
    const bool inTime = waitFor(answeredAll, kSettingsMs);
    if (l->socket->state() != QAbstractSocket::ConnectedState)
        return PORT_ERR_CANNOT_OPEN;  // the caller words it
    if (l->comPortRefused) {
        setReason(l, "the server does not take port settings (no RFC 2217 on that port; try tcp://)");
        return PORT_ERR_CANNOT_OPEN;
    }
    if (!inTime) {
        setReason(l, "the server did not answer the port settings");
        return PORT_ERR_CANNOT_OPEN;
    }
    for (int which = 1; which <= kSettings; ++which)
        if (l->answered[which] != l->asked[which]) {
            std::snprintf(l->reason, sizeof l->reason, "the server refused the port settings (%s: %ld asked, %ld set)",
                          settingName(which), l->asked[which], l->answered[which]);
            return PORT_ERR_CANNOT_OPEN;
        }
    return 0;
}

// A line as new, its socket kept.
void resetLine(NetLine* l)
{
    QTcpSocket* keep = l->socket;
    const int port = l->port;
    *l = NetLine();
    l->socket = keep;
    l->port = port;
}

}  // namespace

int NetIsAddress(const char* device)
{
    const char* rest = nullptr;
    return schemeOf(device, &rest) != SCHEME_NONE ? 1 : 0;
}

int NetNormalAddress(const char* device, char* out, int size)
{
    const char* rest = nullptr;
    const Scheme scheme = schemeOf(device, &rest);
    std::string host;
    int number = 0;
    int n = 0;
    if (scheme == SCHEME_NONE || !splitHostPort(rest, &host, &number)) {
        n = std::snprintf(out, size_t(size), "%s", device ? device : "");
    } else {
        for (char& c : host)
            c = asciiLower(c);
        const bool v6 = host.find(':') != std::string::npos;
        n = std::snprintf(out, size_t(size), "%s%s%s%s:%d", scheme == SCHEME_TELNET ? "rfc2217://" : "tcp://",
                          v6 ? "[" : "", host.c_str(), v6 ? "]" : "", number);
    }
    if (n >= 0 && n < size)
        return 1;
    out[0] = '\0';  // a cut address would be another server's
    return 0;
}

int NetLineOpen(NetLine** line, int port, const char* address, long baud, int parity, int dataBits, int stopBits,
                int inQueue)
{
    (void)inQueue;  // the queue is of a fixed size, that of a serial port's
    if (!*line)
        *line = new NetLine;
    NetLine* l = *line;
    l->port = port;
    if (l->socket)
        l->socket->abort();
    resetLine(l);
    l->opens = ++g_opens;
    // kept for the operator's messages only (a longer one is cut there); the line is
    // opened on `address` itself
    std::snprintf(l->address, sizeof l->address, "%s", address);
    const char* rest = nullptr;
    l->scheme = schemeOf(address, &rest);
    std::string host;
    int number = 0;
    if (l->scheme == SCHEME_NONE || !splitHostPort(rest, &host, &number)) {
        setReason(l, "not a network address (rfc2217://HOST:PORT or tcp://HOST:PORT)");
        return PORT_ERR_CANNOT_OPEN;
    }
    if (!l->socket) {
        l->socket = new QTcpSocket;
        QTcpSocket* sock = l->socket;
        QObject::connect(sock, &QTcpSocket::readyRead, [l] { onReadyRead(l); });
        QObject::connect(sock, &QAbstractSocket::errorOccurred,
                         [l](QAbstractSocket::SocketError e) { becameLost(l, socketCause(e)); });
        QObject::connect(sock, &QAbstractSocket::disconnected,
                         [l] { becameLost(l, "the server closed the connection"); });
    }
    QTcpSocket* sock = l->socket;
    sock->setReadBufferSize(kInSize);
    // straight to the server: no proxy of the system's is asked or used for the sensor
    sock->setProxy(QNetworkProxy::NoProxy);
    // An address is taken as it is; a name is looked up here and now (the system's
    // resolver, its own time-outs), and its addresses are tried in turn.
    QList<QHostAddress> addresses;
    QHostAddress literal;
    if (literal.setAddress(QString::fromStdString(host))) {
        addresses << literal;
    } else {
        const QHostInfo found = QHostInfo::fromName(QString::fromStdString(host));
        addresses = found.addresses();
        if (found.error() != QHostInfo::NoError || addresses.isEmpty()) {
            setReason(l, "name not found");
            return PORT_ERR_CANNOT_OPEN;
        }
    }
    const QDeadlineTimer connectBy(kConnectMs);
    // the connection is made, or has failed (the socket is back to unconnected, with
    // the reason)
    const auto settled = [sock] {
        const QAbstractSocket::SocketState st = sock->state();
        return st == QAbstractSocket::ConnectedState || st == QAbstractSocket::UnconnectedState;
    };
    bool inTime = true;
    for (const QHostAddress& a : addresses) {
        sock->connectToHost(a, quint16(number));
        inTime = waitFor(settled, int(std::max<qint64>(1, connectBy.remainingTime())));
        if (!inTime || sock->state() == QAbstractSocket::ConnectedState)
            break;
    }
    if (!inTime || sock->state() != QAbstractSocket::ConnectedState) {
        setReason(l, inTime ? socketCause(sock->error()) : "no answer from the server");
        sock->abort();
        return PORT_ERR_CANNOT_OPEN;
    }
    // small exchanges, each waited for: no waiting for more bytes to fill a packet
    sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    l->open = true;
    l->opening = true;
    // The server speaks first where it has something to say (its telnet options, or why
    // it turns this program away before it hangs up); a write into a connection the
    // server has closed would make the system drop those words unread.
    waitFor([&] { return !l->open || l->wireBytes > 0; },
            l->scheme == SCHEME_TELNET ? kTelnetFirstWordsMs : kFirstWordsMs);
    if (l->scheme == SCHEME_TELNET) {
        askOurs(l, kOptBinary);
        askTheirs(l, kOptBinary);
        askOurs(l, kOptSuppressGoAhead);
        askTheirs(l, kOptSuppressGoAhead);
        askOurs(l, kOptComPort);
        pump(l);
        const int rc = setServerPort(l, baud, parity, dataBits, stopBits);
        if (rc < 0 || !l->open) {
            if (!l->open)
                closedReason(l);
            l->open = false;
            l->opening = false;
            sock->abort();
            return PORT_ERR_CANNOT_OPEN;
        }
        // what came with the negotiation is no data of the sensor's
        l->inCount = 0;
    }
    l->opening = false;
    if (!l->open) {
        closedReason(l);
        return PORT_ERR_CANNOT_OPEN;
    }
    return 0;
}

const char* NetLineReason(const NetLine* line) { return line ? line->reason : ""; }
int NetLineLost(const NetLine* line) { return line && line->lost ? 1 : 0; }

void NetLineClose(NetLine* line)
{
    if (!line)
        return;
    line->open = false;
    line->notifyMask = 0;
    line->inCount = 0;
    if (line->socket)
        line->socket->abort();
}

void NetLineDestroy(NetLine* line)
{
    if (!line)
        return;
    line->open = false;
    QTcpSocket* sock = line->socket;
    line->socket = nullptr;
    if (sock) {
        QObject::disconnect(sock, nullptr, nullptr, nullptr);
        sock->abort();
        delete sock;
    }
    delete line;
}

int NetLineIsOpen(const NetLine* line) { return line && line->open ? 1 : 0; }

void NetLineFlushIn(NetLine* line)
{
    if (!line || !line->open)
        return;
    // everything the socket holds now goes too; telnet's commands in it are still acted on
    do {
        line->inCount = 0;
        pump(line);
    } while (line->inCount > 0 && line->socket && line->socket->bytesAvailable() > 0);
    line->inCount = 0;
}

int NetLineWrite(NetLine* line, const void* buf, int n)
{
    if (!line || !line->open || !line->socket)
        return PORT_ERR_NOT_OPEN;
    const unsigned char* p = static_cast<const unsigned char*>(buf);
    if (line->scheme == SCHEME_TELNET) {
        unsigned char wire[2 * 512];
        for (int done = 0; done < n;) {
            int k = 0;
            while (done < n && k + 2 <= int(sizeof wire)) {
                wire[k++] = p[done];
                if (p[done] == kIAC)
                    wire[k++] = kIAC;
                ++done;
            }
            if (line->socket->write(reinterpret_cast<const char*>(wire), k) != k)
                return PORT_ERR_IO;
        }
    } else if (line->socket->write(reinterpret_cast<const char*>(p), n) != n) {
        return PORT_ERR_IO;
    }
    line->socket->flush();
    TraceBytes("TX", p, n);
    return n;
}

int NetLineRead(NetLine* line, void* buf, int n, double timeout)
{
    if (!line || !line->open || n <= 0)
        return 0;
    QDeadlineTimer deadline(qint64(timeout * 1000.0));
    while (line->open && line->inCount < n && !deadline.hasExpired()) {
        pump(line);
        if (line->inCount >= n)
            break;
        if (!line->socket->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
    }
    if (!line->open)
        return 0;
    const int r = std::min(n, line->inCount);
    std::memcpy(buf, line->in, size_t(r));
    if (r > 0)
        TraceBytes("RX", buf, r);
    take(line, r);
    return r;
}

int NetLinePeek(NetLine* line, void* buf, int n)
{
    if (!line || !line->open || n <= 0)
        return 0;
    const int r = std::min(n, line->inCount);
    std::memcpy(buf, line->in, size_t(r));
    return r;
}

int NetLineDrain(NetLine* line, void* buf, int n)
{
    if (!line || !line->open || n <= 0)
        return 0;
    unsigned char* out = static_cast<unsigned char*>(buf);
    int got = 0;
    pump(line);
    while (line->open && got < n && line->inCount > 0) {
        const int k = std::min(n - got, line->inCount);
        std::memcpy(out + got, line->in, size_t(k));
        got += k;
        take(line, k);  // and what the socket holds, into the queue
    }
    if (got > 0)
        TraceBytes("RX", out, got);
    return got;
}

int NetLineBytesWaiting(const NetLine* line) { return line && line->open ? line->inCount : 0; }

void NetLineNotify(NetLine* line, int eventMask, int notifyCount, PortNotifyFn fn, void* data)
{
    if (!line)
        return;
    line->notifyMask = eventMask;
    line->notifyCount = notifyCount;
    line->notify = fn;
    line->notifyData = data;
}

int NetLineNotifyMask(const NetLine* line) { return line ? line->notifyMask : 0; }

void NetLineWatchLoss(void (*fn)(int port, int again)) { g_lossWatcher = fn; }
