// The record command: N samples into a recorder file as the recorder page's START takes
// them; SIGINT or SIGTERM ends the recording as its STOP does.

#include <csignal>
#include <cstdio>

#include "app/cli_common.h"
#include "state/controls.h"
#include "state/globals.h"
#include "platform/console.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "recorder/recorder.h"

namespace {

int g_recordMode = 0;
double g_recordIncrement = 0;

void recordTick()
{
    // the recording loop looks at stop_flag on every pass, as after its STOP button
    if (cliSignalled && stop_flag == 0)
        stop_flag = REC_STOPPED;
    if (stop_flag != 0)
        return;
    char text[120];
    const long done = recSamples;
    if (g_recordMode == 0 && g_recordIncrement > 0) {
        double left = double(cliOpt.samples) * g_recordIncrement - (Seconds() - cliJobStart);
        if (left < 0)
            left = 0;
        std::snprintf(text, sizeof text,
                      left < 10 ? "%ld of %ld samples, %.1f s left" : "%ld of %ld samples, %.0f s left", done,
                      cliOpt.samples, left);
    } else {
        std::snprintf(text, sizeof text, "%ld of %ld samples", done, cliOpt.samples);
    }
    CliShowProgress(text);
}

}  // namespace

int CliRecord()
{
    if (cliSignalled)
        return CliFail(CLI_FAILED, "stopped before the recording began");

    // the recorder page as the operator fills it in
    const int sensorMode = GetInt(pRec, DROPrs232mode);
    g_recordMode = cliOpt.mode >= 0 ? cliOpt.mode : sensorMode;
    if (g_recordMode != sensorMode)
        CliNote("note: the sensor is in serial mode %d; the recording takes mode %d", sensorMode, g_recordMode);
    SetValue(pRec, DROPrs232mode, g_recordMode);
    SetDimmed(pRec, NUMinctime, g_recordMode != 0);
    SetValue(pRec, NUMsample, int(cliOpt.samples));
    if (cliOpt.increment >= 0)
        SetValue(pRec, NUMinctime, cliOpt.increment);
    g_recordIncrement = GetDouble(pRec, NUMinctime);
    if (!CopyWhole(rec_fname, int(sizeof rec_fname), cliOpt.out))  // refused by the parser already
        return CliFail(CLI_BAD_ARGUMENTS, "--out: the path is longer than %d characters", int(sizeof rec_fname) - 1);
    SetValue(pRec, TEXTBOXrecfile, rec_fname);

    // START; an existing file is replaced
    cliConfirmAnswer = 1;
    stop_flag = -1;  // START leaves it at how the recording ended
    const long before = recSamples;
    cliJobStart = Seconds();
    StartTicker(0.1, recordTick);
    UiClick(pRec, CBTNStartRecord);
    StopTicker();
    CliEndProgressLine();
    const long written = recSamples - before;

    switch (stop_flag) {
    case REC_COMPLETED: return CLI_OK;
    case REC_TIMEOUT:
        return CliFail(CLI_FAILED, "%s: the sensor stopped answering (%s); %ld of %ld samples in %s", cliDevice,
                       "Timeout RS232-Line!", written, cliOpt.samples, cliOpt.out);
    case REC_FILE_ERROR:
        return CliFail(CLI_FAILED, "cannot write %s; %ld of %ld samples written", cliOpt.out, written, cliOpt.samples);
    case REC_STOPPED:
        return CliFail(CLI_FAILED, "stopped%s; %ld of %ld samples in %s",
                       cliSignalled == SIGINT        ? " by SIGINT"
                           : cliSignalled == SIGTERM ? " by SIGTERM"
                                                     : "",
                       written, cliOpt.samples, cliOpt.out);
    default: return CliFail(CLI_FAILED, "the recording did not start: %s", cliLastStatus);
    }
}
