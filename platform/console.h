// The program without its window, run from a command line or a script: no display, the
// standard error stream as the progress line, and a steady tick while a job runs.  No Qt
// type appears in this header.
#pragma once

// Makes the application object, when it is made, use the offscreen platform: the panels
// are loaded and work, but nothing is shown and no display is needed.  Call before
// UiCreateApplication.
void UseNoDisplay();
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
