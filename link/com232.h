// Sensor link: opening the port and bringing the line up (the echo, the identification,
// the firmware text), the port ring and the recorder's serial-mode control.  The link
// start as a whole (with the parameter sets and the stored threshold between) is the
// shell's InitRS232 (app/app.h).  The layer below is link/line.h.
#pragma once

#include "link/line.h"

// ---- link start and port selector ------------------------------------------------------------
// The line part of the link start (after linkStarts has counted it): the port opens with the
// fixed settings, the line is woken, the sensor must answer the echo and is identified.
// 1 when the sensor answered (the link start goes on), 0 when the link start ends here
// (the reason is in the status line).
int LinkLineUp(int port);
// The first steps of LinkLineUp taken ahead, for a command of the command line whose
// panels are still to be loaded: the port opened and the wake-up byte written, nothing
// shown and no event processed.  LinkLineUp on the same port then goes on from there:
// it shows what happened, and the sensor's pause before the echo counts from the
// wake-up byte, so the panels load while the sensor wakes.
void LinkWakeEarly(int port);
// The last step of the link start: the firmware text, and szStatus shown.
void LinkFirmwareText();
// Fills the port ring DropDCom with the machine's ports and selects `com`; its last
// entry, PORT_RING_TYPE_PATH, asks for a device path instead of naming a port.
enum { PORT_RING_TYPE_PATH = -1 };
void FillPortRing();
int CC_DROPrs232mode(int panel, int control, int event, void* data, int ed1, int ed2);
