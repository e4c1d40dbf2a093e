// The program without its window: the commands a script runs (get, send, record, watch,
// xflash, info).  Each loads the panels without showing them, brings the link up as the
// window does, and lets the window's own actions do the work, with the popups answered
// from the command's arguments.
#pragma once

// Exit codes of a command.
// CLI_NOT_DELIVERED: record --publish and watch did their job, but measurements did not
// reach the broker (dropped from the full queue, not confirmed at the end, or the login
// refused); the count is on the standard error stream.
enum { CLI_OK = 0, CLI_FAILED = 1, CLI_BAD_ARGUMENTS = 2, CLI_NOT_DELIVERED = 3 };

// The simulated sensor, for --simulate; the program's entry gives it when it is built
// with one.
struct CliSimulator {
    // 1 when `sensorType` names a type the simulated sensor knows.
    int (*knownType)(const char* sensorType);
    // Starts a simulated sensor and puts its device into `device`; 1 on success.
    int (*start)(const char* sensorType, int paced, char* device, int size);
    void (*stop)();
    // Prints the types the simulated sensor knows, one a line, on the standard output.
    void (*listTypes)();
};

// The options the window and the commands share, read by one parser.
struct CommonOptions {
    const char* port = nullptr;        // --port DEV
    bool simulate = false;             // --simulate
    const char* sensorType = nullptr;  // --sensor-type T
    bool simPaced = true;              // false with --sim-no-pace
    const char* trace = nullptr;       // --trace FILE
    const char* settings = nullptr;    // --settings FILE
};

// The longest device name --port takes (the window's and the commands' alike), with its end.
constexpr unsigned kDeviceNameMax = 300;

// What TakeCommonOption made of a word.
enum { OPTION_OTHER = 0, OPTION_TAKEN, OPTION_NO_VALUE, OPTION_BLANK_PORT };

// Takes argv[*i] into `options` when it is one of the shared options, its value with it
// (*i is then at the value).  With `strictValues` a word beginning with "--" is no value
// (the commands); without, the next word is the value whatever it is (the window).
// OPTION_OTHER: no shared option; OPTION_NO_VALUE: the value is missing;
// OPTION_BLANK_PORT: --port with an empty or blank device, taken all the same.
int TakeCommonOption(int argc, char** argv, int* i, int strictValues, CommonOptions* options);
// Takes the settings from the file given with --settings (instead of the user's); 1 when
// none was given or the file is a plain file, else 0 with one line on stderr.
int UseSettingsOption(const CommonOptions* options);
// 1 when a device given with --port is empty or blank: it would open the machine's
// first port instead.
int PortArgumentBlank(const char* port);

// 1 when `word` is the name of a command (the first argument then selects it).
int IsCliCommand(const char* word);
// Runs the command named by argv[1]; returns the exit code.  `sim` may be nullptr.
int CliMain(int argc, char** argv, const CliSimulator* sim);
// The lines the window's --help adds about the commands.
const char* CliCommandList();
