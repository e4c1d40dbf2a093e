// VIDEO: the sensor's intensity profile along the CCD line with its threshold curve,
// fetched and redrawn cycle after cycle until STOP.
#include "live/live.h"

#include "link/line.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/help.h"
#include "state/parameter.h"
#include "state/rules.h"

long videoCycles = 0;

namespace {
// A video signal whose first block has been asked for: that block, then blocks 1 to 3,
// each asked only after the one before came (taken ahead: held until the bytes behind
// them speak for them).
int readVideoBlocksAfterFirst()
{
    int ok = AwaitData64(0, static_cast<uint16_t>(src_flag));
    for (uint16_t first = 64; ok && first < 256; first += 64) {
        SendData64(first, static_cast<uint16_t>(src_flag));
        ok = AwaitData64(first, static_cast<uint16_t>(src_flag));
    }
    return ok;
}

void drawVideoCycle()
{
    GraphSetXRange(pPA, GRAPHVideo, 1.0, double(ccdvirtpixel));
    PlotVIDEOBarGraph();
    const int mode = GetInt(pPara2, DROPvthdmode);
    const int raw = GetInt(pPA, TOGGButtonRaw);
    GraphSetYRange(pPA, GRAPHVideo, 1.0, double(ADCMAX));
    if (raw == 1) {
        // the thresholded form: what lies above the threshold, mirrored; the rest 0
        const uint16_t* T = mode == 0 ? thdArray : thdArrayEE;
        for (int i = 0; i < 256; ++i)
            adcbuf[i] = adcbuf[i] > T[i] ? static_cast<uint16_t>(ADCMAX - adcbuf[i]) : 0;
    }
    const uint16_t* threshold = mode == 0 ? thdArray : (raw == 1 ? thdArrayDYN : thdArrayEE);
    PlotVIDEOCurve(adcbuf, threshold, xArray);
    ++videoCycles;
}
}  // namespace

void PushVIDEO()
{
    // The video graph takes the graph area
    GiveGraphArea(GRAPH_AREA_VIDEO);

    // Nothing else may start a loop or teach meanwhile
    SetDimmed(pPA, BTNRun, 1);
    SetDimmed(pPA, BTNVideo, 1);
    SetDimmed(pPara2, ButtonTeach, 1);
    DimThresholdButtons(1);

    stop_flag = 0;

    // One measurement frame and one video signal a cycle, no pause between cycles.  A
    // block is taken as soon as its 128 bytes are there and the next request goes out at
    // once; whether bytes that are no frame came behind the signal's blocks (then one of
    // them had bytes in front of it and none can be used) is known once the next cycle's
    // frame has come, or, when the loop ends, once the line has stayed quiet.  Only then
    // is the signal stored and drawn, while the next cycle's first block is on the line
    // (the frames and their order stay those of one cycle after the other: the drawing
    // only moves into a wait).
    bool drawDue = false;  // a whole signal read, held until it is spoken for
    do {
        SendGETRAW();
        const int got = AwaitGETRAW();
        // (spoken for in every cycle: what a cycle that failed left is forgotten)
        const bool confirmed = ConfirmRawReplies() != 0;
        const bool drawNow = drawDue && confirmed;
        if (drawDue && !confirmed)
            ShowStatus("More than 64 data-words !");
        drawDue = false;
        if (got != REPLY_MEASUREMENT) {
            stop_flag = 1;
            if (drawNow) {
                CommitData64();
                drawVideoCycle();  // the measurement variables still hold that cycle's frame
            }
            LiveValuesNotCurrent();  // the last frame shown is not current any more
        } else {
            // the 128-byte blocks are read here, not taken for frames by the receive path
            SuspendReceive();
            FlushInput();  // a self-sent frame cut in two is noted
            PortFlushOut(com);
            SendData64(0, static_cast<uint16_t>(src_flag));
            if (drawNow) {
                CommitData64();
                drawVideoCycle();  // the measurement variables still hold that cycle's frame
            }
            CopyPPtoRAW36();
            drawDue = readVideoBlocksAfterFirst() != 0;
            RestoreReceive();
        }
        // the events of the cycle: a STOP pressed while it read ends the loop now
        ProcessEvents();
        if (UiQuitRequested())
            stop_flag = 1;  // the main panel was closed
    } while (stop_flag == 0);
    if (drawDue) {
        if (SettleRawReplies()) {
            CommitData64();
            drawVideoCycle();
        } else {
            ShowStatus("More than 64 data-words !");
        }
    }

    // The loop ends: STOP, the receive path back, both queues empty
    PushSTOP();
    RestoreReceive();
    PortFlushOut(com);
    PortFlushIn(com);
}

int CC_BTNVideo(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPA, BTNVideo);
    if ((event == EV_LEFT_PRESS || event == EV_COMMIT) && RefuseWhileLineHeld())
        return 0;
    switch (event) {
    case EV_LEFT_PRESS: WriteDummyByte(com); break;
    case EV_COMMIT:
        ChooseRamTarget();
        src_flag = 0;
        PushVIDEO();
        break;
    default: break;  // the right click's help text comes with the help boxes
    }
    return 0;
}

int CC_TOGGButtonRaw(int, int, int event, void*, int, int)
{
    if (event != EV_VALUE_CHANGED)
        return 0;
    if (GetInt(pPA, TOGGButtonRaw) == 1) {
        // flat lines at the present percentages; switching off changes nothing at once
        FillThresholdLine(thdArray, parameter.vthdfix);
        FillThresholdLine(thdArrayDYN, parameter.vthdauto);
    }
    return 0;
}
