// The controls' start values, untouched: a save writes exactly the default parameter file.
// A program of its own, so that no other test has touched a control before.
#include "tests/params/params_support.h"

#include "platform/util.h"

namespace {
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ProgramWithoutSensor);

std::string ReadFile(const std::string& path)
{
    static char buf[8192];
    const long n = ReadWholeFile(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string("<unreadable>") : std::string(buf, size_t(n));
}

TEST(StartValues, SavingWritesTheThirtyDefaultNumbers)
{
    const std::string path = TempDir() + "/QTAMpara.cfg";
    UiClick(pPA, RBTFile);
    ASSERT_EQ(target, DATFILE);
    AnswerFile(path);
    ClearPopups();
    UiClick(pPA, BTNSend);

    const char* expected =
        "   500\r\n     1\r\n     1\r\n     1\r\n     1\r\n  1024\r\n   512\r\n   100\r\n   100\r\n     1\r\n"
        "     0\r\n     0\r\n     0\r\n     1\r\n     0\r\n    40\r\n    70\r\n     0\r\n     1\r\n     0\r\n"
        "     0\r\n     0\r\n     0\r\n     0\r\n     0\r\n     0\r\n  1024\r\n     0\r\n 32767\r\n     0\r\n";
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(StatusLine(), "Parameter-File saved: QTAMpara.cfg") << "the save's outcome";
    ASSERT_EQ(Popups().size(), 1u) << "a new file needs no overwrite question";
    EXPECT_EQ(Popups()[0].title, "Q-TAM-VM-Series Parameter File");
    EXPECT_EQ(Popups()[0].mode, FILE_SAVE);
    EXPECT_EQ(Popups()[0].defaultName, "QTAMpara.cfg");
    EXPECT_EQ(Popups()[0].filter, "*.cfg");
    EXPECT_EQ(Popups()[0].startDir, std::string(proj_dir));
    EXPECT_EQ(std::string(file_name), path);

    // and loading it gives the same record back
    const auto saved = RecordWords();
    SetValue(pPara2, SLIDEpower, 123);
    parameter.power = 321;
    AnswerFile(path);
    UiClick(pPA, BTNGet);
    EXPECT_EQ(RecordWords(), saved);
    EXPECT_EQ(GetInt(pPara2, SLIDEpower), 500);
}
}  // namespace
