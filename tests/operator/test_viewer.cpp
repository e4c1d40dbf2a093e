// The viewer for recordings: files of the recorder's layout read back in every serial
// mode's form, damaged and foreign files refused at their first bad line with nothing
// shown, and a recording of 1,000 samples made by the recorder on the simulated sensor
// opened with its figures, zoomed, on the time axis and against a tolerance band.
#include <cmath>
#include <cstring>
#include <string>

#include "app/controls.h"
#include "app/globals.h"
#include "live/stats.h"
#include "params/parameter.h"
#include "platform/util.h"
#include "platform/viewer.h"
#include "recorder/recview.h"
#include "recorder/viewer.h"
#include "tests/recorder/rec_support.h"
#include "tests/support/fixtures.h"

namespace {

const std::string kHeader0 = "Date:\t04-23-2009\r\nTime:\t14:05:09\r\nTime-Increment[s]:\t0.5\r\n"
                             "Number of Samples:\t2\r\nOffset-Value [\xB5m]:\t-250\r\n"
                             "Slope-Value [\xB5m/pixel]:\t33.25390625\r\n"
                             "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n";
const std::string kSamples = "512\t430\t594\t2\t3328\r\n513\t431\t595\t2\t3335\r\n";

RecView g_view;  // large: kept out of the stack

std::string withLine7(const std::string& columns)
{
    std::string h = kHeader0;
    const size_t at = h.find("M-VALUE\tE-LEFT");
    return h.substr(0, at) + columns + "\r\n";
}

struct GoodCase {
    const char* what;
    std::string bytes;
    int mode;
};

TEST(ViewerFile, EveryFormOfTheRecordersFileIsRead)
{
    std::string lf = kHeader0 + kSamples;
    for (size_t at; (at = lf.find("\r\n")) != std::string::npos;)
        lf.erase(at, 1);
    std::string utf8Micro = kHeader0 + kSamples;
    for (size_t at; (at = utf8Micro.find("\xB5")) != std::string::npos && utf8Micro[at - 1] != '\xC2';)
        utf8Micro.replace(at, 1, "\xC2\xB5");
    // clang-format off
    const GoodCase cases[] = {
        {"modes 0 and 1",                 kHeader0 + kSamples, 0},
        {"mode 2",                        withLine7("M-VALUE\tE-LEFT\tE-RIGHT\tEDGES") + kSamples, 2},
        {"mode 3, five values a line",    withLine7("M-VAL[\xB5m]\tM-VALUE\tEDGES") + kSamples, 3},
        {"line ends of LF alone",         lf, 0},
        {"micro sign in UTF-8",           utf8Micro, 0},
        {"no line end after the last",    kHeader0 + kSamples.substr(0, kSamples.size() - 2), 0},
    };
    // clang-format on
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(RecViewParse(c.bytes.data(), long(c.bytes.size()), &g_view), 1) << g_view.error;
        EXPECT_EQ(g_view.n, 2);
        EXPECT_EQ(g_view.mode, c.mode);
        EXPECT_EQ(g_view.increment, 0.5);
        EXPECT_EQ(g_view.count, 2);
        EXPECT_EQ(g_view.offset, -250);
        EXPECT_EQ(g_view.slope, 33.25390625);
        const int32_t second[5] = {513, 431, 595, 2, 3335};
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(g_view.col[k][1], second[k]) << "column " << k;
        EXPECT_NE(std::strstr(g_view.header, "Offset-Value [\xC2\xB5m]:\t-250"), nullptr) << "the header in UTF-8";
    }
    // the header alone: a recording of no sample
    ASSERT_EQ(RecViewParse(kHeader0.data(), long(kHeader0.size()), &g_view), 1);
    EXPECT_EQ(g_view.n, 0);
}

struct BadCase {
    const char* what;
    std::string bytes;
    int line;
    const char* says;
};

