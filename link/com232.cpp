// The serial port and the link start: opening the port and bringing the link up
// (identification, both parameter sets, the stored threshold, the firmware text), and
// the two controls that choose the port and the recorder's serial mode.  The receive
// path, the waits and the dummy byte are the layer below (link/line.cpp).
#include "link/com232.h"

#include <cstdio>
#include <cstring>

#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/plant_link.h"

namespace {
// Fixed port settings.
constexpr long kBaud = 19200;
constexpr int kDataBits = 8;
constexpr int kStopBits = 1;
constexpr int kQueueSize = 4096;
// Pause between the steps of the link start: the sensor finishes one exchange first.
constexpr double kStepPause = 0.1;
constexpr int kPathSize = 1024;
// The line check's text when nothing answered it.
constexpr char kNoAnswerText[] = "Timeout-RS-232...";

const char* openErrorText(int rc)
{
    switch (rc) {
    case PORT_ERR_SYSTEM: return "Unknown system error";
    case PORT_ERR_INVALID_PORT: return "Invalid port number";
    case PORT_ERR_NOT_OPEN: return "Port is not open";
    case PORT_ERR_IO: return "Unknown I/0 error";
    case PORT_ERR_NO_PORT: return "No serial port found";
    case PORT_ERR_CANNOT_OPEN: return "Cannot open port";
    case PORT_ERR_INVALID_PARAM: return "Invalid parameter";
    case PORT_ERR_TIMEOUT: return "Timeout";
    default: return "RS-232 error!";
    }
}

// Shows why the port did not open.  A port that is missing or cannot be opened is named
// by its path, and one that cannot be opened by the reason the system gave too (in use
// by another program, no permission), so that the operator knows which device to free
// or to fix.  The status line shows the whole text; szStatus keeps what fits of it.
void showOpenError(int port, int rc)
{
    char text[kPathSize + 100];
    const char* path = PortDeviceName(port);
    const char* reason = PortOpenReason(port);
    if (rc == PORT_ERR_CANNOT_OPEN && *path)
        std::snprintf(text, sizeof text, "%s %s%s%s", openErrorText(rc), path, *reason ? ": " : "", reason);
    else if (rc == PORT_ERR_NO_PORT && *path)
        std::snprintf(text, sizeof text, "%s: %s%s%s%s", openErrorText(rc), path, *reason ? " (" : "", reason,
                      *reason ? ")" : "");
    else
        std::snprintf(text, sizeof text, "%s", openErrorText(rc));
    SetStatus(text);
    ShowStatus(text);
}

// A connection to a sensor on the network was lost: the operator is told where and why
// (the loops that were waiting end in their time-outs, as on a serial line whose adapter
// was pulled out).
void showLineLost(int port)
{
    if (port == com)
        ShowStatus(PortLostReason(port));
}

// The line check's time-out at the link start, in the status line: its text, then the
// port that was tried and where to look.
void showNoAnswer(int port)
{
    char text[kPathSize + 160];
    std::snprintf(text, sizeof text,
                  "%s no sensor answers on %s - check the cable, the sensor's power, and that this is its port",
                  kNoAnswerText, PortDeviceName(port));
    ShowStatus(text);  // the status buffer keeps the check's own text
}

}  // namespace

// ---- link start ---------------------------------------------------------------------------------

namespace {
// A link start begun ahead (LinkWakeEarly): its port (0 when none), what its open gave
// (PortOpen's result), whether its wake-up byte went out, and when.
int g_earlyPort = 0;
int g_earlyOpen = 0;
int g_earlyWoken = 0;
double g_earlyAt = 0;

// Opens `port` with the fixed settings, empties its queues and switches the handshake
// off: PortOpen's result (below 0 an error, nothing shown yet).
int openLine(int port)
{
    PortWatchLoss(showLineLost);
    const int rc = PortOpen(port, "", kBaud, PARITY_NONE, kDataBits, kStopBits, kQueueSize, kQueueSize);
    if (rc < 0)
        return rc;
    PortFlushIn(port);
    PortFlushOut(port);
    PortHandshakeOff(port);
    StartLine();
    return rc;
}
}  // namespace

void LinkWakeEarly(int port)
{
    g_earlyPort = port;
    g_earlyOpen = openLine(port);
    g_earlyWoken = g_earlyOpen >= 0 ? SendDummyByte(port) : 0;
    g_earlyAt = Seconds();
}

int LinkLineUp(int port)
{
    PublishFirmware("");  // the sensor on the line is not known yet
    // Open with the fixed settings (unless begun ahead); an open error ends the link start
    const bool early = g_earlyPort != 0 && g_earlyPort == port;
    g_earlyPort = 0;
    const int rc = early ? g_earlyOpen : openLine(port);
    if (rc < 0) {
        showOpenError(port, rc);
        return 0;
    }

    // The time-out, and the receive notification
    PortSetTimeout(port, TIMEOUT);
    InstallReceive(port);

    // Wake the line (the byte went out already when begun ahead: its outcome is shown now,
    // and the sensor's pause counts from when it went)
    double pause = kStepPause;
    if (early) {
        ShowDummyByteResult(g_earlyWoken);
        pause = g_earlyAt + kStepPause - Seconds();
    } else {
        WriteDummyByte(port);
    }

    // The sensor must answer the echo, or the link start ends here
    Delay(pause);
    if (CheckComLine(port) != 1) {
        if (*PortLostReason(port)) {
            ShowStatusBuffer();
            ShowStatus(PortLostReason(port));  // the server hung up
        } else if (std::strcmp(szStatus, kNoAnswerText) == 0) {
            showNoAnswer(port);  // nothing came at all: the port may be the wrong one
        } else {
            ShowStatusBuffer();
        }
        return 0;
    }

    // What sensor is it
    Delay(kStepPause);
    if (GetHARDWAREInfo() == 0)
        ShowStatus("Error reading HARDWARE-info!");
    return 1;
}

void LinkFirmwareText()
{
    // The firmware text
    if (GetVERSIONInfo() < 72)
        SetStatus("Error reading firmware-info!");
    ShowStatusBuffer();
}

// ---- port selector and recorder serial mode ------------------------------------------------------

void FillPortRing()
{
    // devices plugged in since the last scan get numbers of their own; those gone are
    // left out (the port in use stays, it may come back under its name)
    PortScan(com);
    RingClear(pPA, DropDCom);
    for (int i = 0; i < PortCount(); ++i) {
        const int number = PortNumberAt(i);
        if (!PortListed(number))
            continue;
        // the number and the whole device name (the operator reads the name in the box's
        // tooltip): room for a name of the longest the program takes or a system finds
        char label[16 + 4096];
        std::snprintf(label, sizeof label, "%d  %s", number, PortDeviceName(number));
        RingAddItem(pPA, DropDCom, label, number);
    }
    RingAddItem(pPA, DropDCom, "Type a device path...", PORT_RING_TYPE_PATH);
    if (PortCount() > 0)
        SetValue(pPA, DropDCom, com);
}

int CC_DROPrs232mode(int, int, int event, void*, int, int)
{
    if (event != EV_VALUE_CHANGED)
        return 0;
    SetDimmed(pRec, NUMinctime, GetInt(pRec, DROPrs232mode) != 0);
    return 0;
}
