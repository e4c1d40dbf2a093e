// The recording loop: START runs one recording from its start to its end inside the
// button's handler, with the events processed, as RUN does.  In serial mode 0 it asks
// the sensor for one compact frame per sampling step, the steps due at fixed times from
// the start; in the other modes it records every frame the sensor sends by itself.
#include "recorder/recorder.h"

#include <cstdio>
#include <cstring>

#include "link/line.h"
#include "platform/path_kind.h"
#include "platform/recfile_io.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"
#include "state/plant_link.h"
#include "state/stats.h"
#include "state/views.h"

long recSamples = 0;
long recFramesLost = 0;

namespace {
// In the self-sending serial modes the state box is refreshed at this pace.
constexpr double kTriggerStep = 0.1;
// Longest single sleep between two looks at the clock shown on the page.
constexpr double kMaxSleep = 1.0;

// Frames decoded by the recorder's receive handler and not yet written.  Large enough
// for minutes of self-sent frames while a modal dialog holds the loop up.
constexpr int kQueueSize = 4096;
struct Sample {
    uint16_t Mvalue, Ledge, Redge, edcnt, helpvar;
    uint32_t umValue;
};
Sample g_queue[kQueueSize];
int g_head = 0, g_count = 0;

void clearQueue()
{
    g_head = 0;
    g_count = 0;
}

void keepSample()
{
    CopyPPtoRAW18();
    if (g_count == kQueueSize) {
        ++recFramesLost;
        return;
    }
    g_queue[(g_head + g_count) % kQueueSize] = Sample{Mvalue, Ledge, Redge, edcnt, helpvar, umValue};
    ++g_count;
}

// While a recording runs, every frame the receive path takes passes here: each compact
// frame is kept for the loop, so that frames that arrive close together are all
// recorded.  Every other reply serves the action that waits for it, as always.
void recFrame(int kind)
{
    if (kind == REPLY_COMPACT)
        keepSample();
}

void installRecReceive()
{
    RestoreReceive();
    SetFrameHook(recFrame);
}

void flushBoth()
{
    PortFlushIn(com);
    PortFlushOut(com);
}

// The recording's state box; a command of the command line shows none.
void setRecStatus(const char* text)
{
    if (windowShown)
        SetValue(pRec, TEXTBOXRecStatus, text);
}

void dimLoopButtons(int dimmed)
{
    SetDimmed(pPA, BTNRun, dimmed);
    SetDimmed(pPA, BTNVideo, dimmed);
    SetDimmed(pPara2, ButtonTeach, dimmed);
    SetDimmed(pRec, CBTNStartRecord, dimmed);
}

// The state box's colours while recording, after completion, and after an error or STOP.
void recordingColours()
{
    SetTextBgColor(pRec, TEXTBOXRecStatus, MakeColor(0, 128, 0));
    SetTextColor(pRec, TEXTBOXRecStatus, MakeColor(255, 255, 255));
    SetTextBold(pRec, TEXTBOXRecStatus, 1);
}

void completedColours()
{
    SetTextBgColor(pRec, TEXTBOXRecStatus, MakeColor(224, 224, 224));
    SetTextColor(pRec, TEXTBOXRecStatus, MakeColor(0, 0, 255));
    SetTextBold(pRec, TEXTBOXRecStatus, 0);
}

void errorColours() { SetTextBgColor(pRec, TEXTBOXRecStatus, MakeColor(255, 0, 0)); }

// The count asked for beside the count recorded, and the bar of the part done (the
// bar's range in the form is 0 to kProgressFull).
constexpr int kProgressFull = 1000;
bool g_recording = false;
constexpr double kStatsEvery = 0.25;  // seconds between two showings of the figures
double g_statsShown = -1e9;

void showTarget(long target)
{
    char text[24];
    std::snprintf(text, sizeof text, "of %ld", target);
    SetValue(pRec, TEXTrecof, text);
}

void showProgress(int32_t counter, int32_t target)
{
    SetValue(pRec, PROGrecord, target > 0 ? int(int64_t(counter) * kProgressFull / target) : 0);
}

// Takes the next frame waiting into the measurement variables and appends it to the
// file as one sample.  1 when a sample was written, 0 when none waits (or the target is
// reached), -1 when the write failed.
int writeNext(int32_t* counter, int32_t target)
{
    if (g_count == 0 || *counter >= target)
        return 0;
    const Sample s = g_queue[g_head];
    g_head = (g_head + 1) % kQueueSize;
    --g_count;
    Mvalue = s.Mvalue;
    Ledge = s.Ledge;
    Redge = s.Redge;
    edcnt = s.edcnt;
    helpvar = s.helpvar;
    umValue = s.umValue;
    const int32_t record[5] = {int32_t(s.Mvalue), int32_t(s.Ledge), int32_t(s.Redge), int32_t(s.edcnt),
                               int32_t(s.umValue)};
    setRecStatus("APPEND TO DATA-FILE...");
    if (!AppendSampleLine(record))
        return -1;
    RecStatsAddSample(record[0], record[4]);
    ++*counter;
    PublishSample(*counter);  // a copy to the plant, when a broker is set
    ++recSamples;
    return 1;
}

// Shows the sample just written: indicators, bar graph, count and status line.
void showSample(int32_t counter, int32_t target)
{
    ViewBarGraph();
    if (windowShown) {  // a command of the command line shows none of them
        SetValue(pRec, NUMsamplecount, int(counter));
        showProgress(counter, target);
        // the figures' text box costs more to redraw than the count: a few times a second
        // is enough for the eye, and the recording's end shows the last figures
        if (Seconds() - g_statsShown >= kStatsEvery) {
            ShowRecStats();
            g_statsShown = Seconds();
        }
    }
    char text[72];
    std::snprintf(text, sizeof text, "%s%i", "Data-Recorder active!   Sample: ", int(counter));
    ShowStatus(text);
}

void samplesTaken()
{
    rx_flag = 0;
    graph_flag = 0;
    PortFlushOut(com);
}

// Serial mode 0: the request for one compact frame, and the wait for its reply (any
// reply ends it; TIMEOUT after the request it is given up).
double g_requestTime = 0;

void requestFrame()
{
    setRecStatus("DATA-RECORDER: RS-232-BUSY ...");
    // one request, one frame: what came unasked is dropped with the queues
    clearQueue();
    CopyVarsToPP(0);
    g_requestTime = Seconds();
    SendCommand(CMD_COMPACT, 0, pp, FLUSH_BOTH, REPLY_ANY);
}

bool awaitReply()
{
    while (rx_flag == 0) {
        const double left = g_requestTime + TIMEOUT - Seconds();
        if (left < 0 || LineGone())
            return false;
        WaitEvents(left);
    }
    return true;
}

// The k-th step is due at start + k x increment.  A step that could not start in time
// (its reply took longer than the increment) starts at once, and the steps after it are
// due from it.
void nextDue(double* due, double increment)
{
    *due += increment;
    const double now = Seconds();
    if (*due < now)
        *due = now;
}

// The recording loop, from the start time to the first non-zero stop_flag.
void recordLoop(int mode, double increment, int32_t target)
{
    const double start = Seconds();
    double due = start + increment;  // the first step comes one increment after the start
    int64_t shownSeconds = -1;
    int32_t counter = 0;
    bool pending = false;  // mode 0: the next request is already on its way
    stop_flag = 0;
    graph_flag = 0;
    rx_flag = 0;
    clearQueue();
    if (target <= 0)
        stop_flag = REC_COMPLETED;  // nothing to take: the header alone

    while (stop_flag == 0 || pending) {
        // A sampling step when it is due
        if (mode == 0 && (pending || (stop_flag == 0 && Seconds() >= due))) {
            if (!pending)
                requestFrame();
            pending = false;
            if (!awaitReply()) {
                if (UiQuitRequested()) {
                    stop_flag = REC_STOPPED;  // the main panel was closed
                } else {
                    ShowStatus("Timeout RS232-Line!");
                    stop_flag = REC_TIMEOUT;
                }
            } else {
                const int written = writeNext(&counter, target);
                if (written < 0)
                    stop_flag = REC_FILE_ERROR;
                samplesTaken();
                nextDue(&due, increment);
                // The sample is in the file; when the next step is due already, its
                // request travels while this sample is shown.
                if (written > 0 && stop_flag == 0 && counter < target && Seconds() >= due) {
                    requestFrame();
                    pending = true;
                }
                if (written > 0)
                    showSample(counter, target);
            }
        } else if (mode != 0 && Seconds() >= due) {
            if (mode == 1)
                setRecStatus("WAITING FOR EXT.-TRIGGER ...");
            nextDue(&due, increment);
        }
        // in the self-sending modes every frame that has come is written
        if (mode != 0 && stop_flag != REC_FILE_ERROR && g_count > 0) {
            int written = 0;
            while ((written = writeNext(&counter, target)) > 0)
                showSample(counter, target);
            if (written < 0)
                stop_flag = REC_FILE_ERROR;
            samplesTaken();
        }

        // The time since the start
        const int64_t elapsed = int64_t(Seconds() - start);
        if (elapsed != shownSeconds) {
            CalcRecTime(elapsed);
            shownSeconds = elapsed;
        }

        // All samples taken
        if (counter >= target && stop_flag != REC_FILE_ERROR)
            stop_flag = REC_COMPLETED;

        // Events: sleep until the next step, the next second on the clock, a frame or
        //    a click
        if (stop_flag == 0 && !pending) {
            double until = start + double(shownSeconds + 1);
            if (due < until)
                until = due;
            double left = until - Seconds();
            if (left > kMaxSleep)
                left = kMaxSleep;
            WaitEvents(left);
            if (UiQuitRequested())
                stop_flag = REC_STOPPED;  // the main panel was closed
        }
    }
    CalcRecTime(int64_t(Seconds() - start));
}

void startRecording()
{
    // no file yet (no folder for the default file fitted its buffer): the operator chooses one
    if (!rec_fname[0]) {
        ShowStatus("No Recorder-File chosen - choose one first!");
        return;
    }
    // An existing file is overwritten only when the operator agrees; a path that is
    //    no plain file (a folder, a device) is never removed nor written
    const int kind = PathKind(rec_fname);
    if (kind == PATH_OTHER) {
        ShowNotAFile(rec_fname);
        return;
    }
    if (FileWritableOrNew(rec_fname) == WRITE_READ_ONLY) {
        ShowFileReadOnly(rec_fname);
        return;
    }
    if (kind == PATH_FILE && !ConfirmPopup("ATTENTION !", "File already exist - overwrite ?"))
        return;
    // The file is held for this recording before anything of it changes: a second
    //    program recording into it is refused and the first one's samples stay whole
    const int opened = RecFileOpen(rec_fname);
    if (opened == REC_FILE_HELD) {
        ShowFileInUse(rec_fname);
        return;
    }
    // (appending to the old file would mix two recordings)
    if (opened != 1 || (kind == PATH_FILE && !RecFileEmpty())) {
        RecFileClose();
        stop_flag = REC_FILE_ERROR;
        errorColours();
        setRecStatus("DATA-REC. ERROR - FILE NOT WRITTEN!");
        ShowFileError(rec_fname);
        return;
    }

    // No other loop meanwhile
    dimLoopButtons(1);

    // The page shows a recording
    recordingColours();
    const int displays[] = {TEXTrecdate, TEXTrectime,   NUMsamplecount, NUMrecdays,
                            NUMrechours, NUMrecminutes, NUMrecseconds};
    for (int id : displays)
        SetDimmed(pRec, id, 0);
    char date[16], time[16];
    DateText(date, sizeof date);
    TimeText(time, sizeof time);
    SetValue(pRec, TEXTrecdate, date);
    SetValue(pRec, TEXTrectime, time);
    SetValue(pRec, NUMsamplecount, 0);
    RecStatsStart();
    const int32_t asked = GetInt(pRec, NUMsample);
    showTarget(asked);
    SetVisible(pRec, PROGrecord, asked > 0);
    showProgress(0, asked);
    g_recording = true;

    // The header
    const int mode = GetInt(pRec, DROPrs232mode);
    const int headerOk = writeFileHeader(uint16_t(mode));

    // The recording
    flushBoth();
    const double increment = mode == 0 ? GetDouble(pRec, NUMinctime) : kTriggerStep;
    const int32_t target = GetInt(pRec, NUMsample);
    if (headerOk) {
        installRecReceive();
        recordLoop(mode, increment, target);
    } else {
        stop_flag = REC_FILE_ERROR;
    }

    // The line back as the rest of the program expects it
    SetFrameHook(nullptr);
    rx_flag = 0;
    graph_flag = 0;
    flushBoth();
    RestoreReceive();
    ProcessEvents();
    clearQueue();
    // the file onto the disk
    if (!CloseRecFile() && headerOk)
        stop_flag = REC_FILE_ERROR;

    // The loop buttons back, the recording over, its last figures shown
    dimLoopButtons(0);
    g_recording = false;
    if (windowShown)
        ShowRecStats();

    // How it ended
    switch (stop_flag) {
    case REC_COMPLETED:
        completedColours();
        setRecStatus("DATA-RECORDER COMPLETED!");
        ShowStatus("Data-Recorder completed successfully!");
        break;
    case REC_TIMEOUT:
        errorColours();
        setRecStatus("DATA-REC. ERROR - TIMEOUT!");
        ShowStatus("Data-Recorder error - rs232 timeout!");
        break;
    case REC_FILE_ERROR:
        errorColours();
        setRecStatus("DATA-REC. ERROR - FILE NOT WRITTEN!");
        ShowFileError(rec_fname);
        break;
    default:
        errorColours();
        setRecStatus("DATA-RECORDER STOPPED!");
        ShowStatus("Data-Recorder stopped!");
        break;
    }
}
}  // namespace

