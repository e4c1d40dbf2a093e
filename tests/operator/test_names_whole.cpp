// Paths, names and values from outside the program are taken whole or refused with a
// message, never cut to the program's buffers: a cut name opens another device, writes
// another file or loads another form.  Each source with a value one character longer than
// its buffer holds (refused, and nothing used under the cut name) and one that just fits
// (taken): the file dialogs and the typed device path answered by the test, the program's
// folder, the form resource, a folder kept in the settings and a network address.
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "app/app.h"
#include "link/com232.h"
#include "platform/graph_tools.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

// The longest path the parameter file's and the recorder file's buffers hold.
constexpr size_t kPathMax = sizeof file_name - 1;
static_assert(sizeof rec_fname == sizeof file_name && sizeof proj_dir == sizeof file_name);

bool exists(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Folders below `dir` until the path is `length` characters long (the last folder made
// too when `folder`); else the last part is a file name ending in `suffix`, not made.
std::string PathOfLength(const std::string& dir, size_t length, const std::string& suffix = "", bool folder = false)
{
    std::string p = dir;
    while (p.size() + 1 + 100 + 1 + 20 < length) {
        p += "/" + std::string(100, 'd');
        mkdir(p.c_str(), 0700);
    }
    p += "/";
    p += std::string(length - p.size() - suffix.size(), 'n') + suffix;
    if (folder)
        mkdir(p.c_str(), 0700);
    return p;
}

std::string documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString(); }

// The typed device path, answered as the real popup does: a text longer than the
// program's buffer is refused (-1), never cut.
std::deque<std::string> g_typed;
int answerText(const char*, const char*, char* text, int size)
{
    if (g_typed.empty())
        return 0;
    const std::string t = g_typed.front();
    g_typed.pop_front();
    if (t.size() >= size_t(size))
        return -1;
    std::memcpy(text, t.c_str(), t.size() + 1);
    return 1;
}

bool statusShown(const std::string& text)
{
    for (const std::string& s : StatusHistory())
        if (s == text)
            return true;
    return false;
}

}  // namespace

// The program's folder (where the operator's files go): taken when its path with the
// default recorder file fits the recorder file's buffer; else the documents folder, the
// recorder file never cut.
TEST(NamesWhole, TheProgramsFolderIsTakenOnlyWhenTheRecorderFileInItFitsWhole)
{
    const std::string dir = TempDir();
    const size_t withFile = std::strlen("/RECORD.DAT");
    // a folder of 260 characters whose first 259 name a folder too
    mkdir((dir + "/a").c_str(), 0700);
    const std::string cut = PathOfLength(dir + "/a", kPathMax, "", true);
    const std::string longer = cut + "x";
    mkdir(longer.c_str(), 0700);
    struct Case {
        const char* what;
        std::string folder;
        bool taken;
    };
    mkdir((dir + "/b").c_str(), 0700);
    mkdir((dir + "/c").c_str(), 0700);
    // clang-format off
    const Case cases[] = {
        {"folder and recorder file of 259 characters", PathOfLength(dir + "/b", kPathMax - withFile, "", true), true},
        {"folder and recorder file of 260 characters", PathOfLength(dir + "/c", kPathMax - withFile + 1, "", true), false},
        {"folder of 260 characters",                   longer,                                                 false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(exists(c.folder));
        startOptions.programDir = c.folder.c_str();
        ASSERT_EQ(StartProgramOn(nullptr), 0);
        startOptions.programDir = nullptr;
        const std::string folder = c.taken ? c.folder : documents();
        EXPECT_EQ(std::string(proj_dir), folder);
        EXPECT_EQ(std::string(rec_fname), folder + "/RECORD.DAT");
        char shown[600];
        GetText(pRec, TEXTBOXrecfile, shown, sizeof shown);
        EXPECT_EQ(std::string(shown), folder + "/RECORD.DAT");
        StopProgram();
    }
}

// The form resource named for the start-up: a path longer than its buffer ends the
// start-up with -1 and a message, and is not cut to the copy of the forms at the cut name.
TEST(NamesWhole, AFormResourceWhosePathDoesNotFitIsRefusedNotCut)
{
    char real[1024];
    ASSERT_EQ(FindDataFile("Q-TAM-VM-RaravI303.uir", real, sizeof real), 1);
    const std::string dir = TempDir();
    mkdir((dir + "/f").c_str(), 0700);
    mkdir((dir + "/g").c_str(), 0700);
    const std::string fits = PathOfLength(dir + "/f", 299, ".uir");
    const std::string cut = PathOfLength(dir + "/g", 299, ".uir");
    const std::string tooLong = cut + "x";
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(real), QString::fromStdString(fits)));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(real), QString::fromStdString(cut)));  // what a cut would load
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(real), QString::fromStdString(tooLong)));

    startOptions.resourcePath = tooLong.c_str();
    EXPECT_EQ(StartProgramOn(nullptr), -1);
    startOptions.resourcePath = nullptr;
    UiUnloadResource(cut.c_str());  // in case it was loaded after all

    startOptions.resourcePath = fits.c_str();
    EXPECT_EQ(StartProgramOn(nullptr), 0);
    startOptions.resourcePath = nullptr;
    StopProgram();
}

