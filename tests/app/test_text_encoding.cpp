// Texts cross into the user interface and back in one encoding, UTF-8, whatever the
// system's own 8-bit encoding is: a "µm" text set on a control reads back byte for byte
// and the control shows the micro sign; a text cut to fit a buffer stays whole
// characters; a path with non-ASCII names makes, writes, finds, reads and removes its file.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

// The micro sign written as its UTF-8 bytes, so the expectation does not hang on the
// encoding the compiler reads this file in.
const std::string kMicro = "\xC2\xB5";
// 22 bytes but 21 characters, since the micro sign takes two bytes; a conversion that treats each
// byte as a character would show one character too many.
const std::string kText = "resolution = +/- 2 " + kMicro + "m";
// Built from the code point and not decoded from `kText`, so the expectation does not depend on
// the UTF-8 conversion under test.
const QString kShown = QStringLiteral("resolution = +/- 2 ") + QChar(0x00B5) + QStringLiteral("m");

// Searches every widget of the application for the object name, which here is spelled like the
// control's constant. A widget of that name but another type is passed over; null when none
// matches.
template <typename T>
T* widgetNamed(const char* name)
{
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String(name))
            if (auto* t = qobject_cast<T*>(w))
                return t;
    return nullptr;
}

// `size` is the length told to `GetText`, so a test can pretend the buffer is shorter. It must not
// exceed 200, the real length of `buf`.
std::string textOf(int panel, int id, int size = 200)
{
    char buf[200];
    GetText(panel, id, buf, size);
    return buf;
}

class TextOnControls : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(StartProgramOn(nullptr), 0); }
    void TearDown() override
    {
        // `StartProgramOn` filled no harness, so `StopProgram` gets a fresh one.
        Harness none;
        StopProgram(none);
    }
};

TEST_F(TextOnControls, AMicroSignTextReadsBackByteEqualAndIsShownAsTheMicroSign)
{
    struct Case {
        const char* what;
        std::function<void()> set;
        // Checked together with `shown`: a round trip alone would also pass if the text were
        // wrongly converted on the way in and wrongly back in the same manner.
        std::function<std::string()> get;  // through the program's interface
        std::function<QString()> shown;    // what the widget holds
    };
    const Case cases[] = {
        {"text line", [] { SetValue(pPA, TEXTStatus, kText.c_str()); }, [] { return textOf(pPA, TEXTStatus); },
         [] { return widgetNamed<QLineEdit>("TEXTStatus")->text(); }},
        {"text box", [] { SetValue(pRec, TEXTBOXrecfile, kText.c_str()); }, [] { return textOf(pRec, TEXTBOXrecfile); },
         [] { return widgetNamed<QPlainTextEdit>("TEXTBOXrecfile")->toPlainText(); }},
        {"text box line", [] { TextBoxSetLine(pCalib, TEXTBOXHardware, 2, kText.c_str()); },
         [] {
             // Index 2 is the line that was set. In the widget's text the same line is found by
             // splitting at line ends, where `value(2)` yields an empty string if there are fewer
             // lines, so the comparison fails instead of reading past the list.
             char buf[200];
             TextBoxGetLine(pCalib, TEXTBOXHardware, 2, buf, sizeof buf);
             return std::string(buf);
         },
         [] { return widgetNamed<QPlainTextEdit>("TEXTBOXHardware")->toPlainText().split('\n').value(2); }},
        {"button", [] { SetValue(pPA, BTNGet, kText.c_str()); }, [] { return textOf(pPA, BTNGet); },
         [] { return widgetNamed<QPushButton>("BTNGet")->text(); }},
        {"ring item", [] { RingReplaceItem(pPara1, DROPhardware, 0, kText.c_str(), 0); },
         [] {
             char buf[200];
             int value = -1;
             RingGetItem(pPara1, DROPhardware, 0, buf, sizeof buf, &value);
             return std::string(buf);
         },
         [] { return widgetNamed<QComboBox>("DROPhardware")->itemText(0); }},
        {"switch texts", [] { SetSwitchTexts(pPara2, BINSWopmode, kText.c_str(), kText.c_str()); },
         [] {
             // One size serves both buffers, so they must be equally long. Both positions get the
             // same text, which makes the widget's text independent of the switch's position; if
             // the two read back differently, they are joined with " / " so that the comparison
             // fails and shows both.
             char on[200], off[200];
             GetSwitchTexts(pPara2, BINSWopmode, on, off, sizeof on);
             return std::string(on) == off ? std::string(on) : std::string(on) + " / " + off;
         },
         [] { return widgetNamed<QPushButton>("BINSWopmode")->text(); }},
        {"label made at run time", [] { CreateTextMsg(pPA, kText.c_str(), 10, 10, 12, COLOR_BLACK, COLOR_WHITE); },
         [] {
             // The label just made is the last one, at count minus 1.
             char buf[200];
             TextMsgGet(pPA, TextMsgCount(pPA) - 1, buf, sizeof buf, nullptr, nullptr, nullptr, nullptr, nullptr);
             return std::string(buf);
         },
         [] {
             // A label made at run time has no name known here, so it is looked up by its text; an
             // empty string means that no label shows it.
             for (QWidget* w : QApplication::allWidgets())
                 if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == kShown)
                     return l->text();
             return QString();
         }},
    };
    for (const Case& c : cases) {
        c.set();
        EXPECT_EQ(c.get(), kText) << c.what;
        EXPECT_EQ(c.shown(), kShown) << c.what;
    }
}

