// The data recorder against the simulated sensor on a pseudo-terminal: the file it
// writes, its three endings, the timing of its sampling steps, the self-sent frames of
// the trigger modes, and what happens when the file cannot be written.
#include <functional>
#include <memory>
#include <sys/stat.h>

#include "link/line.h"
#include "live/live.h"
#include "platform/recfile_io.h"
#include "platform/util.h"
#include "state/parameter.h"
#include "tests/recorder/rec_support.h"
#include "tests/support/program_seams.h"

namespace {

// Runs whole recordings against the simulated sensor and compares three views of each: the file,
// the controls of the page, and the requests the simulator logged. Every test calls start() first,
// which brings up program and sensor, empties the request log and makes a fresh folder. Record()
// returns only when the recording has ended, so whatever has to happen meanwhile, such as a look
// at the page or a press of STOP, is armed with After() beforehand and leaves its findings in
// local variables. Faults, trigger rate and write limits are likewise set before START.
std::vector<double> requestTimes(SimSensor* sim, int code)
{
    std::vector<double> t;
    // Only whole 36-byte frames count, and the code is their second word, high byte first; shorter
    // pieces are passed over.
    for (const SimRxEvent& e : SimReceived(sim))
        if (e.bytes.size() == 36 && ((e.bytes[2] << 8) | e.bytes[3]) == code)
            t.push_back(e.t);
    return t;
}

// The program is started by the test and not by SetUp, because tests differ in the simulator
// options they need. The flag started tells TearDown whether there is a program to stop.
class Recorder : public ::testing::Test {
protected:
    Harness h;
    std::string dir;
    bool started = false;

