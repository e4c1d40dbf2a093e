// Where each file dialog opens: the parameter file's load and save, the recorder file, the
// recording to view and the linearisation file in the program's own folder, and a graph's
// export in the folder the last export went to, else the working folder.  The test works
// from a folder of its own, so that the program's folder and the working folder differ.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>

#include "app/app.h"
#include "platform/graph_tools.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/fixtures.h"
#include "tests/support/program_seams.h"

namespace {

// A folder's path without a separator at its end, the links resolved.
std::string folderOf(const std::string& path)
{
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real))
        return path + " (no such folder)";
    return real;
}

// The folder this test program lies in, found without the program's help.
std::string programFolder()
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "";
    const std::string path(exe, size_t(n));
    return path.substr(0, path.rfind('/'));
}

class DialogFolders : public ProgramOnSim {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(before, sizeof before), nullptr);
        work = TempDir();
        ASSERT_EQ(chdir(work.c_str()), 0);
        SettingsUseFile((work + "/settings.ini").c_str());  // no export folder remembered
        ProgramOnSim::SetUp();
        ClearPopups();
    }
    void TearDown() override
    {
        if (target != RAM)
            UiClick(pPA, RBTRam);
        ProgramOnSim::TearDown();
        EXPECT_EQ(chdir(before), 0);
    }
    // The folder the one file dialog `open` shows starts in; the dialog is cancelled.
    std::string startOf(const std::function<void()>& open)
    {
        ClearPopups();
        AnswerFile("");
        open();
        EXPECT_EQ(Popups().size(), 1u);
        if (Popups().empty())
            return "(no dialog)";
        EXPECT_EQ(Popups()[0].kind, "file");
        return folderOf(Popups()[0].startDir);
    }

    char before[PATH_MAX] = {};
    std::string work;
};

void chooseFile()
{
    if (target != DATFILE)
        UiClick(pPA, RBTFile);
}

TEST_F(DialogFolders, EachFileDialogStartsInItsFolder)
{
    const std::string program = folderOf(programFolder());
    ASSERT_NE(program, folderOf(work));

    struct Case {
        const char* dialog;
        std::function<void()> open;
        std::string folder;
    };
    const Case cases[] = {
        {"parameter file load",
         [] {
             chooseFile();
             UiClick(pPA, BTNGet);
         },
         program},
        {"parameter file save",
         [] {
             chooseFile();
             UiClick(pPA, BTNSend);
         },
         program},
        {"recorder file", [] { UiClick(pRec, PICBTNrecfile); }, program},
        {"recording to view", [] { UiClick(pRec, CBTNViewRecord); }, program},
        {"linearisation file",
         [] {
             SetVisible(pCalib, BTNWriteXFLASH, 1);  // as the service access shows it
             SetDimmed(pCalib, NUMSlopeValue, 0);
             UiClick(pCalib, BTNWriteXFLASH);
         },
         program},
        {"graph export, none before", [] { GraphMenuAction(pPA, GRAPHVideo, GRAPH_SAVE_CSV); }, folderOf(work)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        EXPECT_EQ(startOf(c.open), c.folder);
    }

    // an export made into a folder: the next export of any graph starts there
    const std::string graphs = work + "/graphs";
    ASSERT_EQ(std::system(("mkdir -p '" + graphs + "'").c_str()), 0);
    AnswerFile(graphs + "/video.csv");
    ASSERT_EQ(GraphMenuAction(pPA, GRAPHVideo, GRAPH_SAVE_CSV), 1);
    EXPECT_EQ(startOf([] { GraphMenuAction(pPA, GRAPHRaw, GRAPH_SAVE_PNG); }), folderOf(graphs));
}

}  // namespace
