// The program without its window: the commands a script runs (get, send, record, xflash,
// info).  Each loads the panels without showing them, brings the link up as the window
// does, and lets the window's own actions do the work, with the popups answered from
// the command's arguments.
#pragma once

// Exit codes of a command.
enum { CLI_OK = 0, CLI_FAILED = 1, CLI_BAD_ARGUMENTS = 2 };

// The simulated sensor, for --simulate; the program's entry gives it when it is built
// with one.
struct CliSimulator {
    // 1 when `sensorType` names a type the simulated sensor knows.
    int (*knownType)(const char* sensorType);
    // Starts a simulated sensor and puts its device into `device`; 1 on success.
    int (*start)(const char* sensorType, int paced, char* device, int size);
    void (*stop)();
};

// 1 when `word` is the name of a command (the first argument then selects it).
int IsCliCommand(const char* word);
// Runs the command named by argv[1]; returns the exit code.  `sim` may be nullptr.
int CliMain(int argc, char** argv, const CliSimulator* sim);
// The lines the window's --help adds about the commands.
const char* CliCommandList();
