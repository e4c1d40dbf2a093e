#include "platform/windows_names.h"

#include <cstring>

namespace {
bool isSlash(char c) { return c == '\\' || c == '/'; }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// the n letters of s and of `word` the same, their case aside
bool sameLetters(const char* s, const char* word, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (asciiLower(s[i]) != word[i])
            return false;
    return true;
}

// "COM" followed by digits only, the letters in any case
bool isComName(const std::string& s)
{
    if (s.size() < 4 || !sameLetters(s.c_str(), "com", 3))
        return false;
    for (size_t i = 3; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// "\\.\" or "\\?\", with either kind of slash: the length of the prefix, or 0
size_t devicePrefix(const char* p)
{
    return (isSlash(p[0]) && isSlash(p[1]) && (p[2] == '.' || p[2] == '?') && isSlash(p[3])) ? 4 : 0;
}

// The name Windows keeps for a device: `stem` is the last part of a path up to its
// first dot, n its length.
bool reservedName(const char* stem, size_t n)
{
    while (n > 0 && stem[n - 1] == ' ')
        --n;  // Windows passes over blanks at the end of a name
    if (n == 3)
        return sameLetters(stem, "con", 3) || sameLetters(stem, "prn", 3) || sameLetters(stem, "aux", 3) ||
            sameLetters(stem, "nul", 3);
    const bool port = n >= 4 && (sameLetters(stem, "com", 3) || sameLetters(stem, "lpt", 3));
    if (port && n == 4)
        return stem[3] >= '0' && stem[3] <= '9';
    // the superscript digits one, two and three (UTF-8) count as digits here
    return port && n == 5 && stem[3] == '\xC2' && (stem[4] == '\xB9' || stem[4] == '\xB2' || stem[4] == '\xB3');
}
}  // namespace

std::string WindowsPortName(const std::string& name)
{
    std::string rest;
    if (name.size() > 4 && devicePrefix(name.c_str()) && name[2] == '.')
        rest = name.substr(4);  // the device path, with either kind of slash
    else if (!name.empty() && name.find_first_of("\\/:") == std::string::npos)
        rest = name;  // a bare device name
    else
        return name;
    if (isComName(rest))
        rest.replace(0, 3, "COM");
    return "\\\\.\\" + rest;
}

int WindowsDevicePath(const char* path)
{
    if (!path || !*path)
        return 0;
    // the device space: a device, unless a folder follows ("\\?\C:\data\x.dat" is a file)
    if (const size_t k = devicePrefix(path))
        return std::strpbrk(path + k, "\\/") ? 0 : 1;
    const char* last = path;
    for (const char* p = path; *p; ++p)
        if (isSlash(*p))
            last = p + 1;
    if (last == path && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':')
        last = path + 2;  // "C:NUL", on the drive's current folder
    return reservedName(last, std::strcspn(last, ".:")) ? 1 : 0;
}
