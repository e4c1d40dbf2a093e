// GET and SEND against a sensor written here, without any of the project's code: a
// peer on the master side of a pseudo-terminal (tests/support/pty_peer.h) that keeps two parameter sets in each
// of its two memories, answers the read commands 2 and 4 with a 36-byte reply frame and
// stores what the write commands 1 and 3 bring.  It also keeps every frame it received.
#include "tests/params/params_support.h"

#include <mutex>

#include "platform/serial.h"
#include "platform/util.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/pty_peer.h"
#include "tests/support/program_seams.h"

namespace {
using Set = std::array<uint16_t, 15>;

struct TinySensor {
    // How the sensor answers a read of set 0: at once, never, or `lateSeconds` after the
    // request (after the PC's wait for it has ended); silent: it answers nothing at all.
    enum Set0 { kAnswer, kNever, kLate, kSilent };

    PtyPeer peer;
    std::string name;
    std::mutex m;
    Set memory[2][2] = {};  // [0 RAM, 1 EEPROM][set]
    std::vector<std::vector<uint8_t>> frames;
    Set0 set0 = kAnswer;
    double lateSeconds = 0;
    Bytes late;  // a reply to send at `lateAt`
    double lateAt = 0;
    double lateFrom = 0;  // when the request being answered came

    bool Start()
    {
        const bool ok = peer.Start([this](const Bytes& f, double t) { return Answer(f, t); }, nullptr, 0,
                                   [this](double t, double& wakeIn) { return Idle(t, wakeIn); });
        name = peer.Device();
        return ok;
    }
    void Stop() { peer.Stop(); }

    Bytes Answer(const Bytes& f, double t)
    {
        const uint16_t code = WordAt(f, 1);
        const uint16_t arg = WordAt(f, 2) ? 1 : 0;
        std::lock_guard<std::mutex> lock(m);
        frames.push_back(f);
        lateFrom = t;
        if (set0 == kSilent)
            return {};
        Bytes reply = answerOf(code, arg, f);
        // the sensor answers in order: what it answers while a late reply is pending
        // follows that reply
        if (!late.empty() && !reply.empty()) {
            late.insert(late.end(), reply.begin(), reply.end());
            return {};
        }
        return reply;
    }

    Bytes answerOf(uint16_t code, uint16_t arg, const Bytes& f)
    {
        if (code == 1 || code == 3) {
            Set& s = memory[code == 3][arg];
            for (int i = 0; i < 15; ++i)
                s[size_t(i)] = WordAt(f, 3 + i);
        } else if (code == 2 || code == 4) {
            const Set& s = memory[code == 4][arg];
            Bytes reply = AnswerFrame(code, arg, std::vector<uint16_t>(s.begin(), s.end()));
            if (arg == 0 && set0 == kNever)
                return {};
            if (arg == 0 && set0 == kLate) {
                late = reply;
                lateAt = lateFrom + lateSeconds;
                return {};
            }
            return reply;
        } else if (code == 5) {
            return AnswerFrame(5, 0);  // the echo
        }
        return {};
    }

    Bytes Idle(double t, double& wakeIn)
    {
        std::lock_guard<std::mutex> lock(m);
        if (late.empty())
            return {};
        if (t < lateAt) {
            wakeIn = lateAt - t;
            return {};
        }
        Bytes out;
        out.swap(late);
        return out;
    }

    std::vector<std::vector<uint8_t>> Frames()
    {
        std::lock_guard<std::mutex> lock(m);
        return frames;
    }
    void ClearFrames()
    {
        std::lock_guard<std::mutex> lock(m);
        frames.clear();
    }
    Set Memory(int mem, int set)
    {
        std::lock_guard<std::mutex> lock(m);
        return memory[mem][set];
    }
};

TinySensor g_sensor;

// The program starts without a line; then port 1 is opened on the tiny sensor's pty and
// the receive path installed, as the link start does before it checks the line.
class ProgramWithTinySensor : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(g_sensor.Start());
        ASSERT_EQ(StartProgramOn(nullptr), 0);
        PortSetDevice(com, g_sensor.name.c_str());
        ASSERT_GE(PortOpen(com, "", 19200, PARITY_NONE, 8, 1, 4096, 4096), 0);
        PortSetTimeout(com, TIMEOUT);
        PortHandshakeOff(com);
        RestoreReceive();
    }
    void TearDown() override
    {
        StopProgram();
        g_sensor.Stop();
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ProgramWithTinySensor);

