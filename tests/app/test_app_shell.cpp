// The application shell: what the operator sees right after start-up, the page buttons,
// the title area, a missing or damaged form resource, and the end of the program.
#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstring>
#include <gtest/gtest.h>

#include "app/app.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

using Shell = ProgramOnSim;
using Controls = PanelsOnly;
using StartUpWithoutSensor = PanelsOnly;

// Adds up the visibility of the four parameter pages. Each term is expected to be 0 or 1, so the
// sum counts the open pages. A caller that has seen its own page visible and gets 1 here knows
// that the other three are hidden.
int visiblePages()
{
    return UiPanelVisible(pPara1) + UiPanelVisible(pPara2) + UiPanelVisible(pRec) + UiPanelVisible(pCalib);
}

// The same count for the four page buttons, by their toggle values. Together with a check that one
// given button reads 1, a sum of 1 shows that the other three are released.
int pageButtonsOn()
{
    return GetInt(pPA, TOGGBTN_Para1) + GetInt(pPA, TOGGBTN_Para2) + GetInt(pPA, TOGGBTN_Recorder) +
        GetInt(pPA, TOGGBTN_Calib);
}

// The text is returned as a std::string, so that the comparisons in the tests look at the
// characters and not at buffer addresses. The buffer takes 511 characters and the terminating
// zero.
std::string text(int panel, int id)
{
    char buf[512];
    GetText(panel, id, buf, sizeof buf);
    return buf;
}

// The top-level widget of panel `handle`.
QWidget* panelNamed(int handle)
{
    // The property is tested for validity first: an invalid QVariant converts to 0, so a widget
    // without the property would otherwise pass for a panel with handle 0.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->property("qtamPanel").isValid() && w->property("qtamPanel").toInt() == handle)
            return w;
    return nullptr;
}

// What a control holds and how it is placed, as text: every property the program reads
// or the operator sees the value of, its items, whether it is hidden.
std::string stateOf(QWidget* w)
{
    // One list serves every widget class, since a class without a property is passed over below. A
    // property that is missing here, such as the style sheet, may differ between two widgets
    // without a difference in the text.
    static const char* const kProperties[] = {
        "text",       "plainText", "value",       "minimum",     "maximum",          "decimals",
        "singleStep", "prefix",    "suffix",      "checked",     "checkable",        "enabled",
        "readOnly",   "toolTip",   "geometry",    "alignment",   "currentIndex",     "count",
        "onText",     "offText",   "windowTitle", "focusPolicy", "contextMenuPolicy"};
    std::string out = w->metaObject()->className();
    for (const char* name : kProperties) {
        const QVariant v = w->property(name);
        // QWidget::property gives an invalid value for a name the class does not have. It is
        // skipped, so a label adds no entry for "maximum", for example.
        if (!v.isValid())
            continue;
        out += std::string(" ") + name + "=";
        // QVariant has no text form for a rectangle: toString would give an empty string, and two
        // different places would compare equal. Written by hand, x 8, y 105, width 300 and height
        // 20 become "8,105 300x20".
        if (v.typeId() == QMetaType::QRect) {
            const QRect r = v.toRect();
            out += std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                std::to_string(r.height());
        } else {
            out += v.toString().toStdString();
        }
    }
    // The entries of a combo box are not among its properties: "count" gives their number alone.
    // Text and data of each entry are added in order, so swapped entries show as a difference too.
    if (auto* ring = qobject_cast<QComboBox*>(w))
        for (int i = 0; i < ring->count(); ++i)
            out += " item=" + ring->itemText(i).toStdString() + "/" + ring->itemData(i).toString().toStdString();
    // isHidden tells whether the widget itself was hidden. isVisible would also be false for each
    // child of a panel that is not shown, and so would say nothing about the control.
    out += w->isHidden() ? " hidden" : " shown";
    return out;
}

}  // namespace

