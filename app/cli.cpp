// The commands a script runs instead of the window.  A command loads the five panels
// without showing them (the panels are the state the window's actions read and write),
// brings the link up exactly as the window's start-up does, then presses the window's
// own buttons: GET and SEND with their memory targets, START of the recorder, the
// X-FLASH write.  The file dialogs and the yes/no questions are answered from the
// command's arguments; the result is read from the outcomes the actions set
// (`SetOutcome`, never a status text), the globals and the record.  Exit code 0 only
// when the whole job succeeded, 1 when the sensor or the line failed, 2 for bad
// arguments or a bad input file, each failure with one line on the standard error
// stream.  This file is the dispatcher: the commands, their options, and the run of one.
// Each command has a file of its own (app/cli_get.cpp ...); what the commands and the
// dispatcher share (the link's start, the outcomes, the progress) is app/cli_shared.cpp,
// declared in app/cli_common.h.
#include "app/cli.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cli_common.h"
#include "state/globals.h"
#include "params/params.h"
#include "plant/plant.h"
#include "state/plant_link.h"
#include "platform/path_kind.h"
#include "platform/util.h"

namespace {

// ---- the commands and their options ------------------------------------------------------------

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
     "  --publish URL        every sample also to the MQTT broker at URL (see watch); a\n"
     "                       recording done whose samples did not all reach the broker\n"
     "                       ends with exit code 3\n"},
    {"watch", CMD_WATCH, "watch --port DEV [--publish URL]",
     "Runs RUN as the window's RUN button does, without the window, until SIGINT or SIGTERM\n"
     "(exit code 0) or until the sensor stops answering (exit code 1).  Every frame goes to\n"
     "the MQTT broker at URL (or of the setting publish/url): mqtt://HOST:PORT/PREFIX, or\n"
     "mqtts:// for TLS, topics PREFIX/NAME/measurement, info, status and dropped.  The\n"
     "login comes from the settings publish/user (or USER@ in the URL) and the password\n"
     "from QTAM_PUBLISH_PASSWORD, else the file publish/password_file, else\n"
     "publish/password; the sensor's NAME from publish/name (default: host name and port\n"
     "name), a CA file for TLS from publish/cafile (default: the system's certificates).\n"
     "Exit code 3 when measurements did not reach the broker (the count is said), and at\n"
     "once when the broker refuses the login.\n"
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
                           "                       or its serial device server: rfc2217://HOST:PORT, tcp://HOST:PORT\n"
                           "  --simulate           a built-in simulated sensor in place of --port\n"
                           "  --sensor-type T      the kind of simulated sensor (with --simulate; list: the kinds)\n"
                           "  --sim-no-pace        the simulated sensor answers at once, not at 19200 baud\n"
                           "  --trace FILE         append every frame written and read and every status text\n"
                           "  --settings FILE      the settings (publish/...) from FILE instead of the user's\n"
                           "  --quiet              no progress and no plant-link lines (but a broker out of\n"
                           "                       reach or refusing) on the standard error stream, no\n"
                           "                       summary line of send\n"
                           "  --help               this text\n"
                           "Exit code: 0 done, 1 the sensor or the line failed, 2 bad arguments or a bad file,\n"
                           "3 (record --publish, watch) done, but measurements did not reach the broker.\n";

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
    std::printf("Usage: %s %s\n       (--simulate [--sensor-type T] in place of --port)\n\n%s\n%s", cliProgram, c.usage,
                c.text, kCommonHelp);
}

