// The recorder file on the disk: one file kept open for a whole recording, every line
// handed to the operating system as it is written, the file flushed to the disk at the
// end, and every write checked.  No Qt type appears in this header.
#pragma once

// Opens (creating it) the file for appending; 1 on success.  One file at a time: an
// open file is closed first.
int RecFileOpen(const char* path);
// Writes n bytes and hands them to the operating system at once.  1 when all were
// written; on a failure the file is cut back to its size before the call, so that it
// never ends in half a line.
int RecFileWrite(const char* bytes, int n);
// Flushes the file to the disk and closes it; 1 when both succeeded (also 1 when no file
// was open).
int RecFileClose();
