// The program without its window, run from a command line or a script: no display, the
// standard error stream as the progress line, and a steady tick while a job runs; and
// the command line and console of the program on Windows.  No Qt type appears in this
// header.
#pragma once

// On Windows: replaces the arguments of main, which come in the machine's ANSI code
// page, by the command line in UTF-8, and lets the console show UTF-8 output (its own
// code page comes back at exit).  Elsewhere the arguments are UTF-8 already and nothing
// changes.  Call first in main.
void UseUtf8CommandLine(int* argc, char*** argv);
// On Windows: closes the console window the program got for itself when it was started
// from the desktop (a console shared with a command prompt stays).  Call before the
// window opens; nothing elsewhere.
void LeaveOwnConsole();
// Makes the application object, when it is made, use the offscreen platform: the panels
// are loaded and work, but nothing is shown and no display is needed.  Call before
// UiCreateApplication.
void UseNoDisplay();
// 1 when a window can be shown: on Linux and the other Unix systems a display is named
// (DISPLAY or WAYLAND_DISPLAY) or QT_QPA_PLATFORM names a platform; always on Windows and
// macOS.  Without one Qt would end the program with an abort.
int DisplayAvailable();
// 1 when the standard error stream goes to a terminal (a progress line may update in
// place there), 0 when it goes to a file or a pipe.
int ErrorStreamIsTerminal();
// Calls `fn` every `seconds` from the event processing (inside every wait of a running
// job) until StopTicker.  One ticker at a time; a second start replaces the first.
void StartTicker(double seconds, void (*fn)());
void StopTicker();
// Qt's own diagnostics go into the service trace (when it is open) instead of the
// standard error stream, which then holds only the command's own lines.
void RouteQtMessagesToTrace();
