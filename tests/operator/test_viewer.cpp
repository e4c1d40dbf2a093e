// The viewer for recordings: files of the recorder's layout read back in every serial
// mode's form, whole or a part at a time, damaged and foreign files refused at their first
// bad line with nothing shown, the most samples it keeps and a file of more refused; a
// recording of 1,000 samples made by the recorder on the simulated sensor opened with its
// figures, zoomed, on the time axis and against a tolerance band; the value on its own
// axis or, where it is an edge, drawn as that edge; a recording stopped early; the viewer
// alone; the keys that close it; and its idle loop asleep.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/ui.h"
#include "platform/util.h"
#include "platform/viewer.h"
#include "recorder/recview.h"
#include "recorder/viewer.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"
#include "state/stats.h"
#include "tests/recorder/rec_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/program_seams.h"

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

// The bytes given a part at a time, cut anywhere, read exactly as the whole: the caller
// gives again what a part left untaken (a line it cut off) in front of the next part.
TEST(ViewerFile, APartAtATimeReadsAsTheWhole)
{
    static RecView whole, parts;  // large: kept out of the stack
    const std::string files[] = {
        kHeader0 + kSamples,
        kHeader0 + kSamples.substr(0, kSamples.size() - 2),  // no line end after the last
        kHeader0 + kSamples + "512\t430\r\n",                // a short line at the end
        kHeader0.substr(0, 40),                              // cut in the header
        kHeader0 + "\r\n" + kSamples,                        // an empty line among the samples
    };
    for (const std::string& f : files) {
        const int ok = RecViewParse(f.data(), long(f.size()), &whole);
        for (size_t cut = 0; cut <= f.size(); ++cut) {
            SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " + std::to_string(f.size()));
            RecViewStart(&parts);
            const long first = RecViewTake(&parts, f.data(), long(cut), 0);
            ASSERT_LE(first, long(cut));
            if (first >= 0)
                RecViewTake(&parts, f.data() + first, long(f.size()) - first, 1);
            ASSERT_EQ(RecViewFinish(&parts), ok);
            EXPECT_EQ(parts.n, whole.n);
            EXPECT_STREQ(parts.error, whole.error);
            EXPECT_STREQ(parts.header, whole.header);
            for (int i = 0; i < whole.n; ++i)
                for (int k = 0; k < VIEW_COLUMNS; ++k)
                    EXPECT_EQ(parts.col[k][i], whole.col[k][i]);
        }
    }
}

// The viewer keeps kViewMaxSamples samples; the one more is refused at its line.
TEST(ViewerFile, KeepsItsMostSamplesAndRefusesOneMore)
{
    static RecView v;
    std::string f = kHeader0;
    f.reserve(f.size() + size_t(kViewMaxSamples + 1) * 11);
    for (int i = 0; i <= kViewMaxSamples; ++i)
        f += "1\t2\t3\t4\t5\r\n";
    const long most = long(f.size()) - 11;
    ASSERT_EQ(RecViewParse(f.data(), most, &v), 1) << v.error;
    EXPECT_EQ(v.n, kViewMaxSamples);
    EXPECT_EQ(v.col[VIEW_UMVALUE][kViewMaxSamples - 1], 5);
    EXPECT_EQ(RecViewParse(f.data(), long(f.size()), &v), 0);
    EXPECT_EQ(v.badLine, kViewMaxSamples + 8);
    EXPECT_NE(std::strstr(v.error, "more than 2000000 samples"), nullptr) << v.error;
    EXPECT_EQ(v.n, 0);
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
    s.file = dir + "/line-7.DAT";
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
    EXPECT_EQ(Popups()[0].defaultName, "line-7.DAT") << "the file just recorded is proposed";
    EXPECT_EQ(Popups()[0].startDir, dir);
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

// A file larger than the reading buffer (1 MiB): every line that a part cuts off is read
// whole with the next, every value in its place; a line longer than the buffer is refused.
TEST_F(Viewer, AFileLargerThanTheBufferIsReadWhole)
{
    const int n = 100000;  // about 2.4 MB
    std::string bytes = kHeader0;
    auto value = [](int i, int k) { return k == VIEW_EDGES ? 2 : 100 * k + (i * 7919 + k * 104729) % 99991; };
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < VIEW_COLUMNS; ++k)
            bytes += std::to_string(value(i, k)) + (k < VIEW_COLUMNS - 1 ? "\t" : "\r\n");
    }
    ASSERT_GT(bytes.size(), 2u << 20);
    ASSERT_EQ(OpenRecordViewer(write("large.dat", bytes).c_str()), 1) << viewerTexts().message;
    ASSERT_EQ(recView.n, n);
    int wrong = 0;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < VIEW_COLUMNS; ++k)
            wrong += recView.col[k][i] != value(i, k);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ViewerCurvePoints(2), n);

    std::string longLine = kHeader0 + kSamples + std::string(3u << 20, '7') + "\r\n";
    EXPECT_EQ(OpenRecordViewer(write("long.dat", longLine).c_str()), 0);
    EXPECT_NE(std::strstr(viewerTexts().message, "line 10: more than 1048576 bytes without a line end"), nullptr)
        << viewerTexts().message;
    EXPECT_EQ(ViewerCurvePoints(0), 0);
}

