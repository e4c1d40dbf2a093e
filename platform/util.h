// Utility runtime: seconds timer and delays, date and time texts, paths and files,
// the service trace, and the two array operations the program needs.
#pragma once

#include <cstdint>

double Seconds();            // steadily rising, seconds
void Delay(double seconds);  // blocks the thread; processes nothing

void DateText(char* buf, int size);  // "MM-DD-YYYY"
void TimeText(char* buf, int size);  // "HH:MM:SS"

// Copies `text` whole into `out` of `size` bytes: 1 when it fits (with its end), else 0
// and `out` is left as it was.  A path, a name or a value is copied into a buffer of
// fixed size only through this (or a check of the same kind): what does not fit is
// refused by the caller with a message, never cut.
int CopyWhole(char* out, int size, const char* text);

// The folder of the program, no trailing separator; 1 when it fits `buf`, else 0 and
// `buf` holds nothing usable.
int ProgramDir(char* buf, int size);
// dir + separator + file; 1 when it fits `out`, else 0 (`out` is then empty).
int MakePath(const char* dir, const char* file, char* out, int size);
// 1 when a file can be made in `dir` (tried with a temporary file, which is removed).
int FolderWritable(const char* dir);
// The user's documents folder (made when it is not there yet), no trailing separator;
// 1 when it fits `buf`, else 0 (`buf` is then empty).
int DocumentsDir(char* buf, int size);
// A file the program brings along (form resource, logo): beside the program first, then
// in the data folder of the installation.  1 when found; else 0, with the path beside the
// program in `out`; -1 when the path found (or the one beside the program) is longer than
// `out` holds (`out` is then empty).
int FindDataFile(const char* name, char* out, int size);
int FileExists(const char* path, long* size);  // 1 when it exists
int RemoveFile(const char* path);              // 1 when removed
// Writes a whole file so that an old file of that name is replaced only when the new
// content is complete on disk.  The new content is written first into a file beside the
// target named the target's name and kSavingSuffix; a save that is cut off leaves only
// that file, and the next save of the target removes it.  The file follows the rule of
// FileWritableOrNew (path_kind.h): a link is written through, a read-only file refused.
// 1 on success.
inline constexpr const char kSavingSuffix[] = ".saving";
int WriteFileSafely(const char* path, const char* bytes, int n);
// Reads at most size bytes; the count read, -1 when the file cannot be read, -2 when it
// is larger than `size`.
long ReadWholeFile(const char* path, char* buf, long size);
// Reads at most size bytes from byte `from` on: the count read (0 at the end), -1 when the
// file cannot be read.  The file is opened and closed within the call.
long ReadFilePart(const char* path, long long from, char* buf, long size);

// Service trace: one line per event, "SECONDS KIND TEXT", off until opened.
int TraceOpen(const char* path);
void TraceClose();
void TraceBytes(const char* kind, const void* bytes, int n);  // hex without spaces
void TraceText(const char* kind, const char* text);

// Moves n elements by `shift` places (negative: towards the start), filling the vacated
// places with 0.  `in` and `out` may be the same array.
void ShiftArray(const double* in, int n, int shift, double* out);
// Least-squares straight line through n >= 2 points; 0 when n < 2 or when every x is
// the same (no line; slope and intercept are left alone).
int LinFit(const double* x, const double* y, int n, double* slope, double* intercept);
// `v` rounded to `decimals` places (0 to 15) as a number shown with that many decimals
// reads: halves away from zero, decided on the exact value of `v`, and the result the
// double nearest to the decimal number.  Values of 1e15 and more, and those not finite,
// come back as they are.
double RoundedToDecimals(double v, int decimals);
