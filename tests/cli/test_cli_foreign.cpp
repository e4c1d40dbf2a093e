// The commands against a sensor written apart from the program (cli_sensor.h), paced
// like a 19200-baud line, each command a process of its own: the file of a GET from the
// EEPROM holds exactly the sensor's 30 words, a SEND to RAM of an edited file puts
// exactly its words into the two frames, a recording of 20 samples at 0.1 s is the exact
// recorder file, and a read-back that differs or a block not confirmed fails the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/cli/cli_run.h"
#include "tests/cli/cli_sensor.h"
#include "tests/support/harness.h"

namespace {

std::vector<unsigned> wordsOf(const CliSensor::Set& a, const CliSensor::Set& b)
{
    std::vector<unsigned> w(a.begin(), a.end());
    w.insert(w.end(), b.begin(), b.end());
    return w;
}

CliSensor::Setup paced()
{
    CliSensor::Setup s;
    s.paced = true;
    return s;
}

TEST(CliForeign, GetFromEepromWritesExactlyTheThirtyNumbersOfTheSensorsTwoSets)
{
    CliSensor sensor(paced());
    ASSERT_TRUE(sensor.Start());
    const std::string file = TempDir() + "/eeprom.cfg";
    const CliResult r = RunCli({"get", "--port", sensor.Device(), "--from", "eeprom", "--out", file});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(FileBytes(file), ParaFileText(wordsOf(sensor.Memory(1, 0), sensor.Memory(1, 1))));
    // the two requests of the GET asked the EEPROM (code 4) for set 0, then set 1
    const std::vector<Bytes> gets = sensor.FramesWithCode(4);
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(WordAt(gets[0], 2), 0);
    EXPECT_EQ(WordAt(gets[1], 2), 1);
}

// A command's link start is the window's, pause for pause: the wake-up byte, then at least
// 0.1 s before the echo (the command loads its panels meanwhile; the pause still counts
// from the byte), the identification, both sets from RAM and the stored threshold, each
// 0.1 s after the step before; then the firmware text.
TEST(CliForeign, InfoKeepsEveryPauseOfTheLinkStartFromTheWakeUpByteOn)
{
    CliSensor sensor(paced());
    ASSERT_TRUE(sensor.Start());
    const CliResult r = RunCli({"info", "--port", sensor.Device()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("CLI-TEST sensor firmware 2.1"), std::string::npos) << r.out;
    const std::vector<Bytes> frames = sensor.Frames();
    const std::vector<double> t = sensor.FrameTimes();
    std::vector<int> codes;
    for (const Bytes& f : frames)
        codes.push_back(WordAt(f, 1));
    ASSERT_EQ(codes, (std::vector<int>{5, 10, 2, 2, 9, 9, 9, 9, 7}));
    ASSERT_GE(sensor.WokenAt(), 0) << "no wake-up byte";
    EXPECT_GE(t[0] - sensor.WokenAt(), 0.095) << "between the wake-up byte and the echo";
    for (size_t i : {1, 2, 3, 4})
        EXPECT_GE(t[i] - t[i - 1], 0.095) << "before frame " << i;
}

TEST(CliForeign, SendToRamOfAnEditedFilePutsExactlyItsWordsIntoTheTwoFrames)
{
    CliSensor sensor(paced());
    ASSERT_TRUE(sensor.Start());
    const std::string dir = TempDir();
    const std::string file = dir + "/edited.cfg";
    ASSERT_EQ(RunCli({"get", "--port", sensor.Device(), "--from", "eeprom", "--out", file}).code, 0);

    // the operator's edits: power, the window, the tolerance, the serial mode's neighbour
    std::vector<unsigned> words = wordsOf(sensor.Memory(1, 0), sensor.Memory(1, 1));
    words[0] = 733;
    words[4] = 120;
    words[5] = 3500;
    words[7] = 99;
    words[18] = 4242;
    WriteBytes(file, ParaFileText(words));

    const CliResult r = RunCli({"send", "--port", sensor.Device(), "--to", "ram", file});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<Bytes> sent = sensor.FramesWithCode(1);
    ASSERT_EQ(sent.size(), 2u);
    for (int set = 0; set < 2; ++set) {
        SCOPED_TRACE(set);
        EXPECT_EQ(HeadOf(sent[size_t(set)]), FrameHead(1, uint16_t(set)));
        const std::array<uint16_t, 15> payload = FramePayload(sent[size_t(set)]);
        EXPECT_EQ(std::vector<unsigned>(payload.begin(), payload.end()),
                  std::vector<unsigned>(words.begin() + 15 * set, words.begin() + 15 * set + 15));
    }
    EXPECT_EQ(wordsOf(sensor.Memory(0, 0), sensor.Memory(0, 1)), words);
    EXPECT_TRUE(sensor.FramesWithCode(3).empty()) << "nothing into the EEPROM";
    // read back from RAM after the two frames
    const std::vector<Bytes> frames = sensor.Frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(HeadOf(frames[frames.size() - 2]), FrameHead(2, 0));
    EXPECT_EQ(HeadOf(frames.back()), FrameHead(2, 1));
}

TEST(CliForeign, RecordingTwentySamplesAtATenthOfASecondWritesTheExactRecorderFile)
{
    CliSensor sensor(paced());
    ASSERT_TRUE(sensor.Start());
    const std::string file = TempDir() + "/RECORD.DAT";
    const CliResult r = RunCli(
        {"record", "--port", sensor.Device(), "--samples", "20", "--increment", "0.1", "--out", file, "--quiet"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const std::string bytes = FileBytes(file);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(bytes, m,
                                  std::regex("^Date:\t([01][0-9]-[0-3][0-9]-20[0-9][0-9])\r\nTime:\t"
                                             "([0-2][0-9]:[0-5][0-9]:[0-5][0-9])\r\n")))
        << bytes.substr(0, 40);
    // the sensor's set 1: slope 34052 (33.25390625 um a pixel), offset 31517 (-1250 um)
    std::string want = "Date:\t" + m[1].str() + "\r\nTime:\t" + m[2].str() + "\r\n";
    want += "Time-Increment[s]:\t0.1\r\nNumber of Samples:\t20\r\n";
    want += "Offset-Value [\xB5m]:\t-1250\r\nSlope-Value [\xB5m/pixel]:\t33.25390625\r\n";
    want += "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n";
    const std::vector<CliSensor::Compact> sent = sensor.SentCompact();
    ASSERT_EQ(sent.size(), 20u);
    for (const CliSensor::Compact& v : sent)
        want += std::to_string(v[0]) + "\t" + std::to_string(v[1]) + "\t" + std::to_string(v[2]) + "\t" +
            std::to_string(v[3]) + "\t" + std::to_string(v[4]) + "\r\n";
    EXPECT_EQ(bytes, want);
}

TEST(CliForeign, ARecordingLongerThanASecondShowsItsProgressAsPlainLinesOffATerminal)
{
    CliSensor sensor(paced());
    ASSERT_TRUE(sensor.Start());
    const std::string file = TempDir() + "/RECORD.DAT";
    const CliResult r =
        RunCli({"record", "--port", sensor.Device(), "--samples", "25", "--increment", "0.1", "--out", file});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = r.errLines();
    ASSERT_GE(lines.size(), 1u) << "2.5 s of recording";
    ASSERT_LE(lines.size(), 3u) << r.err;
    long last = -1;
    for (const std::string& l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, std::regex("qtam-vuroz record: ([0-9]+) of 25 samples, [0-9.]+ s left")))
            << l;
        EXPECT_GT(std::stol(m[1]), last);
        last = std::stol(m[1]);
    }
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no updating line off a terminal";
}

// At increment 0 the recording runs as fast as the line goes: no time left is known, and
// none is claimed.
TEST(CliForeign, ARecordingAtIncrementZeroShowsItsCountWithoutATimeLeft)
{
    CliSensor sensor(paced());
    ASSERT_TRUE(sensor.Start());
    const std::string file = TempDir() + "/RECORD.DAT";
    const CliResult r =
        RunCli({"record", "--port", sensor.Device(), "--samples", "60", "--increment", "0", "--out", file});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = r.errLines();
    ASSERT_GE(lines.size(), 1u) << "60 round trips of 37.5 ms";
    for (const std::string& l : lines)
        EXPECT_TRUE(std::regex_match(l, std::regex("qtam-vuroz record: [0-9]+ of 60 samples"))) << l;
}

TEST(CliForeign, ASilentSensorEndsTheJobWithCodeOneWithinTwoTimeoutsAndOneLine)
{
    CliSensor::Setup s;
    s.silent = true;
    CliSensor sensor(s);
    ASSERT_TRUE(sensor.Start());
    for (const char* command : {"get", "info"}) {
        SCOPED_TRACE(command);
        const CliResult r = RunCli({command, "--port", sensor.Device()});
        EXPECT_EQ(r.code, 1);
        EXPECT_LT(r.seconds, 2 * 1.5 + 0.3);
        ASSERT_EQ(r.errLines().size(), 1u) << r.err;
        EXPECT_EQ(r.err,
                  "qtam-vuroz " + std::string(command) + ": " + sensor.Device() +
                      ": the sensor does not answer (Timeout-RS-232...)\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(CliForeign, ASendWhoseReadBackDiffersAndABlockNotConfirmedFailWithCodeOne)
{
    const std::string dir = TempDir();
    {
        CliSensor::Setup s;
        s.spoilRamWord = 3;  // RAM set 1 word 3 (aux_value) is stored one higher
        CliSensor sensor(s);
        ASSERT_TRUE(sensor.Start());
        const std::string file = dir + "/p.cfg";
        WriteBytes(file, ParaFileText(wordsOf(sensor.Memory(1, 0), sensor.Memory(1, 1))));
        const CliResult r = RunCli({"send", "--port", sensor.Device(), file});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err,
                  "qtam-vuroz send: read back from the sensor's RAM differs: line 19 (aux_value) sent 321, "
                  "read 322\n");
    }
    {
        CliSensor::Setup s;
        s.wrongEchoBlock = 100;
        CliSensor sensor(s);
        ASSERT_TRUE(sensor.Start());
        const std::string file = dir + "/XF-LINEAR.DAT";
        std::string text;
        for (int i = 0; i < 2048; ++i)
            text += "0\n";
        WriteBytes(file, text);
        const CliResult r = RunCli({"xflash", "--port", sensor.Device(), "--quiet", file});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err,
                  "qtam-vuroz xflash: " + sensor.Device() +
                      ": X-FLASH write incomplete: 1 of 256 blocks not confirmed!\n"
                      "qtam-vuroz xflash: note: blocks not confirmed: 101\n");
        EXPECT_EQ(sensor.FramesWithCode(102).size(), 256u) << "the sequence runs to its end";
        EXPECT_EQ(sensor.XFlash(), std::vector<uint16_t>(2048, 32767));
    }
}

// Every answer of the sensor carries code 0 (the identification its 10): each command
// takes the answers for what they are.
TEST(CliForeign, EveryCommandServesASensorWhoseAnswersAllCarryCodeZero)
{
    CliSensor::Setup s;
    s.answerCode = 0;
    CliSensor sensor(s);
    ASSERT_TRUE(sensor.Start());
    const std::string dir = TempDir();

    CliResult r = RunCli({"info", "--port", sensor.Device()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("firmware: CLI-TEST sensor firmware 2.1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("type: -------- Q-TAM-M8 --------\n"), std::string::npos) << r.out;

    const std::string file = dir + "/ram.cfg";
    r = RunCli({"get", "--port", sensor.Device(), "--out", file});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(FileBytes(file), ParaFileText(wordsOf(sensor.Memory(0, 0), sensor.Memory(0, 1))));

    r = RunCli({"send", "--port", sensor.Device(), "--to", "eeprom", file});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(wordsOf(sensor.Memory(1, 0), sensor.Memory(1, 1)), wordsOf(sensor.Memory(0, 0), sensor.Memory(0, 1)));

    const std::string table = dir + "/XF-LINEAR.DAT";
    std::string text;
    for (int i = 0; i < 2048; ++i)
        text += "0\n";
    WriteBytes(table, text);
    r = RunCli({"xflash", "--port", sensor.Device(), "--quiet", table});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(sensor.XFlash(), std::vector<uint16_t>(2048, 32767));
}

// A sensor in serial mode 2 sends 50 compact frames a second by itself; none is taken
// for an answer, and each command works 20 times of 20.
TEST(CliForeign, EveryCommandServesASensorSendingFiftyFramesASecondTwentyTimesOfTwenty)
{
    CliSensor::Setup s;
    s.selfSendEvery = 0.02;
    s.serialMode = 2;
    CliSensor sensor(s);
    ASSERT_TRUE(sensor.Start());
    const std::string dir = TempDir();
    const std::string file = dir + "/ram.cfg";
    const std::string recording = dir + "/RECORD.DAT";
    int worked[4] = {0, 0, 0, 0};
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const long sent0 = sensor.SelfSentCount();
        CliResult r = RunCli({"get", "--port", sensor.Device(), "--out", file});
        EXPECT_EQ(r.code, 0) << r.err;
        worked[0] += r.code == 0 && FileBytes(file) == ParaFileText(wordsOf(sensor.Memory(0, 0), sensor.Memory(0, 1)));

        r = RunCli({"send", "--port", sensor.Device(), file});
        EXPECT_EQ(r.code, 0) << r.err;
        worked[1] += r.code == 0;

        r = RunCli(
            {"record", "--port", sensor.Device(), "--samples", "5", "--mode", "2", "--out", recording, "--quiet"});
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string rec = FileBytes(recording);
        worked[2] += r.code == 0 && std::count(rec.begin(), rec.end(), '\n') == 7 + 5;

        r = RunCli({"info", "--port", sensor.Device()});
        EXPECT_EQ(r.code, 0) << r.err;
        worked[3] += r.code == 0 && r.out.find("firmware: CLI-TEST sensor firmware 2.1\n") != std::string::npos;
        EXPECT_GT(sensor.SelfSentCount() - sent0, 20) << "the sensor sent too few frames by itself to judge";
    }
    EXPECT_EQ(worked[0], 20) << "get";
    EXPECT_EQ(worked[1], 20) << "send";
    EXPECT_EQ(worked[2], 20) << "record --mode 2";
    EXPECT_EQ(worked[3], 20) << "info";
    EXPECT_TRUE(sensor.FramesWithCode(18).empty()) << "a recording in mode 2 sends no request";
}

}  // namespace
