// The serial port and the link start: opening the port and bringing the link up
// (identification, both parameter sets, the stored threshold, the firmware text), and
// the two controls that choose the port and the recorder's serial mode.  The receive
// path, the waits and the dummy byte are the layer below (link/line.cpp).
#include "link/com232.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/controls.h"
#include "app/globals.h"
#include "app/help.h"
#include "app/rules.h"
#include "calib/threshold.h"
#include "params/params.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"

namespace {
// Fixed port settings.
constexpr long kBaud = 19200;
constexpr int kDataBits = 8;
constexpr int kStopBits = 1;
constexpr int kQueueSize = 4096;
// Pause between the steps of the link start: the sensor finishes one exchange first.
constexpr double kStepPause = 0.1;
// The ring's entry that asks for a device path instead of naming a port.
constexpr int kTypePathItem = -1;
constexpr int kPathSize = 1024;
char szTypedPath[kPathSize];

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

// Cuts off the white space (spaces, tabs, line ends) around a typed path, in place.
void trimPath(char* path)
{
    size_t begin = 0;
    while (path[begin] != '\0' && std::isspace(static_cast<unsigned char>(path[begin])))
        ++begin;
    size_t end = std::strlen(path);
    while (end > begin && std::isspace(static_cast<unsigned char>(path[end - 1])))
        --end;
    std::memmove(path, path + begin, end - begin);
    path[end - begin] = '\0';
}
}  // namespace

// ---- link start ---------------------------------------------------------------------------------

void InitRS232(int port)
{
    // a wait still running on the link before ends now
    linkStarts++;
    LinkStarting();  // what the window shows of an earlier sensor is not current

    // Open with the fixed settings; an open error ends the link start
    const int rc = PortOpen(port, "", kBaud, PARITY_NONE, kDataBits, kStopBits, kQueueSize, kQueueSize);
    if (rc < 0) {
        showOpenError(port, rc);
        return;
    }

    // Time-out, empty queues, no handshake
    PortSetTimeout(port, TIMEOUT);
    PortFlushIn(port);
    PortFlushOut(port);
    PortHandshakeOff(port);
    StartLine();

    // The receive notification
    InstallReceive(port);

    // Wake the line
    WriteDummyByte(port);

    // The sensor must answer the echo, or the link start ends here
    Delay(kStepPause);
    if (CheckComLine(port) != 1) {
        ShowStatusBuffer();
        return;
    }

    // What sensor is it
    Delay(kStepPause);
    if (GetHARDWAREInfo() == 0)
        ShowStatus("Error reading HARDWARE-info!");

    // Both parameter sets from the sensor's RAM
    // set 1 only after set 0 came: the fetch ends at its first time-out
    Delay(kStepPause);
    if (PushGET(RAM, 0)) {
        Delay(kStepPause);
        PushGET(RAM, 1);
    }

    // The stored automatic threshold line
    Delay(kStepPause);
    GetEEThreshold();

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
        char label[300];
        std::snprintf(label, sizeof label, "%d  %s", number, PortDeviceName(number));
        RingAddItem(pPA, DropDCom, label, number);
    }
    RingAddItem(pPA, DropDCom, "Type a device path...", kTypePathItem);
    if (PortCount() > 0)
        SetValue(pPA, DropDCom, com);
}

int CC_DropDCom(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPA, DropDCom);
    if (event == EV_DROP_OPEN) {
        // adapters plugged in (and sensors started) since the last look are listed
        FillPortRing();
        return 0;
    }
    if (event != EV_COMMIT)
        return 0;
    if (GetInt(pPA, DropDCom) == kTypePathItem) {
        SetValue(pPA, DropDCom, com);  // until a path is given, the ring shows the port in use
        std::snprintf(szTypedPath, sizeof szTypedPath, "%s", PortDeviceName(com));
        if (!TextInputPopup("Serial port", "Device path of the serial port:", szTypedPath, sizeof szTypedPath))
            return 0;
        trimPath(szTypedPath);
        if (szTypedPath[0] == '\0') {
            ShowStatus("No device path given!");
            return 0;
        }
        const int number = PortAddDevice(szTypedPath, 0);
        FillPortRing();
        SetValue(pPA, DropDCom, number);
    }
    stop_flag = 1;
    Delay(0.1);
    PortClose(com);
    Delay(0.1);
    com = GetInt(pPA, DropDCom);
    ShowStatus("Init COM-Port ...");
    InitRS232(com);
    InitGUI();
    return 0;
}

int CC_DROPrs232mode(int, int, int event, void*, int, int)
{
    if (event != EV_VALUE_CHANGED)
        return 0;
    SetDimmed(pRec, NUMinctime, GetInt(pRec, DROPrs232mode) != 0);
    return 0;
}
