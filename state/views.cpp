// The storage of the hooks of state/views.h.  Empty until the shell points them at the
// live views' functions and at its own (InstallViewHooks, app/views.cpp) at start-up.
#include "state/views.h"

void (*ViewDrainReply)() = nullptr;
void (*ViewShowFrame)() = nullptr;
void (*ViewBarGraph)() = nullptr;
void (*ViewOldFrame)() = nullptr;
int (*ViewValuesCurrent)() = nullptr;
void (*ViewRun)() = nullptr;
void (*ViewPage)(int page) = nullptr;
