// What a path names, asked before a file the operator chose is opened: only a regular
// file is read or written, so that a folder, a named pipe or a device chosen in a file
// dialog can neither hold the program up nor be removed.  On Windows a device also
// hides behind a file's name ("NUL", "COM3.dat"): such a name counts as a device.  One
// test answers both forms.
#pragma once

// The recorder's form.  Other: a folder, a named pipe, a socket, a device, and a link
// that points at nothing (the recorder never writes through it).
enum { PATH_NONE = 0, PATH_FILE = 1, PATH_OTHER = 2 };
int PathKind(const char* path);

// The form of the files that are read (parameter file, linearisation table) and of the
// command line: 1 when `path` is a regular file (or a link to one), 0 when nothing is
// there (a link that points at nothing counts as nothing), -1 when it is something else
// (a folder, a named pipe, a socket, a device).
int FileIsRegular(const char* path);

// 1 when the folder a path lies in (the current folder for a bare name) is there.
int FolderOfPathExists(const char* path);

// The one rule for every file the program writes (recorder file, parameter file, the
// graphs' exports, the trace): a link is followed and the file it points at is written
// in place; a read-only file is refused, by its write permission bits as well, so that
// the superuser (whom the system lets write anything) is refused too.  1 when `path` is
// a regular file that may be written or nothing is there (a new file), 0 when it is a
// read-only file, -1 when it is something else (a folder, a named pipe, a device, a
// link that points at nothing).
enum { WRITE_OTHER = -1, WRITE_READ_ONLY = 0, WRITE_OK = 1 };
int FileWritableOrNew(const char* path);