int CC_CBTNStartRecord(int, int, int event, void*, int, int)
{
    if (event == EV_COMMIT)
        startRecording();
    return 0;
}

int CC_PICBTNStopRecord(int, int, int event, void*, int, int)
{
    if (event != EV_COMMIT)
        return 0;
    stop_flag = REC_STOPPED;
    SetDimmed(pPA, BTNVideo, 0);
    SetDimmed(pPA, BTNRun, 0);
    SetDimmed(pPara2, ButtonTeach, 0);
    SetDimmed(pRec, CBTNStartRecord, 0);
    return 0;
}

void CalcRecTime(int64_t seconds)
{
    const int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    const int64_t hours = rest / 3600;
    rest %= 3600;
    SetValue(pRec, NUMrecdays, double(days));
    SetValue(pRec, NUMrechours, double(hours));
    SetValue(pRec, NUMrecminutes, double(rest / 60));
    SetValue(pRec, NUMrecseconds, double(rest % 60));
}

namespace {
// The expected duration of a recording of the entered count at the entered increment.
void showExpectedTime(int count, double increment) { CalcRecTime(int64_t(double(count) * increment)); }
}  // namespace

void ShowRecorderPlan()
{
    const int count = GetInt(pRec, NUMsample);
    const double increment = GetDouble(pRec, NUMinctime);
    showTarget(count);
    if (count < 32000 && increment < 3600.0)
        showExpectedTime(count, increment);
}

int CC_NUMsample(int, int, int event, void*, int, int)
{
    if (event != EV_VALUE_CHANGED)
        return 0;
    const int count = GetInt(pRec, NUMsample);
    const double increment = GetDouble(pRec, NUMinctime);
    if (count < 32000)
        showExpectedTime(count, increment);
    if (!g_recording)
        showTarget(count);  // a recording under way keeps the count it was started with
    return 0;
}

int CC_NUMinctime(int, int, int event, void*, int, int)
{
    if (event != EV_VALUE_CHANGED)
        return 0;
    const int count = GetInt(pRec, NUMsample);
    const double increment = GetDouble(pRec, NUMinctime);
    if (increment < 3600.0)
        showExpectedTime(count, increment);
    // the service functions of the calibration page
    if (increment == double(ServiceAccessValue())) {
        SetVisible(pCalib, BTNWriteXFLASH, 1);
        SetDimmed(pCalib, BTNWriteXFLASH, 0);
        SetDimmed(pCalib, NUMSlopeValue, 0);
    }
    return 0;
}