struct CurveCase {
    const char* what;
    int (*value)(int left, int right, int i);
    bool valueShown;
    const char* names[3];  // the legend, "" for a curve not listed
};

// The value (a width near 300 px) on its own axis, fitted to it, not flat under edges near
// 2000; a value that is an edge (the evaluation of one edge) drawn as that edge and not
// listed as a curve of its own.
TEST_F(Viewer, TheValueHasItsOwnAxisUnlessItIsAnEdge)
{
    // clang-format off
    const CurveCase cases[] = {
        {"width",      [](int l, int r, int) { return r - l; }, true,
                       {"measurement value", "left edge", "right edge"}},
        {"left edge",  [](int l, int, int) { return l; }, false,
                       {"", "left edge = measurement value", "right edge"}},
        {"right edge", [](int, int r, int) { return r; }, false,
                       {"", "left edge", "right edge = measurement value"}},
        {"right edge, or the left one where only one was found", [](int l, int r, int i) { return i % 3 ? r : l; }, false,
                       {"", "left edge (or measurement value)", "right edge (or measurement value)"}},
    };
    // clang-format on
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = kHeader0;
        int lo = 1 << 30, hi = -lo;
        for (int i = 0; i < 200; ++i) {
            const int left = 1850 + i % 17, right = left + 280 + i % 31, value = c.value(left, right, i);
            lo = std::min(lo, value);
            hi = std::max(hi, value);
            bytes += std::to_string(value) + "\t" + std::to_string(left) + "\t" + std::to_string(right) + "\t2\t" +
                std::to_string(value * 2) + "\r\n";
        }
        ASSERT_EQ(OpenRecordViewer(write(std::string(c.what) + ".dat", bytes).c_str()), 1);
        char name[80];
        double from = 0, to = 0, edgeFrom = 0, edgeTo = 0;
        EXPECT_EQ(ViewerCurveShown(0, name, sizeof name, &from, &to), c.valueShown ? 1 : 0);
        EXPECT_STREQ(name, c.names[0]);
        EXPECT_LE(from, lo);
        EXPECT_GE(to, hi);
        for (int g = 1; g <= 2; ++g) {
            EXPECT_EQ(ViewerCurveShown(g, name, sizeof name, &edgeFrom, &edgeTo), 1);
            EXPECT_STREQ(name, c.names[g]);
            EXPECT_LE(edgeFrom, 1850);
            EXPECT_GE(edgeTo, 1866 + 310);
            EXPECT_LT(edgeTo - edgeFrom, 800) << "the edges' axis fitted to the edges";
        }
        if (c.valueShown) {  // an axis of its own, which the value fills a third of at least
            EXPECT_GE(double(hi - lo), (to - from) / 3.0) << from << " .. " << to;
        } else {  // drawn as the edge it is, against the edges' axis
            EXPECT_EQ(from, edgeFrom);
            EXPECT_EQ(to, edgeTo);
        }
        EXPECT_EQ(ViewerCurvePoints(0), 200) << "the value is still there for the figures";
    }
}

// A recording that ended before its count says so in the header area: a real one, stopped
// on the simulated sensor, and files whose count is reached or below their samples.
TEST_F(Viewer, ARecordingThatEndedEarlySaysHowManyOfHowMany)
{
    RecordingSetup s;
    s.count = 1000;
    s.increment = 0.05;
    s.file = dir + "/RECORD.DAT";
    After(400, [] { UiClick(pPA, BTNStop); });
    Record(s);
    ASSERT_EQ(OpenRecordViewer(s.file.c_str()), 1);
    ASSERT_LT(recView.n, 1000);
    char note[80];
    std::snprintf(note, sizeof note, "\n%d of 1000 samples - the recording ended early", recView.n);
    EXPECT_NE(std::strstr(viewerTexts().header, note), nullptr) << viewerTexts().header;

    // the count reached (2 of 2), and a count below the samples: no such line
    const std::string below = kHeader0.substr(0, kHeader0.find("Number")) + "Number of Samples:\t1\r\n" +
        kHeader0.substr(kHeader0.find("Offset"));
    for (const std::string& header : {kHeader0, below}) {
        ASSERT_EQ(OpenRecordViewer(write(header == below ? "below.dat" : "reached.dat", header + kSamples).c_str()), 1);
        EXPECT_EQ(std::strstr(viewerTexts().header, "samples - the recording ended early"), nullptr)
            << viewerTexts().header;
    }
}

