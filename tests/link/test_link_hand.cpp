// The link against a sensor played by hand in the test (its own pseudo-terminal and a
// thread answering with hand-made bytes): the start-up sequence byte for byte, the
// identification cases no sensor type reports, block reads of every length, both
// firmware layouts, and the service trace.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "calib/threshold.h"
#include "link/com232.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/link/hand_sensor.h"
#include "tests/link/link_support.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

// Started on a pty where a sensor made without the program's code listens, the program
// sends exactly the link start: the dummy byte, the echo, the identification, set 0 and
// set 1 from RAM, the four threshold blocks and the firmware request, with the 0.1 s
// pauses, and then shows the sensor's firmware text and type lines.
TEST(LinkOnHandMadeSensor, StartUpSequenceByteForByte)
{
    // the parameter sets the controls start with: what the program sends before it
    // has heard anything from a sensor
    ASSERT_EQ(StartProgramOn(nullptr), 0);
    uint16_t start0[16], start1[16];
    CopyVarsToPP(0);
    std::memcpy(start0, pp, sizeof start0);
    CopyVarsToPP(1);
    std::memcpy(start1, pp, sizeof start1);
    StopProgram();

    HandSensor hs;
    ASSERT_TRUE(hs.Open());
    ASSERT_EQ(StartProgramOn(hs.path.c_str()), 0);
    const std::vector<HandRx> rx = hs.Received();
    StopProgram();

    ASSERT_EQ(rx.size(), 10u);
    EXPECT_TRUE(rx[0].stray);
    EXPECT_EQ(rx[0].bytes, Bytes{0x00});

    // the echo carries set 0
    EXPECT_EQ(Hex(rx[1].bytes), Hex(CommandFrameOf(5, 0, start0)));
    // the identification carries the payload the echo left: its reply's words, the
    // first replaced by the reply's sync word
    uint16_t afterEcho[16];
    std::memcpy(afterEcho, start0, sizeof afterEcho);
    afterEcho[0] = 0x00AA;
    EXPECT_EQ(Hex(rx[2].bytes), Hex(CommandFrameOf(10, 0, afterEcho)));
    EXPECT_EQ(Hex(rx[3].bytes), Hex(CommandFrameOf(2, 0, start0)));
    EXPECT_EQ(Hex(rx[4].bytes), Hex(CommandFrameOf(2, 1, start1)));
    EXPECT_EQ(Hex(rx[5].bytes), Hex(BlockRequest(0, 1)));
    EXPECT_EQ(Hex(rx[6].bytes), Hex(BlockRequest(64, 1)));
    EXPECT_EQ(Hex(rx[7].bytes), Hex(BlockRequest(128, 1)));
    EXPECT_EQ(Hex(rx[8].bytes), Hex(BlockRequest(192, 1)));
    // the firmware request carries what set 1's reply left in the payload
    EXPECT_EQ(Hex(rx[9].bytes), Hex(CommandFrameOf(7, 0, hs.sets[1])));

    for (int i : {1, 2, 3, 4, 5}) {
        const double gap = rx[size_t(i)].t - rx[size_t(i) - 1].t;
        EXPECT_GE(gap, 0.095) << "pause before frame " << i;
        EXPECT_LT(gap, 0.3) << "pause before frame " << i;
    }
    for (int i : {6, 7, 8, 9})
        EXPECT_LT(rx[size_t(i)].t - rx[size_t(i) - 1].t, 0.09) << "before frame " << i;
}