// Fills cliOpt from the arguments.  CLI_OK to go on, -1 after --help (or the list of
// sensor types), else the exit code.
int parseArguments(int argc, char** argv, const CliSimulator* sim)
{
    const Command cmd = cliOpt.info->command;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        // an option's value is the next word, unless that is another option ("-" alone
        // is a value: the standard output), as for the options the window shares
        auto value = [&](const char** v) {
            if (i + 1 >= argc || (argv[i + 1][0] == '-' && argv[i + 1][1] == '-'))
                return false;
            *v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        bool ok = true;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            printHelp(*cliOpt.info);
            return -1;
        }
        // every option once: a second --out (or --port ...) is a mistake, not a choice
        // (a word before this one that begins with "--" is an option: values never do)
        if (a[0] == '-' && a[1] == '-')
            for (int k = 2; k < i; ++k)
                if (!std::strcmp(argv[k], a))
                    return CliFail(CLI_BAD_ARGUMENTS, "%s given twice", a);
        // a blank --port is taken here and refused below, after --help had its say
        const int common = TakeCommonOption(argc, argv, &i, 1, &cliOpt.common);
        if (common == OPTION_NO_VALUE)
            return CliFail(CLI_BAD_ARGUMENTS, "%s needs a value", a);
        if (common != OPTION_OTHER)
            continue;
        if (!std::strcmp(a, "--quiet")) {
            cliOpt.quiet = true;
        } else if ((cmd == CMD_GET && !std::strcmp(a, "--from")) || (cmd == CMD_SEND && !std::strcmp(a, "--to"))) {
            if (!(ok = value(&v)))
                return CliFail(CLI_BAD_ARGUMENTS, "%s needs a value", a);
            if (!std::strcmp(v, "ram"))
                cliOpt.memory = RAM;
            else if (!std::strcmp(v, "eeprom"))
                cliOpt.memory = EEPROM;
            else
                return CliFail(CLI_BAD_ARGUMENTS, "%s takes ram or eeprom, not '%s'", a, v);
        } else if ((cmd == CMD_GET || cmd == CMD_RECORD) && !std::strcmp(a, "--out")) {
            ok = value(&cliOpt.out);
        } else if (cmd == CMD_SEND && !std::strcmp(a, "--dry-run")) {
            cliOpt.dryRun = true;
        } else if (cmd == CMD_RECORD && !std::strcmp(a, "--samples")) {
            if ((ok = value(&v)) && !wholeNumber(v, 0, 65535, &cliOpt.samples))
                return CliFail(CLI_BAD_ARGUMENTS, "--samples takes a whole number from 0 to 65535, not '%s'", v);
        } else if (cmd == CMD_RECORD && !std::strcmp(a, "--increment")) {
            // 0 (as fast as the line goes) or from one step of 0.01 s on, as the page takes it
            if ((ok = value(&v)) &&
                (!decimalNumber(v, 0.0, 100000.0, &cliOpt.increment) ||
                 (cliOpt.increment > 0 && cliOpt.increment < 0.01)))
                return CliFail(CLI_BAD_ARGUMENTS, "--increment takes seconds from 0.01 to 100000 (or 0), not '%s'", v);
        } else if (cmd == CMD_RECORD && !std::strcmp(a, "--mode")) {
            long m = 0;
            if ((ok = value(&v)) && !wholeNumber(v, 0, 3, &m))
                return CliFail(CLI_BAD_ARGUMENTS, "--mode takes 0, 1, 2 or 3, not '%s'", v);
            cliOpt.mode = int(m);
        } else if ((cmd == CMD_RECORD || cmd == CMD_WATCH) && !std::strcmp(a, "--publish")) {
            if ((ok = value(&cliOpt.publish))) {
                PlantUrl url;
                char why[400];
                if (!PlantParseUrl(cliOpt.publish, &url, why, sizeof why))
                    return CliFail(CLI_BAD_ARGUMENTS, "--publish: %s", why);
            }
        } else if (a[0] == '-' && a[1] != '\0') {
            return CliFail(CLI_BAD_ARGUMENTS, "unknown option %s (try '%s %s --help')", a, cliProgram,
                           cliOpt.info->name);
        } else if ((cmd == CMD_SEND || cmd == CMD_XFLASH) && !cliOpt.file) {
            cliOpt.file = a;
        } else {
            return CliFail(CLI_BAD_ARGUMENTS, "unexpected argument '%s' (try '%s %s --help')", a, cliProgram,
                           cliOpt.info->name);
        }
        if (!ok)
            return CliFail(CLI_BAD_ARGUMENTS, "%s needs a value", a);
    }

    // the kinds of simulated sensor, as the window's --sensor-type list prints them
    if (cliOpt.common.sensorType && !std::strcmp(cliOpt.common.sensorType, "list")) {
        if (!sim)
            return CliFail(CLI_BAD_ARGUMENTS, "this build has no simulated sensor (--sensor-type)");
        sim->listTypes();
        return -1;
    }
    if (cliOpt.common.simulate && cliOpt.common.port)
        return CliFail(CLI_BAD_ARGUMENTS, "--port and --simulate exclude each other");
    if (!cliOpt.common.simulate && !cliOpt.common.port)
        return CliFail(CLI_BAD_ARGUMENTS, "--port DEV or --simulate is needed");
    if (PortArgumentBlank(cliOpt.common.port))
        return CliFail(CLI_BAD_ARGUMENTS, "--port needs a device");
    // A name kept in a buffer of fixed size is refused whole, never cut: a cut name could
    // open another device or write another file.
    if (cliOpt.common.port && std::strlen(cliOpt.common.port) >= sizeof cliDevice)
        return CliFail(CLI_BAD_ARGUMENTS, "--port: the device name is longer than %d characters",
                       int(sizeof cliDevice) - 1);
    const struct {
        const char* what;
        const char* path;
    } named[] = {{"--out", cliOpt.out}, {"--trace", cliOpt.common.trace}, {"the file", cliOpt.file}};
    for (const auto& n : named)
        if (n.path && std::strlen(n.path) >= sizeof file_name)
            return CliFail(CLI_BAD_ARGUMENTS, "%s: the path is longer than %d characters", n.what,
                           int(sizeof file_name) - 1);
    if (cliOpt.common.sensorType && !cliOpt.common.simulate)
        return CliFail(CLI_BAD_ARGUMENTS, "--sensor-type goes with --simulate");
    if (cliOpt.common.simulate && !sim)
        return CliFail(CLI_BAD_ARGUMENTS, "this build has no simulated sensor (--simulate)");
    if (cliOpt.common.simulate && cliOpt.common.sensorType && !sim->knownType(cliOpt.common.sensorType))
        return CliFail(CLI_BAD_ARGUMENTS, "unknown sensor type '%s'", cliOpt.common.sensorType);
    if ((cmd == CMD_SEND || cmd == CMD_XFLASH) && !cliOpt.file)
        return CliFail(CLI_BAD_ARGUMENTS, "the file is missing (try '%s %s --help')", cliProgram, cliOpt.info->name);
    if (cmd == CMD_RECORD && cliOpt.samples < 0)
        return CliFail(CLI_BAD_ARGUMENTS, "--samples N is needed");
    if (cmd == CMD_RECORD && (!cliOpt.out || !*cliOpt.out))
        return CliFail(CLI_BAD_ARGUMENTS, "--out FILE is needed");
    if (cliOpt.out && !*cliOpt.out)
        return CliFail(CLI_BAD_ARGUMENTS, "--out needs a file");
    return CLI_OK;
}

