// Every reply taken for what it is, against sensors played by hand: a sensor that gives
// every answer another code (0) is served by every operation; a sensor that sends
// compact frames by itself 50 times a second is served by the link start, which takes
// none of them for an answer; noise without a sync word costs no request; and a 64-word
// block with bytes in front of it (or behind it) is refused, never stored shifted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "calib/threshold.h"
#include "link/com232.h"
#include "link/line.h"
#include "params/params.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "recorder/recorder.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/link/hand_sensor.h"
#include "tests/link/link_support.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

int Count(const std::vector<std::string>& texts, const std::string& t)
{
    return int(std::count(texts.begin(), texts.end(), t));
}
bool StartsWith(const std::vector<std::string>& texts, const std::string& head)
{
    for (const std::string& t : texts)
        if (t.rfind(head, 0) == 0)
            return true;
    return false;
}
std::string Joined(const std::vector<std::string>& texts)
{
    std::string s;
    for (const std::string& t : texts)
        s += "\n    \"" + t + "\"";
    return s;
}

// What a working sensor answers to the commands of every operation: the hand sensor's
// own answers, and those of teach, reset, calibration, the automatic threshold, the
// X-FLASH and the recorder's compact request.
Bytes Working(HandSensor& hs, const Bytes& f)
{
    const uint16_t code = WordAt(f, 1), arg = WordAt(f, 2);
    switch (code) {
    case 6: return AnswerFrame(6, 1, std::vector<uint16_t>(hs.sets[0], hs.sets[0] + 15));
    case 11:
    case 13: return AnswerFrame(code, arg, {});
    case 12: return AnswerFrame(12, arg, {2048, 0x7FFF});  // the sensor's slope and offset
    case 101: return AnswerFrame(101, 0, {1});
    case 102: return AnswerFrame(102, arg, {arg, WordAt(f, 3)});  // offset and page
    case 18: return ReplyFrame(18, {1500, 1200, 1800, 9029, 1, 2, 0});
    default: return hs.Standard(f);
    }
}

// The same answer with `code` in its code word: every frame that is no measurement
// frame (the identification too when `identification` is set); blocks and the firmware
// text are no frames and stay as they are.
Bytes WithCode(Bytes b, uint16_t code, bool identification)
{
    if (b.size() != size_t(kFrameBytes) || WordAt(b, 0) != kReplySync)
        return b;
    const uint16_t own = WordAt(b, 1);
    if (own == 8 || own == 18 || own == 19 || (own == 10 && !identification))
        return b;
    PutWord(b, 1, code);
    return b;
}

// Noise as a line picks it up: bytes of every value, with no reply sync word among them.
Bytes Noise(int n, unsigned seed)
{
    Bytes b;
    unsigned x = seed * 2654435761u + 1;
    while (int(b.size()) < n) {
        x = x * 1103515245u + 12345u;
        const uint8_t c = uint8_t(x >> 16);
        if (c == 0xAA && !b.empty() && b.back() == 0x00)
            continue;
        b.push_back(c);
    }
    return b;
}

std::array<uint16_t, 15> RecordSet(int set)
{
    std::array<uint16_t, 15> w{};
    uint16_t saved[16];
    std::copy(pp, pp + 16, saved);
    CopyVarsToPP(set);
    std::copy(pp, pp + 15, w.begin());
    std::copy(saved, saved + 16, pp);
    return w;
}
std::array<uint16_t, 15> SensorSet(const HandSensor& hs, int set)
{
    std::array<uint16_t, 15> w{};
    std::copy(hs.sets[set], hs.sets[set] + 15, w.begin());
    return w;
}

class Answers : public ::testing::Test {
protected:
    HandSensor hs;
    bool started = false;

    // The program's start-up on the hand sensor, whose answers `responder` makes from
    // the frames (nullptr: those of a working sensor); its texts to *texts.
    void Start(HandSensor::Responder responder, double selfSendEvery = 0, std::vector<std::string>* texts = nullptr)
    {
        if (!responder)
            responder = [this](const Bytes& f) { return Working(hs, f); };
        hs.SetResponder(responder);
        hs.sets[0][3] = 0;  // an evaluation mode the panel shows as it is
        ASSERT_TRUE(hs.Open(selfSendEvery));
        StatusHistory();
        ASSERT_EQ(StartProgramOn(hs.path.c_str()), 0);
        started = true;
        const std::vector<std::string> shown = StatusHistory();
        if (texts)
            *texts = shown;
        hs.ClearReceived();
    }
    void TearDown() override
    {
        if (started)
            StopProgram();
    }
    // The command codes the sensor received since it was last cleared.
    std::vector<int> Codes()
    {
        std::vector<int> codes;
        for (const Bytes& f : hs.Frames())
            codes.push_back(WordAt(f, 1));
        return codes;
    }
    std::string Firmware() const { return hs.firmware.substr(0, 60); }
};

}  // namespace