TEST_F(TextOnControls, ATextCutToItsBufferEndsBeforeACharacterThatDoesNotFitWhole)
{
    const std::string text = "ab " + kMicro + "m";  // the micro sign is bytes 4 and 5
    SetValue(pPA, TEXTStatus, text.c_str());
    // The size includes the closing zero. Size 5 leaves room for 4 bytes, "ab " and half of the
    // micro sign, so the half is dropped; size 6 holds the whole sign, and size 7 is the first to
    // hold all 6 bytes.
    const struct {
        int size;
        std::string expected;
    } cases[] = {
        {1, ""}, {3, "ab"}, {4, "ab "}, {5, "ab "}, {6, "ab " + kMicro}, {7, text}, {40, text},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(pPA, TEXTStatus, c.size), c.expected) << "buffer of " << c.size;
}

TEST(TextFromTheSensor, TheTypeLinesOfTheIdentificationShowTheMicroSign)
{
    Harness h;
    ASSERT_TRUE(StartProgram(h)) << "start-up result " << h.startResult;
    char line[200];
    // Here the text comes from the start-up exchange and not from a literal that the test sets.
    TextBoxGetLine(pCalib, TEXTBOXHardware, 3, line, sizeof line);
    EXPECT_EQ(std::string(line), "resolution    = +/- 2 " + kMicro + "m");
    const QString shown = widgetNamed<QPlainTextEdit>("TEXTBOXHardware")->toPlainText();
    EXPECT_TRUE(shown.contains(QChar(0x00B5))) << shown.toStdString();
    // Qt puts the replacement character where bytes are not valid UTF-8, so finding one would mean
    // that the text arrived in another encoding.
    EXPECT_FALSE(shown.contains(QChar(QChar::ReplacementCharacter))) << shown.toStdString();
    StopProgram(h);
}

TEST(NonAsciiPath, AFileIsMadeWrittenFoundReadAndRemovedUnderItsUtf8Name)
{
    const std::string folderName = "Messung " + kMicro + "m";
    const std::string fileName = "Kennlinie " + kMicro + "m \xC3\xA4.par";  // "ä" too
    char dir[300];
    MakePath(TempDir().c_str(), folderName.c_str(), dir, sizeof dir);
    // The folder is made through Qt directly, so the program's own file functions must find it
    // under the same name.
    ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(dir)));

    char path[300];
    MakePath(dir, fileName.c_str(), path, sizeof path);
    EXPECT_EQ(std::string(path), std::string(dir) + "/" + fileName);
    long size = 0;
    EXPECT_EQ(FileExists(path, &size), 0);

    // 21 bytes with both line ends; a write or read that translated "\r\n" would change the count.
    const char content[] = "sync 85\r\nslope 8192\r\n";
    const int n = int(std::strlen(content));
    ASSERT_EQ(WriteFileSafely(path, content, n), 1);
    // the name on the disk is the one the operator sees
    const QStringList onDisk = QDir(QString::fromUtf8(dir)).entryList(QDir::Files);
    // Comparing the whole list also shows that the write left no second visible file beside the
    // target.
    EXPECT_EQ(onDisk,
              QStringList{QStringLiteral("Kennlinie ") + QChar(0x00B5) + QStringLiteral("m ") + QChar(0x00E4) +
                          QStringLiteral(".par")});
    EXPECT_EQ(FileExists(path, &size), 1);
    EXPECT_EQ(size, long(n));

    char back[100] = {};
    ASSERT_EQ(ReadWholeFile(path, back, sizeof back), long(n));
    // The string is built from the byte count, so it does not rely on a closing zero after the
    // content.
    EXPECT_EQ(std::string(back, size_t(n)), std::string(content));

    // Five more bytes make 26, which shows that the append kept the earlier content.
    ASSERT_EQ(AppendToFile(path, "end\r\n", 5), 1);
    EXPECT_EQ(ReadWholeFile(path, back, sizeof back), long(n + 5));

    EXPECT_EQ(RemoveFile(path), 1);
    EXPECT_EQ(FileExists(path, &size), 0);
}

}  // namespace