// The same as a program of its own: `qtam-vuroz --port DEVICE --trace FILE`.
TEST(LinkOnHandMadeSensor, ProgramStartedWithPortOptionBringsTheLinkUp)
{
    HandSensor hs;
    ASSERT_TRUE(hs.Open());
    const std::string trace = TempDir() + "/program.trace";
    // everything the child needs is made before the fork
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {QTAM_PROGRAM, "--port", hs.path.c_str(), "--trace", trace.c_str(), nullptr};
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execve(QTAM_PROGRAM, const_cast<char* const*>(argv), envp.data());
        _exit(127);
    }
    std::string text = hs.firmware;
    text.resize(71, ' ');
    auto lastStatus = [&trace] {
        std::ifstream in(trace);
        std::string line, last;
        while (std::getline(in, line))
            if (line.find(" STATUS ") != std::string::npos)
                last = line.substr(line.find(" STATUS ") + 8);
        return last;
    };
    bool up = false;
    for (int i = 0; i < 400 && !up; ++i) {
        usleep(25000);
        up = hs.Received().size() >= 10 && lastStatus() == text;
    }
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(up) << "last status: " << lastStatus();

    const std::vector<HandRx> rx = hs.Received();
    ASSERT_EQ(rx.size(), 10u);
    EXPECT_EQ(rx[0].bytes, Bytes{0x00});
    const uint16_t codes[10][2] = {{0, 0}, {5, 0},  {10, 0},  {2, 0},   {2, 1},
                                   {9, 0}, {9, 64}, {9, 128}, {9, 192}, {7, 0}};
    for (size_t i = 1; i < rx.size(); ++i)
        EXPECT_EQ(Hex(HeadOf(rx[i].bytes)), Hex(FrameHead(codes[i][0], codes[i][1]))) << i;
    for (int i : {1, 2, 3, 4, 5})
        EXPECT_GE(rx[size_t(i)].t - rx[size_t(i) - 1].t, 0.095) << "pause before frame " << i;
}

// What the operator sees after the start on the hand-made sensor (checked before the
// program is stopped).
TEST(LinkOnHandMadeSensor, ShowsTheFirmwareTextAndTheTypeLines)
{
    HandSensor hs;
    ASSERT_TRUE(hs.Open());
    ASSERT_EQ(StartProgramOn(hs.path.c_str()), 0);
    std::string text = hs.firmware;
    text.resize(71, ' ');
    EXPECT_EQ(StatusLine(), text);
    EXPECT_EQ(szVersion[0], '\0');  // the text layout fills only the status text
    EXPECT_EQ(HardwareLine(0), "-------- Q-TAM-M7 --------");
    EXPECT_EQ(HardwareLine(1), "2048-subpixel;  3.125µm pixel-pitch");
    EXPECT_EQ(HardwareLine(2), "working range = 6.4 mm");
    EXPECT_EQ(HardwareLine(3), "resolution    = +/- 3 µm");
    EXPECT_EQ(HWTYPE, 3);
    EXPECT_EQ(pixE, 2048);
    // the stored threshold line: word i of block k is 1000 + 64 k + i
    for (int i : {0, 63, 64, 200, 255})
        EXPECT_EQ(thdArrayEE[i], 1000 + i);
    StopProgram();
}

namespace {
class LinkOnHand : public ::testing::Test {
protected:
    HandSensor hs;
    void SetUp() override
    {
        ASSERT_TRUE(hs.Open());
        ASSERT_EQ(StartProgramOn(hs.path.c_str()), 0);
        hs.ClearReceived();
    }
    void TearDown() override { StopProgram(); }
    // Answers one command code with fixed bytes; everything else as a working sensor.
    void Answer(uint16_t code, Bytes bytes)
    {
        hs.SetResponder([this, code, bytes](const Bytes& f) { return WordAt(f, 1) == code ? bytes : hs.Standard(f); });
    }
    void Identify(std::vector<uint16_t> words, uint16_t code = 10) { Answer(10, ReplyFrame(code, words)); }
};
}  // namespace

// ---- identification cases outside the sensor types --------------------------------------------------

