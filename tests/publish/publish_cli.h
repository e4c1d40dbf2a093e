// What the publishing tests that run the program's commands share: the program's
// settings in a folder of the test's own, and a look at the lines on the standard error
// stream.  POSIX only.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/own_home.h"

// The program's settings in a folder of the test's own (the child reads them through
// XDG_CONFIG_HOME), with the sensor's name fixed so that the topics are known; `extra`
// goes into the [publish] group as it is.  The file is its owner's only, as one that may
// hold a password should be.  Returns the settings file.
inline std::string UseSettings(const std::string& dir, const std::string& extra = "",
                               const std::string& name = "name=line1\n")
{
    mkdir((dir + "/Q-TAM").c_str(), 0755);
    const std::string file = dir + "/Q-TAM/Q-TAM-VM-Vuroz.conf";
    std::ofstream f(file, std::ios::trunc);
    f << "[publish]\n" << name << extra;
    f.close();
    chmod(file.c_str(), 0600);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    return file;
}

// The settings of the test program's own home again.
inline void UseOwnSettings() { setenv("XDG_CONFIG_HOME", (OwnHome() + "/.config").c_str(), 1); }

inline bool HasLine(const CliResult& r, const std::string& pattern)
{
    for (const std::string& l : r.errLines())
        if (std::regex_search(l, std::regex(pattern)))
            return true;
    return false;
}
