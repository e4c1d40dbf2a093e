// The names of things on Windows, as plain text rules: built on every platform (and
// tested there); only the Windows build uses them.  No Qt type appears in this header.
#pragma once

#include <string>

// The one name of a serial device.  The machine's list names a port by its device path
// ("\\.\COM3"); an operator types "COM3", "com3" or the path.  Every such name is
// turned into the path form, so that one device never gets two numbers in the port
// ring: "COM3", "com3", "\\.\com3" and "//./COM3" give "\\.\COM3"; "CNCA0" gives
// "\\.\CNCA0".  A name with a folder in it (a drive letter or a slash) stays as it is.
std::string WindowsPortName(const std::string& name);

// 1 when `path` names a device of Windows instead of a file: one of the names Windows
// keeps for its devices (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9), in any folder, in
// any case and with any extension ("C:\data\com3.dat" is the serial port COM3), or a
// path in the device space ("\\.\COM3", "\\?\NUL").  0 for a file name.
int WindowsDevicePath(const char* path);