// Every file dialog of the window and the typed device path, answered with a path one
// character longer than the program keeps (refused with its message, nothing written or
// opened under the cut name) and with one that just fits (taken).
TEST(NamesWhole, TheWindowsDialogsTakeAPathWholeOrRefuseItWithAMessage)
{
    SimSensor* sim = StartSensor(NoPace());
    ASSERT_NE(sim, nullptr);
    Harness h;
    h.sim = sim;
    ASSERT_EQ(StartProgramOn(SimDevicePath(sim).c_str()), 0);
    SetTextAnswerer(answerText);
    const std::string dir = TempDir();
    int folders = 0;
    auto below = [&](size_t length, const std::string& suffix) {
        const std::string d = dir + "/" + std::to_string(++folders);
        mkdir(d.c_str(), 0700);
        return PathOfLength(d, length, suffix);
    };
    // a device path of 299 characters that leads to the sensor, and one of 300
    const std::string device = below(299, "");
    ASSERT_EQ(symlink(SimDevicePath(sim).c_str(), device.c_str()), 0);
    const std::string longDevice = below(300, "");
    ASSERT_EQ(symlink(SimDevicePath(sim).c_str(), longDevice.substr(0, 299).c_str()), 0);

    auto fileTarget = [] {
        if (!GetInt(pPA, RBTFile))
            UiClick(pPA, RBTFile);  // (a click on the chosen one would choose RAM)
    };
    auto saveParameters = [=] {
        fileTarget();
        UiClick(pPA, BTNSend);
    };
    auto loadParameters = [=] {
        fileTarget();
        UiClick(pPA, BTNGet);
    };
    auto chooseRecorderFile = [] { UiClick(pRec, PICBTNrecfile); };
    auto openRecording = [] { UiClick(pRec, CBTNViewRecord); };
    auto typeDevice = [] { UiUserSetValue(pPA, DropDCom, PORT_RING_TYPE_PATH); };
    auto loadTable = [] {
        SetVisible(pCalib, BTNWriteXFLASH, 1);
        SetDimmed(pCalib, BTNWriteXFLASH, 0);
        UiClick(pCalib, BTNWriteXFLASH);  // the table's preview is answered No: nothing sent
    };

    struct Case {
        const char* what;
        std::string path;
        std::function<void()> act;
        bool typed;                                     // the answer of the typed device path, else of the file dialog
        const char* status;                             // the message of a refusal; "" when the path is taken
        std::function<bool(const std::string&)> check;  // taken whole, or nothing under the cut name
    };
    const std::string savedFits = below(kPathMax, ".cfg");
    const std::string recordFits = below(kPathMax, ".dat");
    const std::string tableFits = below(kPathMax, ".dat");
    {
        std::string table;
        for (int i = 0; i < 2048; ++i)
            table += std::to_string(1000 + i) + "\r\n";
        ASSERT_EQ(AppendToFile(tableFits.c_str(), table.data(), int(table.size())), 1);
    }
    auto notWritten = [](const std::string& p) { return !exists(p.substr(0, kPathMax)); };
    auto nothing = [](const std::string&) { return true; };
    // clang-format off
    const Case cases[] = {
        {"parameter file saved, 260 characters", below(kPathMax + 1, ".cfg"), saveParameters, false,
         "Parameter-File not saved - path too long!", notWritten},
        {"parameter file saved, 259 characters", savedFits, saveParameters, false, "",
         [](const std::string& p) { return exists(p) && std::string(file_name) == p; }},
        // (a cut name would load the file just saved)
        {"parameter file loaded, 260 characters", savedFits + "x", loadParameters, false,
         "Parameter-File not loaded - path too long!", nothing},
        {"parameter file loaded, 259 characters", savedFits, loadParameters, false, "",
         [](const std::string& p) { return std::string(file_name) == p &&
                                           StatusLine().rfind("Parameter-File loaded: ", 0) == 0; }},
        {"recorder file chosen, 260 characters", below(kPathMax + 1, ".dat"), chooseRecorderFile, false,
         "Recorder-File not chosen - path too long!", notWritten},
        {"recorder file chosen, 259 characters", recordFits, chooseRecorderFile, false, "",
         [](const std::string& p) { return std::string(rec_fname) == p; }},
        {"recording opened, 260 characters", recordFits + "x", openRecording, false,
         "Recording not opened - path too long!", nothing},
        // (a cut name would read the table beside it)
        {"linearisation table loaded, 260 characters", tableFits + "x", loadTable, false,
         "Linearisation file not loaded: its path is too long!", nothing},
        {"linearisation table loaded, 259 characters", tableFits, loadTable, false, "",
         [](const std::string& p) { return std::string(file_name) == p; }},
        // (a cut name would open the sensor again)
        {"device path typed, 300 characters", longDevice, typeDevice, true,
         "Device path too long - port not changed!", nothing},
        {"device path typed, 299 characters", device, typeDevice, true, "",
         [](const std::string& p) { return std::string(PortDeviceName(com)) == p && PortIsOpen(com); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StatusHistory();  // what came before
        const std::string fileBefore = file_name, recBefore = rec_fname;
        const int comBefore = com;
        if (c.typed)
            g_typed.push_back(c.path);
        else
            AnswerFile(c.path);
        c.act();
        if (*c.status) {
            EXPECT_TRUE(statusShown(c.status)) << StatusLine();
            EXPECT_EQ(std::string(file_name), fileBefore);
            EXPECT_EQ(std::string(rec_fname), recBefore);
            EXPECT_EQ(com, comBefore);
        }
        EXPECT_TRUE(c.check(c.path)) << StatusLine();
        g_typed.clear();
    }
    SetTextAnswerer(nullptr);
    StopProgram(h);
}

// A folder kept in the settings for the graphs' export dialog: one too long for the
// program is not cut to the folder of its first characters; the dialog starts in the
// current folder then.
TEST(NamesWhole, AnExportFolderFromTheSettingsIsNotCut)
{
    const std::string dir = TempDir();
    char shortBuffer[1024];
    const std::string cut = PathOfLength(dir, sizeof shortBuffer - 1, "", true);
    const std::string longer = cut + "x";
    mkdir(longer.c_str(), 0700);
    ASSERT_TRUE(exists(longer));
    SetSettingText("export/folder", longer.c_str());
    GraphExportFolder(shortBuffer, sizeof shortBuffer);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(std::string(shortBuffer), std::string(here));

    SetSettingText("export/folder", cut.c_str());  // one that just fits
    GraphExportFolder(shortBuffer, sizeof shortBuffer);
    EXPECT_EQ(std::string(shortBuffer), cut);
}

// The path given in a graph's export dialog: one longer than the program keeps is
// refused with a message (the dialog's own refusal said, nothing written); one that just
// fits is written.
TEST(NamesWhole, AGraphsExportPathIsWrittenWholeOrRefusedWithAMessage)
{
    ASSERT_EQ(StartProgramOn(nullptr), 0);
    const std::string dir = TempDir();
    mkdir((dir + "/a").c_str(), 0700);
    mkdir((dir + "/b").c_str(), 0700);
    const std::string fits = PathOfLength(dir + "/a", 1023, ".csv");
    const std::string tooLong = PathOfLength(dir + "/b", 1024, ".csv");
    StatusHistory();
    AnswerFile(tooLong);
    EXPECT_EQ(GraphMenuAction(pPA, GRAPHVideo, GRAPH_SAVE_CSV), -1);
    EXPECT_TRUE(statusShown("Graph not saved - path too long!")) << StatusLine();
    EXPECT_FALSE(exists(tooLong.substr(0, 1023)));
    AnswerFile(fits);
    EXPECT_EQ(GraphMenuAction(pPA, GRAPHVideo, GRAPH_SAVE_CSV), 1) << StatusLine();
    EXPECT_TRUE(exists(fits));
    StopProgram();
}

// A network address too long for its normal form is kept as it was given, not cut to
// another server's.
TEST(NamesWhole, ANetworkAddressIsKeptWhole)
{
    const std::string host(420, 'h');
    const std::string address = "tcp://" + host + ":2000";
    const int n = PortAddDevice(address.c_str(), 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(PortDeviceName(n)), address);
}