// Loads each form twice, with and without its looks, and compares the two panels widget by widget
// through stateOf. Both copies exist at the same time and are told apart by their handles.
TEST_F(Controls, APanelLoadedWithoutItsLooksHoldsTheSameControlsValuesAndTexts)
{
    for (const char* form : {"main.ui", "para1.ui", "para2.ui", "recorder.ui", "calib.ui"}) {
        UiFormsUnseen(0);
        const int dressed = UiLoadPanel(0, form);
        UiFormsUnseen(1);
        const int plain = UiLoadPanel(0, form);
        // The switch goes back to 0 before the first assertion. A failing ASSERT leaves the test
        // at once, and the setting would otherwise stay on for the tests that follow.
        UiFormsUnseen(0);
        ASSERT_GT(dressed, 0) << form;
        ASSERT_GT(plain, 0) << form;
        QWidget* a = panelNamed(dressed);
        QWidget* b = panelNamed(plain);
        ASSERT_TRUE(a && b) << form;
        EXPECT_FALSE(a->styleSheet().isEmpty()) << form << ": the form has no looks to leave out";
        EXPECT_TRUE(b->styleSheet().isEmpty()) << form;
        // the form's own widgets (Qt's parts of them, which a style may add, have no name
        // of the form's)
        auto named = [](QWidget* panel) {
            QList<QWidget*> out;
            for (QWidget* w : panel->findChildren<QWidget*>())
                if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
                    out.push_back(w);
            return out;
        };
        const QList<QWidget*> controls = named(a);
        // The lower bound keeps the loop below from passing on an empty list. The equal sizes are
        // needed as well, because the loop walks the names of the dressed panel and would not
        // notice an additional widget in the plain one.
        EXPECT_GT(controls.size(), 10) << form;
        EXPECT_EQ(named(b).size(), controls.size()) << form;
        for (QWidget* w : controls) {
            QWidget* twin = b->findChild<QWidget*>(w->objectName());
            // Has to be an ASSERT: stateOf reads through the pointer, so the test must end here
            // when the plain panel lacks the name.
            ASSERT_NE(twin, nullptr) << form << ": " << w->objectName().toStdString();
            EXPECT_EQ(stateOf(twin), stateOf(w)) << form << ": " << w->objectName().toStdString();
        }
        UiDiscardPanel(plain);
        UiDiscardPanel(dressed);
    }
}

TEST_F(Controls, EveryControlOfThePanelsIsBoundUnderItsName)
{
    // the described controls, and eight for the operator (statistics, viewer, the recorder's
    // progress, the simulated sensor's object, NOT SENT above SEND)
    EXPECT_EQ(CTRL_COUNT, 87 + 8);
    // The control ids run without a gap from 0 to CTRL_COUNT - 1, here 0 to 94. For each one the
    // name and the panel that the user interface bound must agree with the program's own tables.
    for (int id = 0; id < CTRL_COUNT; ++id) {
        EXPECT_STREQ(UiControlName(id), CtrlName(id)) << "control " << id;
        EXPECT_EQ(UiControlPanel(id), CtrlPanel(id)) << CtrlName(id);
    }
}

TEST_F(StartUpWithoutSensor, RecordHoldsTheDefaultsAndTheWindowIsUsable)
{
    // SetParameterDefaults writes into the global record, so the record as start-up left it is
    // kept first and put back once the defaults have been copied.
    ParameterRecord shown = parameter;
    SetParameterDefaults();
    const ParameterRecord defaults = parameter;
    parameter = shown;
    // Compares the whole record as bytes, so a field added to it is covered without a change here.
    EXPECT_EQ(0, std::memcmp(&shown, &defaults, sizeof shown)) << "the controls' start values differ from the defaults";
    EXPECT_EQ(UiPanelVisible(pPA), 1);
    EXPECT_FALSE(StatusLine().empty());
    EXPECT_EQ(stop_flag, 1);
}

TEST_F(Shell, OnlyTheMainPanelAndPageOneAreVisibleAndStopHasTheFocus)
{
    EXPECT_EQ(UiPanelVisible(pPA), 1);
    EXPECT_EQ(UiPanelVisible(pPara1), 1);
    EXPECT_EQ(UiPanelVisible(pPara2), 0);
    EXPECT_EQ(UiPanelVisible(pRec), 0);
    EXPECT_EQ(UiPanelVisible(pCalib), 0);
    EXPECT_EQ(IsVisible(pPA, HelpText1), 0);
    EXPECT_EQ(IsVisible(pPA, HelpText2), 0);
    EXPECT_EQ(text(pPA, HelpText1), "HELPTEXT1");
    EXPECT_EQ(text(pPA, HelpText2), "HELPTEXT2");
    EXPECT_EQ(GetActiveCtrl(pPA), int(BTNStop));
    int top = 0, left = 0;
    // The position is asked of all four pages, hidden ones too: they share one place in the
    // window, so a page change replaces one page by another without moving anything.
    for (int page : {pPara1, pPara2, pRec, pCalib}) {
        UiGetPanelPos(page, &top, &left);
        EXPECT_EQ(top, 105);
        EXPECT_EQ(left, 8);
    }
    EXPECT_EQ(GetInt(pPA, TOGGBTN_Para1), 1);
    EXPECT_EQ(pageButtonsOn(), 1);
    EXPECT_EQ(text(pRec, TEXTBOXrecfile), std::string(rec_fname));
    // Looks for the file name anywhere in the text, so a directory in front of it is accepted.
    EXPECT_NE(std::string(rec_fname).find("RECORD.DAT"), std::string::npos);
}

