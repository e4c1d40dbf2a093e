// What the commands of the command line share: their options, the standard error stream,
// the outcomes seen and the popups' answers (defined in app/cli_shared.cpp).  Only the
// app/cli*.cpp files include this.
#pragma once

#include <csignal>
#include <cstdint>

#include "app/cli.h"
#include "state/globals.h"

enum Command { CMD_NONE, CMD_GET, CMD_SEND, CMD_RECORD, CMD_XFLASH, CMD_INFO, CMD_WATCH };

struct CommandInfo {
    const char* name;
    Command command;
    const char* usage;  // the line after "Usage: qtam-vuroz "
    const char* text;   // what it does, and its own options
};

struct Options {
    const CommandInfo* info = nullptr;
    CommonOptions common;
    bool quiet = false;
    int memory = RAM;            // get --from, send --to
    const char* out = nullptr;   // get, record
    const char* file = nullptr;  // send, xflash
    bool dryRun = false;
    long samples = -1;
    double increment = -1;          // below 0: the recorder page's value
    int mode = -1;                  // below 0: the sensor's own
    const char* publish = nullptr;  // record, watch: the broker
};

// The outcomes the actions set while a command ran, counted.
struct OutcomesSeen {
    int echoAnswered = 0, identified = 0, firmwareRead = 0, received = 0, timeouts = 0, sent0 = 0, sent1 = 0;
};

// The status text a failure's line quotes: what the operator would have read.
inline constexpr char kCliTimeoutText[] = "Timeout-RS-232...";

extern Options cliOpt;
extern char cliProgram[16];
extern char cliDevice[kDeviceNameMax];  // the serial device the command talks to
extern OutcomesSeen cliSeen;
extern char cliLastStatus[400];                  // the last status text shown, for a failure's line
extern const char* cliFileAnswer;                // the path every file dialog chooses (nullptr: cancel)
extern int cliConfirmAnswer;                     // the answer to every yes/no question
extern double cliJobStart;                       // when the job began (Seconds)
extern volatile std::sig_atomic_t cliSignalled;  // SIGINT or SIGTERM came (record, watch)

// Loads the panels without showing them, opens the port (or starts the simulated sensor)
// and brings the link up as the window's start-up does; CLI_OK or the exit code, after a
// line naming the cause.
int CliBringUp(const CliSimulator* sim);
// Takes down what CliBringUp brought up (also after it failed half way).
void CliShutDown(const CliSimulator* sim);

// One line naming the cause on the standard error stream; returns `code`.
int CliFail(int code, const char* format, ...);
// The same for a text about a path or a device: "PATH: TEXT", or TEXT alone when it names
// the path already (a status text of the program often does).
int CliFailAbout(int code, const char* path, const char* text);
// One line of a note on the standard error stream.
void CliNote(const char* format, ...);
// A job's progress: on a terminal one line updated in place, otherwise a plain line a
// second.  Nothing in the first second of a job, nothing with --quiet.
void CliShowProgress(const char* text);
// Ends a progress line drawn on a terminal.
void CliEndProgressLine();

// The memory target as its radio button chooses it; true when it is chosen.
bool CliChooseTarget(int t);
const char* CliMemoryName(int m);
// The 30 words of the record as SEND and the file save take them: the controls first.
void CliPanelWords(uint16_t words[30]);
// Both parameter sets with GET from `memory`, as the button does; 1 when both came.
int CliGetBothSets(int memory);

// The commands, each after the link came up; each returns its exit code.
int CliGet();
int CliSend();
int CliRecord();
int CliWatch();
int CliXflash();
int CliInfo();
