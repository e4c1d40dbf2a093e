// The Windows names of a serial port: every name of one device comes out as the one
// device path the machine's list gives it, so the port ring gives it one number.
#include <gtest/gtest.h>

#include "platform/port_name.h"

namespace {
struct NameCase {
    const char* typed;
    const char* device;
};

// clang-format off
const NameCase kNames[] = {
    {"COM3",           "\\\\.\\COM3"},    // as an operator types it
    {"\\\\.\\COM3",    "\\\\.\\COM3"},    // as the machine's list names it
    {"com3",           "\\\\.\\COM3"},    // Windows does not tell the case apart
    {"Com12",          "\\\\.\\COM12"},
    {"\\\\.\\com3",    "\\\\.\\COM3"},
    {"//./COM3",       "\\\\.\\COM3"},    // the same path with forward slashes
    {"\\\\./COM7",     "\\\\.\\COM7"},
    {"CNCA0",          "\\\\.\\CNCA0"},   // a virtual port: not COM, still a device
    {"\\\\.\\CNCA0",   "\\\\.\\CNCA0"},
    {"COMX",           "\\\\.\\COMX"},    // not COM and a number: the case is kept
    {"comx",           "\\\\.\\comx"},
    {"C:\\ports\\COM3", "C:\\ports\\COM3"}, // a path: left alone
    {"COM3:",          "COM3:"},
    {"\\\\.\\",        "\\\\.\\"},        // nothing after the prefix
    {"",               ""},
};
// clang-format on

TEST(WindowsPortName, EveryNameOfOneDeviceGivesItsDevicePath)
{
    for (const NameCase& c : kNames)
        EXPECT_EQ(WindowsPortName(c.typed), c.device) << "typed: " << c.typed;
}

TEST(WindowsPortName, ADevicePathStaysAsItIs)
{
    for (const NameCase& c : kNames) {
        const std::string once = WindowsPortName(c.typed);
        EXPECT_EQ(WindowsPortName(once), once) << "typed: " << c.typed;
    }
}
}  // namespace