TEST_F(Shell, EachPageButtonShowsItsPageAloneAndStaysOnWhenPressedAgain)
{
    // The order matters. Page 1 and the calibration page each appear twice in a row: a plain
    // toggle button would go back to 0 at the second press, but the button must still read 1 and
    // its page must stay open.
    const struct {
        int button;
        int* page;
    } pages[] = {
        {TOGGBTN_Para2, &pPara2}, {TOGGBTN_Recorder, &pRec}, {TOGGBTN_Calib, &pCalib}, {TOGGBTN_Para1, &pPara1},
        {TOGGBTN_Para1, &pPara1}, {TOGGBTN_Calib, &pCalib},  {TOGGBTN_Calib, &pCalib},
    };
    for (const auto& p : pages) {
        UiClick(pPA, p.button);
        EXPECT_EQ(UiPanelVisible(*p.page), 1) << CtrlName(p.button);
        EXPECT_EQ(visiblePages(), 1) << CtrlName(p.button);
        EXPECT_EQ(GetInt(pPA, p.button), 1) << CtrlName(p.button);
        EXPECT_EQ(pageButtonsOn(), 1) << CtrlName(p.button);
    }
}

TEST_F(Shell, AHiddenPageKeepsWhatTheOperatorEntered)
{
    UiClick(pPA, TOGGBTN_Para2);
    SetValue(pPara2, NEDITTeach, 777);
    // The recorder page is hidden at this moment. Its value therefore has to survive being set
    // while hidden, then shown and hidden again, whereas the teach value is set on the open page.
    SetValue(pRec, NUMsample, 1234);
    UiClick(pPA, TOGGBTN_Recorder);
    UiClick(pPA, TOGGBTN_Calib);
    UiClick(pPA, TOGGBTN_Para2);
    EXPECT_EQ(GetInt(pPara2, NEDITTeach), 777);
    EXPECT_EQ(GetInt(pRec, NUMsample), 1234);
}

TEST_F(Shell, CtrlDigitsSwitchPagesLikeTheirButtons)
{
    QWidget* window = QApplication::topLevelWidgets().isEmpty() ? nullptr : nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == "PANEL")
            window = w;
    ASSERT_NE(window, nullptr);
    // Qt gives window shortcuts to the active window, so the main window is made active before
    // keys are sent to it.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // Page 1 is open at the start, so its key comes last. In this order each key has to change the
    // page; Ctrl+1 as the first key would pass even if it did nothing.
    const struct {
        Qt::Key key;
        int* page;
        int button;
    } keys[] = {
        {Qt::Key_3, &pRec, TOGGBTN_Recorder},
        {Qt::Key_4, &pCalib, TOGGBTN_Calib},
        {Qt::Key_2, &pPara2, TOGGBTN_Para2},
        {Qt::Key_1, &pPara1, TOGGBTN_Para1},
    };
    for (const auto& k : keys) {
        QTest::keyClick(window, k.key, Qt::ControlModifier);
        // Lets pending events be processed before the result of the key is read.
        Pump(0.02);
        EXPECT_EQ(UiPanelVisible(*k.page), 1) << CtrlName(k.button);
        EXPECT_EQ(visiblePages(), 1);
        EXPECT_EQ(GetInt(pPA, k.button), 1);
    }
}

