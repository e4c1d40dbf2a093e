// Where the operator's files go and what the file dialogs take: the folder of the program
// where it can be written (a program run from its build folder), else the documents
// folder (a program installed where the user cannot write); the filter's extension for
// a name typed without one; and the linearisation table only from a file its filter shows.
#include <gtest/gtest.h>

#include <QStandardPaths>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "app/app.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

// HOME and the user's folder settings in a test folder, for the documents folder.
class TestHome {
public:
    TestHome() : dir(TempDir())
    {
        save("HOME", home);
        save("XDG_CONFIG_HOME", config);
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/.config").c_str(), 1);
    }
    ~TestHome()
    {
        restore("HOME", home);
        restore("XDG_CONFIG_HOME", config);
    }
    std::string documents() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    }
    const std::string dir;

private:
    struct Saved {
        bool was = false;
        std::string value;
    } home, config;
    static void save(const char* name, Saved& s)
    {
        const char* v = std::getenv(name);
        s.was = v != nullptr;
        s.value = v ? v : "";
    }
    static void restore(const char* name, const Saved& s)
    {
        if (s.was)
            setenv(name, s.value.c_str(), 1);
        else
            unsetenv(name);
    }
};

bool isFolder(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(FilePlaces, TheProgramsFolderWhereItCanBeWrittenElseTheDocuments)
{
    const TestHome home;
    const std::string writable = TempDir();
    ASSERT_EQ(home.documents().rfind(home.dir, 0), 0u) << home.documents();
    ASSERT_FALSE(isFolder(home.documents()));
    // clang-format off
    const struct { const char* what; std::string programDir; bool own; } cases[] = {
        {"a folder of the user's",          writable,                 true},
        {"a folder nobody can write (/proc)", "/proc",                 false},
        {"a folder that is not there",      writable + "/gone",       false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char out[260];
        ChooseFileFolder(c.programDir.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), c.own ? c.programDir : home.documents());
    }
    EXPECT_TRUE(isFolder(home.documents())) << "made when it was needed";
    EXPECT_TRUE(FolderWritable(writable.c_str()));
    EXPECT_FALSE(FolderWritable("/proc"));
}

// Installed where the user cannot write: the recorder file and the three file dialogs of
// the operator's files start in the documents folder.
TEST(FilePlaces, AProgramInAFolderItCannotWriteKeepsTheOperatorsFilesInTheDocuments)
{
    const TestHome home;
    startOptions.programDir = "/proc";
    ASSERT_EQ(StartProgramOn(nullptr), 0);
    startOptions.programDir = nullptr;
    const std::string docs = home.documents();
    EXPECT_EQ(std::string(rec_fname), docs + "/RECORD.DAT");
    char shown[300];
    GetText(pRec, TEXTBOXrecfile, shown, sizeof shown);
    EXPECT_EQ(std::string(shown), docs + "/RECORD.DAT");

    ClearPopups();
    AnswerFile("");  // the recorder file
    UiClick(pRec, PICBTNrecfile);
    AnswerFile("");  // the parameter file: GET from the file
    UiClick(pPA, RBTFile);
    UiClick(pPA, BTNGet);
    AnswerFile("");  // the linearisation table
    SetVisible(pCalib, BTNWriteXFLASH, 1);
    SetDimmed(pCalib, BTNWriteXFLASH, 0);
    UiClick(pCalib, BTNWriteXFLASH);
    ASSERT_EQ(Popups().size(), 3u);
    for (const PopupRecord& p : Popups())
        EXPECT_EQ(p.startDir, docs) << p.title;
    StopProgram();
}

// Run from its build folder (as every test is), the program keeps its files beside it.
TEST(FilePlaces, AProgramInItsBuildFolderKeepsItsFilesBesideIt)
{
    ASSERT_EQ(StartProgramOn(nullptr), 0);
    char dir[260], want[300];
    ProgramDir(dir, sizeof dir);
    MakePath(dir, "RECORD.DAT", want, sizeof want);
    EXPECT_STREQ(rec_fname, want);
    EXPECT_STREQ(proj_dir, dir);
    StopProgram();
}

TEST(FileDialogs, TheFiltersExtensionForANameWithoutOne)
{
    // clang-format off
    const struct { const char* path; const char* filter; const char* with; int matches; } cases[] = {
        {"/data/run",           "*.dat", "/data/run.dat",        0},
        {"/data/run.dat",       "*.dat", "/data/run.dat",        1},
        {"/data/RUN.DAT",       "*.dat", "/data/RUN.DAT",        1},
        {"/data/run.txt",       "*.dat", "/data/run.txt",        0},
        {"/data.old/run",       "*.dat", "/data.old/run.dat",    0},
        {"/data/.dat",          "*.dat", "/data/.dat.dat",       0},
        {"/data/sub/",          "*.dat", "/data/sub/",           0},
        {"/data/QTAMpara",      "*.cfg", "/data/QTAMpara.cfg",   0},
        {"/data/run",           "",      "/data/run",            1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char p[64];
        std::snprintf(p, sizeof p, "%s", c.path);
        EXPECT_EQ(PathWithFilterExtension(p, sizeof p, c.filter), 1);
        EXPECT_STREQ(p, c.with);
        EXPECT_EQ(PathMatchesFilter(c.path, c.filter), c.matches);
    }
    char small[14] = "/data/record";  // 12 characters: ".dat" no longer fits
    EXPECT_EQ(PathWithFilterExtension(small, sizeof small, "*.dat"), 0);
    EXPECT_STREQ(small, "/data/record");
}

class DialogsOnPanels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartProgramOn(nullptr), 0); }
    static void TearDownTestSuite() { StopProgram(); }
    void SetUp() override { ClearPopups(); }
};

TEST_F(DialogsOnPanels, ARecorderFileTypedWithoutAnExtensionGetsDat)
{
    const std::string dir = TempDir();
    AnswerFile(dir + "/line3");
    UiClick(pRec, PICBTNrecfile);
    EXPECT_EQ(std::string(rec_fname), dir + "/line3.dat");
    char shown[300];
    GetText(pRec, TEXTBOXrecfile, shown, sizeof shown);
    EXPECT_EQ(std::string(shown), dir + "/line3.dat");

    // an existing file of that name is asked about as the name typed in full would be
    std::ofstream(dir + "/old.dat") << "x";
    AnswerFile(dir + "/old");
    AnswerConfirm(false);
    UiClick(pRec, PICBTNrecfile);
    ASSERT_EQ(Popups().size(), 3u);
    EXPECT_EQ(Popups().back().message, "Output-File already exist! - Overwrite ?");
    EXPECT_EQ(std::string(rec_fname), dir + "/old.dat");
}

TEST_F(DialogsOnPanels, TheLinearisationDialogTakesOnlyWhatItsFilterShows)
{
    const std::string dir = TempDir();
    std::string table;
    for (int i = 0; i < 2048; ++i)
        table += "0\r\n";
    std::ofstream(dir + "/table.txt") << table;
    std::snprintf(file_name, sizeof file_name, "%s", "before");
    SetVisible(pCalib, BTNWriteXFLASH, 1);
    SetDimmed(pCalib, BTNWriteXFLASH, 0);
    AnswerFile(dir + "/table.txt");
    UiClick(pCalib, BTNWriteXFLASH);
    EXPECT_EQ(StatusLine(), "Linearisation file not loaded: no *.dat file!");
    EXPECT_STREQ(file_name, "before") << "not taken";
    EXPECT_FALSE(IsVisible(pCalib, BTNWriteXFLASH));
}

}  // namespace