TEST_F(LinkOnHand, PixelRangesOutsideTheStepTable)
{
    struct Case {
        uint16_t virtPixels;
        int step;
        uint16_t after;  // ccdvirtpixel afterwards
    };
    const Case cases[] = {{1000, 4, 1024}, {5120, 18, 5120}, {16384, 32, 16384}, {256, 1, 256}, {4720, 18, 4720}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.virtPixels);
        Identify({4, 1024, 2, 7, c.virtPixels, 2048, 1, 1024, 303, 60, 1024});
        ASSERT_EQ(GetHARDWAREInfo(), 1);
        EXPECT_EQ(ccdvirtpixel, c.after);
        EXPECT_EQ(xArray[1], c.step);
        EXPECT_EQ(xArray[255], 255.0 * c.step);
        EXPECT_EQ(pixE, c.after);
        double lo = 0, hi = 0;
        GraphGetXRange(pPA, GRAPHVideo, &lo, &hi);
        EXPECT_EQ(lo, 1.0);
        EXPECT_EQ(hi, double(c.virtPixels));  // the axis is set before the range is corrected
    }
}

TEST_F(LinkOnHand, VideoFullScaleByFamily)
{
    struct Case {
        uint16_t ccdtype, hwtype, adcmax;
        int ADCMAXafter;
    };
    const Case
        cases[] =
            {
                {1, 80, 1024, 1024},  {1, 80, 1023, 256}, {1, 80, 256, 256},
                {4, 60, 1023, 1024},  {4, 60, 256, 256},  {101, 20160, 1023, 1024},
                {102, 500, 256, 256}, {103, 1, 256, 256},  // unknown type of a known family: its full-scale rule still applies
                {9, 1, 256, 1024},                         // unknown family
            };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ccdtype << "/" << c.hwtype << "/" << c.adcmax);
        Identify({c.ccdtype, 1024, 2, 7, 2048, 2048, 1, 1024, 303, c.hwtype, c.adcmax});
        ASSERT_EQ(GetHARDWAREInfo(), 1);
        EXPECT_EQ(ADCMAX, c.ADCMAXafter);
    }
}

TEST_F(LinkOnHand, KnownFamilyWithUnknownTypeKeepsLinesAndControls)
{
    // M2 first: its lines and the dimmed operation-mode switch
    Identify({4, 1024, 2, 7, 2048, 2048, 1, 1024, 303, 10522, 1024});
    ASSERT_EQ(GetHARDWAREInfo(), 1);
    EXPECT_EQ(HWTYPE, 4);
    EXPECT_EQ(IsDimmed(pPara2, BINSWopmode), 1);
    EXPECT_EQ(HardwareLine(2), "working range = 1.5 mm, ");
    EXPECT_EQ(HardwareLine(3), "reference-distance = 75 mm");

    // then a family-4 sensor the table does not know, with another pixel range
    Identify({4, 1024, 2, 7, 3072, 2048, 1, 1024, 303, 12345, 1024});
    ASSERT_EQ(GetHARDWAREInfo(), 1);
    EXPECT_EQ(HardwareLine(0), "-------- Q-TAM-M2 --------");
    EXPECT_EQ(IsDimmed(pPara2, BINSWopmode), 1);
    EXPECT_EQ(HWTYPE, 4);   // the class stays from the last known sensor
    EXPECT_EQ(pixE, 3072);  // so the window follows the new pixel range
    EXPECT_EQ(IsDimmed(pPA, BTNSend), 0);
}