// ---- any answer code is an answer --------------------------------------------------------------

TEST_F(Answers, ASensorAnsweringEveryCommandWithCodeZeroIsServedByEveryOperation)
{
    std::vector<std::string> texts;
    Start([this](const Bytes& f) { return WithCode(Working(hs, f), 0, false); }, 0, &texts);
    {
        SCOPED_TRACE("link start:" + Joined(texts));
        EXPECT_EQ(Count(texts, "Echo Check - Line Ok!"), 1);
        EXPECT_EQ(Count(texts, "Error reading HARDWARE-info!"), 0);
        EXPECT_EQ(Count(texts, "Parameter-frame received! - Line Ok!"), 2);
        EXPECT_EQ(Count(texts, "Timeout-RS-232..."), 0);
        EXPECT_EQ(StatusLine().rfind(Firmware(), 0), 0u) << StatusLine();
        EXPECT_EQ(HardwareLine(0), "-------- Q-TAM-M7 --------");
        EXPECT_EQ(RecordSet(0), SensorSet(hs, 0));
    }

    struct Op {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> shown;  // texts it must show
        std::vector<int> sent;           // the commands it must send, in order
    };
    const std::string table = TempDir() + "/XF-LINEAR.DAT";
    {
        std::string numbers;
        for (int i = 0; i < 2048; ++i)
            numbers += std::to_string(i * 8) + "\r\n";
        FILE* f = std::fopen(table.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(numbers.c_str(), f);
        std::fclose(f);
    }
    const Op ops[] = {
        {"GET", [] { UiClick(pPA, BTNGet); }, {"Parameter-frame received! - Line Ok!"}, {2, 2}},
        {"SEND", [] { UiClick(pPA, BTNSend); }, {"Transmit para0 - Line Ok!", "Transmit para1 - Line Ok!"}, {1, 1}},
        {"TEACH", [] { UiClick(pPara2, ButtonTeach); }, {"Parameter-frame received! - Line Ok!"}, {6, 2, 2}},
        {"SAVE V-THD",
         [] {
             SetDimmed(pPara2, CBTNSaveThreshold, 0);  // as with the automatic threshold chosen
             SetValue(pPara2, SLIDEVideoThreshold, unsigned(parameter.vthdauto));
             AnswerConfirm(true);
             UiClick(pPara2, CBTNSaveThreshold);
         },
         {"Auto video-threshold saved in EEPROM!"},
         {13, 9, 9, 9, 9}},
        {"calibration", [] { UiClick(pCalib, DiscardCalibration); }, {"Calibration stopped successfully!"}, {12}},
        {"X-FLASH",
         [&table] {
             SetVisible(pCalib, BTNWriteXFLASH, 1);
             AnswerFile(table);
             AnswerConfirm(true);  // the table it holds, before the clear
             UiClick(pCalib, BTNWriteXFLASH);
         },
         {"X-FLASH Data successfully written!"},
         {}},
    };
    for (const Op& op : ops) {
        hs.ClearReceived();
        StatusHistory();
        op.run();
        const std::vector<std::string> shown = StatusHistory();
        SCOPED_TRACE(std::string(op.name) + ":" + Joined(shown));
        for (const std::string& t : op.shown)
            EXPECT_GE(Count(shown, t), 1) << t;
        EXPECT_FALSE(StartsWith(shown, "Timeout")) << "an answer with code 0 was not taken";
        if (!op.sent.empty()) {
            // a frame that awaits no answer (SEND's) may still be on its way to the sensor
            WaitUntil([&] { return Codes().size() >= op.sent.size(); }, 1.0);
            EXPECT_EQ(Codes(), op.sent) << "no echo: the line never fell out of step";
        }
    }
    EXPECT_EQ(RecordSet(0), SensorSet(hs, 0));
}

TEST_F(Answers, AnIdentificationWithAnotherCodeIsReportedAndTheLinkStartGoesOn)
{
    std::vector<std::string> texts;
    Start([this](const Bytes& f) { return WithCode(Working(hs, f), 0, true); }, 0, &texts);
    SCOPED_TRACE("link start:" + Joined(texts));
    EXPECT_EQ(Count(texts, "Echo Check - Line Ok!"), 1);
    EXPECT_EQ(Count(texts, "Error reading HARDWARE-info!"), 1);
    EXPECT_EQ(Count(texts, "Parameter-frame received! - Line Ok!"), 2);
    EXPECT_EQ(StatusLine().rfind(Firmware(), 0), 0u) << StatusLine();
    EXPECT_EQ(RecordSet(0), SensorSet(hs, 0));
}

// The sensor answers set 0 of a GET 2 s late, every answer with code 0, its echo's
// too: codes cannot tell the late answer from the echo's, so the last answer before the
// line falls quiet is the echo's, and the GET pressed again gets each set from its own
// answer.
TEST_F(Answers, ALateAnswerWithCodeZeroIsNeverTakenForALaterRequest)
{
    auto late = std::make_shared<std::atomic<bool>>(false);
    Start([this, late](const Bytes& f) {
        const Bytes reply = WithCode(Working(hs, f), 0, false);
        if (WordAt(f, 1) == 2 && WordAt(f, 2) == 0 && late->exchange(false))
            std::this_thread::sleep_for(std::chrono::seconds(2));  // busy: what follows waits too
        return reply;
    });
    const auto before = RecordSet(0);
    ASSERT_EQ(before, SensorSet(hs, 0));
    late->store(true);    // the late answer carries set 0 as it is now
    hs.sets[0][0] = 700;  // and the sensor's set 0 then changes: the next answer differs
    StatusHistory();

    UiClick(pPA, BTNGet);  // set 0 times out; set 1 comes after the echo
    std::vector<std::string> texts = StatusHistory();
    EXPECT_EQ(Count(texts, "Timeout-RS-232..."), 1) << Joined(texts);
    EXPECT_EQ(RecordSet(0), before);

    UiClick(pPA, BTNGet);  // pressed again at once, while the late answer is on its way
    texts = StatusHistory();
    SCOPED_TRACE(Joined(texts));
    EXPECT_EQ(Count(texts, "Timeout-RS-232..."), 0);
    EXPECT_EQ(Count(texts, "Parameter-frame received! - Line Ok!"), 2);
    EXPECT_EQ(parameter.power, 700) << "set 0 took the late answer or the echo's";
    EXPECT_EQ(parameter.vthdfix, hs.sets[1][0]) << "set 1 took set 0's answer";
    EXPECT_EQ(parameter.slope, hs.sets[1][11]);
    EXPECT_EQ(Codes(), (std::vector<int>{2, 5, 2, 2, 2})) << "set 0, the echo and set 1, then both sets";
}

// ---- a sensor that sends by itself ------------------------------------------------------------

TEST_F(Answers, TheLinkStartAndGetServeASensorSendingFiftyFramesASecond)
{
    Start(nullptr, 0.02);
    for (int i = 0; i < 256; ++i)
        thdArrayEE[i] = 5;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("link start " + std::to_string(run + 1));
        const long sent0 = hs.selfSent;
        StatusHistory();
        InitRS232(com);
        const std::vector<std::string> texts = StatusHistory();
        SCOPED_TRACE(Joined(texts));
        EXPECT_EQ(Count(texts, "Echo Check - Line Ok!"), 1);
        EXPECT_EQ(Count(texts, "Error reading HARDWARE-info!"), 0);
        EXPECT_EQ(Count(texts, "Parameter-frame received! - Line Ok!"), 2);
        EXPECT_FALSE(StartsWith(texts, "Timeout"));
        EXPECT_EQ(Count(texts, "Error reading firmware-info!"), 0);
        EXPECT_EQ(StatusLine().rfind(Firmware(), 0), 0u) << StatusLine();
        EXPECT_EQ(RecordSet(0), SensorSet(hs, 0));
        for (int i : {0, 63, 64, 200, 255})
            EXPECT_EQ(thdArrayEE[i], 1000 + i) << "threshold sample " << i;
        EXPECT_GT(hs.selfSent - sent0, 10) << "the sensor sent too few frames by itself to judge";

        StatusHistory();
        UiClick(pPA, BTNGet);
        EXPECT_EQ(Count(StatusHistory(), "Parameter-frame received! - Line Ok!"), 2);
    }
}

