// GET and SEND against the simulated sensor on a pseudo-terminal: what the sensor's
// memory holds afterwards, the frames that really went over the line, the status line,
// a silent sensor, and a second press while a GET waits.
#include "tests/params/params_support.h"

#include "link/line.h"
#include "platform/util.h"
#include "tests/support/program_seams.h"

namespace {
Harness g_h;
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ProgramWithSimSensor(g_h));

enum { MEM_RAM = 0, MEM_EEPROM = 1 };
using Set = std::array<uint16_t, 15>;

// Sets the sensor holds, every word different from the defaults; power and the fixed
// threshold out of range, so the limits show.
const Set kRam0 = {1200, 1, 0, 3, 17, 2000, 1500, 250, 300, 8, 2, 5, 1, 2, 0};
const Set kRam1 = {2000, 66, 3, 4321, 2, 11, 12, 13, 14, 15, 16, 4464, 1, 33767, 0};
// The same set in serial mode 0: the sensor sends nothing by itself.
const Set kRam1Quiet = {2000, 66, 0, 4321, 2, 11, 12, 13, 14, 15, 16, 4464, 1, 33767, 0};
const Set kEe0 = {800, 0, 1, 2, 30, 1900, 1000, 40, 50, 16, 1, 3, 0, 0, 1};
const Set kEe1 = {45, 5, 1, 99, 3, 21, 22, 23, 24, 25, 26, 3000, 0, 30000, 0};

Set SensorSet(int mem, int set)
{
    Set w{};
    SimGetSet(g_h.sim, mem, set, w.data());
    return w;
}

std::vector<SimRxEvent> Frames()
{
    std::vector<SimRxEvent> out;
    for (SimRxEvent& e : SimReceived(g_h.sim))
        if (e.bytes.size() == 36)
            out.push_back(e);
    return out;
}

int Count(const std::vector<std::string>& texts, const std::string& t)
{
    return int(std::count(texts.begin(), texts.end(), t));
}

class Transfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimClearFaults(g_h.sim);
        if (target != RAM)
            UiClick(pPA, RBTRam);
        ASSERT_EQ(target, RAM);
        // A reply a test before left owed is let in: each test starts on a line in step.
        // (A GET brings it in step whatever frames the sensor sends by itself.)
        if (LineOwesReply())
            UiClick(pPA, BTNGet);
        ASSERT_FALSE(LineOwesReply());
        ShowDefaults();
        SimSetSet(g_h.sim, MEM_RAM, 0, kRam0.data());
        SimSetSet(g_h.sim, MEM_RAM, 1, kRam1.data());
        SimSetSet(g_h.sim, MEM_EEPROM, 0, kEe0.data());
        SimSetSet(g_h.sim, MEM_EEPROM, 1, kEe1.data());
        Pump(0.05);
        SimClearReceived(g_h.sim);
        StatusHistory();
    }
    void TearDown() override { SimClearFaults(g_h.sim); }
};

