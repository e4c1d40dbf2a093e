// Files the calibration area reads: only regular files are opened, so that a folder, a
// named pipe or a device chosen in a file dialog cannot hold the program up.
#pragma once

// 1 when `path` is a regular file (or a link to one), 0 when nothing is there, -1 when it
// is something else (a folder, a named pipe, a socket, a device).
int FileIsRegular(const char* path);