    void start(SimOptions o = NoPace())
    {
        ASSERT_TRUE(StartProgram(h, o));
        started = true;
        SimSetObject(h.sim, 800, 300, 0);
        // The requests of the program start are dropped here, so that a test can compare the log
        // with exact counts.
        SimClearReceived(h.sim);
        dir = TempDir();
        StatusHistory();
    }
    void TearDown() override
    {
        // The write limit lies in the file layer and not in this fixture, so it is lifted even
        // when the program never started.
        RecFileFailAfter(-1);
        if (started)
            StopProgram(h);
    }
    // The sensor's own serial mode (set 1, word 2 of its RAM): other than 0 it sends
    // frames by itself.
    void sensorMode(int mode)
    {
        uint16_t set1[15];
        // The whole set is read and written back with one word changed, so the other fourteen keep
        // their values.
        SimGetSet(h.sim, 0, 1, set1);
        set1[2] = uint16_t(mode);
        SimSetSet(h.sim, 0, 1, set1);
    }
    // The file name is the same each time, so a second recording in one test meets the file of the
    // first: either remove it or have a confirmation ready.
    RecordingSetup setup(int mode, int count, double increment)
    {
        RecordingSetup s;
        s.mode = mode;
        s.count = count;
        s.increment = increment;
        s.file = dir + "/RECORD.DAT";
        return s;
    }
};

// Slope and offset are the raw parameter values; the three texts are what the header must make of
// them and of the increment.
struct FileCase {
    const char* what;
    int mode, count;
    double increment;
    uint32_t slope, offset;
    const char *incrementText, *offsetText, *slopeText;
};

TEST_F(Recorder, TheFileHoldsTheHeaderAndOneWholeLinePerSample)
{
    start();
    // The header shows slope / 1024 and offset - 32767: 34052 / 1024 is 33.25390625, 1 / 1024 is
    // 0.0009765625, and a raw offset of 0 reads -32767.
    const FileCase cases[] = {
        {"mode 0, negative offset", 0, 3, 0.1, 34052, 32767 - 250, "0.1", "-250", "33.25390625"},
        {"count 0: the header alone", 0, 0, 0.5, 1024, 32767, "0.5", "0", "1"},
        {"count 0 at increment 0: the header alone too", 0, 0, 0.0, 1024, 32767, "0", "0", "1"},
        {"mode 1 writes the increment entered", 1, 3, 0.25, 2560, 32767 + 1200, "0.25", "1200", "2.5"},
        {"mode 2 header", 2, 2, 1.0, 1536, 32767, "1", "0", "1.5"},
        {"mode 3 header, five values a line", 3, 4, 2.0, 1, 0, "2", "-32767", "0.0009765625"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Sensor and page must agree on the mode: in modes 1 to 3 the program sends no requests
        // and lives on the frames the sensor sends by itself.
        sensorMode(c.mode);
        parameter.slope = c.slope;
        parameter.offset = c.offset;
        RecordingSetup s = setup(c.mode, c.count, c.increment);
        // Without this the second row would bring up the overwrite question instead of recording.
        RemoveFile(s.file.c_str());
        Record(s);

        const std::string bytes = ReadBytes(s.file);
        const std::vector<std::string> lines = LinesOf(bytes);
        std::string date, time;
        DateAndTimeOf(lines, &date, &time);
        char shownDate[16], shownTime[16];
        GetText(pRec, TEXTrecdate, shownDate, sizeof shownDate);
        GetText(pRec, TEXTrectime, shownTime, sizeof shownTime);
        EXPECT_EQ(date, shownDate);
        // the page and the header each read the clock: at most the second may have turned
        auto secondsOf = [](const std::string& t) {
            return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 + std::stoi(t.substr(6, 2));
        };
        // Adding a day before the modulo carries the comparison over midnight: 23:59:59 on the
        // page and 00:00:00 in the file are 1 apart. A header older than the page would give 86399
        // and fail, so the order of the two readings is checked too.
        const int apart = (secondsOf(time) - secondsOf(shownTime) + 86400) % 86400;
        EXPECT_LE(apart, 1) << time << " / " << shownTime;
        const std::string header =
            ExpectedHeader(date, time, c.incrementText, std::to_string(c.count), c.offsetText, c.slopeText, c.mode);
        ASSERT_EQ(bytes.substr(0, header.size()), header);
        // Seven header lines plus one per sample; a count of 0 leaves exactly seven.
        ASSERT_EQ(lines.size(), 7u + size_t(c.count));
        for (size_t i = 7; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(lines[i], SampleLine())) << lines[i];
        if (c.count > 0) {
            // the last sample is the one the indicators show
            char want[80];
            // Same column order as the header of modes 0 and 1, and the lines of modes 2 and 3
            // carry these five values as well, although their headers name fewer.
            std::snprintf(want, sizeof want, "%d\t%d\t%d\t%d\t%d\r\n", GetInt(pPA, NUMValuePixel),
                          GetInt(pPA, NUMLedge), GetInt(pPA, NUMRedge), int(edcnt), int(umValue));
            EXPECT_EQ(lines.back(), want);
            EXPECT_NEAR(GetInt(pPA, NUMLedge), 800, 3);
        }
        EXPECT_EQ(BoxText(), "DATA-RECORDER COMPLETED!");
        EXPECT_EQ(StatusLine(), "Data-Recorder completed successfully!");
        EXPECT_EQ(GetTextBgColor(pRec, TEXTBOXRecStatus), MakeColor(224, 224, 224));
        EXPECT_EQ(GetTextColor(pRec, TEXTBOXRecStatus), MakeColor(0, 0, 255));
        EXPECT_EQ(GetTextBold(pRec, TEXTBOXRecStatus), 0);
        EXPECT_EQ(GetInt(pRec, NUMsamplecount), c.count);
        EXPECT_EQ(stop_flag, REC_COMPLETED);
    }
}

TEST_F(Recorder, EachSampleIsShownCountedAndReportedWhileTheOtherLoopsAreDimmed)
{
    start();
    bool dimmed = false, counting = false;
    // 30 samples at 0.02 s take about 0.6 s, so a look after 300 ms falls in the middle of the
    // recording.
    After(300, [&] {
        dimmed = IsDimmed(pPA, BTNRun) && IsDimmed(pPA, BTNVideo) && IsDimmed(pPara2, ButtonTeach) &&
            IsDimmed(pRec, CBTNStartRecord) && !IsDimmed(pRec, PICBTNStopRecord);
        counting = GetInt(pRec, NUMsamplecount) > 0 && GetTextBgColor(pRec, TEXTBOXRecStatus) == MakeColor(0, 128, 0) &&
            GetTextColor(pRec, TEXTBOXRecStatus) == MakeColor(255, 255, 255) &&
            GetTextBold(pRec, TEXTBOXRecStatus) == 1;
    });
    // The frame counter runs on over the life of the program, so only its difference says what
    // this recording added.
    const long shown0 = barGraphFrames;
    Record(setup(0, 30, 0.02));
    EXPECT_TRUE(dimmed);
    EXPECT_TRUE(counting);
    EXPECT_EQ(barGraphFrames - shown0, 30) << "every sample goes to the indicators and the bar graph";
    const std::vector<std::string> history = StatusHistory();
    for (int i = 1; i <= 30; ++i)
        EXPECT_TRUE(Showed(history, "Data-Recorder active!   Sample: " + std::to_string(i))) << i;
    EXPECT_FALSE(IsDimmed(pPA, BTNRun));
    EXPECT_FALSE(IsDimmed(pPA, BTNVideo));
    EXPECT_FALSE(IsDimmed(pPara2, ButtonTeach));
    EXPECT_FALSE(IsDimmed(pRec, CBTNStartRecord));
    // One request for each sample: none is sent ahead, and none follows the last.
    EXPECT_EQ(requestTimes(h.sim, CMD_COMPACT).size(), 30u);
}

// Beside the count recorded the page says how many were asked for, and the bar under the
// state box follows the count; STOP leaves the bar where the recording ended.
TEST_F(Recorder, TheCountAskedForAndTheBarFollowTheRecording)
{
    start();
    // One glance at the page; the glances are collected during the recording and judged after it.
    struct Look {
        int count;
        std::string of;
        int bar;
        bool shown;
    };
    std::vector<Look> looks;
    std::function<void()> look;
    // Each look arms the next one 20 ms later and the chain ends once the count reads 40. The
    // function is captured by reference, so it has to outlive the recording.
    look = [&] {
        char of[32];
        GetText(pRec, TEXTrecof, of, sizeof of);
        looks.push_back({GetInt(pRec, NUMsamplecount), of, GetInt(pRec, PROGrecord), IsVisible(pRec, PROGrecord) != 0});
        if (GetInt(pRec, NUMsamplecount) < 40)
            After(20, look);
    };
    After(20, look);
    Record(setup(0, 40, 0.02));
    ASSERT_GE(looks.size(), 3u);
    int lastBar = -1;
    for (const Look& l : looks) {
        EXPECT_EQ(l.of, "of 40");
        EXPECT_TRUE(l.shown);
        // The full bar is 1000 steps, so 7 of 40 samples stand at 175. Count and bar are read in
        // the same look and must agree even in the middle of a recording.
        EXPECT_EQ(l.bar, l.count * 1000 / 40) << "at " << l.count;
        EXPECT_GE(l.bar, lastBar);
        lastBar = l.bar;
    }
    EXPECT_EQ(GetInt(pRec, PROGrecord), 1000) << "completed: the whole bar";

    // stopped half way: the bar shows the part recorded
    AnswerConfirm(true);  // the file of the first recording is replaced
    // STOP once a few samples are in (a loaded machine may take a while to the first)
    // (the look re-arms itself while this test runs, and does nothing once it has ended)
    auto stopWhenSome = std::make_shared<std::function<void()>>();
    *stopWhenSome = [weak = std::weak_ptr<std::function<void()>>(stopWhenSome)] {
        // The function holds only a weak pointer to itself; a shared one would keep its own owner
        // alive for good.
        const auto self = weak.lock();
        if (!self)
            return;
        if (GetInt(pRec, NUMsamplecount) >= 5)
            UiClick(pRec, PICBTNStopRecord);
        else
            After(20, *self);
    };
    After(150, *stopWhenSome);
    Record(setup(0, 1000, 0.02));
    // Drops the only lasting owner, so that a look still waiting finds nothing to lock and ends
    // the chain.
    stopWhenSome.reset();
    const int recorded = GetInt(pRec, NUMsamplecount);
    ASSERT_GT(recorded, 0);
    ASSERT_LT(recorded, 1000);
    EXPECT_EQ(GetInt(pRec, PROGrecord), recorded) << "1000 steps for 1000 samples";
    char of[32];
    GetText(pRec, TEXTrecof, of, sizeof of);
    EXPECT_STREQ(of, "of 1000");

    // no count asked for: no bar
    AnswerConfirm(true);
    // With a count of 0 there is no share to show, since the bar is the samples recorded divided
    // by those asked for.
    Record(setup(0, 0, 0.5));
    EXPECT_FALSE(IsVisible(pRec, PROGrecord));
}

TEST_F(Recorder, EitherStopButtonEndsTheRecordingAndKeepsWhatWasWritten)
{
    start();
    // The two buttons sit on different panels but must lead to the same ending, so one body serves
    // both.
    for (int button : {int(PICBTNStopRecord), int(BTNStop)}) {
        SCOPED_TRACE(button == BTNStop ? "main STOP" : "recorder STOP");
        // 10000 samples at 0.02 s would take 200 s, so only STOP can end this recording in time.
        RecordingSetup s = setup(0, 10000, 0.02);
        RemoveFile(s.file.c_str());
        After(400, [button] {
            const int panel = button == BTNStop ? pPA : pRec;
            UiClick(panel, button);
        });
        Record(s);
        EXPECT_EQ(BoxText(), "DATA-RECORDER STOPPED!");
        EXPECT_EQ(StatusLine(), "Data-Recorder stopped!");
        EXPECT_EQ(GetTextBgColor(pRec, TEXTBOXRecStatus), MakeColor(255, 0, 0));
        EXPECT_EQ(GetTextColor(pRec, TEXTBOXRecStatus), MakeColor(255, 255, 255));
        const std::vector<std::string> lines = LinesOf(ReadBytes(s.file));
        ASSERT_GT(lines.size(), 7u);
        // The counter and the file must agree after a stop: no sample is counted without its line,
        // and no line is left uncounted.
        EXPECT_EQ(int(lines.size()) - 7, GetInt(pRec, NUMsamplecount));
        for (size_t i = 7; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(lines[i], SampleLine())) << lines[i];
        EXPECT_FALSE(IsDimmed(pRec, CBTNStartRecord));
        EXPECT_FALSE(IsDimmed(pPA, BTNRun));
        // the line is the ordinary receive path's again: RUN works
        After(300, [] { UiClick(pPA, BTNStop); });
        // RUN also returns only when it is stopped, which is why the press of STOP is armed before
        // it.
        const long shown0 = barGraphFrames;
        UiClick(pPA, BTNRun);
        EXPECT_GT(barGraphFrames - shown0, 5);
    }
}

TEST_F(Recorder, ASilentSensorEndsTheRecordingWithTheTimeOut)
{
    start();
    // Every compact request stays unanswered (count -1), while other codes are still served, so
    // the program can start and stop as usual.
    SimFault f;
    f.kind = SimFault::Silent;
    f.count = -1;
    f.onlyCode = CMD_COMPACT;
    SimSetFault(h.sim, f);
    RecordingSetup s = setup(0, 5, 0.2);
    const double t0 = Seconds();
    Record(s);
    // The first request is due one increment after START, so 0.2 s is taken off to leave the time
    // spent waiting for the reply.
    const double afterFirstRequest = Seconds() - t0 - 0.2;
    // one time-out and no second: the bound leaves room for a loaded machine (2.19 s seen)
    EXPECT_GT(afterFirstRequest, 1.45);
    EXPECT_LT(afterFirstRequest, 2.9);
    EXPECT_EQ(BoxText(), "DATA-REC. ERROR - TIMEOUT!");
    EXPECT_EQ(GetTextBgColor(pRec, TEXTBOXRecStatus), MakeColor(255, 0, 0));
    const std::vector<std::string> history = StatusHistory();
    EXPECT_TRUE(Showed(history, "Timeout RS232-Line!"));
    EXPECT_EQ(StatusLine(), "Data-Recorder error - rs232 timeout!");
    EXPECT_EQ(LinesOf(ReadBytes(s.file)).size(), 7u);
    // The time-out ends the recording at once; the request is not repeated.
    EXPECT_EQ(requestTimes(h.sim, CMD_COMPACT).size(), 1u);
}

TEST_F(Recorder, AReplyOfAnotherKindRecordsNothingAndTheNextStepAsksAgain)
{
    start();
    SimFault f;
    f.kind = SimFault::WrongCode;
    f.count = 1;
    f.onlyCode = CMD_COMPACT;
    SimSetFault(h.sim, f);
    RecordingSetup s = setup(0, 3, 0.05);
    Record(s);
    // Seven header lines and three samples: the wrong reply left no line behind, and the fourth
    // request made up for it.
    EXPECT_EQ(LinesOf(ReadBytes(s.file)).size(), 10u);
    EXPECT_EQ(requestTimes(h.sim, CMD_COMPACT).size(), 4u);
    EXPECT_EQ(BoxText(), "DATA-RECORDER COMPLETED!");
}

TEST_F(Recorder, StepsAreDueAtWholeIncrementsFromTheStartAndALateOneStartsAtOnce)
{
    {
        SCOPED_TRACE("paced sensor, 0.1 s");
        SimOptions o;  // paced: every reply takes its 37.5 ms round trip
        start(o);
        Record(setup(0, 15, 0.1));
        const std::vector<double> t = requestTimes(h.sim, CMD_COMPACT);
        ASSERT_EQ(t.size(), 15u);
        // Due at whole increments from the start: never early, and never as late as one
        // round trip (37.5 ms), which a schedule counted from the previous reply would add
        // at every step.  The bound leaves a loaded machine room to wake a little late.
        for (size_t k = 1; k < t.size(); ++k) {
            // Measured from the first request, step 14 must come between 1.385 s and 1.43 s. Steps
            // counted from the previous reply would have gathered 14 x 37.5 ms by then, about half
            // a second.
            EXPECT_GE(t[k] - t[0], 0.1 * double(k) - 0.015) << "step " << k;
            EXPECT_LT(t[k] - t[0], 0.1 * double(k) + 0.03) << "step " << k;
        }
        // 15 steps of 0.1 s last 1.5 s, and the indicator shows whole seconds.
        EXPECT_EQ(GetInt(pRec, NUMrecseconds), 1);
        // The second part needs a simulator without pacing, so the program is started again.
        // Clearing the flag keeps TearDown from stopping it twice should the new start fail.
        StopProgram(h);
        started = false;
    }
    {
        SCOPED_TRACE("one reply 0.35 s late");
        start();
        SimFault f;
        f.kind = SimFault::Late;
        f.count = 1;
        f.onlyCode = CMD_COMPACT;
        f.lateSeconds = 0.35;
        SimSetFault(h.sim, f);
        Record(setup(0, 5, 0.1));
        const std::vector<double> t = requestTimes(h.sim, CMD_COMPACT);
        ASSERT_EQ(t.size(), 5u);
        // The second step was due at 0.1 s but has to wait for the reply at 0.35 s. The schedule
        // then restarts from there, with the third step near 0.45 s, instead of catching up the
        // missed steps in a rush.
        EXPECT_NEAR(t[1] - t[0], 0.35, 0.03) << "the step after the late reply starts at once";
        for (size_t k = 2; k < t.size(); ++k) {
            EXPECT_GE(t[k] - t[1], 0.1 * double(k - 1) - 0.015) << "and the next ones are due from it";
            EXPECT_LT(t[k] - t[1], 0.1 * double(k - 1) + 0.03) << "and the next ones are due from it";
        }
    }
}

TEST_F(Recorder, TriggerModesRecordEveryFrameThatArrives)
{
    SimOptions o = NoPace();
    // The rate takes effect with the sensor mode set below; both are needed for frames to arrive
    // unasked.
    o.triggerRate = 200;
    start(o);
    sensorMode(1);
    bool waiting = false;
    // At 200 frames a second the first one may be in before this look, so the text shown while
    // appending is accepted as well.
    After(50, [&] { waiting = BoxText() == "WAITING FOR EXT.-TRIGGER ..." || BoxText() == "APPEND TO DATA-FILE..."; });
    RecordingSetup s = setup(1, 100, 5.0);
    const double t0 = Seconds();
    Record(s);
    const double took = Seconds() - t0;
    EXPECT_TRUE(waiting);
    // Seven header lines and 100 samples, although the sensor goes on sending: the recording stops
    // exactly at the count.
    EXPECT_EQ(LinesOf(ReadBytes(s.file)).size(), 107u);
    // 100 frames at 200 a second: half a second, not ten seconds of one frame in 0.1 s
    // (nor 500 s of one frame an increment); the bound leaves room for a loaded machine,
    // where 2.1 s were seen
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(requestTimes(h.sim, CMD_COMPACT).size(), 0u) << "no requests in a trigger mode";
    EXPECT_EQ(BoxText(), "DATA-RECORDER COMPLETED!");
}

TEST_F(Recorder, TriggerModeWithoutTriggersWaitsUntilStop)
{
    // The sensor's own mode is left alone here, so it sends no frames and the page waits.
    start();
    RecordingSetup s = setup(1, 10, 1.0);
    std::string during;
    // The box has to be read before the click, because stopping replaces its text.
    After(600, [&] {
        during = BoxText();
        UiClick(pRec, PICBTNStopRecord);
    });
    Record(s);
    EXPECT_EQ(during, "WAITING FOR EXT.-TRIGGER ...");
    EXPECT_EQ(BoxText(), "DATA-RECORDER STOPPED!");
    EXPECT_EQ(LinesOf(ReadBytes(s.file)).size(), 7u);
}

TEST_F(Recorder, AFileThatCannotBeWrittenEndsTheRecordingAndKeepsTheWholeLinesBefore)
{
    start();
    struct Case {
        const char* what;
        const char* file;  // in the test's folder; nullptr: RECORD.DAT there
        long budget;       // bytes the file layer lets through, -1 no limit
        long headerLeft;   // or relative to the header's size (when budget is -2)
    };
    // The first two rows must fail before a sample is taken. The last lets the header and 70 bytes
    // more through, room for some whole lines but not for 50.
    const Case cases[] = {
        {"folder missing", "no-such-folder/RECORD.DAT", -1, 0},
        {"disk full in the header", nullptr, 100, 0},
        {"disk full after some samples", nullptr, -2, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSetup s = setup(0, 50, 0.01);
        if (c.file)
            s.file = dir + "/" + c.file;
        RemoveFile(s.file.c_str());
        parameter.slope = 1024;
        parameter.offset = 32767;
        // Any date and time will do for the size, as both have a fixed width. Slope 1024 and
        // offset 32767 are set above because they give the texts 1 and 0 used here.
        const long headerSize = long(ExpectedHeader("01-01-2000", "00:00:00", "0.01", "50", "0", "1", 0).size());
        RecFileFailAfter(c.budget == -2 ? headerSize + c.headerLeft : c.budget);
        Record(s);
        RecFileFailAfter(-1);

        EXPECT_EQ(stop_flag, REC_FILE_ERROR);
        EXPECT_EQ(BoxText(), "DATA-REC. ERROR - FILE NOT WRITTEN!");
        EXPECT_EQ(GetTextBgColor(pRec, TEXTBOXRecStatus), MakeColor(255, 0, 0));
        EXPECT_EQ(StatusLine(), "Data-Recorder error - cannot write file " + s.file);
        EXPECT_FALSE(IsDimmed(pRec, CBTNStartRecord));
        const std::string bytes = ReadBytes(s.file);
        const std::vector<std::string> lines = LinesOf(bytes);
        if (c.budget == -2) {
            ASSERT_GT(lines.size(), 7u) << "the samples written before stay";
            EXPECT_LE(long(bytes.size()), headerSize + c.headerLeft);
            // The sample whose line could not be written is not counted.
            EXPECT_EQ(int(lines.size()) - 7, GetInt(pRec, NUMsamplecount));
            for (size_t i = 7; i < lines.size(); ++i)
                EXPECT_TRUE(std::regex_match(lines[i], SampleLine())) << "no half line at the end: " << lines[i];
        } else {
            // The header is kept whole or not at all: 100 bytes would hold its first lines, yet
            // nothing is left. For the missing folder ReadBytes finds no file and returns an empty
            // text too.
            EXPECT_EQ(bytes, "");
            EXPECT_EQ(GetInt(pRec, NUMsamplecount), 0);
        }
    }
}

TEST_F(Recorder, TheCountEnteredIsWrittenAsEnteredAboveThe16BitSignedRange)
{
    start();
    // At 60 s a step the STOP after 200 ms comes before the first sample, yet the header is
    // already written. Kept in a signed 16-bit number, 40000 would read -25536.
    RecordingSetup s = setup(0, 40000, 60.0);
    After(200, [] { UiClick(pRec, PICBTNStopRecord); });
    Record(s);
    const std::vector<std::string> lines = LinesOf(ReadBytes(s.file));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "Number of Samples:\t40000\r\n");
}

TEST_F(Recorder, AnExistingFileIsReplacedOnlyWhenTheOperatorAgrees)
{
    start();
    RecordingSetup s = setup(0, 2, 0.01);
    ASSERT_EQ(WriteFileSafely(s.file.c_str(), "old", 3), 1);
    ClearPopups();
    AnswerConfirm(false);
    // A text put there by the test shows whether START touched the box; a refused question must
    // leave it as it is.
    SetValue(pRec, TEXTBOXRecStatus, "DATA-RECORDER READY");
    Record(s);
    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_EQ(Popups()[0].title, "ATTENTION !");
    EXPECT_EQ(Popups()[0].message, "File already exist - overwrite ?");
    EXPECT_EQ(ReadBytes(s.file), "old");
    EXPECT_EQ(BoxText(), "DATA-RECORDER READY") << "nothing started";
    EXPECT_EQ(requestTimes(h.sim, CMD_COMPACT).size(), 0u);

    AnswerConfirm(true);
    Record(s);
    const std::vector<std::string> lines = LinesOf(ReadBytes(s.file));
    // Seven header lines and two samples, so nothing of the old content is left in front or
    // behind.
    EXPECT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0].substr(0, 6), "Date:\t");
}

TEST_F(Recorder, APathThatIsNoPlainFileIsNeverRemovedNorRecordedInto)
{
    start();
    const std::string folder = dir + "/A-FOLDER.DAT";
    const std::string fifo = dir + "/A-FIFO.DAT";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Opening a FIFO for writing normally blocks until a reader comes, so the program has to find
    // out what the path is before it opens it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& path : {folder, fifo}) {
        SCOPED_TRACE(path);
        ClearPopups();
        SetValue(pRec, TEXTBOXRecStatus, "DATA-RECORDER READY");
        RecordingSetup s = setup(0, 2, 0.01);
        s.file = path;
        Record(s);
        // The refusal comes before the overwrite question, so agreeing can never lead to the
        // removal of a folder or a FIFO.
        EXPECT_TRUE(Popups().empty()) << "no question to overwrite it";
        EXPECT_EQ(BoxText(), "DATA-RECORDER READY");
        EXPECT_EQ(StatusLine(), "Recorder-File is no plain file - not used: " + path);
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << "still there";
        EXPECT_EQ(requestTimes(h.sim, CMD_COMPACT).size(), 0u);
    }
}

}  // namespace