TEST_F(Shell, TheMainButtonsNameTheirShortcuts)
{
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "PANEL" && w->isVisible())
            window = w;
    ASSERT_NE(window, nullptr);
    const struct {
        const char* name;
        const char* key;
    } tips[] = {
        {"BTNRun", "F5"},
        {"BTNVideo", "F6"},
        {"BTNStop", "Esc"},
        {"BTNGet", "F7"},
        {"BTNSend", "F8"},
        {"TOGGBTN_Para1", "Ctrl+1"},
        {"TOGGBTN_Para2", "Ctrl+2"},
        {"TOGGBTN_Recorder", "Ctrl+3"},
        {"TOGGBTN_Calib", "Ctrl+4"},
    };
    // The tooltip need only contain the key's name, so its other wording may change freely.
    for (const auto& t : tips) {
        QWidget* b = window->findChild<QWidget*>(t.name);
        ASSERT_NE(b, nullptr) << t.name;
        EXPECT_TRUE(b->toolTip().contains(t.key)) << t.name << ": " << b->toolTip().toStdString();
    }
}

TEST_F(Shell, TitleAreaShowsFiveWhiteLinesOnBlueAndTheLogo)
{
    EXPECT_EQ(GetDecoColor(pPA, DECOTitle), MakeColor(0, 128, 255));
    int top = 0, left = 0, height = 0, width = 0;
    GetCtrlRect(pPA, PICTURELogo, &top, &left, &height, &width);
    EXPECT_EQ(left, 300);
    EXPECT_EQ(top, 10);
    EXPECT_EQ(PictureHasImage(pPA, PICTURELogo), 1);

    // The rows stand in the order in which the messages are numbered, since row i is compared with
    // message i. A null text means that the wording is not fixed: such a message must merely be
    // longer than five characters.
    const struct {
        const char* text;
        int left, top, size;
    } lines[] = {
        {"Orvena GmbH", 15, 10, 11},     {nullptr, 15, 25, 11},  // the telephone line
        {nullptr, 15, 40, 11},                                   // the web address
        {"Q-TAM-VM-Vuroz", 300, 35, 18}, {"Version 3.03beta", 450, 40, 11},
    };
    // Ends the test on a wrong count, because the loop below reads messages 0 to 4 by index.
    ASSERT_EQ(TextMsgCount(pPA), 5);
    for (int i = 0; i < 5; ++i) {
        char t[128];
        int l, tp, sz, fg, bg;
        TextMsgGet(pPA, i, t, sizeof t, &l, &tp, &sz, &fg, &bg);
        if (lines[i].text)
            EXPECT_STREQ(t, lines[i].text);
        else
            EXPECT_GT(std::strlen(t), 5u);
        EXPECT_EQ(l, lines[i].left) << t;
        EXPECT_EQ(tp, lines[i].top) << t;
        EXPECT_EQ(sz, lines[i].size) << t;
        EXPECT_EQ(fg, COLOR_WHITE) << t;
        EXPECT_EQ(bg, MakeColor(0, 128, 255)) << t;
    }
}

TEST_F(Shell, ClosingTheMainPanelQuitsTheEventLoop)
{
    // Read before the close as well, so that the 1 afterwards is known to come from closing the
    // panel.
    EXPECT_EQ(UiQuitRequested(), 0);
    UiClosePanel(pPA);
    EXPECT_EQ(UiQuitRequested(), 1);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(PortIsOpen(com), 0);
    EXPECT_EQ(UiPanelVisible(pPA), 0) << "the window goes with the close, before the port is closed";
}

// ---- the program itself, as the operator starts it -------------------------------------------------

namespace {
// The outcome of one run: the exit code, or -1000 when the process crashed, and what it wrote to
// standard output. Standard error is not part of it.
struct ProgramRun {
    int code;
    QByteArray out;
};

ProgramRun runProgram(const QString& program, const QStringList& args, int timeoutMs = 20000)
{
    QProcess p;
    // The child gets the whole environment of the test, with one variable replaced. The offscreen
    // platform of Qt lets it run on a machine without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1000, p.readAllStandardOutput()};
}

// Puts a copy of the program into `dir` and, unless `resourceBytes` is null, a resource file with
// those `n` bytes beside it. The caller's QTemporaryDir deletes the directory when it is
// destroyed, so it must outlive the run.
QString copyProgramWithout(QTemporaryDir& dir, const char* resourceBytes, int n)
{
    const QString exe = dir.path() + "/qtam-vuroz";
    QFile::copy(QTAM_PROGRAM, exe);
    // Gives the copy the permissions of the original; without the right to execute it could not be
    // started.
    QFile::setPermissions(exe, QFile::permissions(QTAM_PROGRAM));
    if (resourceBytes) {
        // The file is closed by its destructor at the end of this block, so the bytes are written
        // out before the path is returned and the program started.
        QFile f(dir.path() + "/Q-TAM-VM-RaravI303.uir");
        f.open(QIODevice::WriteOnly);
        f.write(resourceBytes, n);
    }
    return exe;
}
}  // namespace

