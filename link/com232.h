// Sensor link: opening the port and bringing the link up (identification, both
// parameter sets, the stored threshold, the firmware text), the port ring and the
// recorder's serial-mode control.  The layer below is link/line.h.
#pragma once

#include "link/line.h"

// ---- link start and port selector ------------------------------------------------------------
void InitRS232(int port);
// Fills the port ring DropDCom with the machine's ports and selects `com`.
void FillPortRing();
int CC_DropDCom(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_DROPrs232mode(int panel, int control, int event, void* data, int ed1, int ed2);
