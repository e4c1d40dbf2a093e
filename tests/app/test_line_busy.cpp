// One job at a time on the line: while the X-FLASH write or a recording runs, every
// other action that would talk to the sensor is refused with the busy text and does
// nothing else; the job itself runs to its end undisturbed.  Against the simulated
// sensor at the line's pace, so that the jobs last while the test presses.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "calib/calib.h"
#include "link/line.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/rules.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

const char kBusy[] = "Transfer busy - press again when it ends!";

int codeOf(const SimRxEvent& e) { return (e.bytes[2] << 8) | e.bytes[3]; }

struct Press {
    const char* what;
    std::function<void()> press;
};

// Every action of the window that would talk to the sensor.
std::vector<Press> sensorActions()
{
    return {
        {"RUN", [] { UiClick(pPA, BTNRun); }},
        {"VIDEO", [] { UiClick(pPA, BTNVideo); }},
        {"GET", [] { UiClick(pPA, BTNGet); }},
        {"SEND", [] { UiClick(pPA, BTNSend); }},
        {"RESET", [] { UiClick(pPA, ButtonReset); }},
        {"TEACH", [] { UiClick(pPara2, ButtonTeach); }},
        {"threshold slider", [] { UiClick(pPara2, SLIDEVideoThreshold); }},
        {"GET V-THD", [] { UiClick(pPara2, CBTNGetThreshold); }},
        {"SAVE V-THD", [] { UiClick(pPara2, CBTNSaveThreshold); }},
        {"calibration step", [] { UiUserSetValue(pCalib, CheckStep2, 1); }},
        {"calibration save", [] { UiClick(pCalib, ButtonSaveCalValues); }},
        {"calibration discard", [] { UiClick(pCalib, DiscardCalibration); }},
    };
}

class LineBusy : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimOptions o;  // paced: the jobs take the line's time
        ASSERT_TRUE(StartProgram(h, o));
        // AUTO threshold mode, so that the slider's press and the two threshold buttons
        // would talk to the sensor; the calibration's controls usable
        UiUserSetValue(pPara2, DROPvthdmode, 1);
        const int undim[] = {CheckStep2, ButtonSaveCalValues};
        for (int id : undim)
            SetDimmed(pCalib, id, 0);
        slopeval = 33.25;
        interval = -54.25;
        ClearPopups();
        SimClearReceived(h.sim);
        StatusHistory();
    }
    void TearDown() override { StopProgram(h); }

    // Presses every action while a job runs; each is refused at once with the busy text.
    void pressAll(std::vector<std::string>* refusedWith)
    {
        for (const Press& p : sensorActions()) {
            ShowStatus("-");
            p.press();
            refusedWith->push_back(std::string(p.what) + ": " + StatusLine());
        }
    }
    void expectRefused(const std::vector<std::string>& refusedWith)
    {
        ASSERT_EQ(refusedWith.size(), sensorActions().size()) << "the presses came while the job ran";
        for (const std::string& s : refusedWith)
            EXPECT_NE(s.find(kBusy), std::string::npos) << s;
        EXPECT_EQ(GetInt(pCalib, CheckStep2), 0) << "the refused tick is taken back";
        EXPECT_EQ(calib_flag, 0) << "no calibration was activated";
        for (const PopupRecord& p : Popups())
            if (p.title != "X-FLASH write") {  // the write's own question, before the clear
                EXPECT_NE(p.kind, "confirm") << "a refused action asks nothing: " << p.message;
            }
    }

    Harness h;
};

TEST_F(LineBusy, XFlashWriteRefusesEveryOtherSensorActionAndEndsComplete)
{
    std::string table;
    for (int i = 0; i < LinTableEntries(); ++i)
        table += "0\n";
    const std::string path = TempDir() + "/XF-LINEAR.DAT";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(table.data(), 1, table.size(), f);
    std::fclose(f);

    SetVisible(pCalib, BTNWriteXFLASH, 1);
    SetDimmed(pCalib, BTNWriteXFLASH, 0);
    AnswerFile(path);
    AnswerConfirm(true);  // the table it holds, before the clear
    std::vector<std::string> refusedWith;
    After(500, [&] { pressAll(&refusedWith); });
    UiClick(pCalib, BTNWriteXFLASH);  // returns when the write has ended

    expectRefused(refusedWith);
    EXPECT_EQ(stop_flag, 1) << "no loop was started";
    EXPECT_EQ(StatusLine(), "X-FLASH Data successfully written!") << "no block was lost to another action";
    // nothing but the write went to the sensor
    int others = 0, blocks = 0;
    for (const SimRxEvent& e : SimReceived(h.sim)) {
        if (e.bytes.size() != 36)
            continue;
        if (codeOf(e) == CMD_XFLASH_WRITE)
            ++blocks;
        else if (codeOf(e) != CMD_XFLASH_CLEAR)
            ++others;
    }
    EXPECT_EQ(blocks, LinTableEntries() / 8);
    EXPECT_EQ(others, 0);
    EXPECT_EQ(lineJob, 0) << "the line is free again";
    // and once it has ended, the actions work again
    UiClick(pPA, ButtonReset);
    EXPECT_EQ(StatusLine(), "Reset of analog-output Max/Min OK!");
}

