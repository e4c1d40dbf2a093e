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
    PtyPeer peer;
    std::string name;
    std::mutex m;
    Set memory[2][2] = {};  // [0 RAM, 1 EEPROM][set]
    std::vector<std::vector<uint8_t>> frames;

    bool Start()
    {
        const bool ok = peer.Start([this](const Bytes& f, double) { return Answer(f); });
        name = peer.Device();
        return ok;
    }
    void Stop() { peer.Stop(); }

    Bytes Answer(const Bytes& f)
    {
        const uint16_t code = WordAt(f, 1);
        const uint16_t arg = WordAt(f, 2) ? 1 : 0;
        std::lock_guard<std::mutex> lock(m);
        frames.push_back(f);
        if (code == 1 || code == 3) {
            Set& s = memory[code == 3][arg];
            for (int i = 0; i < 15; ++i)
                s[size_t(i)] = WordAt(f, 3 + i);
        } else if (code == 2 || code == 4) {
            const Set& s = memory[code == 4][arg];
            return AnswerFrame(code, arg, std::vector<uint16_t>(s.begin(), s.end()));
        }
        return {};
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
}  // namespace
