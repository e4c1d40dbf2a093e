// The automatic threshold line stored in the sensor's EEPROM: read back in four
// 64-word blocks and shown on the video graph.
#include "calib/threshold.h"

#include "link/line.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/rules.h"
#include "state/views.h"

void GetEEThreshold()
{
    // The blocks are read from the input queue directly
    SuspendReceive();
    FlushInput();  // a self-sent frame cut in two is noted
    PortFlushOut(com);

    // Four blocks, each only after the one before arrived
    src_flag = 1;
    for (uint16_t first = 0; first < 256; first += 64)
        if (ReadData64(first, uint16_t(src_flag)) == 0)
            break;

    // The receive path is on again in every case
    RestoreReceive();

    // The video graph with the threshold line of the chosen mode
    const int fixed = GetInt(pPara2, DROPvthdmode) == 0;
    // the last frame again; while no current frame is shown (none measured yet, the
    // values are of a loop that timed out or of the link before) the band of the
    // parameters with the old frame's shadow grey: an old frame must not look live
    if (ViewValuesCurrent())
        ViewBarGraph();
    else
        ViewOldFrame();
    GraphSetYRange(pPA, GRAPHVideo, 1.0, double(ADCMAX));
    PlotVIDEOCurve(adcbuf, fixed ? thdArray : thdArrayEE, xArray);
}
