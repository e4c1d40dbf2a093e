// What every command of the command line calls: the link brought up and taken down as the
// window's start-up and shut-down do, the outcomes and status texts the actions leave,
// the popups answered from the arguments, and the standard error stream's failures,
// notes and progress line.  The commands (app/cli_get.cpp ...) and the dispatcher
// (app/cli.cpp) call these; nothing here calls either.
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/cli_common.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/plant_link.h"
#include "link/line.h"
#include "params/params.h"
#include "plant/plant.h"
#include "platform/console.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"

Options cliOpt;
char cliProgram[16] = "qtam-vuroz";
char cliDevice[kDeviceNameMax] = "";
OutcomesSeen cliSeen;
char cliLastStatus[400] = "";
const char* cliFileAnswer = nullptr;
int cliConfirmAnswer = 0;
double cliJobStart = 0;
volatile std::sig_atomic_t cliSignalled = 0;

namespace {

// ---- the standard error stream: failures, notes and the progress line ------------------------

bool g_progressOnTerminal = false;  // a progress line is drawn and not yet ended
double g_lastProgress = -1e9;

void vsay(const char* format, va_list args)
{
    CliEndProgressLine();
    std::fprintf(stderr, "%s %s: ", cliProgram, cliOpt.info ? cliOpt.info->name : "");
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

// ---- what the window's actions end with, and what they show --------------------------------------

void watchOutcome(int outcome)
{
    cliSeen.echoAnswered += outcome == OUTCOME_ECHO_ANSWERED;
    cliSeen.identified += outcome == OUTCOME_IDENTIFIED;
    cliSeen.firmwareRead += outcome == OUTCOME_FIRMWARE_READ;
    cliSeen.received += outcome == OUTCOME_SET_RECEIVED;
    cliSeen.timeouts += outcome == OUTCOME_SET_TIMEOUT;
    cliSeen.sent0 += outcome == OUTCOME_SET0_SENT;
    cliSeen.sent1 += outcome == OUTCOME_SET1_SENT;
}

// (quoted in a failure's line only; a longer status text is cut there)
void watchStatus(const char* text) { std::snprintf(cliLastStatus, sizeof cliLastStatus, "%s", text); }

// ---- the popups, answered from the arguments --------------------------------------------------

int answerConfirm(const char*, const char*) { return cliConfirmAnswer; }

int answerFile(const char*, const char*, const char*, const char*, int, char* path, int size)
{
    if (!cliFileAnswer)
        return 0;
    // as the window's dialog: a path longer than the buffer is refused, never cut
    return CopyWhole(path, size, cliFileAnswer) ? 1 : -1;
}

// ---- the program without its window ------------------------------------------------------------

bool g_simRunning = false;
bool g_started = false;
int g_qtArgc = 1;
char* g_qtArgv[2] = {cliProgram, nullptr};

// Every change of the broker's state is one line on the standard error stream; with
// --quiet only a broker that cannot be reached or refuses the program is said, and every
// warning and loss.
void publishState(const char* line, int warning)
{
    PlantStatus s;
    PlantGetStatus(&s);
    if (cliOpt.quiet && !warning && s.state != PLANT_UNREACHABLE && s.state != PLANT_REFUSED)
        return;
    CliNote("%s", line);
}

}  // namespace

// ---- the link brought up and taken down -------------------------------------------------------

int CliBringUp(const CliSimulator* sim)
{
    UseNoDisplay();
    RouteQtMessagesToTrace();
    if (!UiCreateApplication(g_qtArgc, g_qtArgv))
        return CliFail(CLI_FAILED, "the user-interface runtime cannot be started");

    if (cliOpt.common.simulate) {
        if (!sim->start(cliOpt.common.sensorType ? cliOpt.common.sensorType : "m8", cliOpt.common.simPaced ? 1 : 0,
                        cliDevice, int(sizeof cliDevice)))
            return CliFail(CLI_FAILED, "the simulated sensor could not be started");
        g_simRunning = true;
    } else {
        if (!CopyWhole(cliDevice, int(sizeof cliDevice), cliOpt.common.port))  // refused by the parser already
            return CliFail(CLI_BAD_ARGUMENTS, "--port: the device name is longer than %d characters",
                           int(sizeof cliDevice) - 1);
    }
    if (cliOpt.common.trace && !TraceOpen(cliOpt.common.trace))
        return CliFail(CLI_FAILED, "cannot write the trace file %s", cliOpt.common.trace);

    if (PortAddDevice(cliDevice, 1) != 1)
        PortSetDevice(1, cliDevice);
    SetConfirmAnswerer(answerConfirm);
    SetFileAnswerer(answerFile);
    WatchStatus(watchStatus);
    WatchOutcome(watchOutcome);
    startOptions.noWindow = true;
    startOptions.portDevice = cliDevice;
    startOptions.tracePath = cliOpt.common.trace;
    startOptions.publishUrl = cliOpt.publish;
    WatchPublishState(publishState);

    g_started = true;
    if (StartUp() != 0)
        return CliFail(CLI_FAILED, "the panels cannot be loaded (is Q-TAM-VM-RaravI303.uir beside the program?)");
    if (!PortIsOpen(com))
        return CliFailAbout(CLI_FAILED, cliDevice, cliLastStatus);  // the whole text, its path and reason too
    if (!cliSeen.echoAnswered)
        return CliFail(CLI_FAILED, "%s: the sensor does not answer (%s)", cliDevice, szStatus);
    if (!cliSeen.identified)
        return CliFail(CLI_FAILED, "%s: the sensor did not identify itself", cliDevice);
    // a broker named (--publish or publish/url) whose settings cannot be used
    if (PublishStartResult() < 0 || (cliOpt.publish && !PublishRunning()))
        return CliFail(CLI_BAD_ARGUMENTS, "%s%s", cliOpt.publish ? "--publish: " : "", PublishStateText());
    return CLI_OK;
}

void CliShutDown(const CliSimulator* sim)
{
    CliEndProgressLine();
    StopTicker();
    if (g_started)
        ShutDown();
    WatchPublishState(nullptr);
    WatchStatus(nullptr);
    WatchOutcome(nullptr);
    SetConfirmAnswerer(nullptr);
    SetFileAnswerer(nullptr);
    UiDestroyApplication();
    TraceClose();
    if (g_simRunning)
        sim->stop();
    g_simRunning = false;
}

// ---- what the commands share ------------------------------------------------------------------

void CliEndProgressLine()
{
    if (g_progressOnTerminal) {
        std::fputc('\n', stderr);
        g_progressOnTerminal = false;
    }
}

int CliFail(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsay(format, args);
    va_end(args);
    // a sensor on the network whose connection was lost: where and why
    // (once; a message that ends in the last status text has it already when that was it)
    static bool lossSaid = false;
    const char* lost = PortLostReason(com);
    if (*lost && !lossSaid) {
        lossSaid = true;
        if (!std::strstr(cliLastStatus, lost))
            CliNote("%s", lost);
    }
    return code;
}

int CliFailAbout(int code, const char* path, const char* text)
{
    if (path && *path && std::strstr(text, path))
        return CliFail(code, "%s", text);
    return CliFail(code, "%s: %s", path, text);
}

void CliNote(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsay(format, args);
    va_end(args);
}

void CliShowProgress(const char* text)
{
    if (cliOpt.quiet)
        return;
    const double now = Seconds();
    if (now - cliJobStart < 1.0)
        return;
    if (ErrorStreamIsTerminal()) {
        if (now - g_lastProgress < 0.2)
            return;
        std::fprintf(stderr, "\r%s %s: %-56s", cliProgram, cliOpt.info->name, text);
        g_progressOnTerminal = true;
    } else {
        if (now - g_lastProgress < 1.0)
            return;
        std::fprintf(stderr, "%s %s: %s\n", cliProgram, cliOpt.info->name, text);
    }
    std::fflush(stderr);
    g_lastProgress = now;
}

// The memory target as its radio button chooses it.
bool CliChooseTarget(int t)
{
    if (target != t)
        UiClick(pPA, t == RAM ? RBTRam : t == EEPROM ? RBTEeprom : RBTFile);
    return target == t;
}

const char* CliMemoryName(int m) { return m == EEPROM ? "EEPROM" : "RAM"; }

// The 30 words of the record as SEND and the file save take them: the controls first.
void CliPanelWords(uint16_t words[30])
{
    GetPanelValues();
    CopyVarsToPP(0);
    std::memcpy(words, pp, 15 * sizeof(uint16_t));
    CopyVarsToPP(1);
    std::memcpy(words + 15, pp, 15 * sizeof(uint16_t));
}

// Both parameter sets with GET from `memory`, as the button does; 1 when both came.
int CliGetBothSets(int memory)
{
    if (!CliChooseTarget(memory))
        return CliFail(CLI_FAILED, "the memory target %s cannot be chosen", CliMemoryName(memory)), 0;
    cliSeen.received = cliSeen.timeouts = 0;
    UiClick(pPA, BTNGet);
    return cliSeen.received == 2 && cliSeen.timeouts == 0;
}
