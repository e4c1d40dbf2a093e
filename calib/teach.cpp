// Teach: the sensor takes the position it measures at this moment as its new set-point;
// both parameter sets are then read back and the bar graph's set-point cursor follows.
#include "calib/teach.h"

#include "link/line.h"
#include "params/params.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/help.h"
#include "state/rules.h"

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

namespace {
int teach()
{
    parameter.cmd = CMD_TEACH;
    GetPanelValues();
    CopyVarsToPP(0);
    SendCommand(CMD_TEACH, 0, pp, FLUSH_BOTH, REPLY_ANSWER);
    ProcessEvents();
    ShowStatus("New setpoint value teached!");

    int answered = WaitForReply(REPLY_ANSWER);
    if (answered) {
        // the re-reads' own messages follow the teach's
        PushGET(RAM, 0);
        Delay(kPause);
        PushGET(RAM, 1);
    } else {
        ShowStatus("Timeout RS232-Line!");
        stop_flag = 1;  // a running RUN loop ends
    }

    GraphSetCursor(pPA, GRAPHBar, kSetpointCursor, double(TeachCursorPixel(parameter.teachval)), kCursorHeight);
    return answered;
}
}  // namespace

void PushTEACH()
{
    // Pressed during RUN, the teach runs inside the loop: the loop's last reply comes in
    // first, and the loop goes on after the teach and its re-reads (their replies are no
    // measurement frames and are not shown as such).
    lineJob |= LINE_TEACH;
    ActInsideLoop(teach, LOOP_GOES_ON);
    lineJob &= ~LINE_TEACH;
}

int CC_ButtonTeach(int panel, int control, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(panel, control);
    if (event == EV_COMMIT && !RefuseWhileLineHeld())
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
