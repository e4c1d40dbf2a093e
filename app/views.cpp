// The functions the folders below the shell reach through state/views.h.
#include "state/views.h"

#include "app/app.h"
#include "live/live.h"

void InstallViewHooks()
{
    ViewDrainReply = LiveDrainReply;
    ViewShowFrame = LiveShowFrame;
    ViewBarGraph = PlotVIDEOBarGraph;
    ViewOldFrame = LiveBarGraphNotCurrent;
    ViewValuesCurrent = LiveValuesCurrent;
    ViewRun = PushRUN;
    ViewPage = ShowPage;
}
