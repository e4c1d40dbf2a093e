// Every test program and benchmark runs in a home of its own: a fresh empty folder for
// HOME, the user's settings (XDG_CONFIG_HOME, and no system-wide ones: XDG_CONFIG_DIRS),
// data, cache and documents, made before anything reads them and removed at the end.  So no test reads
// the user's settings (a broker of the plant named there, remembered folders) and none
// writes into the user's home or documents.  The test main and the benchmarks' support
// include this header; including it is all it takes.  POSIX only.
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace own_home {

inline std::string& Path()
{
    static std::string path;
    return path;
}

inline int removeOne(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

inline void removeAll()
{
    // only the folder made here, and only by the process that made it (not a child of it
    // that ends through exit after a fork)
    static const pid_t maker = getpid();
    if (!Path().empty() && getpid() == maker)
        nftw(Path().c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

inline bool make()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qtam-home-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a home of the test's own in %s\n", pattern.c_str());
        std::abort();  // never run on the user's home
    }
    Path() = pattern;
    const std::string home = pattern;
    struct Dir {
        const char* variable;  // nullptr: made only
        const char* folder;
    };
    const Dir dirs[] = {
        {"XDG_CONFIG_HOME", "/.config"},     {"XDG_DATA_HOME", "/.local/share"}, {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_STATE_HOME", "/.local/state"}, {"XDG_CONFIG_DIRS", "/etc-xdg"},    {nullptr, "/Documents"},
    };
    mkdir((home + "/.local").c_str(), 0700);
    for (const Dir& d : dirs) {
        const std::string path = home + d.folder;
        mkdir(path.c_str(), 0700);
        if (d.variable)
            setenv(d.variable, path.c_str(), 1);
    }
    setenv("HOME", home.c_str(), 1);
    // the documents folder is HOME/Documents when no user-dirs file names another
    unsetenv("XDG_DOCUMENTS_DIR");
    std::atexit(removeAll);
    return true;
}

// Made once per process, before main.
inline const bool kMade = make();

}  // namespace own_home

// The home of the test's own (the folder HOME names).
inline const std::string& OwnHome() { return own_home::Path(); }
