// Context help: the help boxes that a right click on a control shows beside it, and
// their texts.
#pragma once

// Help text of the port ring DropDCom.
extern const char kDropDComHelp[];

// Moves help box `box` of the main panel beside control `id` (dLeft right of the
// control's right edge, dTop below its top), shows it when it was hidden and hides it
// when it was shown, and gives it `text`.
void ToggleHelp(int box, int id, int dLeft, int dTop, const char* text);