// RAM set 1 of the sensor holds its serial mode: in modes other than 0 it sends compact
// frames by itself, and a reply can follow one of them by a millisecond.  That case is
// kept apart on purpose, at a frame rate that makes such a meeting near certain.
TEST_F(Transfer, GetShowsTheSensorsSetsFromRamOrEeprom)
{
    struct Case {
        const char* what;
        int radio;
        int code;
        Set set0, set1, sensorRam1;
        double selfSent;
    };
    const Case cases[] = {
        {"RAM", RBTRam, 2, kRam0, kRam1Quiet, kRam1Quiet, 0},
        {"EEPROM", RBTEeprom, 4, kEe0, kEe1, kRam1Quiet, 0},
        {"RAM of a sensor sending frames by itself", RBTRam, 2, kRam0, kRam1, kRam1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimSetSet(g_h.sim, MEM_RAM, 1, c.sensorRam1.data());
        SimSetTriggerRate(g_h.sim, c.selfSent > 0 ? c.selfSent : 20);
        ShowDefaults();
        if (c.radio != RBTRam)
            UiClick(pPA, c.radio);
        SimClearReceived(g_h.sim);
        StatusHistory();
        const auto asked = RecordWords();
        UiClick(pPA, BTNGet);

        // two requests, each carrying the PC's copy of the set asked for
        const auto frames = Frames();
        ASSERT_EQ(frames.size(), 2u);
        for (int set = 0; set < 2; ++set) {
            EXPECT_EQ(FrameWord(frames[size_t(set)].bytes, 0), 0x55);
            EXPECT_EQ(FrameWord(frames[size_t(set)].bytes, 1), c.code);
            EXPECT_EQ(FrameWord(frames[size_t(set)].bytes, 2), set);
            EXPECT_EQ(FramePayload(frames[size_t(set)].bytes), Words15(asked, set));
        }
        const auto status = StatusHistory();
        EXPECT_EQ(Count(status, "Waiting for parameter-frame ..."), 2);
        EXPECT_EQ(Count(status, "Parameter-frame received! - Line Ok!"), 2);

        // the record holds the sensor's sets, limited, and every control shows it
        Set want0 = c.set0, want1 = c.set1;
        if (want0[0] > 1000)
            want0[0] = 500;
        if (want1[0] > 950)
            want1[0] = 950;
        if (want1[1] < 10)
            want1[1] = 10;
        const auto got = RecordWords();
        EXPECT_EQ(Words15(got, 0), want0);
        EXPECT_EQ(Words15(got, 1), want1);
        ExpectControlsShowRecord(c.what);
        if (c.radio != RBTRam)
            UiClick(pPA, c.radio);  // back to RAM
    }
    SimSetTriggerRate(g_h.sim, 20);
}

// Twenty GETs in a row against a sensor that sends 1000 frames a second by itself: each
// reply is found among them, none is thrown away with the frames around it.
TEST_F(Transfer, GetFromASensorSendingFramesByItselfFindsEveryReply)
{
    SimSetTriggerRate(g_h.sim, 1000);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("GET " + std::to_string(round));
        ShowDefaults();
        StatusHistory();
        UiClick(pPA, BTNGet);
        const auto status = StatusHistory();
        EXPECT_EQ(Count(status, "Parameter-frame received! - Line Ok!"), 2);
        ASSERT_EQ(Count(status, "Timeout-RS-232..."), 0);
        // words the panel's limits leave alone: set-point, serial mode, the calibration
        const auto got = RecordWords();
        EXPECT_EQ(got[6], kRam0[6]);
        EXPECT_EQ(got[15 + 2], kRam1[2]);
        EXPECT_EQ(got[15 + 3], kRam1[3]);
        for (int w = 11; w < 15; ++w)
            EXPECT_EQ(got[size_t(15 + w)], kRam1[size_t(w)]) << "word " << w;
    }
    SimSetTriggerRate(g_h.sim, 20);
}

TEST_F(Transfer, SendPutsTheEditedControlsIntoTheSensor)
{
    struct Case {
        const char* what;
        int radio;
        int code;
        int mem;
    };
    const Case cases[] = {
        {"RAM", RBTRam, 1, MEM_RAM},
        {"EEPROM", RBTEeprom, 3, MEM_EEPROM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // a GET first brings the words without a control (aux_flag, aux_value, spare)
        UiClick(pPA, BTNGet);
        auto want = RecordWords();
        // edits in the controls
        UiUserSetValue(pPara1, DROPtrigmode, 1);
        want[10] = 1;
        UiUserSetValue(pPA, NEDITEdgeLeft, 40);
        want[4] = 40;
        UiUserSetValue(pPara2, SLIDEpower, 321);
        want[0] = 321;
        UiUserSetValue(pPara2, SLIDEVideoThreshold, 77);
        want[15] = 77;
        SetValue(pCalib, NUMSlopeValue, 2.5);
        want[26] = 2560;
        want[27] = 0;

        if (c.radio != RBTRam)
            UiClick(pPA, c.radio);
        SimClearReceived(g_h.sim);
        StatusHistory();
        UiClick(pPA, BTNSend);
        Pump(0.2);

        const auto frames = Frames();
        ASSERT_EQ(frames.size(), 2u);
        for (int set = 0; set < 2; ++set) {
            EXPECT_EQ(FrameWord(frames[size_t(set)].bytes, 0), 0x55);
            EXPECT_EQ(FrameWord(frames[size_t(set)].bytes, 1), c.code);
            EXPECT_EQ(FrameWord(frames[size_t(set)].bytes, 2), set);
            EXPECT_EQ(FramePayload(frames[size_t(set)].bytes), Words15(want, set));
            EXPECT_EQ(SensorSet(c.mem, set), Words15(want, set));
        }
        EXPECT_GE(frames[1].t - frames[0].t, 0.09) << "0.1 s between the two sets";
        const auto status = StatusHistory();
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status.front(), "Transmit...");
        EXPECT_EQ(status.back(), "Transmit para1 - Line Ok!");
        EXPECT_EQ(Count(status, "Transmit para0 - Line Ok!"), 1);
        if (c.radio != RBTRam)
            UiClick(pPA, c.radio);
    }
}