TEST(ForeignSensor, GetFillsEveryControlAndSendCarriesExactlyTheEdits)
{
    // every word differs from the defaults, and each lies inside its limits
    const Set set0 = {640, 0, 0, 2, 33, 1800, 777, 120, 90, 4, 1, 3, 1, 2, 1};
    const Set set1 = {55, 65, 2, 9876, 3, 101, 102, 103, 104, 105, 106, 6000, 1, 32000, 0};
    {
        std::lock_guard<std::mutex> lock(g_sensor.m);
        g_sensor.memory[0][0] = set0;
        g_sensor.memory[0][1] = set1;
    }
    ShowDefaults();
    g_sensor.ClearFrames();
    UiClick(pPA, BTNGet);

    EXPECT_EQ(GetInt(pPara2, SLIDEpower), 640);
    EXPECT_EQ(GetInt(pPara1, DROPpolarity), 0);
    EXPECT_EQ(GetInt(pPara1, DROPevalmode), 2);
    EXPECT_EQ(GetInt(pPA, NEDITEdgeLeft), 33);
    EXPECT_EQ(GetInt(pPA, NEDITEdgeRight), 1800);
    EXPECT_EQ(GetInt(pPara2, NEDITTeach), 777);
    EXPECT_EQ(GetInt(pPara1, NEDITToleranceUP), 120);
    EXPECT_EQ(GetInt(pPara1, NEDITTolerance), 90);
    EXPECT_EQ(GetInt(pPara1, DROPaverage), 4);
    EXPECT_EQ(GetInt(pPara1, DROPtrigmode), 1);
    EXPECT_EQ(GetInt(pPara1, DROPanaMode), 3);
    EXPECT_EQ(GetInt(pPara2, BINSWopmode), 1);
    EXPECT_EQ(GetInt(pPara1, DROPhardware), 2);
    EXPECT_EQ(GetInt(pPara2, DROPvthdmode), 1);
    EXPECT_EQ(GetInt(pPara2, SLIDEVideoThreshold), 65) << "AUTO: the slider shows vthdauto";
    EXPECT_EQ(GetInt(pRec, DROPrs232mode), 2);
    EXPECT_EQ(GetInt(pPara2, DROP_Filtertype), 3);
    EXPECT_DOUBLE_EQ(GetDouble(pCalib, NUMSlopeValue), (6000.0 + 65536.0) / 1024.0);
    EXPECT_DOUBLE_EQ(GetDouble(pCalib, NUMOffsetValue), 32000.0 - 32767.0);
    EXPECT_NEAR(GetDouble(pPA, NUMTolUpper), 71536.0 * 120 / 1024000.0, 0.05);
    EXPECT_NEAR(GetDouble(pPA, NUMTolLower), 71536.0 * 90 / 1024000.0, 0.05);
    EXPECT_FALSE(IsVisible(pPA, NUMAnaValue) == 0) << "analog mode 3 shows the analog group";
    EXPECT_FALSE(IsDimmed(pPara2, CBTNGetThreshold)) << "AUTO";
    ASSERT_EQ(g_sensor.Frames().size(), 2u);

    // edits, then SEND to RAM: exactly the sensor's words with the edits
    UiUserSetValue(pPara1, DROPevalmode, 4);
    UiUserSetValue(pPara2, NEDITTeach, 1000);
    UiUserSetValue(pPara2, SLIDEVideoThreshold, 80);  // AUTO: vthdauto
    SetValue(pCalib, NUMOffsetValue, 12.0);
    Set want0 = set0, want1 = set1;
    want0[3] = 4;
    want0[6] = 1000;
    want1[1] = 80;
    want1[13] = 32767 + 12;
    want1[14] = 0;

    g_sensor.ClearFrames();
    UiClick(pPA, BTNSend);
    ASSERT_TRUE(WaitUntil([] { return g_sensor.Frames().size() >= 2; }, 2.0));
    const auto frames = g_sensor.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(FrameWord(frames[0], 0), 0x55);
    EXPECT_EQ(FrameWord(frames[0], 1), 1);
    EXPECT_EQ(FrameWord(frames[0], 2), 0);
    EXPECT_EQ(FramePayload(frames[0]), want0);
    EXPECT_EQ(FrameWord(frames[1], 0), 0x55);
    EXPECT_EQ(FrameWord(frames[1], 1), 1);
    EXPECT_EQ(FrameWord(frames[1], 2), 1);
    EXPECT_EQ(FramePayload(frames[1]), want1);
    EXPECT_EQ(g_sensor.Memory(0, 0), want0);
    EXPECT_EQ(g_sensor.Memory(0, 1), want1);
}

