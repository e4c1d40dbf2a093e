// The link start as the shell runs it: the line part of the link (link/com232.cpp), then
// what the other folders fetch once the line is up, in this order; and the port ring
// that starts it again on another port.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/cli.h"
#include "calib/threshold.h"
#include "link/com232.h"
#include "link/line.h"
#include "live/live.h"
#include "params/params.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/plant_link.h"
#include "state/help.h"
#include "state/parameter.h"

namespace {
// Pause between the steps of the link start: the sensor finishes one exchange first.
constexpr double kStepPause = 0.1;
// a typed device path takes as much as --port does: a longer one is refused by the popup
char szTypedPath[kDeviceNameMax];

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

void LinkStarting()
{
    LiveLinkStarting();
    SensorForget();  // nothing marked until the new sensor's sets are read
}

void InitRS232(int port)
{
    // a wait still running on the link before ends now
    linkStarts++;
    LinkStarting();  // what the window shows of an earlier sensor is not current
    if (!LinkLineUp(port))
        return;

    // Both parameter sets from the sensor's RAM; set 1 is asked for also when set 0 did
    // not come (a reply of set 0 coming late is dropped before set 1 is asked for)
    const int link = linkStarts;
    Delay(kStepPause);
    PushGET(RAM, 0);
    if (linkStarts != link || LineGone())
        return;  // another link start (a port change) or the window's close meanwhile
    Delay(kStepPause);
    PushGET(RAM, 1);

    // The stored automatic threshold line
    Delay(kStepPause);
    GetEEThreshold();

    LinkFirmwareText();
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
    if (GetInt(pPA, DropDCom) == PORT_RING_TYPE_PATH) {
        SetValue(pPA, DropDCom, com);  // until a path is given, the ring shows the port in use
        // the device in use as the start text, when it fits whole (a cut one, taken
        // unchanged, would open another device)
        if (!CopyWhole(szTypedPath, int(sizeof szTypedPath), PortDeviceName(com)))
            szTypedPath[0] = '\0';
        const int typed =
            TextInputPopup("Serial port", "Device path of the serial port:", szTypedPath, int(sizeof szTypedPath));
        if (typed < 0)
            ShowStatus("Device path too long - port not changed!");
        if (typed <= 0)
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
    PublishPortChanged();  // the plant hears of the sensor now on the line
    return 0;
}
