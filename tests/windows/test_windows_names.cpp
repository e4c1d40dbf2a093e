// The names of things on Windows, as the Windows build uses them: every name of one
// serial port gives one device path, so the port ring gives it one number; and a device
// hiding behind a file's name is told from a file, so no dialog writes to it.
#include <gtest/gtest.h>

#include "platform/windows_names.h"

namespace {
struct NameCase {
    const char* typed;
    const char* device;
};

// clang-format off
const NameCase kPortNames[] = {
    {"COM3",            "\\\\.\\COM3"},      // as an operator types it
    {"\\\\.\\COM3",     "\\\\.\\COM3"},      // as the machine's list names it
    {"com3",            "\\\\.\\COM3"},      // Windows does not tell the case apart
    {"Com12",           "\\\\.\\COM12"},
    {"\\\\.\\com3",     "\\\\.\\COM3"},
    {"//./COM3",        "\\\\.\\COM3"},      // the same path with forward slashes
    {"\\\\./COM7",      "\\\\.\\COM7"},
    {"CNCA0",           "\\\\.\\CNCA0"},     // a virtual port: not COM, still a device
    {"\\\\.\\CNCA0",    "\\\\.\\CNCA0"},
    {"COMX",            "\\\\.\\COMX"},      // not COM and a number: the case is kept
    {"comx",            "\\\\.\\comx"},
    {"C:\\ports\\COM3", "C:\\ports\\COM3"},  // a path: left alone
    {"COM3:",           "COM3:"},
    {"\\\\.\\",         "\\\\.\\"},          // nothing after the prefix
    {"",                ""},
};
// clang-format on

TEST(WindowsPortName, EveryNameOfOneDeviceGivesItsDevicePath)
{
    for (const NameCase& c : kPortNames)
        EXPECT_EQ(WindowsPortName(c.typed), c.device) << "typed: " << c.typed;
}

TEST(WindowsPortName, ADevicePathStaysAsItIs)
{
    for (const NameCase& c : kPortNames) {
        const std::string once = WindowsPortName(c.typed);
        EXPECT_EQ(WindowsPortName(once), once) << "typed: " << c.typed;
    }
}

struct PathCase {
    const char* path;
    int device;
};

// clang-format off
const PathCase kPaths[] = {
    // the names Windows keeps for its devices, in any folder, case and extension
    {"NUL",                          1},
    {"nul",                          1},
    {"C:\\data\\NUL",                1},
    {"C:\\data\\com3.dat",           1},
    {"C:/data/COM3.DAT",             1},
    {"D:\\Messungen\\Aux.cfg",       1},
    {"\\\\server\\share\\PRN.txt",   1},
    {"con",                          1},
    {"LPT1.log",                     1},
    {"COM0",                         1},
    {"C:NUL",                        1},     // on the drive's current folder
    {"NUL .dat",                     1},     // blanks at the end of a name do not count
    {"COM1:",                        1},
    {"C:\\data\\COM\xC2\xB9.dat",    1},     // COM with a superscript one
    // the device space
    {"\\\\.\\COM3",                  1},
    {"//./COM3",                     1},
    {"\\\\?\\NUL",                   1},
    // files
    {"C:\\data\\RECORD.DAT",         0},
    {"C:\\data\\COM10.dat",          0},     // only one digit
    {"C:\\data\\COM.dat",            0},
    {"C:\\data\\console.cfg",        0},
    {"C:\\data\\NULL.dat",           0},
    {"C:\\data\\nul-test.dat",       0},
    {"C:\\data\\XF-LINEAR.DAT",      0},
    {"C:\\con.d\\QTAMpara.cfg",      0},     // a folder's name is no file's
    {"\\\\?\\C:\\data\\NUL",         0},     // the long-path form takes every name as it is
    {"\\\\.\\C:\\data\\x.dat",       0},
    {"C:",                           0},
    {"",                             0},
};
// clang-format on

TEST(WindowsDevicePath, ADeviceBehindAFileNameIsToldFromAFile)
{
    for (const PathCase& c : kPaths)
        EXPECT_EQ(WindowsDevicePath(c.path), c.device) << "path: " << c.path;
    EXPECT_EQ(WindowsDevicePath(nullptr), 0);
}
}  // namespace
