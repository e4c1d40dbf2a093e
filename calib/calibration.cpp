// Two-object calibration: the operator measures two objects of known size, a straight
// line through the two (pixel, micrometre) pairs gives the sensor's slope and offset,
// and SAVE takes them into the sensor's RAM.  While an object is measured the page runs
// the RUN loop, so that its pixel value follows the object live.
#include "calib/calib.h"

#include <cstdio>

#include "link/line.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"
#include "state/rules.h"
#include "state/views.h"

double pixel[2] = {241.0, 662.0};
double umeter[2] = {7960.0, 21960.0};
int16_t flagstep1 = 0, flagstep2 = 0;
int32_t calib_flag = 0;
double slopeval = 0.0;
double interval = 0.0;
uint16_t oldemode = 0;

namespace {
// Pause after a left press has ended a running loop: the reply to its last request
// arrives meanwhile and is flushed by the next command.
constexpr double kLoopEndPause = 0.2;
// What the 16-bit payload words of the save command can carry.
constexpr double kSlopeLimit = 64.0;                            // micrometres per pixel, exclusive
constexpr double kOffsetLow = -32767.0, kOffsetHigh = 32768.0;  // micrometres

// The calibration command with argument `arg` and `pp` as payload.  On the answer the
// record takes the sensor's slope and offset (payload words 0 and 1); 1 then, 0 after
// a time-out with its message.
int calibrationExchange(uint16_t arg, const char* waiting)
{
    parameter.cmd = CMD_CALIBRATION;
    parameter.arg = arg;
    if (!Exchange(CMD_CALIBRATION, arg, pp, FLUSH_BOTH, REPLY_ANSWER, waiting)) {
        SetStatus("Timeout-RS-232...");
        ShowStatusBuffer();
        return 0;
    }
    parameter.slope = pp[0];
    parameter.offset = pp[1];
    return 1;
}

// The three exchanges as actions that may run inside a running loop.
int activateExchange() { return calibrationExchange(1, "Starting calibration..."); }
int saveExchange()
{
    // The fit as record words, their low halves as payload (built here, after the
    //      loop's last reply came in: the receive path decodes every reply into pp)
    parameter.slope = static_cast<uint32_t>(static_cast<int32_t>(1024.0 * slopeval));
    parameter.offset = static_cast<uint32_t>(static_cast<int32_t>(32767.0 + interval));
    for (uint16_t& w : pp)
        w = 0;
    pp[0] = uint16_t(parameter.slope & 0xFFFF);
    pp[1] = uint16_t(parameter.offset & 0xFFFF);
    return calibrationExchange(2, "Save calibration values...");
}
int stopExchange() { return calibrationExchange(0, "Reset Max/Min values..."); }

// An exchange that holds the line: nothing else talks to the sensor meanwhile.
int heldExchange(int (*exchange)(), int loop)
{
    lineJob |= LINE_CALIBRATION;
    const int answered = ActInsideLoop(exchange, loop);
    lineJob &= ~LINE_CALIBRATION;
    return answered;
}

// The evaluation mode in force at the activation, in the record and on parameter page 1.
void restoreEvalMode()
{
    parameter.evalmode = oldemode;
    SetValue(pPara1, DROPevalmode, unsigned(oldemode));
}

// Left press of step 1's box or an accept button: a running loop ends first.
void endRunningLoop()
{
    stop_flag = 1;
    ProcessEvents();
    Delay(kLoopEndPause);
}

// A step box changed: step 0 is CheckStep1, step 1 CheckStep2.
void stepChanged(int step)
{
    const int box[2] = {CheckStep1, CheckStep2};
    const int accept[2] = {ButtonAcceptObject1, ButtonAcceptObject2};
    const int other = 1 - step;
    if (GetInt(pCalib, box[step]) == 1) {
        SetValue(pCalib, box[other], 0);
        SetDimmed(pCalib, accept[step], 0);
        SetDimmed(pCalib, accept[other], 1);
        calib_flag = 0;
    } else {
        SetDimmed(pCalib, ButtonAcceptObject1, 1);
        SetDimmed(pCalib, ButtonAcceptObject2, 1);
    }
    // every tick activates again; an untick only when nothing has been activated since
    // the last discard
    if (calib_flag == 0) {
        calib_flag = 1;
        ActivateCalibration();
    }
}

// A step box changed by the operator; while the line is held the tick is refused and
// the box goes back to what it showed.
void stepBoxChanged(int step)
{
    const int box[2] = {CheckStep1, CheckStep2};
    if (lineJob != 0) {
        RefuseWhileLineHeld();
        SetValue(pCalib, box[step], GetInt(pCalib, box[step]) ? 0 : 1);
        return;
    }
    stepChanged(step);
}

// Object `k` (0 or 1) accepted: the pixel value of the last frame shown and the size
// entered.
void acceptObject(int k)
{
    const int box[2] = {CheckStep1, CheckStep2};
    const int accept[2] = {ButtonAcceptObject1, ButtonAcceptObject2};
    const int size[2] = {NUMObject1, NUMObject2};
    if (k == 0)
        flagstep1 = 1;
    else
        flagstep2 = 1;
    pixel[k] = double(Mvalue);
    umeter[k] = GetDouble(pCalib, size[k]);
    if (flagstep1 == 1 && flagstep2 == 1)
        SetDimmed(pCalib, ButtonDoFit, 0);
    SetDimmed(pCalib, box[k], 1);
    SetDimmed(pCalib, accept[k], 1);
    SetValue(pCalib, box[k], 0);
}

void doFit()
{
    double slope = 0.0, intercept = 0.0;
    if (!LinFit(pixel, umeter, 2, &slope, &intercept)) {
        // two objects at the same pixel value give no line; the last fit stays
        SetStatus("No fit: both objects gave the same pixel value!");
        ShowStatusBuffer();
        return;
    }
    slopeval = slope;
    interval = intercept;
    SetValue(pCalib, NUMFitSlope, slopeval);
    SetValue(pCalib, NUMFitOffset, interval);
    SetStatusFormat("Fit done: slope %.4f µm/pixel, offset %.2f µm", slopeval, interval);
    ShowStatusBuffer();
    SetDimmed(pCalib, ButtonSaveCalValues, 0);
    SetDimmed(pCalib, ButtonDoFit, 1);
}

// The save command carries the low 16 bits of slope and offset only: a fit beyond them
// would reach the sensor as another calibration.  Refused with the limit named.
int fitFitsSaveWords()
{
    if (!(slopeval >= 0.0 && slopeval < kSlopeLimit)) {
        SetStatus("Not saved: the slope must be 0 up to below 64 um/pixel!");
        ShowStatusBuffer();
        return 0;
    }
    if (!(interval >= kOffsetLow && interval <= kOffsetHigh)) {
        SetStatus("Not saved: the offset must lie within -32767...32768 um!");
        ShowStatusBuffer();
        return 0;
    }
    return 1;
}

void saveCalibration()
{
    if (fitFitsSaveWords()) {
        // Pressed during RUN, the loop goes on after the answer
        if (heldExchange(saveExchange, LOOP_GOES_ON)) {
            ShowStatus("New Calibration values in activated in RAM!");
            ShowCalibrationValues();
            restoreEvalMode();
            const int dim[] = {ButtonAcceptObject1, ButtonAcceptObject2, CheckStep1, CheckStep2, ButtonDoFit};
            for (int id : dim)
                SetDimmed(pCalib, id, 1);
            SetValue(pCalib, CheckStep1, 0);
            SetValue(pCalib, CheckStep2, 0);
            flagstep1 = 0;
            flagstep2 = 0;
        }
    }
    // The save button dimmed again until the next fit
    SetDimmed(pCalib, ButtonSaveCalValues, 1);
    ProcessEvents();
}

void discardCalibration()
{
    // A running loop ends; the reply to its last request is let in before the command
    if (ActInsideLoop(stopExchange, LOOP_ENDS)) {
        ShowStatus("Calibration stopped successfully!");
        ShowCalibrationValues();
        restoreEvalMode();
        ProcessEvents();
    }
    // The page back in its start state, whether the sensor answered or not
    const int dim[] = {ButtonAcceptObject1, ButtonAcceptObject2, ButtonDoFit, ButtonSaveCalValues};
    for (int id : dim)
        SetDimmed(pCalib, id, 1);
    SetDimmed(pCalib, CheckStep1, 0);
    SetDimmed(pCalib, CheckStep2, 0);
    SetValue(pCalib, CheckStep1, 0);
    SetValue(pCalib, CheckStep2, 0);
    flagstep1 = 0;
    flagstep2 = 0;
    calib_flag = 0;

    // Parameter page 1 in place of the calibration page
    SetValue(pCalib, NUMFitSlope, 0.0);
    SetValue(pCalib, NUMFitOffset, 0.0);
    ViewPage(0);
}
}  // namespace