TEST_F(LinkOnHand, FailedIdentificationKeepsTheTypeTableUnapplied)
{
    const uint16_t pixEBefore = pixE, hwBefore = HWTYPE;
    const std::string line0 = HardwareLine(0);

    // no reply at all: 1.5 s, the time-out text, not shown by the identification itself;
    // no device variable changes
    const uint16_t ccdBefore = ccdtype, hwtypeBefore = hwtype, adcBefore = adcmax;
    Answer(10, {});
    SetStatus("before");
    ShowStatus("before");
    const double t0 = Seconds();
    EXPECT_EQ(GetHARDWAREInfo(), 0);
    EXPECT_GT(Seconds() - t0, 1.45);
    EXPECT_EQ(Status(), "Timeout-RS-232...");
    EXPECT_EQ(StatusLine(), "before");
    EXPECT_EQ(ccdtype, ccdBefore);

    // a measurement frame is no answer: the identification waits on and times out
    Answer(10, ReplyFrame(8, {1, 2, 3}));
    EXPECT_EQ(GetHARDWAREInfo(), 0);
    EXPECT_EQ(rx_flag, 8);
    EXPECT_EQ(Status(), "Timeout-RS-232...");
    EXPECT_EQ(ccdtype, ccdBefore);
    EXPECT_EQ(hwtype, hwtypeBefore);
    EXPECT_EQ(adcmax, adcBefore);

    // an answer with another code than 10 is the answer, but no identification: its words
    // are stored, the type table is not applied
    SetStatus("before");
    Identify({7, 512, 1, 0, 1024, 1024, 1, 512, 299, 42, 256}, 11);
    EXPECT_EQ(GetHARDWAREInfo(), 0);
    EXPECT_EQ(Status(), "before") << "the answer came: no time-out";
    EXPECT_EQ(ccdtype, 7);
    EXPECT_EQ(hwtype, 42);
    EXPECT_EQ(adcmax, 256);
    EXPECT_EQ(HardwareLine(0), line0);
    EXPECT_EQ(pixE, pixEBefore);
    EXPECT_EQ(HWTYPE, hwBefore);
    EXPECT_EQ(IsVisible(pPara1, DROPhardware), 1);
}

TEST_F(LinkOnHand, EchoAnsweredOnlyByAMeasurementFrameTimesOut)
{
    // a sensor in a serial mode sends measurement frames by itself: none is the echo's answer
    Answer(5, ReplyFrame(8, {1, 2, 3}));
    SetStatus("previous text");
    EXPECT_EQ(CheckComLine(com), 0);
    EXPECT_EQ(StatusLine(), "Timeout-RS-232...");
}

// ---- block reads -------------------------------------------------------------------------------------

TEST_F(LinkOnHand, BlockReadsOfEveryLength)
{
    SuspendReceive();
    for (int i = 0; i < 256; ++i)
        adcbuf[i] = 7;

    // exactly 128 bytes: stored big-endian from the block's first index on
    Bytes block(128, 0);
    block[0] = 0x01;
    block[1] = 0x02;
    block[126] = 0xFF;
    block[127] = 0xFE;
    Answer(9, block);
    EXPECT_EQ(ReadData64(64, 0), 1);
    EXPECT_EQ(Status(), "Data[64] block received!");
    EXPECT_EQ(adcbuf[64], 258);
    EXPECT_EQ(adcbuf[127], 0xFFFE);
    EXPECT_EQ(adcbuf[63], 7);
    EXPECT_EQ(adcbuf[128], 7);
    EXPECT_EQ(nBytesR, 128);
    ASSERT_FALSE(hs.Frames().empty());
    EXPECT_EQ(Hex(hs.Frames().back()), Hex(BlockRequest(64, 0)));

    // 140 bytes waiting: nothing is stored
    Answer(9, Bytes(140, 0x11));
    EXPECT_EQ(ReadData64(0, 0), 0);
    EXPECT_EQ(Status(), "More than 64 data-words !");
    EXPECT_EQ(StatusLine(), "More than 64 data-words !");
    EXPECT_EQ(adcbuf[0], 7);
    EXPECT_EQ(nBytesR, 140);

    // 100 bytes and no more: the time-out after 1.5 s, the bytes are consumed
    Answer(9, Bytes(100, 0x22));
    const double t0 = Seconds();
    EXPECT_EQ(ReadData64(128, 0), 0);
    const double took = Seconds() - t0;
    EXPECT_EQ(Status(), "Timeout-RS-232 while reading 64 data-words!");
    EXPECT_GT(took, 1.45);
    EXPECT_LT(took, 1.8);
    EXPECT_EQ(adcbuf[128], 7);
    EXPECT_EQ(nBytesR, 100);
    EXPECT_EQ(PortBytesWaiting(com), 0);

    // the kind selects the target array
    Answer(9, block);
    thdArrayEE[192] = 0;
    EXPECT_EQ(ReadData64(192, 1), 1);
    EXPECT_EQ(thdArrayEE[192], 258);
    EXPECT_EQ(adcbuf[192], 7);
    RestoreReceive();
}

