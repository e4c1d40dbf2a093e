// The graphs' menu and read-outs against the simulated sensor: each format written from
// a graph on show and read back, the menu's file dialog and its folder, refusals, the
// help's plain right click left alone, and the value under the pointer.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>

#include "live/graph_data.h"
#include "live/live.h"
#include "platform/graph_tools.h"
#include "platform/path_kind.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"
#include "state/rules.h"
#include "tests/operator/operator_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/program_seams.h"

namespace {

bool isRed(QRgb p) { return qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90; }

// A red pixel within `r` pixels of (x, y).
bool redNear(const QImage& img, int x, int y, int r)
{
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (img.valid(x + dx, y + dy) && isRed(img.pixel(x + dx, y + dy)))
                return true;
    return false;
}

std::vector<int> g_rightClicks;
int recordRightClick(int, int control, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        g_rightClicks.push_back(control);
    return 0;
}

class GraphExport : public ProgramOnSim {
protected:
    void SetUp() override
    {
        dir = TempDir();
        SettingsUseFile((dir + "/settings.ini").c_str());
        ProgramOnSim::SetUp();
        if (HasFatalFailure())
            return;
        SetMenuAnswerer(AnswerMenu);
        MenuAnswers().clear();
        MenuOpened() = 0;
        ClearPopups();
        video = WidgetNamed<QCustomPlot>("GRAPHVideo");
        roll = WidgetNamed<QCustomPlot>("GRAPHRaw");
        ASSERT_NE(video, nullptr);
        ASSERT_NE(roll, nullptr);
    }
    void TearDown() override
    {
        SetMenuAnswerer(nullptr);
        ProgramOnSim::TearDown();
        SettingsUseFile(nullptr);
    }

    // Runs `button`'s loop until `done`, then STOP.
    void runUntil(int button, const std::function<bool()>& done)
    {
        const double until = Seconds() + 20.0;
        std::function<void()> look;
        look = [&look, &done, until] {
            if (done() || Seconds() > until)
                UiClick(pPA, BTNStop);
            else
                After(10, look);
        };
        After(10, look);
        UiClick(pPA, button);
    }
    void videoCyclesRun(long n)
    {
        const long c0 = videoCycles;
        runUntil(BTNVideo, [c0, n] { return videoCycles - c0 >= n; });
        UiFlushDrawing();
        Pump(0.05);
    }
    // Shift + right click in the middle of the graph, the menu answered with `entry`.
    void menu(QCustomPlot* plot, int entry)
    {
        MenuAnswers().push_back(entry);
        const QPoint mid = plot->axisRect()->rect().center();
        SendMouse(plot, QEvent::MouseButtonPress, mid, Qt::RightButton, Qt::ShiftModifier);
        SendMouse(plot, QEvent::MouseButtonRelease, mid, Qt::RightButton, Qt::ShiftModifier);
    }

