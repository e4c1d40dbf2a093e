// The recorder file on the disk: one file kept open for a whole recording, every line
// handed to the operating system as it is written, the file flushed to the disk at the
// end, and every write checked.  No Qt type appears in this header.
#pragma once

// Opens (creating it) the file for appending and holds it for this program, the way a
// port is held: a second program that opens the same file (under any name) is refused
// until the first closes it or ends.  A link is followed.  1 on success, 0 when it cannot
// be opened, REC_FILE_HELD when another program holds it.  One file at a time: an open
// file is closed first.
enum { REC_FILE_HELD = -1 };
int RecFileOpen(const char* path);
// Empties the open file (an old recording the operator agreed to overwrite); 1 on success.
int RecFileEmpty();
// Removes an old recorder file unless another program holds it: 1 when it is gone (or
// was not there), 0 when it cannot be removed, REC_FILE_HELD when another program holds
// it.  A link stays; the file it points at is emptied in place.
int RecFileRemove(const char* path);
// Writes n bytes and hands them to the operating system at once.  1 when all were
// written; on a failure the file is cut back to its size before the call, so that it
// never ends in half a line.
int RecFileWrite(const char* bytes, int n);
// Flushes the file to the disk and closes it; 1 when both succeeded (also 1 when no file
// was open).
int RecFileClose();
