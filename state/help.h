// Context help: a right click on a control of the main panel or of the two parameter
// pages shows its help text in one of the two help boxes of the main panel beside the
// control; the next right click hides it again, and a click on a box hides both.
#pragma once

// The right click of a control with help: moves its box to the control, shows a hidden
// box or hides a visible one, and sets the control's text.  Returns 0 (the callback's
// result); a control without help is left alone.
int ShowControlHelp(int panel, int control);
// The help text of a control, nullptr when it has none.
const char* ControlHelpText(int control);
// The box a control's help goes to (HelpText1 or HelpText2), -1 when it has none.
int ControlHelpBox(int control);
// Where the box goes for a control: left and top in the main panel, as the control's
// place gives them, moved inside the main panel by the least distance.
void ControlHelpPlace(int control, int* left, int* top);

int CC_HelpText1(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_HelpText2(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_GRAPHRaw(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_GRAPHVideo(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_GRAPHData(int panel, int control, int event, void* data, int ed1, int ed2);
