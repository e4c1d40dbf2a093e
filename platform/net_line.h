// The line to a sensor behind a serial device server on the network: a port whose
// device is an address, "rfc2217://HOST:PORT" (telnet with the COM port control option:
// the program sets the server's serial port) or "tcp://HOST:PORT" (the bytes as they
// are: the server's serial port is set up there).  platform/serial.cpp hands a port with
// such a device to these functions; the program above sees one more kind of port.
// No Qt type appears in this header.
#pragma once

#include "platform/serial.h"

struct NetLine;  // one connection, made by NetLineOpen

// 1 when `device` is written as a network address (its scheme: "rfc2217://", "tcp://"),
// well formed or not.
int NetIsAddress(const char* device);
// The address in the one form it is kept under (the scheme and a host name in small
// letters); an address that is not well formed stays as it was given.  1 when it fits
// `out`, else 0 and `out` is empty.
int NetNormalAddress(const char* device, char* out, int size);

// Connects port number `port` to `address` and, for an "rfc2217://" address, sets the
// server's serial port to baud/dataBits/parity/stopBits without flow control and checks
// the server's answers.  Waits for events (never for the operator's input) with a
// deadline.  *line is made on the first call.  >= 0 ok, PORT_ERR_* otherwise, the reason
// in NetLineReason.
int NetLineOpen(NetLine** line, int port, const char* address, long baud, int parity, int dataBits, int stopBits,
                int inQueue);
// Why the last open failed, or why the connection was lost, in the operator's words
// (the address and the cause); "" when neither happened.
const char* NetLineReason(const NetLine* line);
// 1 once an open connection was lost (closed by the server, a network fault) until the
// next open.
int NetLineLost(const NetLine* line);
void NetLineClose(NetLine* line);
void NetLineDestroy(NetLine* line);
int NetLineIsOpen(const NetLine* line);
void NetLineFlushIn(NetLine* line);
int NetLineWrite(NetLine* line, const void* buf, int n);
int NetLineRead(NetLine* line, void* buf, int n, double timeout);
int NetLinePeek(NetLine* line, void* buf, int n);
int NetLineBytesWaiting(const NetLine* line);
// Takes up to n bytes without waiting: the queue's, then what the socket holds.
int NetLineDrain(NetLine* line, void* buf, int n);
void NetLineNotify(NetLine* line, int eventMask, int notifyCount, PortNotifyFn fn, void* data);
int NetLineNotifyMask(const NetLine* line);
// Called whenever a connection is lost, with its port number (again 0), and once more
// when the events are next looked at (again 1).
void NetLineWatchLoss(void (*fn)(int port, int again));
