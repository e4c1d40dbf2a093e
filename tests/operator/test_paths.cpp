// What a path the operator picks names, in the two forms the program asks it: the
// recorder's (nothing, a file, anything else) and that of the files that are read and of
// the command line (1, 0, -1).  The two differ on a link that points at nothing: the
// recorder never writes through it, the readers take it for a missing file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/path_kind.h"
#include "tests/support/harness.h"

namespace {

struct PathCase {
    const char* what;
    std::string (*make)(const std::string& dir);  // the path, made in `dir`
    int pathKind;
    int fileIsRegular;
};

std::string plainFile(const std::string& dir)
{
    std::ofstream(dir + "/plain.dat") << "1\r\n";
    return dir + "/plain.dat";
}
std::string emptyFile(const std::string& dir)
{
    std::ofstream(dir + "/empty.dat").flush();
    return dir + "/empty.dat";
}
std::string missing(const std::string& dir) { return dir + "/missing.dat"; }
std::string folder(const std::string& dir)
{
    mkdir((dir + "/sub").c_str(), 0700);
    return dir + "/sub";
}
std::string folderWithSlash(const std::string& dir) { return folder(dir) + "/"; }
std::string namedPipe(const std::string& dir)
{
    mkfifo((dir + "/pipe").c_str(), 0600);
    return dir + "/pipe";
}
std::string device(const std::string&) { return "/dev/null"; }
std::string linkToFile(const std::string& dir)
{
    symlink(plainFile(dir).c_str(), (dir + "/to-file").c_str());
    return dir + "/to-file";
}
std::string linkToFolder(const std::string& dir)
{
    symlink(folder(dir).c_str(), (dir + "/to-folder").c_str());
    return dir + "/to-folder";
}
std::string linkToNothing(const std::string& dir)
{
    symlink((dir + "/gone").c_str(), (dir + "/to-nothing").c_str());
    return dir + "/to-nothing";
}
std::string inMissingFolder(const std::string& dir) { return dir + "/no-such-folder/a.dat"; }

// clang-format off
const PathCase kPaths[] = {
    {"a file",                     plainFile,       PATH_FILE,   1},
    {"an empty file",              emptyFile,       PATH_FILE,   1},
    {"nothing",                    missing,         PATH_NONE,   0},
    {"a name in a missing folder", inMissingFolder, PATH_NONE,   0},
    {"a folder",                   folder,          PATH_OTHER, -1},
    {"a folder, with slash",       folderWithSlash, PATH_OTHER, -1},
    {"a named pipe",               namedPipe,       PATH_OTHER, -1},
    {"a device",                   device,          PATH_OTHER, -1},
    {"a link to a file",           linkToFile,      PATH_FILE,   1},
    {"a link to a folder",         linkToFolder,    PATH_OTHER, -1},
    {"a link to nothing",          linkToNothing,   PATH_OTHER,  0},
};
// clang-format on

TEST(OperatorPaths, EachKindOfPathInBothForms)
{
    for (const PathCase& c : kPaths) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make(TempDir());
        EXPECT_EQ(PathKind(path.c_str()), c.pathKind);
        EXPECT_EQ(FileIsRegular(path.c_str()), c.fileIsRegular);
    }
}

}  // namespace