TEST(ViewerFile, DamagedAndForeignFilesNameTheFirstBadLine)
{
    std::string binary = kHeader0 + kSamples;
    binary[kHeader0.size() + 3] = '\0';
    // clang-format off
    const BadCase cases[] = {
        {"empty",                  "",                                             1, "empty"},
        {"a short sample line",    kHeader0 + "512\t430\t594\r\n" + kSamples,       8, "3 values"},
        {"a long sample line",     kHeader0 + kSamples + "1\t2\t3\t4\t5\t6\r\n",    10, "6 values"},
        {"text in a number column", kHeader0 + kSamples + "512\tabc\t594\t2\t1\r\n", 10, "value 2, \"abc\""},
        {"a fraction in a column", kHeader0 + "512.5\t430\t594\t2\t1\r\n",          8, "value 1"},
        {"a foreign header",       "time,value\r\n1,2\r\n",                         1, "no recorder file"},
        {"a foreign column header", withLine7("A\tB\tC") + kSamples,                7, "no column header"},
        {"a word for a number",    "Date:\t1\r\nTime:\t2\r\nTime-Increment[s]:\tfast\r\n", 3, "\"fast\" is no number"},
        {"binary bytes",           binary,                                         8, "not text"},
        {"cut in the header",      kHeader0.substr(0, 40),                         3, "ends early"},
        {"an empty line among the samples", kHeader0 + "\r\n" + kSamples,           8, "empty line"},
    };
    // clang-format on
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RecViewParse(c.bytes.data(), long(c.bytes.size()), &g_view), 0);
        EXPECT_EQ(g_view.badLine, c.line) << g_view.error;
        EXPECT_NE(std::strstr(g_view.error, c.says), nullptr) << g_view.error;
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "line %d: ", c.line);
        EXPECT_EQ(std::strncmp(g_view.error, prefix, std::strlen(prefix)), 0) << g_view.error;
        EXPECT_EQ(g_view.n, 0) << "nothing half-read";
        EXPECT_EQ(g_view.header[0], '\0');
    }
}

// ---- the window, with the program on the simulated sensor -------------------------------------------

struct Texts {
    char header[1200], figures[1200], message[500];
};
Texts viewerTexts()
{
    Texts t;
    ViewerTexts(t.header, sizeof t.header, t.figures, sizeof t.figures, t.message, sizeof t.message);
    return t;
}

class Viewer : public ProgramOnSim {
protected:
    void SetUp() override
    {
        ProgramOnSim::SetUp();
        if (HasFatalFailure())
            return;
        dir = TempDir();
        SimSetObject(h.sim, 800, 300, 300);  // a moving object: values that spread
    }
    void TearDown() override
    {
        ViewerClose();
        ProgramOnSim::TearDown();
    }
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir + "/" + name;
        EXPECT_EQ(AppendToFile(path.c_str(), bytes.data(), int(bytes.size())), 1);
        return path;
    }
    std::string dir;
};