void InitCalibration()
{
    pixel[0] = 241.0;
    pixel[1] = 662.0;
    umeter[0] = 7960.0;
    umeter[1] = 21960.0;
    flagstep1 = 0;
    flagstep2 = 0;
    calib_flag = 0;
    slopeval = 0.0;
    interval = 0.0;
    oldemode = 0;
}

void ActivateCalibration()
{
    // The command with the payload as it stands; a time-out ends here.  Pressed
    //      during RUN, the loop goes on after the answer.
    if (!heldExchange(activateExchange, LOOP_GOES_ON))
        return;

    ShowStatus("Calibration activated!");
    ShowCalibrationValues();

    // The drop-down shows the calibration's evaluation mode; the record keeps its own
    oldemode = parameter.evalmode;
    SetValue(pPara1, DROPevalmode, 2u);
    ProcessEvents();

    // The two calibration steps can be taken
    SetDimmed(pCalib, CheckStep1, 0);
    SetDimmed(pCalib, CheckStep2, 0);

    // The page follows the object live until a press ends the loop
    if (stop_flag == 1)
        ViewRun();
}

int CC_CheckStep1(int, int, int event, void*, int, int)
{
    if (event == EV_LEFT_PRESS && !RefuseWhileLineHeld())
        endRunningLoop();
    else if (event == EV_VALUE_CHANGED)
        stepBoxChanged(0);
    return 0;
}