// SIGINT and SIGTERM end a recording or RUN as their STOP does.
void onSignal(int sig)
{
    cliSignalled = sig;
    std::signal(sig, onSignal);
}

// Checks an input file before the line is opened; CLI_OK or CLI_BAD_ARGUMENTS.
int checkInputFile()
{
    const Command cmd = cliOpt.info->command;
    // a file to be written: a plain file or a new one, in a folder that is there
    if (cliOpt.out && std::strcmp(cliOpt.out, "-") != 0) {
        if (PathKind(cliOpt.out) == PATH_OTHER)
            return CliFail(CLI_BAD_ARGUMENTS, "%s is no plain file", cliOpt.out);
        if (!FolderOfPathExists(cliOpt.out))
            return CliFail(CLI_BAD_ARGUMENTS, "%s: no such folder", cliOpt.out);
    }
    if (cmd != CMD_SEND && cmd != CMD_XFLASH)
        return CLI_OK;
    const int kind = FileIsRegular(cliOpt.file);
    if (kind == 0)
        return CliFail(CLI_BAD_ARGUMENTS, "%s: no such file", cliOpt.file);
    if (kind < 0)
        return CliFail(CLI_BAD_ARGUMENTS, "%s is no plain file", cliOpt.file);
    uint16_t words[30];
    if (cmd == CMD_SEND && !ReadParaWords(cliOpt.file, words))
        return CliFail(CLI_BAD_ARGUMENTS, "%s is no parameter file (30 numbers from 0 to 65535, one a line)",
                       cliOpt.file);
    return CLI_OK;
}

}  // namespace

// ---- the command line's entry ---------------------------------------------------------------------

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
           "   --settings FILE; record also takes --publish URL)\n";
}

int CliMain(int argc, char** argv, const CliSimulator* sim)
{
    cliOpt = Options();
    cliSeen = OutcomesSeen();
    for (const CommandInfo& c : kCommands)
        if (argc > 1 && !std::strcmp(argv[1], c.name))
            cliOpt.info = &c;
    if (!cliOpt.info) {
        std::fprintf(stderr, "%s: no such command: %s\n", cliProgram, argc > 1 ? argv[1] : "");
        return CLI_BAD_ARGUMENTS;
    }
    const int parsed = parseArguments(argc, argv, sim);
    if (parsed < 0)
        return CLI_OK;
    if (parsed != CLI_OK)
        return parsed;
    if (const int bad = checkInputFile())
        return bad;
    if (!UseSettingsOption(&cliOpt.common))
        return CLI_BAD_ARGUMENTS;

    if (cliOpt.info->command == CMD_RECORD || cliOpt.info->command == CMD_WATCH) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    int rc = CliBringUp(sim);
    if (rc == CLI_OK) {
        switch (cliOpt.info->command) {
        case CMD_GET: rc = CliGet(); break;
        case CMD_SEND: rc = CliSend(); break;
        case CMD_RECORD: rc = CliRecord(); break;
        case CMD_XFLASH: rc = CliXflash(); break;
        case CMD_INFO: rc = CliInfo(); break;
        case CMD_WATCH: rc = CliWatch(); break;
        default: rc = CLI_BAD_ARGUMENTS; break;
        }
    }
    CliShutDown(sim);
    // the job done, but measurements did not reach the broker: the line saying how many
    // came while publishing ended
    if (rc == CLI_OK && PublishUndelivered() > 0)
        rc = CLI_NOT_DELIVERED;
    // what the command printed must have reached the standard output (a full disk, a
    // closed pipe): said on the standard error, and the command failed
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int why = errno;
        std::fprintf(stderr, "%s: cannot write to the standard output%s%s\n", cliProgram, why ? ": " : "",
                     why ? std::strerror(why) : "");
        if (rc == CLI_OK || rc == CLI_NOT_DELIVERED)
            rc = CLI_FAILED;
    }
    return rc;
}
