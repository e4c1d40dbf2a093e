// Test support: the whole program started in-process against the simulated sensor on
// a real pseudo-terminal, with every popup and file dialog answered by the test.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/sim.h"

// Starts a simulated sensor (pace off unless asked) and the program's start-up on its
// pty as port 1.  Returns false when either fails.
struct Harness {
    SimSensor* sim = nullptr;
    std::string device;
    int startResult = -99;
};
// Simulated sensor options with the line pacing off (tests run at full speed).
SimOptions NoPace();
// Starts the sensor only.
SimSensor* StartSensor(const SimOptions& o = SimOptions());
// Starts the sensor (with `o`, pace=false by default in tests) and the program on it.
bool StartProgram(Harness& h, SimOptions o = NoPace());
// Starts the program on a given device (or none: nullptr gives port 1 a device that does
// not exist) without a sensor.
int StartProgramOn(const char* device);
void StopProgram(Harness& h);  // shut-down of the program, then the sensor
// Shut-down of a program started by StartProgramOn, on no sensor or on one of the test's own.
void StopProgram();

// Processes events (sleeping between them) until `done` or `seconds` pass; true when done.
bool WaitUntil(const std::function<bool()>& done, double seconds);
// Processes events for a while.
void Pump(double seconds);
// Runs `fn` once, `ms` after now, from the event loop (for example to press STOP while a
// loop runs inside the call that follows).
void After(int ms, const std::function<void()>& fn);
// Drops every After not yet run; the test program calls it at the end of each test.
void CancelPendingAfters();

// Popups: answers queued by the test; an unexpected popup answers No / Cancel and is
// recorded.
void AnswerConfirm(bool yes);
void AnswerFile(const std::string& path);  // "" cancels
struct PopupRecord {
    std::string kind, title, message, startDir, defaultName, filter;
    int mode = 0;
};
std::vector<PopupRecord>& Popups();
void ClearPopups();

// A fresh empty folder for the test's files.
std::string TempDir();
// The text now in the status line.
std::string StatusLine();
// Every text the status line showed since the last call (from the service trace).
std::vector<std::string> StatusHistory();