    std::string dir;
    QCustomPlot* video = nullptr;
    QCustomPlot* roll = nullptr;
};

// The video graph saved from its menu as PNG and as CSV: the picture has the graph's size
// and the curve where a sample lies; the CSV's numbers are the samples drawn.
TEST_F(GraphExport, VideoGraphAsPngAndCsvFromTheMenu)
{
    videoCyclesRun(3);
    ASSERT_EQ(GraphPlotCount(pPA, GRAPHVideo), 2);

    const std::string png = dir + "/video.png";
    AnswerFile(png);
    menu(video, GRAPH_SAVE_PNG);
    EXPECT_EQ(MenuOpened(), 1);
    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_EQ(Popups()[0].kind, "file");
    // the graph and the date and time in the name proposed: two exports do not meet
    EXPECT_TRUE(
        std::regex_match(Popups()[0].defaultName,
                         std::regex("video_20[0-9]{2}-[01][0-9]-[0-3][0-9]_[0-2][0-9]-[0-5][0-9]-[0-5][0-9]\\.png")))
        << Popups()[0].defaultName;
    EXPECT_EQ(Popups()[0].mode, FILE_SAVE);
    QImage img(QString::fromStdString(png));
    ASSERT_FALSE(img.isNull()) << "the PNG reads back";
    EXPECT_EQ(img.size(), video->size() * 2) << "twice the screen's size";
    // the red curve passes through the samples in the middle of the line: its column
    // holds red (the title line moves the plot down, so the row is not the screen's)
    const int px = 2 * int(video->xAxis->coordToPixel(xArray[128]) + 0.5);
    bool red = false;
    for (int y = 0; y < img.height() && !red; ++y)
        red = redNear(img, px, y, 2);
    EXPECT_TRUE(red) << "no red in column " << px;
    // the title line: the graph, the date, the sensor and the port, dark text at the top
    char title[300], date[16];
    GraphLastTitle(title, sizeof title);
    DateText(date, sizeof date);
    const std::string t = title;
    for (const std::string& part : {std::string("Video signal"), std::string(date), std::string("Q-TAM-M8"), h.device})
        EXPECT_NE(t.find(part), std::string::npos) << part << " in " << t;
    int dark = 0;
    for (int y = 0; y < 2 * 16; ++y)
        for (int x = img.width() / 4; x < 3 * img.width() / 4; ++x)
            dark += qGray(img.pixel(x, y)) < 100;
    EXPECT_GT(dark, 40) << "text in the title band";
    EXPECT_EQ(video->plotLayout()->rowCount(), 1) << "the screen's plot has no title row left";
    EXPECT_NE(StatusLine().find("Graph saved: " + png), std::string::npos) << StatusLine();

    const std::string csv = dir + "/video.csv";
    AnswerFile(csv);
    menu(video, GRAPH_SAVE_CSV);
    const auto rows = CsvRows(ReadFile(csv));
    ASSERT_EQ(rows.size(), 257u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"position [pixel]", "level [counts]", "threshold [counts]"}));
    double xs[256], ys[256], tx[256], ty[256];
    int n = 0, nt = 0, kind = 0;
    GraphGetPlot(pPA, GRAPHVideo, 0, &kind, nullptr, nullptr, nullptr, nullptr, nullptr, xs, ys, 256, &n, nullptr);
    GraphGetPlot(pPA, GRAPHVideo, 1, &kind, nullptr, nullptr, nullptr, nullptr, nullptr, tx, ty, 256, &nt, nullptr);
    ASSERT_EQ(n, 256);
    int spread = 0;
    for (int k = 0; k < 256; ++k) {
        ASSERT_EQ(rows[k + 1].size(), 3u) << "row " << k + 1;
        EXPECT_EQ(std::strtod(rows[k + 1][0].c_str(), nullptr), xArray[k]) << "row " << k + 1;
        EXPECT_EQ(std::strtod(rows[k + 1][1].c_str(), nullptr), double(adcbuf[k])) << "row " << k + 1;
        EXPECT_EQ(std::strtod(rows[k + 1][2].c_str(), nullptr), ty[k]) << "row " << k + 1;
        EXPECT_EQ(ys[k], double(adcbuf[k]));
        spread += adcbuf[k] != adcbuf[0];
    }
    EXPECT_GT(spread, 10) << "a real signal, with the object's shadow";
}

