// The commands a script runs instead of the window.  A command loads the five panels
// without showing them (the panels are the state the window's actions read and write),
// brings the link up exactly as the window's start-up does, then presses the window's
// own buttons: GET and SEND with their memory targets, START of the recorder, the
// X-FLASH write.  The file dialogs and the yes/no questions are answered from the
// command's arguments; the outcome is read from the status texts, the globals and the
// record.  Exit code 0 only when the whole job succeeded, 1 when the sensor or the line
// failed, 2 for bad arguments or a bad input file, each failure with one line on the
// standard error stream.
#include "app/cli.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/plant_link.h"
#include "calib/calib.h"
#include "link/line.h"
#include "params/params.h"
#include "plant/plant.h"
#include "platform/console.h"
#include "platform/path_kind.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "recorder/recorder.h"

namespace {

// ---- the commands and their options ------------------------------------------------------------

enum Command { CMD_NONE, CMD_GET, CMD_SEND, CMD_RECORD, CMD_XFLASH, CMD_INFO, CMD_WATCH };

struct CommandInfo {
    const char* name;
    Command command;
    const char* usage;  // the line after "Usage: qtam-vuroz "
    const char* text;   // what it does, and its own options
};

// clang-format off
const CommandInfo kCommands[] = {
    {"get", CMD_GET, "get --port DEV [--from ram|eeprom] [--out FILE]",
     "Reads both parameter sets from the sensor's RAM (default) or EEPROM and saves them as\n"
     "the window's SEND to a parameter file does: 30 numbers, one a line.  Without --out\n"
     "the 30 numbers go to the standard output.  An existing FILE is replaced.\n"
     "  --from ram|eeprom    the memory read (default ram)\n"
     "  --out FILE           the parameter file written (- for the standard output)\n"},
    {"send", CMD_SEND, "send --port DEV [--to ram|eeprom] [--dry-run] FILE",
     "Loads the parameter file FILE as the window's GET from a file does, sends both sets\n"
     "into the sensor's RAM (default) or EEPROM, reads them back and compares.  A file the\n"
     "parameter-file reader refuses is not sent.  Nothing is asked: the script has decided.\n"
     "Values outside their ranges are brought into range as in the window, with a note.\n"
     "  --to ram|eeprom      the memory written (default ram)\n"
     "  --dry-run            print the two frames that would be sent (hex), send nothing\n"},
    {"record", CMD_RECORD, "record --port DEV --samples N [--increment S] [--mode 0|1|2|3] --out FILE",
     "Records N samples into the recorder file FILE as the recorder page's START does.  An\n"
     "existing FILE is replaced.  SIGINT or SIGTERM ends the recording as its STOP does:\n"
     "every sample taken is in the file, which is flushed; the exit code is then 1.\n"
     "  --samples N          the number of samples, 0 to 65535\n"
     "  --increment S        seconds between two samples in serial mode 0: 0 (as fast as\n"
     "                       the line goes) or 0.01 s upward, in steps of 0.01 s\n"
     "                       (default: the recorder page's 1 s)\n"
     "  --mode 0|1|2|3       the sensor's serial mode as the recording takes it: 0 the PC\n"
     "                       asks for each frame, 1 external trigger, 2 and 3 the sensor\n"
     "                       sends by itself (default: the mode read from the sensor; the\n"
     "                       sensor's own setting is not changed)\n"
     "  --out FILE           the recorder file\n"
     "  --publish URL        every sample also to the MQTT broker at URL (see watch)\n"},
    {"watch", CMD_WATCH, "watch --port DEV [--publish URL]",
     "Runs RUN as the window's RUN button does, without the window, until SIGINT or SIGTERM\n"
     "(exit code 0) or until the sensor stops answering (exit code 1).  Every frame goes to\n"
     "the MQTT broker at URL (or of the setting publish/url): mqtt://HOST:PORT/PREFIX, or\n"
     "mqtts:// for TLS, topics PREFIX/NAME/measurement, info and status.  The login comes\n"
     "from the settings publish/user (or USER@ in the URL) and publish/password, the\n"
     "sensor's NAME from publish/name (default: host name and port name), a CA file for\n"
     "TLS from publish/cafile (default: the system's certificates).\n"
     "  --publish URL        the broker\n"},
    {"xflash", CMD_XFLASH, "xflash --port DEV FILE",
     "Clears the sensor's X-FLASH and writes the linearisation table of FILE into it,\n"
     "block by block, as the calibration page's service function does.  FILE holds one\n"
     "number a line: 1024 for hardware type 400, 2048 for every other sensor.  Numbers\n"
     "after the table's length are left unread, with a note.\n"},
    {"info", CMD_INFO, "info --port DEV",
     "Shows the connected sensor: its firmware text, the lines of its type and its pixel\n"
     "count.\n"},
};
// clang-format on

const char kCommonHelp[] = "Common options:\n"
                           "  --port DEV           the serial device of the sensor (/dev/ttyUSB0, COM3, a pty)\n"
                           "  --simulate           a built-in simulated sensor in place of --port\n"
                           "  --sensor-type T      the kind of simulated sensor (with --simulate)\n"
                           "  --sim-no-pace        the simulated sensor answers at once, not at 19200 baud\n"
                           "  --trace FILE         append every frame written and read and every status text\n"
                           "  --quiet              no progress on the standard error stream\n"
                           "  --help               this text\n"
                           "Exit code: 0 done, 1 the sensor or the line failed, 2 bad arguments or a bad file.\n";

struct Options {
    const CommandInfo* info = nullptr;
    const char* port = nullptr;
    bool simulate = false;
    const char* sensorType = nullptr;
    bool simPaced = true;
    const char* trace = nullptr;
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

Options g_opt;
char g_program[16] = "qtam-vuroz";

// ---- the standard error stream: failures, notes and the progress line ------------------------

bool g_progressOnTerminal = false;  // a progress line is drawn and not yet ended
double g_lastProgress = -1e9;

void endProgressLine()
{
    if (g_progressOnTerminal) {
        std::fputc('\n', stderr);
        g_progressOnTerminal = false;
    }
}

void vsay(const char* format, va_list args)
{
    endProgressLine();
    std::fprintf(stderr, "%s %s: ", g_program, g_opt.info ? g_opt.info->name : "");
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

// One line naming the cause; returns the exit code.
int fail(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsay(format, args);
    va_end(args);
    return code;
}

void note(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsay(format, args);
    va_end(args);
}

// A job's progress: on a terminal one line updated in place, otherwise a plain line a
// second.  Nothing in the first second of a job, nothing with --quiet.
double g_jobStart = 0;

void showProgress(const char* text)
{
    if (g_opt.quiet)
        return;
    const double now = Seconds();
    if (now - g_jobStart < 1.0)
        return;
    if (ErrorStreamIsTerminal()) {
        if (now - g_lastProgress < 0.2)
            return;
        std::fprintf(stderr, "\r%s %s: %-56s", g_program, g_opt.info->name, text);
        g_progressOnTerminal = true;
    } else {
        if (now - g_lastProgress < 1.0)
            return;
        std::fprintf(stderr, "%s %s: %s\n", g_program, g_opt.info->name, text);
    }
    std::fflush(stderr);
    g_lastProgress = now;
}

// ---- what the window's actions show ---------------------------------------------------------------

constexpr char kReceived[] = "Parameter-frame received! - Line Ok!";
constexpr char kTimeout[] = "Timeout-RS-232...";
constexpr char kEchoOk[] = "Echo Check - Line Ok!";
constexpr char kHardwareError[] = "Error reading HARDWARE-info!";
constexpr char kFirmwareError[] = "Error reading firmware-info!";
constexpr char kSent0[] = "Transmit para0 - Line Ok!";
constexpr char kSent1[] = "Transmit para1 - Line Ok!";
constexpr char kSaveError[] = "Parameter-File not saved - write error!";
constexpr char kXflashDone[] = "X-FLASH Data successfully written!";
constexpr char kLinNotLoaded[] = "Linearisation file not loaded: ";

struct StatusSeen {
    int echoOk = 0, hardwareError = 0, received = 0, timeouts = 0, sent0 = 0, sent1 = 0;
    char last[400] = "";
};
StatusSeen g_seen;

void watchStatus(const char* text)
{
    g_seen.echoOk += !std::strcmp(text, kEchoOk);
    g_seen.hardwareError += !std::strcmp(text, kHardwareError);
    g_seen.received += !std::strcmp(text, kReceived);
    g_seen.timeouts += !std::strcmp(text, kTimeout);
    g_seen.sent0 += !std::strcmp(text, kSent0);
    g_seen.sent1 += !std::strcmp(text, kSent1);
    std::snprintf(g_seen.last, sizeof g_seen.last, "%s", text);
}

// ---- the popups, answered from the arguments --------------------------------------------------

const char* g_fileAnswer = nullptr;  // the path every file dialog chooses (nullptr: cancel)
int g_confirmAnswer = 0;             // the answer to every yes/no question

int answerConfirm(const char*, const char*) { return g_confirmAnswer; }

int answerFile(const char*, const char*, const char*, const char*, int, char* path, int size)
{
    if (!g_fileAnswer || std::strlen(g_fileAnswer) >= size_t(size))
        return 0;
    std::snprintf(path, size_t(size), "%s", g_fileAnswer);
    return 1;
}

// ---- arguments --------------------------------------------------------------------------------------

bool wholeNumber(const char* s, long lo, long hi, long* out)
{
    if (!s || !*s)
        return false;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (*end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool decimalNumber(const char* s, double lo, double hi, double* out)
{
    if (!s || !*s)
        return false;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (*end || !(v >= lo && v <= hi))
        return false;
    *out = v;
    return true;
}

void printHelp(const CommandInfo& c)
{
    std::printf("Usage: %s %s\n       (--simulate [--sensor-type T] in place of --port)\n\n%s\n%s", g_program, c.usage,
                c.text, kCommonHelp);
}

// Fills g_opt from the arguments.  CLI_OK to go on, -1 after --help, else the exit code.
int parseArguments(int argc, char** argv, const CliSimulator* sim)
{
    const Command cmd = g_opt.info->command;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        // an option's value is the next word, unless that is another option ("-" alone
        // is a value: the standard output)
        auto value = [&](const char** v) {
            if (i + 1 >= argc || (argv[i + 1][0] == '-' && argv[i + 1][1] == '-'))
                return false;
            *v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        bool ok = true;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            printHelp(*g_opt.info);
            return -1;
        } else if (!std::strcmp(a, "--port")) {
            ok = value(&g_opt.port);
        } else if (!std::strcmp(a, "--simulate")) {
            g_opt.simulate = true;
        } else if (!std::strcmp(a, "--sensor-type")) {
            ok = value(&g_opt.sensorType);
        } else if (!std::strcmp(a, "--sim-no-pace")) {
            g_opt.simPaced = false;
        } else if (!std::strcmp(a, "--trace")) {
            ok = value(&g_opt.trace);
        } else if (!std::strcmp(a, "--quiet")) {
            g_opt.quiet = true;
        } else if ((cmd == CMD_GET && !std::strcmp(a, "--from")) || (cmd == CMD_SEND && !std::strcmp(a, "--to"))) {
            if (!(ok = value(&v)))
                return fail(CLI_BAD_ARGUMENTS, "%s needs a value", a);
            if (!std::strcmp(v, "ram"))
                g_opt.memory = RAM;
            else if (!std::strcmp(v, "eeprom"))
                g_opt.memory = EEPROM;
            else
                return fail(CLI_BAD_ARGUMENTS, "%s takes ram or eeprom, not '%s'", a, v);
        } else if ((cmd == CMD_GET || cmd == CMD_RECORD) && !std::strcmp(a, "--out")) {
            ok = value(&g_opt.out);
        } else if (cmd == CMD_SEND && !std::strcmp(a, "--dry-run")) {
            g_opt.dryRun = true;
        } else if (cmd == CMD_RECORD && !std::strcmp(a, "--samples")) {
            if ((ok = value(&v)) && !wholeNumber(v, 0, 65535, &g_opt.samples))
                return fail(CLI_BAD_ARGUMENTS, "--samples takes a whole number from 0 to 65535, not '%s'", v);
        } else if (cmd == CMD_RECORD && !std::strcmp(a, "--increment")) {
            // 0 (as fast as the line goes) or from one step of 0.01 s on, as the page takes it
            if ((ok = value(&v)) &&
                (!decimalNumber(v, 0.0, 100000.0, &g_opt.increment) || (g_opt.increment > 0 && g_opt.increment < 0.01)))
                return fail(CLI_BAD_ARGUMENTS, "--increment takes seconds from 0.01 to 100000 (or 0), not '%s'", v);
        } else if (cmd == CMD_RECORD && !std::strcmp(a, "--mode")) {
            long m = 0;
            if ((ok = value(&v)) && !wholeNumber(v, 0, 3, &m))
                return fail(CLI_BAD_ARGUMENTS, "--mode takes 0, 1, 2 or 3, not '%s'", v);
            g_opt.mode = int(m);
        } else if ((cmd == CMD_RECORD || cmd == CMD_WATCH) && !std::strcmp(a, "--publish")) {
            if ((ok = value(&g_opt.publish))) {
                PlantUrl url;
                char why[400];
                if (!PlantParseUrl(g_opt.publish, &url, why, sizeof why))
                    return fail(CLI_BAD_ARGUMENTS, "--publish: %s", why);
            }
        } else if (a[0] == '-' && a[1] != '\0') {
            return fail(CLI_BAD_ARGUMENTS, "unknown option %s (try '%s %s --help')", a, g_program, g_opt.info->name);
        } else if ((cmd == CMD_SEND || cmd == CMD_XFLASH) && !g_opt.file) {
            g_opt.file = a;
        } else {
            return fail(CLI_BAD_ARGUMENTS, "unexpected argument '%s' (try '%s %s --help')", a, g_program,
                        g_opt.info->name);
        }
        if (!ok)
            return fail(CLI_BAD_ARGUMENTS, "%s needs a value", a);
    }

    if (g_opt.simulate && g_opt.port)
        return fail(CLI_BAD_ARGUMENTS, "--port and --simulate exclude each other");
    if (!g_opt.simulate && !g_opt.port)
        return fail(CLI_BAD_ARGUMENTS, "--port DEV or --simulate is needed");
    if (g_opt.port && g_opt.port[std::strspn(g_opt.port, " \t\r\n")] == '\0')
        return fail(CLI_BAD_ARGUMENTS, "--port needs a device");
    if (g_opt.sensorType && !g_opt.simulate)
        return fail(CLI_BAD_ARGUMENTS, "--sensor-type goes with --simulate");
    if (g_opt.simulate && !sim)
        return fail(CLI_BAD_ARGUMENTS, "this build has no simulated sensor (--simulate)");
    if (g_opt.simulate && g_opt.sensorType && !sim->knownType(g_opt.sensorType))
        return fail(CLI_BAD_ARGUMENTS, "unknown sensor type '%s'", g_opt.sensorType);
    if ((cmd == CMD_SEND || cmd == CMD_XFLASH) && !g_opt.file)
        return fail(CLI_BAD_ARGUMENTS, "the file is missing (try '%s %s --help')", g_program, g_opt.info->name);
    if (cmd == CMD_RECORD && g_opt.samples < 0)
        return fail(CLI_BAD_ARGUMENTS, "--samples N is needed");
    if (cmd == CMD_RECORD && (!g_opt.out || !*g_opt.out))
        return fail(CLI_BAD_ARGUMENTS, "--out FILE is needed");
    if (g_opt.out && !*g_opt.out)
        return fail(CLI_BAD_ARGUMENTS, "--out needs a file");
    return CLI_OK;
}

// ---- the program without its window ------------------------------------------------------------

char g_device[300] = "";
bool g_simRunning = false;
bool g_started = false;
int g_qtArgc = 1;
char* g_qtArgv[2] = {g_program, nullptr};

// Every change of the broker's state is one line on the standard error stream.
void publishState(const char* line) { note("%s", line); }

// Loads the panels, opens the port and brings the link up as the window's start-up does.
int bringUp(const CliSimulator* sim)
{
    UseNoDisplay();
    RouteQtMessagesToTrace();
    if (!UiCreateApplication(g_qtArgc, g_qtArgv))
        return fail(CLI_FAILED, "the user-interface runtime cannot be started");

    if (g_opt.simulate) {
        if (!sim->start(g_opt.sensorType ? g_opt.sensorType : "m8", g_opt.simPaced ? 1 : 0, g_device,
                        int(sizeof g_device)))
            return fail(CLI_FAILED, "the simulated sensor could not be started");
        g_simRunning = true;
    } else {
        std::snprintf(g_device, sizeof g_device, "%s", g_opt.port);
    }
    if (g_opt.trace && !TraceOpen(g_opt.trace))
        return fail(CLI_FAILED, "cannot write the trace file %s", g_opt.trace);

    if (PortAddDevice(g_device, 1) != 1)
        PortSetDevice(1, g_device);
    SetConfirmAnswerer(answerConfirm);
    SetFileAnswerer(answerFile);
    WatchStatus(watchStatus);
    startOptions.noWindow = true;
    startOptions.portDevice = g_device;
    startOptions.tracePath = g_opt.trace;
    startOptions.publishUrl = g_opt.publish;
    WatchPublishState(publishState);

    g_started = true;
    if (StartUp() != 0)
        return fail(CLI_FAILED, "the panels cannot be loaded (is Q-TAM-VM-RaravI303.uir beside the program?)");
    if (!PortIsOpen(com))
        return fail(CLI_FAILED, "%s: %s", g_device, g_seen.last);  // the whole text, its path and reason too
    if (!g_seen.echoOk)
        return fail(CLI_FAILED, "%s: the sensor does not answer (%s)", g_device, szStatus);
    if (g_seen.hardwareError)
        return fail(CLI_FAILED, "%s: the sensor did not identify itself", g_device);
    if (g_opt.publish && !PublishRunning())
        return fail(CLI_BAD_ARGUMENTS, "--publish: %s", PublishStateText());
    return CLI_OK;
}

void shutDown(const CliSimulator* sim)
{
    endProgressLine();
    StopTicker();
    if (g_started)
        ShutDown();
    WatchPublishState(nullptr);
    WatchStatus(nullptr);
    SetConfirmAnswerer(nullptr);
    SetFileAnswerer(nullptr);
    UiDestroyApplication();
    TraceClose();
    if (g_simRunning)
        sim->stop();
    g_simRunning = false;
}

// The memory target as its radio button chooses it.
bool chooseTarget(int t)
{
    if (target != t)
        UiClick(pPA, t == RAM ? RBTRam : t == EEPROM ? RBTEeprom : RBTFile);
    return target == t;
}

const char* memoryName(int m) { return m == EEPROM ? "EEPROM" : "RAM"; }

// The 30 words of the record as SEND and the file save take them: the controls first.
void panelWords(uint16_t words[30])
{
    GetPanelValues();
    CopyVarsToPP(0);
    std::memcpy(words, pp, 15 * sizeof(uint16_t));
    CopyVarsToPP(1);
    std::memcpy(words + 15, pp, 15 * sizeof(uint16_t));
}

// The record's 30 words as they are now, the controls not read.
void recordWords(uint16_t words[30])
{
    CopyVarsToPP(0);
    std::memcpy(words, pp, 15 * sizeof(uint16_t));
    CopyVarsToPP(1);
    std::memcpy(words + 15, pp, 15 * sizeof(uint16_t));
}

// The name of line n (1 to 30) of a parameter file.
const char* lineName(int n)
{
    static const char* const kNames[30] = {
        "power",    "aux_flag",  "polarity",  "evalmode",   "ebeg",       "eend",       "teachval", "tolup",
        "tollow",   "average",   "trigmode",  "anamode",    "opmode",     "hwmode",     "vthdmode", "vthdfix",
        "vthdauto", "rs232mode", "aux_value", "filtertype", "spare 1",    "spare 2",    "spare 3",  "spare 4",
        "spare 5",  "spare 6",   "slope low", "slope high", "offset low", "offset high"};
    return n >= 1 && n <= 30 ? kNames[n - 1] : "?";
}

// Both parameter sets with GET from `memory`, as the button does; 1 when both came.
int getBothSets(int memory)
{
    if (!chooseTarget(memory))
        return fail(CLI_FAILED, "the memory target %s cannot be chosen", memoryName(memory)), 0;
    g_seen.received = g_seen.timeouts = 0;
    UiClick(pPA, BTNGet);
    return g_seen.received == 2 && g_seen.timeouts == 0;
}

// ---- get -------------------------------------------------------------------------------------------

int commandGet()
{
    if (!getBothSets(g_opt.memory))
        return fail(CLI_FAILED, "%s: no reply to the GET from the sensor's %s (%s)", g_device, memoryName(g_opt.memory),
                    kTimeout);

    if (g_opt.out && std::strcmp(g_opt.out, "-") != 0) {
        // SEND with the file chosen: the save dialog, the overwrite question, the file
        if (PathKind(g_opt.out) == PATH_OTHER)
            return fail(CLI_BAD_ARGUMENTS, "%s is no plain file", g_opt.out);
        if (!chooseTarget(DATFILE))
            return fail(CLI_FAILED, "the parameter file cannot be chosen as target");
        g_fileAnswer = g_opt.out;
        g_confirmAnswer = 1;
        SetStatus("");
        UiClick(pPA, BTNSend);
        g_fileAnswer = nullptr;
        if (!std::strcmp(szStatus, kSaveError))
            return fail(CLI_FAILED, "cannot write %s", g_opt.out);
        return CLI_OK;
    }
    uint16_t words[30];
    panelWords(words);
    for (uint16_t w : words)
        std::printf("%u\n", unsigned(w));
    return std::fflush(stdout) == 0 ? CLI_OK : CLI_FAILED;
}

// ---- send ------------------------------------------------------------------------------------------

int commandSend()
{
    uint16_t fileWords[30];
    if (!ReadParaWords(g_opt.file, fileWords))
        return fail(CLI_BAD_ARGUMENTS, "%s is no longer a parameter file", g_opt.file);
    const int cmd = g_opt.memory == EEPROM ? CMD_EEPROM_WRITE : CMD_RAM_WRITE;

    // GET with the file chosen: the file into the record and the controls
    if (!chooseTarget(DATFILE))
        return fail(CLI_FAILED, "the parameter file cannot be chosen as target");
    g_fileAnswer = g_opt.file;
    UiClick(pPA, BTNGet);
    g_fileAnswer = nullptr;

    // what SEND will put into the two frames
    uint16_t sent[30];
    panelWords(sent);
    for (int i = 0; i < 30; ++i)
        if (sent[i] != fileWords[i])
            note("note: line %d (%s) %u of the file is sent as %u (its range)", i + 1, lineName(i + 1),
                 unsigned(fileWords[i]), unsigned(sent[i]));

    if (g_opt.dryRun) {
        for (int set = 0; set < 2; ++set) {
            FillTxBuf(uint16_t(cmd), uint16_t(set), sent + 15 * set);
            for (int b = 0; b < 36; ++b)
                std::printf(b ? " %02X" : "%02X", unsigned(szWriteBuf[b]));
            std::printf("\n");
        }
        return std::fflush(stdout) == 0 ? CLI_OK : CLI_FAILED;
    }

    // SEND to the memory
    if (!chooseTarget(g_opt.memory))
        return fail(CLI_FAILED, "the memory target %s cannot be chosen", memoryName(g_opt.memory));
    g_seen.sent0 = g_seen.sent1 = 0;
    UiClick(pPA, BTNSend);
    if (!g_seen.sent0 || !g_seen.sent1)
        return fail(CLI_FAILED, "%s: the frames could not be written", g_device);
    Delay(0.1);

    // read back and compare
    if (!getBothSets(g_opt.memory))
        return fail(CLI_FAILED, "%s: no reply when reading back from the sensor's %s (%s)", g_device,
                    memoryName(g_opt.memory), kTimeout);
    uint16_t back[30];
    recordWords(back);
    for (int i = 0; i < 30; ++i)
        if (back[i] != sent[i])
            return fail(CLI_FAILED, "read back from the sensor's %s differs: line %d (%s) sent %u, read %u",
                        memoryName(g_opt.memory), i + 1, lineName(i + 1), unsigned(sent[i]), unsigned(back[i]));
    return CLI_OK;
}

// ---- record ----------------------------------------------------------------------------------------

volatile std::sig_atomic_t g_signalled = 0;

void onSignal(int sig)
{
    g_signalled = sig;
    std::signal(sig, onSignal);
}

int g_recordMode = 0;
double g_recordIncrement = 0;

void recordTick()
{
    // the recording loop looks at stop_flag on every pass, as after its STOP button
    if (g_signalled && stop_flag == 0)
        stop_flag = REC_STOPPED;
    if (stop_flag != 0)
        return;
    char text[120];
    const long done = recSamples;
    if (g_recordMode == 0 && g_recordIncrement > 0) {
        double left = double(g_opt.samples) * g_recordIncrement - (Seconds() - g_jobStart);
        if (left < 0)
            left = 0;
        std::snprintf(text, sizeof text,
                      left < 10 ? "%ld of %ld samples, %.1f s left" : "%ld of %ld samples, %.0f s left", done,
                      g_opt.samples, left);
    } else {
        std::snprintf(text, sizeof text, "%ld of %ld samples", done, g_opt.samples);
    }
    showProgress(text);
}

int commandRecord()
{
    if (g_signalled)
        return fail(CLI_FAILED, "stopped before the recording began");

    // the recorder page as the operator fills it in
    const int sensorMode = GetInt(pRec, DROPrs232mode);
    g_recordMode = g_opt.mode >= 0 ? g_opt.mode : sensorMode;
    if (g_recordMode != sensorMode)
        note("note: the sensor is in serial mode %d; the recording takes mode %d", sensorMode, g_recordMode);
    SetValue(pRec, DROPrs232mode, g_recordMode);
    SetDimmed(pRec, NUMinctime, g_recordMode != 0);
    SetValue(pRec, NUMsample, int(g_opt.samples));
    if (g_opt.increment >= 0)
        SetValue(pRec, NUMinctime, g_opt.increment);
    g_recordIncrement = GetDouble(pRec, NUMinctime);
    std::snprintf(rec_fname, sizeof rec_fname, "%s", g_opt.out);
    SetValue(pRec, TEXTBOXrecfile, rec_fname);

    // START; an existing file is replaced
    g_confirmAnswer = 1;
    stop_flag = -1;  // START leaves it at how the recording ended
    const long before = recSamples;
    g_jobStart = Seconds();
    StartTicker(0.1, recordTick);
    UiClick(pRec, CBTNStartRecord);
    StopTicker();
    endProgressLine();
    const long written = recSamples - before;

    switch (stop_flag) {
    case REC_COMPLETED: return CLI_OK;
    case REC_TIMEOUT:
        return fail(CLI_FAILED, "%s: the sensor stopped answering (%s); %ld of %ld samples in %s", g_device,
                    "Timeout RS232-Line!", written, g_opt.samples, g_opt.out);
    case REC_FILE_ERROR:
        return fail(CLI_FAILED, "cannot write %s; %ld of %ld samples written", g_opt.out, written, g_opt.samples);
    case REC_STOPPED:
        return fail(CLI_FAILED, "stopped%s; %ld of %ld samples in %s",
                    g_signalled == SIGINT        ? " by SIGINT"
                        : g_signalled == SIGTERM ? " by SIGTERM"
                                                 : "",
                    written, g_opt.samples, g_opt.out);
    default: return fail(CLI_FAILED, "the recording did not start: %s", g_seen.last);
    }
}

// ---- watch -----------------------------------------------------------------------------------------

void watchTick()
{
    // the RUN loop looks at stop_flag on every pass, as after its STOP button
    if (g_signalled && stop_flag == 0)
        stop_flag = 1;
}

int commandWatch()
{
    if (g_signalled)
        return fail(CLI_FAILED, "stopped before RUN began");
    g_jobStart = Seconds();
    StartTicker(0.1, watchTick);
    UiClick(pPA, BTNRun);
    StopTicker();
    endProgressLine();
    if (g_signalled)
        return CLI_OK;
    return fail(CLI_FAILED, "%s: the sensor stopped answering (%s)", g_device, "Timeout RS232-Line!");
}

// ---- xflash ----------------------------------------------------------------------------------------

void xflashTick()
{
    // the frame last written tells the block: offset in word 2, page in word 3
    const uint16_t code = uint16_t((szWriteBuf[2] << 8) | szWriteBuf[3]);
    if (code != CMD_XFLASH_WRITE)
        return;
    const int offset = (szWriteBuf[4] << 8) | szWriteBuf[5];
    const int page = (szWriteBuf[6] << 8) | szWriteBuf[7];
    char text[80];
    std::snprintf(text, sizeof text, "block %d of %d written", (page - 2) * 32 + offset / 8 + 1, LinTableEntries() / 8);
    showProgress(text);
}

int commandXflash()
{
    // the service function, shown as the service access value shows it
    SetVisible(pCalib, BTNWriteXFLASH, 1);
    SetDimmed(pCalib, BTNWriteXFLASH, 0);
    SetDimmed(pCalib, NUMSlopeValue, 0);

    g_fileAnswer = g_opt.file;
    SetStatus("");
    g_jobStart = Seconds();
    StartTicker(0.1, xflashTick);
    UiClick(pCalib, BTNWriteXFLASH);
    StopTicker();
    endProgressLine();
    g_fileAnswer = nullptr;

    if (!std::strncmp(szStatus, kLinNotLoaded, sizeof kLinNotLoaded - 1))
        return fail(CLI_BAD_ARGUMENTS, "%s: %s", g_opt.file, szStatus + sizeof kLinNotLoaded - 1);
    if (std::strcmp(g_seen.last, kXflashDone) != 0)
        return fail(CLI_FAILED, "%s: %s", g_device, g_seen.last);
    // (after a failure the one line names the failure)
    if (const int unread = LinNumbersUnread())
        note("note: %s holds %d numbers after the %d of the table; they were left unread", g_opt.file, unread,
             LinTableEntries());
    return CLI_OK;
}

// ---- info ------------------------------------------------------------------------------------------

// Prints a text of the sensor without surrounding blanks, control bytes as '?'.
void printTrimmed(const char* label, const char* text)
{
    const char* a = text;
    while (*a == ' ')
        ++a;
    size_t n = std::strlen(a);
    while (n > 0 && (a[n - 1] == ' ' || a[n - 1] == '\r' || a[n - 1] == '\n'))
        --n;
    if (n == 0)
        return;
    std::printf("%s: ", label);
    for (size_t i = 0; i < n; ++i)
        std::putchar(static_cast<unsigned char>(a[i]) < 0x20 ? '?' : a[i]);
    std::putchar('\n');
}

int commandInfo()
{
    // the link start ends with the firmware text in the status buffer
    if (!std::strcmp(szStatus, kFirmwareError))
        return fail(CLI_FAILED, "%s: %s", g_device, kFirmwareError);
    char firmware[sizeof szStatus];
    std::snprintf(firmware, sizeof firmware, "%s", szStatus);
    printTrimmed("firmware", firmware);
    for (int line = 0; line < 4; ++line) {
        char text[200];
        TextBoxGetLine(pCalib, TEXTBOXHardware, line, text, sizeof text);
        printTrimmed("type", text);
    }
    std::printf("pixels: %u\n", unsigned(ccdvirtpixel));
    return std::fflush(stdout) == 0 ? CLI_OK : CLI_FAILED;
}

// Checks an input file before the line is opened; CLI_OK or CLI_BAD_ARGUMENTS.
int checkInputFile()
{
    const Command cmd = g_opt.info->command;
    // a file to be written: a plain file or a new one, in a folder that is there
    if (g_opt.out && std::strcmp(g_opt.out, "-") != 0) {
        if (PathKind(g_opt.out) == PATH_OTHER)
            return fail(CLI_BAD_ARGUMENTS, "%s is no plain file", g_opt.out);
        if (!FolderOfPathExists(g_opt.out))
            return fail(CLI_BAD_ARGUMENTS, "%s: no such folder", g_opt.out);
    }
    if (cmd != CMD_SEND && cmd != CMD_XFLASH)
        return CLI_OK;
    const int kind = FileIsRegular(g_opt.file);
    if (kind == 0)
        return fail(CLI_BAD_ARGUMENTS, "%s: no such file", g_opt.file);
    if (kind < 0)
        return fail(CLI_BAD_ARGUMENTS, "%s is no plain file", g_opt.file);
    uint16_t words[30];
    if (cmd == CMD_SEND && !ReadParaWords(g_opt.file, words))
        return fail(CLI_BAD_ARGUMENTS, "%s is no parameter file (30 numbers from 0 to 65535, one a line)", g_opt.file);
    return CLI_OK;
}

}  // namespace

int IsCliCommand(const char* word)
{
    if (!word)
        return 0;
    for (const CommandInfo& c : kCommands)
        if (!std::strcmp(word, c.name))
            return 1;
    return 0;
}

const char* CliCommandList()
{
    // each command on a line of its own and its use on the next, so that the man page
    // made from this text lists them as a table
    return "Commands (no window; 'qtam-vuroz COMMAND --help' tells more):\n"
           "  get --port DEV [--from ram|eeprom] [--out FILE]\n"
           "                       both parameter sets into a file\n"
           "  send --port DEV [--to ram|eeprom] [--dry-run] FILE\n"
           "                       a parameter file into the sensor\n"
           "  record --port DEV --samples N [--increment S] [--mode 0-3] --out FILE\n"
           "                       a recording into a recorder file\n"
           "  watch --port DEV [--publish URL]\n"
           "                       RUN until SIGINT, frames to an MQTT broker\n"
           "  xflash --port DEV FILE\n"
           "                       the linearisation table into the X-FLASH\n"
           "  info --port DEV\n"
           "                       firmware text, type, pixel count\n"
           "  (--simulate [--sensor-type T] in place of --port; --trace FILE; --quiet;\n"
           "   record also takes --publish URL)\n";
}

int CliMain(int argc, char** argv, const CliSimulator* sim)
{
    g_opt = Options();
    for (const CommandInfo& c : kCommands)
        if (argc > 1 && !std::strcmp(argv[1], c.name))
            g_opt.info = &c;
    if (!g_opt.info) {
        std::fprintf(stderr, "%s: no such command: %s\n", g_program, argc > 1 ? argv[1] : "");
        return CLI_BAD_ARGUMENTS;
    }
    const int parsed = parseArguments(argc, argv, sim);
    if (parsed < 0)
        return CLI_OK;
    if (parsed != CLI_OK)
        return parsed;
    if (const int bad = checkInputFile())
        return bad;

    if (g_opt.info->command == CMD_RECORD || g_opt.info->command == CMD_WATCH) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    int rc = bringUp(sim);
    if (rc == CLI_OK) {
        switch (g_opt.info->command) {
        case CMD_GET: rc = commandGet(); break;
        case CMD_SEND: rc = commandSend(); break;
        case CMD_RECORD: rc = commandRecord(); break;
        case CMD_XFLASH: rc = commandXflash(); break;
        case CMD_INFO: rc = commandInfo(); break;
        case CMD_WATCH: rc = commandWatch(); break;
        default: rc = CLI_BAD_ARGUMENTS; break;
        }
    }
    shutDown(sim);
    return rc;
}