TEST_F(LinkOnHand, StoredThresholdStopsAtTheFirstFailedBlock)
{
    for (int i = 0; i < 256; ++i)
        thdArrayEE[i] = 5;
    hs.SetResponder([this](const Bytes& f) {
        if (WordAt(f, 1) == 9 && WordAt(f, 2) == 64)
            return Bytes(100, 0x33);  // block 1 comes short
        return hs.Standard(f);
    });
    GetEEThreshold();
    const std::vector<Bytes> frames = hs.Frames();
    ASSERT_EQ(frames.size(), 2u);  // block 2 and 3 are not requested
    EXPECT_EQ(Hex(frames[0]), Hex(BlockRequest(0, 1)));
    EXPECT_EQ(Hex(frames[1]), Hex(BlockRequest(64, 1)));
    EXPECT_EQ(thdArrayEE[0], 1000);
    EXPECT_EQ(thdArrayEE[63], 1063);
    EXPECT_EQ(thdArrayEE[64], 5);
    EXPECT_EQ(thdArrayEE[255], 5);
    EXPECT_EQ(src_flag, 1);
    EXPECT_EQ(StatusLine(), "Timeout-RS-232 while reading 64 data-words!");
    // the receive path is on again: a frame raises the reply flag
    EXPECT_EQ(PortNotifyMask(com), PORT_EVENT_RECEIVE);
    hs.SetResponder(nullptr);
    EXPECT_EQ(CheckComLine(com), 1);
}

// ---- firmware text -------------------------------------------------------------------------------------

TEST_F(LinkOnHand, FirmwareTextInBothLayouts)
{
    // board type 0: one character in the low byte of each of 36 words
    pcbtype = 0;
    Bytes words(72, 0);
    const std::string t = "AB firmware 3.03 of a board type 0";
    for (int i = 0; i < 36; ++i)
        PutWord(words, i, i < int(t.size()) ? uint8_t(t[size_t(i)]) : uint8_t('.'));
    Answer(7, words);
    EXPECT_EQ(GetVERSIONInfo(), 72);
    std::string want = t;
    want.resize(36, '.');
    EXPECT_EQ(std::string(szVersion), want);
    EXPECT_EQ(Status(), want);
    EXPECT_EQ(StatusLine(), want);
    EXPECT_EQ(rx_flag, 0);
    EXPECT_EQ(PortNotifyMask(com), PORT_EVENT_RECEIVE);
    EXPECT_EQ(Hex(HeadOf(hs.Frames().back())), Hex(FrameHead(7, 0)));

    // other boards: 72 characters without a terminating zero; the first 71 fit
    pcbtype = 101;
    Bytes text(72);
    for (int i = 0; i < 72; ++i)
        text[size_t(i)] = uint8_t('a' + i % 26);
    std::memset(szReadBuf, 'Z', sizeof szReadBuf);
    Answer(7, text);
    EXPECT_EQ(GetVERSIONInfo(), 72);
    EXPECT_EQ(std::strlen(szStatus), 71u);
    EXPECT_EQ(std::string(szStatus), std::string(text.begin(), text.begin() + 71));
    EXPECT_EQ(szVersion[0], '\0');
    EXPECT_EQ(StatusLine(), std::string(szStatus));
}