int CC_CheckStep2(int, int, int event, void*, int, int)
{
    if (event == EV_VALUE_CHANGED)
        stepBoxChanged(1);
    return 0;
}

int CC_ButtonAcceptObject1(int, int, int event, void*, int, int)
{
    if (event == EV_LEFT_PRESS && !RefuseWhileLineHeld())
        endRunningLoop();
    else if (event == EV_COMMIT && lineJob == 0)
        acceptObject(0);
    return 0;
}

int CC_ButtonAcceptObject2(int, int, int event, void*, int, int)
{
    if (event == EV_LEFT_PRESS && !RefuseWhileLineHeld())
        endRunningLoop();
    else if (event == EV_COMMIT && lineJob == 0)
        acceptObject(1);
    return 0;
}

int CC_ButtonDoFit(int, int, int event, void*, int, int)
{
    if (event == EV_COMMIT)
        doFit();
    return 0;
}

int CC_ButtonSaveCalValues(int, int, int event, void*, int, int)
{
    if (event == EV_COMMIT && !RefuseWhileLineHeld())
        saveCalibration();
    return 0;
}

int CC_DiscardCalibration(int, int, int event, void*, int, int)
{
    if (event == EV_COMMIT && !RefuseWhileLineHeld())
        discardCalibration();
    return 0;
}
