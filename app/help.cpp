// Context help: a right click on a control shows a help box with a fixed text beside
// it, and the next right click hides it again.
#include "app/help.h"

#include "app/globals.h"
#include "platform/ui.h"

const char kDropDComHelp[] =
    "DROP-DOWN-CONNECT:\nSelect the port-number of the serial RS232 comunication interface of the PC.\n\n"
    "The port-number can be found under:\n<Start>/System-Settings/Hardware/...";

void ToggleHelp(int box, int id, int dLeft, int dTop, const char* text)
{
    int top = 0, left = 0, height = 0, width = 0;
    GetCtrlRect(pPA, id, &top, &left, &height, &width);
    SetCtrlPos(pPA, box, left + width + dLeft, top + dTop);
    SetVisible(pPA, box, IsVisible(pPA, box) ? 0 : 1);
    SetValue(pPA, box, text);
}