// ---- noise without a sync word ------------------------------------------------------------------

// Before each reply the sensor puts 36 bytes of noise on the line: never decoded as a
// frame, so a recording at increment 0 sends one request a sample.
TEST_F(Answers, NoiseWithoutASyncWordCostsNoRequest)
{
    Start(nullptr);
    auto noisy = std::make_shared<std::atomic<unsigned>>(0);
    hs.SetResponder([this, noisy](const Bytes& f) {
        const Bytes reply = Working(hs, f);
        if (!reply.empty() && (WordAt(f, 1) == 18 || WordAt(f, 1) == 2)) {
            hs.peer.Send(Noise(36, (*noisy)++));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return reply;
    });
    const std::string file = TempDir() + "/noise.dat";
    std::snprintf(rec_fname, sizeof rec_fname, "%s", file.c_str());
    SetValue(pRec, TEXTBOXrecfile, rec_fname);
    SetValue(pRec, DROPrs232mode, 0);
    SetDimmed(pRec, NUMinctime, 0);
    SetValue(pRec, NUMsample, 200);
    SetValue(pRec, NUMinctime, 0.0);
    const long samples0 = recSamples;
    UiClick(pRec, CBTNStartRecord);
    EXPECT_EQ(stop_flag, REC_COMPLETED);
    EXPECT_EQ(recSamples - samples0, 200);
    const std::vector<int> codes = Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 18), 200) << "a request more than the samples";
    EXPECT_GE(*noisy, 200u);

    StatusHistory();
    UiClick(pPA, BTNGet);
    EXPECT_EQ(Count(StatusHistory(), "Parameter-frame received! - Line Ok!"), 2);
    EXPECT_EQ(RecordSet(0), SensorSet(hs, 0));
}

