// What the context help needs of the panels beyond ui.h: a panel's size, and a control
// brought in front of the child pages that cover part of the main panel.
#pragma once

// Height and width of a panel in pixels (0 when there is no such panel).
void UiGetPanelSize(int panel, int* height, int* width);
// Puts a control in front of every sibling widget, the child pages included.
void UiRaiseControl(int panel, int id);