TEST_F(LinkOnHand, FirmwareTextOfAnotherLength)
{
    // 80 bytes: not the text, the status keeps its text, the count is no success
    Answer(7, Bytes(80, 'x'));
    SetStatus("kept");
    EXPECT_EQ(GetVERSIONInfo(), 0);
    EXPECT_EQ(Status(), "kept");
    EXPECT_EQ(PortBytesWaiting(com), 0);

    // 50 bytes: the time-out after 1.5 s with the count that came
    Answer(7, Bytes(50, 'y'));
    const double t0 = Seconds();
    EXPECT_EQ(GetVERSIONInfo(), 50);
    EXPECT_GT(Seconds() - t0, 1.45);
    EXPECT_EQ(Status(), "Timeout - reading firmware info!");
    EXPECT_EQ(StatusLine(), "Timeout - reading firmware info!");
    EXPECT_EQ(PortNotifyMask(com), PORT_EVENT_RECEIVE);
}

// ---- the service trace -------------------------------------------------------------------------------

TEST_F(LinkOnHand, TraceHoldsEveryFrameAndBlockWrittenAndReadAndEveryStatusText)
{
    const std::string path = TempDir() + "/service.trace";
    ASSERT_EQ(TraceOpen(path.c_str()), 1);
    WriteDummyByte(com);
    Delay(0.05);
    ASSERT_EQ(CheckComLine(com), 1);
    GetEEThreshold();
    ASSERT_EQ(GetVERSIONInfo(), 72);
    TraceClose();

    std::ifstream in(path);
    std::vector<std::string> kinds, data;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string secs, kind, rest;
        ls >> secs >> kind;
        std::getline(ls, rest);
        if (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        EXPECT_NE(secs.find('.'), std::string::npos) << line;
        EXPECT_EQ(secs.size() - secs.find('.'), 4u) << "milliseconds: " << line;
        kinds.push_back(kind);
        data.push_back(rest);
    }
    const std::vector<Bytes> frames = hs.Frames();
    ASSERT_EQ(frames.size(), 6u);  // echo, four blocks, firmware
    std::vector<std::string> tx, rxs;
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == "TX")
            tx.push_back(data[i]);
        if (kinds[i] == "RX")
            rxs.push_back(data[i]);
    }
    ASSERT_EQ(tx.size(), 7u);
    EXPECT_EQ(tx[0], "00");
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(tx[i + 1], Hex(frames[i]));
    ASSERT_EQ(rxs.size(), 6u);
    EXPECT_EQ(rxs[0], Hex(hs.Standard(frames[0])));  // the echo reply
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(rxs[size_t(b) + 1], Hex(hs.Standard(frames[size_t(b) + 1])));  // 128-byte blocks
    EXPECT_EQ(rxs[5].size(), 144u);                                              // 72-byte text
    bool echoShown = false;
    for (size_t i = 0; i < kinds.size(); ++i)
        echoShown = echoShown || (kinds[i] == "STATUS" && data[i] == "Echo Check - Line Ok!");
    EXPECT_TRUE(echoShown);
}

// ---- the firmware step ends with a message about the firmware -------------------------------------

// A reply of another length than the 72 bytes of the text is no firmware text: the link
// start says so, rather than leaving the text before in the status line as if the
// firmware had answered (the plant link would publish that text as the firmware).
TEST_F(LinkOnHand, AFirmwareReplyOfAnotherLengthEndsTheLinkStartWithTheFirmwareError)
{
    struct Case {
        const char* name;
        Bytes reply;
    };
    const Bytes text(72, 'F');
    Bytes block(128, 0x11);
    Bytes blockThenText = block;
    blockThenText.insert(blockThenText.end(), text.begin(), text.end());
    // clang-format off
    const Case cases[] = {
        {"76 bytes",                     Bytes(76, 'F')},
        {"80 bytes",                     Bytes(80, 'F')},
        {"a late block, then the text",  blockThenText},
        {"40 bytes",                     Bytes(40, 'F')},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(7, c.reply);
        InitRS232(com);
        EXPECT_EQ(StatusLine(), "Error reading firmware-info!");
    }
    // the right length still brings the text
    Answer(7, text);
    InitRS232(com);
    EXPECT_EQ(StatusLine(), std::string(71, 'F'));
}
