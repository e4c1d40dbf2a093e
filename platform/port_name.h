// The one name of a serial device on Windows.  The machine's list names a port by its
// device path ("\\.\COM3"); an operator types "COM3", "com3" or the path.  Every such
// name is turned into the path form, so that one device never gets two numbers in the
// port ring.  Plain text rules, built on every platform (and tested there); only the
// Windows build uses them.  No Qt type appears in this header.
#pragma once

#include <string>

// "COM3", "com3", "\\.\com3" and "//./COM3" give "\\.\COM3"; "CNCA0" gives "\\.\CNCA0".
// A name with a folder in it (a drive letter or a slash) is left as it is.
std::string WindowsPortName(const std::string& name);