// 1,000 samples recorded on the simulated sensor open in the viewer with the recorder's
// own figures; zoom gives the figures of the range shown; a band its share.
TEST_F(Viewer, ARecordingOfAThousandSamplesWithItsFigures)
{
    RecordingSetup s;
    s.mode = 0;
    s.count = 1000;
    s.increment = 0.0;
    s.file = dir + "/RECORD.DAT";
    Record(s);
    ASSERT_EQ(recStatsPx.count, 1000) << "the recorder's own figures";
    ASSERT_GT(StatsDeviation(&recStatsPx), 0.0);
    char shown[200];
    TextBoxGetLine(pRec, TEXTBOXRecStats, 0, shown, sizeof shown);
    EXPECT_NE(std::strstr(shown, "n 1000"), nullptr) << shown;

    // opened from the button beside the file's box
    ClearPopups();
    AnswerFile(s.file);
    UiClick(pRec, CBTNViewRecord);
    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_EQ(Popups()[0].mode, FILE_LOAD);
    ASSERT_TRUE(ViewerIsShown());
    EXPECT_EQ(recView.n, 1000);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(ViewerCurvePoints(c), 1000);
    RunningStats px, mm;
    RecViewStats(&recView, 0, 999, &px, &mm);
    EXPECT_EQ(px.count, 1000);
    EXPECT_NEAR(px.mean, recStatsPx.mean, 1e-9);
    EXPECT_NEAR(StatsDeviation(&px), StatsDeviation(&recStatsPx), 1e-9);
    EXPECT_EQ(px.min, recStatsPx.min);
    EXPECT_EQ(px.max, recStatsPx.max);
    EXPECT_NEAR(mm.mean, recStatsMm.mean, 1e-9);
    Texts t = viewerTexts();
    EXPECT_EQ(t.message[0], '\0');
    EXPECT_NE(std::strstr(t.header, "Number of Samples:\t1000"), nullptr) << t.header;
    char expected[200];
    FormatStatsLines("whole file", &px, &mm, expected, sizeof expected);
    EXPECT_EQ(std::string(t.figures).rfind(expected, 0), 0u) << t.figures;

    // zoomed to samples 101 .. 200
    ViewerSetRange(100.5, 200.5);
    RunningStats zpx, zmm;
    RecViewStats(&recView, 100, 199, &zpx, &zmm);
    FormatStatsLines("101-200", &zpx, &zmm, expected, sizeof expected);
    t = viewerTexts();
    EXPECT_NE(std::strstr(t.figures, expected), nullptr) << t.figures << "\nexpected:\n" << expected;

    // a band about the mean of the whole file: inside and outside counted as the frame
    // display counts them
    ViewerBand band{1, std::round(px.mean), 3, 3};
    ViewerSetBand(&band);
    int inside = 0;
    for (int i = 0; i < 1000; ++i)
        inside += std::fabs(recView.col[VIEW_MVALUE][i] - band.setPoint) <= 3;
    char share[64];
    std::snprintf(share, sizeof share, "whole file %.1f %%", 100.0 * inside / 1000.0);
    t = viewerTexts();
    EXPECT_NE(std::strstr(t.figures, share), nullptr) << t.figures << "\nexpected: " << share;

    // the band of the parameter set
    parameter.teachval = 812;
    parameter.hwmode = 0;
    parameter.tolup = 7;
    parameter.tollow = 9;
    ViewerBandFromParameters();
    ViewerGetBand(&band);
    EXPECT_EQ(band.on, 1);
    EXPECT_EQ(band.setPoint, 812);
    EXPECT_EQ(band.upper, 7);
    EXPECT_EQ(band.lower, 9);
}

// The time axis: sample k at k x increment; a range of time gives its samples.
TEST_F(Viewer, TimeAxisGivesTheSamplesOfATimeRange)
{
    std::string bytes = kHeader0;
    for (int i = 1; i <= 10; ++i)
        bytes += std::to_string(500 + i) + "\t400\t600\t2\t5000\r\n";
    ASSERT_EQ(OpenRecordViewer(write("ten.dat", bytes).c_str()), 1);
    ViewerUseTime(1);
    double from, to;
    ViewerGetRange(&from, &to);
    EXPECT_DOUBLE_EQ(from, 0.5);
    EXPECT_DOUBLE_EQ(to, 5.0);
    ViewerSetRange(0.9, 2.1);  // 1.0, 1.5 and 2.0 s: samples 2 to 4
    EXPECT_NE(std::strstr(viewerTexts().figures, "2-4       n 3      px  mean 503.00"), nullptr)
        << viewerTexts().figures;
    ViewerUseTime(0);
    ViewerGetRange(&from, &to);
    EXPECT_DOUBLE_EQ(from, 1.0);
    EXPECT_DOUBLE_EQ(to, 10.0);
}

// A damaged file and a folder: the message in the window, and nothing of the file.
TEST_F(Viewer, DamagedFileShowsTheMessageAndNoData)
{
    std::string good = kHeader0 + kSamples;
    ASSERT_EQ(OpenRecordViewer(write("good.dat", good).c_str()), 1);
    ASSERT_EQ(ViewerCurvePoints(0), 2);
    const std::string bad = write("bad.dat", kHeader0 + kSamples + "512\t430\r\n");
    EXPECT_EQ(OpenRecordViewer(bad.c_str()), 0);
    Texts t = viewerTexts();
    EXPECT_NE(std::strstr(t.message, "line 10: 2 values"), nullptr) << t.message;
    EXPECT_EQ(t.header[0], '\0');
    EXPECT_EQ(ViewerCurvePoints(0), 0);
    EXPECT_EQ(OpenRecordViewer(dir.c_str()), 0);
    EXPECT_NE(std::strstr(viewerTexts().message, "no plain file"), nullptr) << viewerTexts().message;
}

}  // namespace