// Set 1 is asked for also when set 0 did not come, and never gets set 0's words: a reply
// of set 0 coming late arrives while the line is brought back in step (an echo and its
// answer) and is dropped.  A sensor that answers nothing ends the GET after two time-outs.
TEST(ForeignSensor, SetOneIsAskedForWhenSetZeroDidNotCome)
{
    const Set set0 = {640, 0, 0, 2, 33, 1800, 777, 120, 90, 4, 1, 3, 1, 2, 1};
    const Set set1 = {55, 65, 2, 9876, 3, 101, 102, 103, 104, 105, 106, 6000, 1, 32000, 0};
    struct Case {
        const char* name;
        TinySensor::Set0 set0;
        bool set1Comes;
    };
    // clang-format off
    const Case cases[] = {
        {"set 0 never answered",           TinySensor::kNever,  true},
        {"set 0 answered 0.4 s too late",  TinySensor::kLate,   true},
        {"nothing answered",               TinySensor::kSilent, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(g_sensor.m);
            g_sensor.memory[0][0] = set0;
            g_sensor.memory[0][1] = set1;
            g_sensor.set0 = c.set0;
            g_sensor.lateSeconds = TIMEOUT + 0.4;
        }
        ShowDefaults();
        const auto before = RecordWords();
        g_sensor.ClearFrames();
        StatusHistory();

        const double t0 = Seconds();
        UiClick(pPA, BTNGet);
        const double took = Seconds() - t0;
        Pump(0.5);  // a late reply still on its way arrives

        // the frames: set 0, the echo that brings the line back in step, set 1
        std::vector<std::pair<int, int>> sent;
        for (const auto& f : g_sensor.Frames())
            sent.push_back({FrameWord(f, 1), FrameWord(f, 2)});
        if (c.set1Comes)
            EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{2, 0}, {5, 0}, {2, 1}}));
        else
            EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{2, 0}, {5, 0}})) << "no request on a silent line";

        const auto after = RecordWords();
        EXPECT_EQ(Words15(after, 0), Words15(before, 0)) << "set 0 stays as it was";
        EXPECT_EQ(Words15(after, 1), c.set1Comes ? set1 : Words15(before, 1)) << "set 1 from its own reply only";
        EXPECT_EQ(GetInt(pPara2, SLIDEpower), int(before[0])) << "the controls show the record";
        const auto texts = StatusHistory();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), "Waiting for parameter-frame ...");
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Timeout-RS-232..."), c.set1Comes ? 1 : 2);
        EXPECT_EQ(StatusLine(), c.set1Comes ? "Parameter-frame received! - Line Ok!" : "Timeout-RS-232...");
        // two time-outs and the two pauses when nothing answers, about 3.1 s
        if (!c.set1Comes) {
            EXPECT_GT(took, 2 * TIMEOUT + 0.1);
            EXPECT_LT(took, 2 * TIMEOUT + 0.9);
        }
    }
    std::lock_guard<std::mutex> lock(g_sensor.m);
    g_sensor.set0 = TinySensor::kAnswer;
}
}  // namespace