TEST(Program, AnswersHelpAndVersion)
{
    const ProgramRun help = runProgram(QTAM_PROGRAM, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains("--port")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--simulate"));
    const ProgramRun version = runProgram(QTAM_PROGRAM, {"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.contains("3.03"));
    // Exit code 2 stands for a refused command line, distinct from the 255 of a failed start-up
    // below.
    EXPECT_EQ(runProgram(QTAM_PROGRAM, {"--no-such-option"}).code, 2);
    EXPECT_EQ(runProgram(QTAM_PROGRAM, {"--port", ""}).code, 2) << "an empty device opens the first port";
    EXPECT_EQ(runProgram(QTAM_PROGRAM, {"--port", " \t "}).code, 2) << "a blank device is no device";
}

TEST(Program, EndsWithMinusOneWhenTheFormResourceIsMissingOrDamaged)
{
    QTemporaryDir missing;
    // The system keeps the low eight bits of an exit status, so a program that ends with -1 is
    // seen here as 255.
    EXPECT_EQ(runProgram(copyProgramWithout(missing, nullptr, 0), {"--port", "/dev/qtam-none"}).code, 255);
    QTemporaryDir damaged;
    const char garbage[] = "this is not a form resource at all";
    EXPECT_EQ(runProgram(copyProgramWithout(damaged, garbage, sizeof garbage), {"--port", "/dev/qtam-none"}).code, 255);
}

TEST(StartUpFaults, AResourceThatLacksAControlEndsStartUpBeforeAnyWindowShows)
{
    // StartUp runs inside the test process here, and `startOptions` is global: the path is set
    // back to null after the call so that later tests do not start with it.
    startOptions.resourcePath = QTAM_BROKEN_RESOURCE;
    PortSetDevice(1, "/dev/qtam-none");
    EXPECT_EQ(StartUp(), -1);
    startOptions.resourcePath = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    UiUnloadResource(QTAM_BROKEN_RESOURCE);
}

TEST(StartUpFaults, AMissingResourceEndsStartUpWithMinusOne)
{
    startOptions.resourcePath = "/nonexistent/Q-TAM-VM-RaravI303.uir";
    EXPECT_EQ(StartUp(), -1);
    startOptions.resourcePath = nullptr;
}

TEST(StartUpOnASlowSensor, TheWindowShowsDuringTheLinkStart)
{
    SimSensor* sim = StartSensor(NoPace());
    ASSERT_NE(sim, nullptr);
    SimSetFault(sim, {SimFault::Silent, -1, 10, 0});  // answers the echo, not the identification
    // -1 marks that the timed call has not run. The check for 1 thus fails both when the window
    // was hidden and when no events were processed during the link start.
    int shownDuringLinkStart = -1;
    // Has to be set up before StartProgramOn, which returns only after the link start; the
    // variable is captured by reference and filled in while that call is still running.
    After(600, [&] { shownDuringLinkStart = UiPanelVisible(pPA); });
    Harness h;
    h.sim = sim;
    ASSERT_EQ(StartProgramOn(SimDevicePath(sim).c_str()), 0);
    EXPECT_EQ(shownDuringLinkStart, 1);
    StopProgram(h);
}

TEST(WholeProgram, ClosingTheMainPanelEndsWithZero)
{
    SimSensor* sim = StartSensor(NoPace());
    ASSERT_NE(sim, nullptr);
    PortSetDevice(1, SimDevicePath(sim).c_str());
    // Arranged before WinMain, which holds this thread until its event loop ends; the timed close
    // is what ends it.
    After(1500, [] { UiClosePanel(pPA); });
    // A writable array, since argv is a list of non-const char pointers and a string literal does
    // not convert to one. The closing null is not counted in the 1 passed as argc.
    char name[] = "qtam-vuroz";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(WinMain(1, argv), 0);
    SimStop(sim);
}