// The bar graph is flat: its picture grows by the title line and the axis label it adds,
// so that the title is whole and the bars keep their height.
TEST_F(GraphExport, TheBarGraphsPictureKeepsItsTitleLine)
{
    const long r0 = rawGraphFrames;
    runUntil(BTNRun, [r0] { return rawGraphFrames - r0 >= 5; });
    UiFlushDrawing();
    auto* bar = WidgetNamed<QCustomPlot>("GRAPHBar");
    ASSERT_NE(bar, nullptr);
    const QSize screen = bar->size();
    const int barsOnScreen = bar->axisRect()->rect().height();

    const std::string png = dir + "/bar.png";
    ASSERT_EQ(GraphSavePicture(pPA, GRAPHBar, GRAPH_SAVE_PNG, png.c_str(), 0, 0), 1);
    QImage img(QString::fromStdString(png));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 2 * screen.width());
    EXPECT_GT(img.height(), 2 * screen.height()) << "the picture grew by its title";
    auto darkInRow = [&img](int y) {
        int n = 0;
        for (int x = 0; x < img.width(); ++x)
            n += qGray(img.pixel(x, y)) < 100;
        return n;
    };
    EXPECT_EQ(darkInRow(0) + darkInRow(1), 0) << "the title is cut at the top";
    int titleRows = 0, y = 2;
    while (y < img.height() / 2 && darkInRow(y) == 0)
        ++y;
    while (y < img.height() && darkInRow(y) > 0)
        ++y, ++titleRows;
    EXPECT_GE(titleRows, 2 * 7) << "a whole line of 9-point text";
    // the frame's red bar, about as tall as on the screen
    int redRows = 0;
    for (int row = 0; row < img.height(); ++row) {
        bool red = false;
        for (int x = 0; x < img.width() && !red; ++x)
            red = isRed(img.pixel(x, row));
        redRows += red;
    }
    EXPECT_GE(redRows, 2 * barsOnScreen / 2) << "the bars lost their height";

    const std::string pdf = dir + "/bar.pdf";
    ASSERT_EQ(GraphSavePicture(pPA, GRAPHBar, GRAPH_SAVE_PDF, pdf.c_str(), 0, 0), 1);
    const std::string bytes = ReadFile(pdf);
    const size_t box = bytes.find("/MediaBox");
    ASSERT_NE(box, std::string::npos);
    double x0 = 0, y0 = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(bytes.c_str() + box, "/MediaBox [%lf %lf %lf %lf", &x0, &y0, &width, &height), 4);
    EXPECT_GT(height - y0, 1.2 * screen.height()) << "the PDF page grew by the title too";

    EXPECT_EQ(bar->size(), screen);
    EXPECT_EQ(bar->plotLayout()->rowCount(), 1) << "the screen's plot has no title row left";
}

// PDF and the clipboard, and the roll graph's and the bar graph's data.
TEST_F(GraphExport, PdfClipboardRollAndBarData)
{
    const long r0 = rawGraphFrames;
    runUntil(BTNRun, [r0] { return rawGraphFrames - r0 >= 120; });
    UiFlushDrawing();

    const std::string pdf = dir + "/roll.pdf";
    ASSERT_EQ(GraphSavePicture(pPA, GRAPHRaw, GRAPH_SAVE_PDF, pdf.c_str(), 0, 0), 1);
    const std::string bytes = ReadFile(pdf);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    int pages = 0;
    for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
        pages += bytes.compare(at, 12, "/Type /Pages") != 0;
    EXPECT_EQ(pages, 1);

    QGuiApplication::clipboard()->clear();
    menu(roll, GRAPH_COPY);
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), roll->size());
    EXPECT_NE(StatusLine().find("clipboard"), std::string::npos);

    // roll graph: the last 100 frames, numbered, with the value the graph shows
    char buf[20000];
    const int n = RollGraphCsv(buf, sizeof buf);
    ASSERT_GT(n, 0);
    const auto rows = CsvRows(buf);
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows[0][0], "frame");
    EXPECT_EQ(rows[0][4], "value [pixel]");
    double trace[100];
    ASSERT_EQ(StripGetTrace(pPA, GRAPHRaw, 4, trace, 100), 100);
    for (int k = 0; k < 100; ++k) {
        EXPECT_EQ(std::atol(rows[k + 1][0].c_str()), rawGraphFrames - 99 + k);
        EXPECT_EQ(std::strtod(rows[k + 1][4].c_str(), nullptr), trace[k]);
    }
    EXPECT_EQ(RollGraphCsv(buf, 100), -1) << "too small a buffer is refused, not cut";

    // bar graph: the frame's edges and the window
    ASSERT_GT(BarGraphCsv(buf, sizeof buf), 0);
    const auto bar = CsvRows(buf);
    ASSERT_EQ(bar.size(), 2u);
    EXPECT_EQ(bar[0],
              (std::vector<std::string>{"left edge [pixel]", "right edge [pixel]", "marker [pixel]",
                                        "window begin [pixel]", "window end [pixel]"}));
    EXPECT_EQ(std::atoi(bar[1][0].c_str()), GetInt(pPA, NUMLedge));
    EXPECT_EQ(std::atoi(bar[1][1].c_str()), GetInt(pPA, NUMRedge));
    EXPECT_EQ(std::atoi(bar[1][3].c_str()), parameter.ebeg);
    EXPECT_EQ(std::atoi(bar[1][4].c_str()), parameter.eend);
}

