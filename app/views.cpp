// The functions the folders below the shell reach through state/views.h.
#include "state/views.h"

#include "app/app.h"
#include "live/live.h"

void (*ViewDrainReply)() = LiveDrainReply;
void (*ViewShowFrame)() = LiveShowFrame;
void (*ViewBarGraph)() = PlotVIDEOBarGraph;
void (*ViewOldFrame)() = LiveBarGraphNotCurrent;
int (*ViewValuesCurrent)() = LiveValuesCurrent;
void (*ViewRun)() = PushRUN;
void (*ViewPage)(int page) = ShowPage;
