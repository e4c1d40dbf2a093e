// A call repeated from the event processing at a steady pace (inside every wait of the
// program, as the serial bytes and the clicks are), and the machine's name.  No Qt type
// appears in this header.
#pragma once

// Calls `fn` every `seconds` until RepeatStop.  One such call at a time; a second start
// replaces the first.  Separate from the command line's ticker (console.h).
void RepeatStart(double seconds, void (*fn)());
void RepeatStop();
// The machine's host name (UTF-8), "" when it has none; 1 when it fits `out`, else 0
// and `out` is empty (a cut name would be another machine's).
int HostName(char* out, int size);