// The viewer alone (--view) has no parameter set: its button is dimmed and does nothing.
TEST_F(Viewer, AloneItHasNoParameterSetToTakeTheBandFrom)
{
    const std::string path = write("two.dat", kHeader0 + kSamples);
    ASSERT_EQ(OpenRecordViewer(path.c_str()), 1);
    EXPECT_EQ(ViewerButtonEnabled(), 1);
    ViewerAlone(1);
    ASSERT_EQ(OpenRecordViewer(path.c_str()), 1);
    EXPECT_EQ(ViewerButtonEnabled(), 0);
    const ViewerBand typed{0, 500, 2, 3};
    ViewerSetBand(&typed);
    parameter.teachval = 812;
    ViewerBandFromParameters();
    ViewerBand band;
    ViewerGetBand(&band);
    EXPECT_EQ(band.on, 0);
    EXPECT_EQ(band.setPoint, 500);
    ViewerAlone(0);
    ASSERT_EQ(OpenRecordViewer(path.c_str()), 1);
    EXPECT_EQ(ViewerButtonEnabled(), 1);
}

QWidget* viewerWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "VIEWER")
            return w;
    return nullptr;
}

// Esc, Ctrl+W and Ctrl+Q close the viewer (also with the focus in a band field), and only
// the viewer.
TEST_F(Viewer, EscCtrlWAndCtrlQCloseIt)
{
    const std::string path = write("two.dat", kHeader0 + kSamples);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_W, Qt::ControlModifier}, {Qt::Key_Q, Qt::ControlModifier}};
    for (bool inField : {false, true}) {
        for (const auto& k : keys) {
            SCOPED_TRACE(QKeySequence(k.key | k.modifiers).toString().toStdString() + (inField ? " in a field" : ""));
            ASSERT_EQ(OpenRecordViewer(path.c_str()), 1);
            QWidget* w = viewerWindow();
            ASSERT_NE(w, nullptr);
            w->activateWindow();
            QApplication::setActiveWindow(w);
            QWidget* target = w;
            if (inField) {
                target = w->findChild<QAbstractSpinBox*>();
                ASSERT_NE(target, nullptr);
                target->setFocus();
            }
            QTest::keyClick(target, k.key, k.modifiers);
            Pump(0.02);
            EXPECT_EQ(ViewerIsShown(), 0);
            EXPECT_EQ(UiPanelVisible(pPA), 1) << "the main window stays";
        }
    }
}

#ifndef _WIN32
// The viewer's own loop (`qtam-vuroz --view FILE`) sleeps while nothing happens: over three
// seconds of an open, idle window its thread uses under 2 % of a core.  What the test
// measures is the processor time of this thread, which a loaded machine does not raise.
TEST_F(Viewer, IdleItSleeps)
{
    ASSERT_EQ(OpenRecordViewer(write("two.dat", kHeader0 + kSamples).c_str()), 1);
    ViewerRedrawNow();
    Pump(0.2);  // laid out and painted
    timespec cpu0, cpu1, wall0, wall1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    clock_gettime(CLOCK_MONOTONIC, &wall0);
    After(3000, [] { ViewerClose(); });
    ViewerRunUntilClosed();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    clock_gettime(CLOCK_MONOTONIC, &wall1);
    const double cpu = double(cpu1.tv_sec - cpu0.tv_sec) + 1e-9 * double(cpu1.tv_nsec - cpu0.tv_nsec);
    const double wall = double(wall1.tv_sec - wall0.tv_sec) + 1e-9 * double(wall1.tv_nsec - wall0.tv_nsec);
    EXPECT_EQ(ViewerIsShown(), 0);
    EXPECT_GE(wall, 2.5);
    EXPECT_LT(cpu, 0.02 * wall) << cpu << " s of processor time in " << wall << " s";
}
#endif

}  // namespace
