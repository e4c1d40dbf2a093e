// Serial-port runtime: ports by number (1-based), open with fixed settings, queues,
// byte-count receive notification delivered on the user-interface thread.
// No Qt type appears in this header.
#pragma once

#include <cstdint>

// Results of PortOpen below 0.
enum {
    PORT_ERR_SYSTEM = -1,         // the operating system refused for a reason of its own
    PORT_ERR_INVALID_PORT = -2,   // no port under that number
    PORT_ERR_NOT_OPEN = -3,       // an operation on a port that is not open
    PORT_ERR_IO = -4,             // input/output error
    PORT_ERR_NO_PORT = -5,        // no device under that name, or one that is no serial port
    PORT_ERR_CANNOT_OPEN = -6,    // busy, locked or no permission
    PORT_ERR_INVALID_PARAM = -7,  // a port setting was rejected
    PORT_ERR_TIMEOUT = -8,
    PORT_ERR_OTHER = -9
};
enum { PARITY_NONE = 0 };
enum { PORT_EVENT_RECEIVE = 0x0001 };  // at least the notify count of bytes is waiting

typedef void (*PortNotifyFn)(int port, int eventMask, void* data);

// ---- the machine's ports ----------------------------------------------------------------------
// Lists the machine's serial ports (the system's list) and the stable names of its
// adapters (/dev/serial/by-id/...) under numbers (once; later calls add newly seen
// devices under new numbers, so a number keeps its device while the program runs).
// Pseudo-terminals are not among them: only a device named by PortAddDevice or
// PortSetDevice is.  Each call also finds which numbers to list now: a device that no
// longer exists is left out until it is back, when it is listed under its old number
// again.  Never left out: the port `inUse` and the device placed first by PortAddDevice.
void PortScan(int inUse = 0);
// Gives `device` (any path, a pseudo-terminal included) a number of its own, placed first
// when `first` is set (that device stays listed while it is away); returns its number.
// The device counts as named by the operator.
int PortAddDevice(const char* device, int first);
int PortCount();                       // numbers given so far, listed or not
int PortNumberAt(int index);           // index 0 .. PortCount()-1
int PortListed(int port);              // 1 when the last scan found the device (or kept it)
int PortNamed(int port);               // 1 when the device was named (PortAddDevice, PortSetDevice)
int PortIsMachinePort(int port);       // 1 when the last scan found it in the system's list of serial ports
const char* PortDeviceName(int port);  // "" when the number is unknown
int PortNumberOf(const char* device);  // 0 when unknown
// Gives port number `port` (an existing number, or the next free one) the device `device`,
// which counts as named.
void PortSetDevice(int port, const char* device);

// A port's device may be a network address instead of a device path:
// "rfc2217://HOST:PORT" (a serial device server speaking telnet with the COM port
// control option: the open sets the server's serial port) or "tcp://HOST:PORT" (the bytes
// as they are).  HOST is a name, an IPv4 address or an IPv6 one in brackets ("[::1]").
// Such a port is listed while it is named, and behaves as a serial port: where a device
// would be unplugged, the connection is lost.

// ---- one port ----------------------------------------------------------------------------------
// Opens the device for this program alone: a second program (or a second port of this
// one) that reaches the same device, under any name, is refused with
// PORT_ERR_CANNOT_OPEN until the port is closed.  Where the driver offers it, the port
// is asked for low latency (bytes handed on as they arrive).
int PortOpen(int port, const char* deviceName, long baud, int parity, int dataBits, int stopBits, int inQueue,
             int outQueue);  // >= 0 ok, PORT_ERR_* otherwise
// Why the last open of `port` failed, in the operator's words ("in use by another
// program", "no permission", "no such device", "not a serial port", ...); "" when the
// system gave no reason.
const char* PortOpenReason(int port);
void PortClose(int port);
// Why the connection of a port on the network was lost since it was opened ("Connection
// lost: ADDRESS (cause)"); "" for a port on a serial line and while nothing was lost.
const char* PortLostReason(int port);
// Called on the user-interface thread whenever a port's connection is lost, and once
// more when the events are next looked at after that (the waits the loss ended have
// shown their own texts by then).
void PortWatchLoss(void (*fn)(int port));
// Closes every port and frees what the ports hold (at shut-down); the numbers and their
// devices stay, so a later start-up finds them again.
void PortReleaseAll();
int PortObjectsHeld();  // port objects made and not yet freed
int PortIsOpen(int port);
void PortSetTimeout(int port, double seconds);
void PortHandshakeOff(int port);
void PortFlushIn(int port);
void PortFlushOut(int port);
int PortWrite(int port, const void* buf, int n);  // bytes written, < 0 on error
int PortRead(int port, void* buf, int n);         // waits up to the time-out; bytes read
// Copies up to n of the bytes waiting in the input queue without taking them; the count.
int PortPeek(int port, void* buf, int n);
int PortBytesWaiting(int port);
// Takes up to n bytes without waiting: those in the input queue, then those the driver
// holds (whatever count the receive notification waits for); the count.
int PortDrain(int port, void* buf, int n);
// eventMask 0 switches the notification off.
void PortInstallNotify(int port, int eventMask, int notifyCount, int eventChar, PortNotifyFn fn, void* data);
