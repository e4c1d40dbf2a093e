// Teach: the sensor takes the position it measures at this moment as its new set-point;
// both parameter sets are then read back and the bar graph's set-point cursor follows.
#include "calib/teach.h"

#include "app/controls.h"
#include "app/globals.h"
#include "app/help.h"
#include "link/line.h"
#include "live/live.h"
#include "params/params.h"
#include "platform/ui.h"
#include "platform/util.h"

namespace {
constexpr double kPause = 0.1;  // between the two re-reads
constexpr int kSetpointCursor = 1;
constexpr double kCursorHeight = 0.75;
}  // namespace

uint16_t TeachCursorPixel(uint16_t teachval)
{
    if (teachval == 0)
        return 1;
    if (teachval > ccdvirtpixel)
        return ccdvirtpixel;
    return teachval;
}

int TypedSetpoint(int v)
{
    if (v > int(ccdvirtpixel))
        v = int(ccdvirtpixel) - 1;
    if (v < 1)
        v = 1;
    return v;
}

void PushTEACH()
{
    // Pressed during RUN, the loop's last request is still being answered: that reply
    // is let in first, or its tail and the teach's reply would run together on the line
    // and the sets read back would be taken from the wrong bytes.
    if (stop_flag == 0 && rx_flag == 0)
        LiveDrainReply();

    parameter.cmd = CMD_TEACH;
    GetPanelValues();
    CopyVarsToPP(0);
    SendCommand(CMD_TEACH, 0, pp, FLUSH_BOTH, REPLY_ANSWER);
    ProcessEvents();
    ShowStatus("New setpoint value teached!");

    if (WaitForReply(REPLY_ANSWER)) {
        PushGET(RAM, 0);
        Delay(kPause);
        PushGET(RAM, 1);
    } else {
        ShowStatus("Timeout RS232-Line!");
        stop_flag = 1;  // a running RUN loop ends
    }

    GraphSetCursor(pPA, GRAPHBar, kSetpointCursor, double(TeachCursorPixel(parameter.teachval)), kCursorHeight);

    // A RUN loop that was running goes on at once, as if its frame had arrived.  The
    // replies of the teach and of the re-reads are no measurement frames: the loop must
    // not show them (pp now holds set 1), so the frame flag is cleared with the hand-back.
    if (stop_flag == 0) {
        graph_flag = 0;
        rx_flag = REPLY_MEASUREMENT;
    }
}

int CC_ButtonTeach(int panel, int control, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(panel, control);
    if (event == EV_COMMIT)
        PushTEACH();
    return 0;
}

int CC_NEDITTeach(int, int, int event, void*, int, int)
{
    if (event != EV_COMMIT)
        return 0;
    SetValue(pPara2, NEDITTeach, TypedSetpoint(GetInt(pPara2, NEDITTeach)));
    return 0;
}
