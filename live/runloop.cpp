// RUN and STOP: the measurement loop that asks the sensor for one frame after another
// and shows each, one request outstanding at a time.
#include "live/live.h"
#include "state/stats.h"

#include "link/line.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/help.h"
#include "state/parameter.h"
#include "state/plant_link.h"
#include "state/rules.h"

long runRequests = 0;

namespace {
// Longest single sleep of a loop; the loop wakes earlier on serial bytes, clicks and
// timers, and never sleeps past the reply deadline.
constexpr double kMaxSleep = 0.05;
// Several round trips of a measurement at 19200 baud (72 bytes, 37.5 ms each), so that
// a reply the sensor or the operating system delays a little still gets in.
constexpr double kDrainSeconds = 0.2;

void flushBoth()
{
    PortFlushIn(com);
    PortFlushOut(com);
}
}  // namespace

void LiveSleepUntil(double deadline)
{
    // a frame the receive path held back as too early is handed over when it is due
    const double due = HeldReplyDue();
    if (due > 0 && due < deadline)
        deadline = due;
    double left = deadline - Seconds();
    if (left > kMaxSleep)
        left = kMaxSleep;
    WaitEvents(left);
    HandOverHeldReply();
}

void LiveDrainReply()
{
    const double until = Seconds() + kDrainSeconds;
    while (rx_flag == 0 && Seconds() < until && !LineGone())
        LiveSleepUntil(until);
    // A reply that came while the program itself was kept waiting for the processor is
    // in the queue already: one more pass over what is pending takes it.
    if (rx_flag == 0)
        WaitEvents(0);
}

void LiveShowFrame()
{
    CopyPPtoRAW36();
    PublishFrame();  // every frame RUN shows goes to the plant, when a broker is set
    PlotVIDEOBarGraph();
    PlotRAWGraph();
}

void PushRUN()
{
    // The roll graph takes the graph area
    GiveGraphArea(GRAPH_AREA_ROLL);
    RunStatsStart();  // the statistics count the frames of this RUN

    // Nothing else may start a loop or talk to the threshold store meanwhile
    SetDimmed(pPA, BTNRun, 1);
    SetDimmed(pPA, BTNVideo, 1);
    DimThresholdButtons(1);

    // Memory target: RAM
    ChooseRamTarget();

    // No stop asked, no graph drawn, no reply waiting yet
    stop_flag = 0;
    graph_flag = 0;
    rx_flag = 0;

    // The first request
    double requestTime = Seconds();
    bool timedOut = false;
    ++runRequests;
    PushGETRAW();

    // One frame after another
    auto requestNext = [&requestTime] {
        CopyVarsToPP(0);
        requestTime = Seconds();
        ++runRequests;
        SendCommand(CMD_MEASURE, 0, pp, FLUSH_BOTH, REPLY_MEASUREMENT);
    };
    do {
        // only a measurement frame is shown; a frame of another kind (a reply with a
        // wrong code, noise) is passed over and the request runs into its time-out
        if (graph_flag == 1 && rx_flag == REPLY_MEASUREMENT) {
            CopyPPtoRAW36();
            PublishFrame();  // a copy to the plant, when a broker is set
            // The next request carries the set-point this frame brought, and travels
            // while this frame is drawn; nothing is read from the line in between.  Its
            // exchange empties both queues right before it writes, which is also the
            // emptying that follows the frame shown: nothing is read in between, so one
            // emptying does for both.
            if (rx_flag == REPLY_MEASUREMENT)
                requestNext();
            PlotVIDEOBarGraph();
            PlotRAWGraph();
            graph_flag = 0;
        }
        if (rx_flag == REPLY_MEASUREMENT)
            requestNext();  // handed back by SEND, RESET or TEACH
        if (Seconds() - requestTime > TIMEOUT || LineGone()) {
            ShowStatus("Timeout RS232-Line!");
            stop_flag = 1;
            timedOut = true;
            LiveValuesNotCurrent();  // the last frame shown is not current any more
            break;
        }
        LiveSleepUntil(requestTime + TIMEOUT);
        if (UiQuitRequested())
            stop_flag = 1;  // the main panel was closed
    } while (stop_flag == 0);

    // A request still on its way is answered within one round trip; that reply is
    //    let in before the controls come back, so that the next command's reply does
    //    not arrive behind its tail, and it is shown like every frame before it.
    //    A reply that came in the same pass of events as the STOP is shown too.
    if (!timedOut && !UiQuitRequested()) {
        if (rx_flag == 0 && graph_flag == 0)
            LiveDrainReply();
        if (graph_flag == 1 && rx_flag == REPLY_MEASUREMENT)
            LiveShowFrame();
    }
    PushSTOP();
    ShowRunStats();  // the figures of every frame shown
    rx_flag = 0;
    graph_flag = 0;
    flushBoth();
}

void PushSTOP()
{
    stop_flag = 1;
    SetDimmed(pPA, BTNVideo, 0);
    SetDimmed(pPA, BTNRun, 0);
    SetDimmed(pPara2, ButtonTeach, 0);
    SetDimmed(pRec, CBTNStartRecord, 0);  // STOP ends a recording as the recorder's own STOP does
    DimThresholdButtons(parameter.vthdmode == 0);
}

int CC_BTNRun(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPA, BTNRun);
    // while another job holds the line, neither the dummy byte nor the loop goes out
    if ((event == EV_LEFT_PRESS || event == EV_COMMIT) && RefuseWhileLineHeld())
        return 0;
    switch (event) {
    case EV_LEFT_PRESS: WriteDummyByte(com); break;  // wakes the line before the commit
    case EV_COMMIT: PushRUN(); break;
    default: break;  // the right click's help text comes with the help boxes
    }
    return 0;
}

int CC_BTNStop(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPA, BTNStop);
    if ((event == EV_LEFT_PRESS || event == EV_KEY || event == EV_COMMIT) && !StopWanted(event))
        return 0;  // the X-FLASH write goes on
    switch (event) {
    case EV_LEFT_PRESS:
    case EV_KEY: stop_flag = 1; break;  // reaches a running loop through its event processing
    case EV_COMMIT: PushSTOP(); break;
    default: break;
    }
    return 0;
}