TEST_F(Transfer, SendDuringARunningLoopLetsTheLoopGoOn)
{
    stop_flag = 0;
    UiClick(pPA, BTNSend);
    EXPECT_EQ(rx_flag, 8);
    stop_flag = 1;
}

TEST_F(Transfer, SilentSensorTimesOutBothSetsAndShowsTheRecordAgain)
{
    SimFault f;
    f.kind = SimFault::Silent;
    f.count = -1;
    SimSetFault(g_h.sim, f);
    parameter.spare[2] = 5150;
    const auto before = RecordWords();
    SetValue(pPara2, SLIDEpower, 123);  // an edit not sent

    // set 0 times out, then set 1 is asked for: two time-outs and the two pauses
    const double t0 = Seconds();
    UiClick(pPA, BTNGet);
    const double took = Seconds() - t0;
    EXPECT_GT(took, 2 * TIMEOUT + 0.1);
    EXPECT_LT(took, 2 * TIMEOUT + 0.9);

    EXPECT_EQ(RecordWords(), before);
    EXPECT_EQ(GetInt(pPara2, SLIDEpower), 500) << "the edit is replaced by the record";
    ExpectControlsShowRecord("after the time-outs");
    const auto status = StatusHistory();
    EXPECT_EQ(Count(status, "Timeout-RS-232..."), 2);
    EXPECT_EQ(Count(status, "Parameter-frame received! - Line Ok!"), 0);
    EXPECT_EQ(StatusLine(), "Timeout-RS-232...");
    // set 0, then the echo that would bring the line back in step before set 1: it is
    // not answered either, so set 1's request does not go out on a line out of step
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(FrameWord(frames[0].bytes, 1), CMD_RAM_READ);
    EXPECT_EQ(FrameWord(frames[1].bytes, 1), CMD_ECHO);
}

TEST_F(Transfer, FileTargetSendsNothingToTheSensor)
{
    UiClick(pPA, RBTFile);
    AnswerFile("");
    UiClick(pPA, BTNGet);
    AnswerFile(TempDir() + "/x.cfg");
    UiClick(pPA, BTNSend);
    Pump(0.2);
    EXPECT_TRUE(SimReceived(g_h.sim).empty());
    UiClick(pPA, RBTRam);
}

TEST_F(Transfer, GetOrSendPressedWhileAGetWaitsIsRefusedWithAShortText)
{
    SimFault late;
    late.kind = SimFault::Late;
    late.count = 1;
    late.onlyCode = 2;
    late.lateSeconds = 0.6;
    SimSetFault(g_h.sim, late);
    bool pressed = false;
    After(150, [] { UiClick(pPA, BTNSend); });
    After(300, [&pressed] {
        UiClick(pPA, BTNGet);
        pressed = true;
    });
    UiClick(pPA, BTNGet);
    ASSERT_TRUE(pressed);

    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 2u) << "only the first GET's two requests";
    EXPECT_EQ(FrameWord(frames[0].bytes, 1), 2);
    EXPECT_EQ(FrameWord(frames[0].bytes, 2), 0);
    EXPECT_EQ(FrameWord(frames[1].bytes, 1), 2);
    EXPECT_EQ(FrameWord(frames[1].bytes, 2), 1);
    const auto status = StatusHistory();
    EXPECT_EQ(Count(status, "Parameter-frame received! - Line Ok!"), 2);
    EXPECT_EQ(Count(status, "Transmit..."), 0);
    EXPECT_EQ(Count(status, "Transfer busy - press again when it ends!"), 2) << "a refusal without a word";
    EXPECT_EQ(parameter.teachval, kRam0[6]);
    EXPECT_EQ(parameter.aux_value, kRam1[3]);

    // once the GET has ended the buttons work again
    SimClearReceived(g_h.sim);
    UiClick(pPA, BTNSend);
    Pump(0.1);
    ASSERT_EQ(Frames().size(), 2u);
    EXPECT_EQ(FrameWord(Frames()[0].bytes, 1), 1);
}
}  // namespace