TEST_F(LineBusy, RecordingRefusesTheActionsItDoesNotDim)
{
    const std::string file = TempDir() + "/RECORD.DAT";
    std::snprintf(rec_fname, sizeof rec_fname, "%s", file.c_str());
    SetValue(pRec, TEXTBOXrecfile, file.c_str());
    SetValue(pRec, NUMsample, 40);
    SetValue(pRec, NUMinctime, 0.05);
    std::vector<std::string> refusedWith;
    After(500, [&] { pressAll(&refusedWith); });
    UiClick(pRec, CBTNStartRecord);  // returns when the recording has ended

    // RUN, VIDEO and TEACH are dimmed by the recorder itself: their clicks do nothing
    std::vector<std::string> notDimmed;
    for (const std::string& s : refusedWith)
        if (s.rfind("RUN:", 0) != 0 && s.rfind("VIDEO:", 0) != 0 && s.rfind("TEACH:", 0) != 0)
            notDimmed.push_back(s);
    ASSERT_EQ(refusedWith.size(), sensorActions().size()) << "the presses came while the recording ran";
    for (const std::string& s : notDimmed)
        EXPECT_NE(s.find(kBusy), std::string::npos) << s;
    EXPECT_EQ(GetInt(pCalib, CheckStep2), 0);
    EXPECT_EQ(GetInt(pRec, NUMsamplecount), 40) << "the recording ran to its end";
    int others = 0;
    for (const SimRxEvent& e : SimReceived(h.sim))
        if (e.bytes.size() == 36 && codeOf(e) != CMD_MEASURE && codeOf(e) != CMD_COMPACT)
            ++others;
    EXPECT_EQ(others, 0) << "nothing but the recording's requests went to the sensor";
    EXPECT_EQ(lineJob, 0);
}

TEST_F(LineBusy, TeachAndTheCalibrationExchangesRefuseOtherSensorActionsWhileTheyWait)
{
    struct Job {
        const char* what;
        int code;  // the command whose answer comes late
        std::function<void()> start;
    };
    const Job jobs[] = {
        {"TEACH", CMD_TEACH, [] { UiClick(pPara2, ButtonTeach); }},
        {"calibration activation", CMD_CALIBRATION,
         [] {
             SetDimmed(pCalib, CheckStep1, 0);
             UiUserSetValue(pCalib, CheckStep1, 1);
         }},
        {"calibration save", CMD_CALIBRATION, [] { UiClick(pCalib, ButtonSaveCalValues); }},
    };
    for (const Job& j : jobs) {
        SCOPED_TRACE(j.what);
        SimSetFault(h.sim, SimFault{SimFault::Late, 1, j.code, 0.8});
        std::vector<std::string> refused;
        int heldDuring = -1;
        After(300, [&] {
            heldDuring = lineJob != 0;
            for (int id : {ButtonReset, BTNGet, BTNSend}) {
                ShowStatus("-");
                UiClick(pPA, id);
                refused.push_back(StatusLine());
            }
            // the activation starts RUN once answered: it ends here
            After(900, [] { UiClick(pPA, BTNStop); });
        });
        SimClearReceived(h.sim);
        j.start();
        Pump(1.0);
        EXPECT_EQ(heldDuring, 1);
        ASSERT_EQ(refused.size(), 3u);
        for (const std::string& s : refused)
            EXPECT_EQ(s, kBusy);
        int others = 0;
        for (const SimRxEvent& e : SimReceived(h.sim)) {
            const int code = e.bytes.size() == 36 ? codeOf(e) : -1;
            others += code == CMD_RESET_ANALOG || code == CMD_RAM_WRITE;
        }
        EXPECT_EQ(others, 0) << "no refused command reached the sensor";
        EXPECT_EQ(lineJob, 0);
        SetValue(pCalib, CheckStep1, 0);
        calib_flag = 0;
    }
}

}  // namespace