// ---- a 64-word block is aligned or refused -------------------------------------------------------

TEST_F(Answers, ABlockWithBytesInFrontOrBehindIsRefusedAndTheNextOneIsRead)
{
    Start(nullptr);
    const Bytes compact = ReplyFrame(18, {77, 11, 22, 5, 0, 1, 9});
    struct Case {
        const char* what;
        Bytes front;       // sent a byte at a time before the block
        Bytes wholeFront;  // sent at once before the block
        Bytes behind;      // sent with the block
        bool taken;
    };
    const Case cases[] = {
        {"one byte in front", {0x5A}, {}, {}, false},
        {"three bytes in front", {0x00, 0x13, 0xEE}, {}, {}, false},
        {"seven bytes in front", {1, 2, 3, 4, 5, 6, 7}, {}, {}, false},
        {"a 0x00 in front", {0x00}, {}, {}, false},
        {"four bytes behind", {}, {}, {0xEE, 0xEE, 0xEE, 0xEE}, false},
        {"a self-sent frame in front", {}, compact, {}, true},
        {"a self-sent frame behind", {}, {}, compact, true},
        {"two self-sent frames in front, one behind",
         {},
         [&] {
             Bytes b = compact;
             b.insert(b.end(), compact.begin(), compact.end());
             return b;
         }(),
         compact,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hs.SetResponder([this, &c](const Bytes& f) {
            Bytes reply = Working(hs, f);
            if (WordAt(f, 1) != 9)
                return reply;
            for (uint8_t b : c.front) {
                hs.peer.Send({b});
                std::this_thread::sleep_for(std::chrono::microseconds(600));
            }
            if (!c.wholeFront.empty())
                hs.peer.Send(c.wholeFront);
            reply.insert(reply.end(), c.behind.begin(), c.behind.end());
            return reply;
        });
        for (int i = 0; i < 256; ++i)
            thdArrayEE[i] = 5;
        hs.ClearReceived();
        GetEEThreshold();
        if (c.taken) {
            for (int i : {0, 63, 64, 200, 255})
                EXPECT_EQ(thdArrayEE[i], 1000 + i);
            EXPECT_EQ(Codes(), (std::vector<int>{9, 9, 9, 9}));
        } else {
            EXPECT_EQ(Status(), "More than 64 data-words !");
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(thdArrayEE[i], 5) << "a shifted block was stored, word " << i;
            EXPECT_EQ(Codes(), (std::vector<int>{9})) << "the read goes on after a refused block";
        }

        // a working sensor again: the line is brought in step, then the blocks are read whole
        hs.SetResponder(nullptr);
        hs.ClearReceived();
        GetEEThreshold();
        for (int i : {0, 63, 64, 200, 255})
            EXPECT_EQ(thdArrayEE[i], 1000 + i);
        const std::vector<int> next = Codes();
        EXPECT_EQ(next, c.taken ? (std::vector<int>{9, 9, 9, 9}) : (std::vector<int>{5, 9, 9, 9, 9}));
        EXPECT_EQ(PortNotifyMask(com), PORT_EVENT_RECEIVE);
    }
}