// The roll graph's CSV has the analog traces only while the analog output is on, as the
// window shows the analog group only then.
TEST_F(GraphExport, RollDataLeavesOutTheAnalogTracesWhileTheAnalogOutputIsOff)
{
    const long r0 = rawGraphFrames;
    runUntil(BTNRun, [r0] { return rawGraphFrames - r0 >= 5; });
    const std::vector<std::string> off = {"frame", "upper limit [pixel]", "lower limit [pixel]", "set value [pixel]",
                                          "value [pixel]"};
    std::vector<std::string> on = off;
    on.push_back("analog B [pixel]");
    on.push_back("analog A [pixel]");
    // clang-format off
    const struct { uint16_t anamode; const std::vector<std::string>* header; } cases[] = {
        {0, &off}, {1, &off}, {2, &on}, {4, &on},
    };
    // clang-format on
    char buf[20000];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.anamode);
        parameter.anamode = c.anamode;
        ASSERT_GT(RollGraphCsv(buf, sizeof buf), 0);
        const auto rows = CsvRows(buf);
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0], *c.header);
        for (size_t k = 1; k < rows.size(); ++k)
            EXPECT_EQ(rows[k].size(), c.header->size()) << "row " << k;
    }
}

// Fractions keep a dot; the file dialog starts where the last file went; an existing
// file is replaced only after a yes; a folder is never written.
TEST_F(GraphExport, DotDecimalsFolderMemoryAndRefusals)
{
    double x[256];
    uint16_t level[256], thd[256];
    for (int i = 0; i < 256; ++i) {
        x[i] = 0.25 + 4.5 * i;
        level[i] = uint16_t(i);
        thd[i] = 100;
    }
    PlotVIDEOCurve(level, thd, x);
    const std::string sub = dir + "/graphs";
    ASSERT_EQ(std::system(("mkdir -p '" + sub + "'").c_str()), 0);
    AnswerFile(sub + "/a");  // no extension given: .csv is added
    menu(video, GRAPH_SAVE_CSV);
    const auto rows = CsvRows(ReadFile(sub + "/a.csv"));
    ASSERT_EQ(rows.size(), 257u);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"0.25", "0", "100"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"4.75", "1", "100"}));

    ClearPopups();
    AnswerFile("");  // cancelled
    menu(video, GRAPH_SAVE_PNG);
    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_EQ(Popups()[0].startDir, sub) << "the folder last used";

    // an existing file: No keeps it, Yes replaces it
    const std::string keep = sub + "/a.csv";
    const std::string before = ReadFile(keep);
    AnswerFile(keep);
    AnswerConfirm(false);
    EXPECT_EQ(GraphMenuAction(pPA, GRAPHVideo, GRAPH_SAVE_PNG), 0);
    EXPECT_EQ(ReadFile(keep), before);
    AnswerFile(keep);
    AnswerConfirm(true);
    EXPECT_EQ(GraphMenuAction(pPA, GRAPHVideo, GRAPH_SAVE_PNG), 1);
    EXPECT_EQ(ReadFile(keep).substr(1, 3), "PNG");

    // a folder is refused with a message, and stays a folder
    AnswerFile(sub + "/");
    EXPECT_EQ(GraphMenuAction(pPA, GRAPHVideo, GRAPH_SAVE_CSV), -1);
    EXPECT_NE(StatusLine().find("Graph not saved"), std::string::npos) << StatusLine();
    EXPECT_EQ(GraphSavePicture(pPA, GRAPHVideo, GRAPH_SAVE_PNG, sub.c_str(), 0, 0), 0);
    EXPECT_EQ(PathKind(sub.c_str()), PATH_OTHER);
}

