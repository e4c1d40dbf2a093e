#include "platform/port_name.h"

namespace {
bool isSlash(char c) { return c == '\\' || c == '/'; }

// "COM" followed by digits only, the letters in any case
bool isComName(const std::string& s)
{
    if (s.size() < 4 || (s[0] | 0x20) != 'c' || (s[1] | 0x20) != 'o' || (s[2] | 0x20) != 'm')
        return false;
    for (size_t i = 3; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}
}  // namespace

std::string WindowsPortName(const std::string& name)
{
    std::string rest;
    if (name.size() > 4 && isSlash(name[0]) && isSlash(name[1]) && name[2] == '.' && isSlash(name[3]))
        rest = name.substr(4);  // the device path, with either kind of slash
    else if (!name.empty() && name.find_first_of("\\/:") == std::string::npos)
        rest = name;  // a bare device name
    else
        return name;
    if (isComName(rest))
        rest.replace(0, 3, "COM");
    return "\\\\.\\" + rest;
}