// The plain right click is the help's: it reaches the graph's callback and opens no menu;
// Shift + right click opens the menu and does not reach the callback.
TEST_F(GraphExport, MenuLeavesThePlainRightClickToTheHelp)
{
    g_rightClicks.clear();
    UiInstallCallback(pPA, GRAPHVideo, recordRightClick);
    const QPoint mid = video->rect().center();
    SendMouse(video, QEvent::MouseButtonPress, mid, Qt::RightButton);
    SendMouse(video, QEvent::MouseButtonRelease, mid, Qt::RightButton);
    EXPECT_EQ(MenuOpened(), 0);
    EXPECT_EQ(g_rightClicks, std::vector<int>{GRAPHVideo});
    menu(video, -1);
    EXPECT_EQ(MenuOpened(), 1);
    EXPECT_EQ(g_rightClicks.size(), 1u);
    EXPECT_TRUE(Popups().empty()) << "a closed menu asks for nothing";
    UiInstallCallback(pPA, GRAPHVideo, nullptr);
    EXPECT_NE(video->toolTip().indexOf(QLatin1String("Shift + right click")), -1);
}

// The label under the pointer: the nearest video sample, the nearest frame of the roll
// graph; it goes when the pointer leaves.
TEST_F(GraphExport, ReadoutsFollowThePointer)
{
    videoCyclesRun(2);
    const int i = 100;
    const QPoint at(int(video->xAxis->coordToPixel(xArray[i]) + 0.5), video->axisRect()->rect().center().y());
    SendMouse(video, QEvent::MouseMove, at, Qt::NoButton);
    char text[160];
    ASSERT_EQ(GraphReadoutShown(pPA, GRAPHVideo, text, sizeof text), 1);
    char expected[160];
    std::snprintf(expected, sizeof expected, "pixel %.0f  level %d", xArray[i], int(adcbuf[i]));
    EXPECT_EQ(std::string(text).rfind(expected, 0), 0u) << text << " / " << expected;
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(video, &leave);
    EXPECT_EQ(GraphReadoutShown(pPA, GRAPHVideo, text, sizeof text), 0);

    const long r0 = rawGraphFrames;
    runUntil(BTNRun, [r0] { return rawGraphFrames - r0 >= 110; });
    UiFlushDrawing();
    Pump(0.05);
    const QPoint newest(int(roll->xAxis->coordToPixel(100) + 0.5), roll->axisRect()->rect().center().y());
    SendMouse(roll, QEvent::MouseMove, newest, Qt::NoButton);
    ASSERT_EQ(GraphReadoutShown(pPA, GRAPHRaw, text, sizeof text), 1);
    std::snprintf(expected, sizeof expected, "frame %ld  value %d px", rawGraphFrames, int(arrayNORM[599 - 2]));
    EXPECT_EQ(std::string(text), expected);
    // outside the data area nothing is read out
    SendMouse(roll, QEvent::MouseMove, QPoint(1, 1), Qt::NoButton);
    EXPECT_EQ(GraphReadoutShown(pPA, GRAPHRaw, text, sizeof text), 0);
}

}  // namespace
