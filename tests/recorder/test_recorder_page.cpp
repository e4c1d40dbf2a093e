// The recorder page without a sensor: the expected duration while the count or the
// increment is edited, the service access value, the choice of the file, and the text
// of the file's numbers and characters.
#include "platform/path_kind.h"
#include "platform/settings.h"
#include "platform/util.h"
#include "tests/recorder/rec_support.h"
#include "tests/support/program_seams.h"

namespace {

// Plays the operator on the recorder page of a program running without a device, and holds the
// page, the popups and the files on disk against fixed tables. The program starts once for the
// suite, so entries, dimming and file names carry over from one test to the next; only the popups
// are cleared before each. A test prepares the page with SetValue, makes the edit under test with
// UiUserSetValue or UiClick, and then reads the controls back. The two RecorderText tests at the
// end call the conversion functions directly and use no page.
class RecorderPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartProgramOn(nullptr), 0); }
    static void TearDownTestSuite()
    {
        Harness h;
        StopProgram(h);
    }
    void SetUp() override { ClearPopups(); }
};

// Whole days, hours, minutes and seconds, in the order shownDuration reads the four indicators;
// 310000 s is {3, 14, 6, 40}.
struct Duration {
    int d, h, m, s;
};
Duration shownDuration()
{
    return {GetInt(pRec, NUMrecdays), GetInt(pRec, NUMrechours), GetInt(pRec, NUMrecminutes),
            GetInt(pRec, NUMrecseconds)};
}

// Before anything is edited the page shows the recording it is set up for: the count
// asked for beside RECORDED, and the duration it will take.
TEST_F(RecorderPage, BeforeAnyEditThePageShowsThePlannedCountAndDuration)
{
    const int count = GetInt(pRec, NUMsample);
    const double increment = GetDouble(pRec, NUMinctime);
    ASSERT_GT(count * increment, 0.0) << "the form's start values plan a recording";
    // The cast drops the fraction, as the page does: 3 samples at 0.33 s are 0.99 s and count as
    // 0.
    const long planned = long(count * increment);
    EXPECT_EQ(GetInt(pRec, NUMrecseconds) + 60 * GetInt(pRec, NUMrecminutes) + 3600 * GetInt(pRec, NUMrechours) +
                  86400 * GetInt(pRec, NUMrecdays),
              planned);
    char of[32];
    GetText(pRec, TEXTrecof, of, sizeof of);
    EXPECT_EQ(std::string(of), "of " + std::to_string(count));
    EXPECT_FALSE(IsVisible(pRec, PROGrecord)) << "no bar before a recording";

    UiUserSetValue(pRec, NUMsample, 250);
    GetText(pRec, TEXTrecof, of, sizeof of);
    EXPECT_STREQ(of, "of 250");
    // Later tests share this page, so the count edited to 250 is put back.
    SetValue(pRec, NUMsample, count);
}

TEST_F(RecorderPage, TheExpectedDurationFollowsTheEntriesWithinTheirLimits)
{
    struct Case {
        const char* what;
        int count;
        double increment;
        int edited;  // the entry the operator changes last
        bool updated;
        Duration want;
    };
    // The indicators are the planned seconds split up: 31999 x 100000 s is 3199900000 s, past the
    // signed 32-bit range, and gives 37035 days with 76000 s over, which are 21 h 6 min 40 s.
    // Editing the count to 32000 or the increment to 3600 s is already outside the limits, and the
    // old duration stays.
    const Case cases[] = {
        {"100 samples at 0.5 s", 100, 0.5, NUMinctime, true, {0, 0, 0, 50}},
        {"days and hours", 31000, 10.0, NUMsample, true, {3, 14, 6, 40}},
        {"just under two hours", 2, 3599.5, NUMinctime, true, {0, 1, 59, 59}},
        {"truncated to whole seconds", 3, 0.33, NUMsample, true, {0, 0, 0, 0}},
        {"count 31999 at the largest increment", 31999, 100000.0, NUMsample, true, {37035, 21, 6, 40}},
        {"count 32000: not updated", 32000, 1.0, NUMsample, false, {}},
        {"increment 3600 s: not updated", 2, 3600.0, NUMinctime, false, {}},
        {"service value 7382 s: not updated", 2, 7382.0, NUMinctime, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No row expects this duration, so an edit that was ignored can be told from one that was
        // worked out: 9, 9, 9, 9 must still be there afterwards.
        CalcRecTime(9 * 86400 + 9 * 3600 + 9 * 60 + 9);  // a mark
        SetDimmed(pRec, NUMinctime, 0);
        // The other entry goes in first and through SetValue, so that the mark survives until the
        // one operator edit, which then finds both values of the row in place.
        if (c.edited == NUMinctime) {
            SetValue(pRec, NUMsample, c.count);
            UiUserSetValue(pRec, NUMinctime, c.increment);
        } else {
            SetValue(pRec, NUMinctime, c.increment);
            UiUserSetValue(pRec, NUMsample, c.count);
        }
        const Duration d = shownDuration();
        const Duration want = c.updated ? c.want : Duration{9, 9, 9, 9};
        EXPECT_EQ(d.d, want.d);
        EXPECT_EQ(d.h, want.h);
        EXPECT_EQ(d.m, want.m);
        EXPECT_EQ(d.s, want.s);
    }
}

TEST_F(RecorderPage, TheServiceAccessValueRevealsTheXFlashWriteButton)
{
    // The access value can be stored in the settings, so the test works on a settings file of its
    // own until SettingsUseFile(nullptr) at the end.
    const std::string settings = TempDir() + "/settings.ini";
    SettingsUseFile(settings.c_str());
    // Closes again what a matching entry opens; a button left visible by one row would falsify the
    // next.
    auto hideService = [] {
        SetVisible(pCalib, BTNWriteXFLASH, 0);
        SetDimmed(pCalib, BTNWriteXFLASH, 1);
        SetDimmed(pCalib, NUMSlopeValue, 1);
    };
    struct Case {
        const char* what;
        int setting;  // 0: none stored
        double entered;
        bool shown;
    };
    const Case cases[] = {
        {"default value entered", 0, 7382.0, true},
        {"another increment", 0, 7381.0, false},
        {"a site's own value entered", 1234, 1234.0, true},
        {"the default no longer opens it", 1234, 7382.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A value stored by the row before must be gone, because a row with setting 0 writes none
        // and relies on the default.
        RemoveFile(settings.c_str());
        if (c.setting)
            SetSettingInt("service/access", c.setting);
        hideService();
        SetDimmed(pRec, NUMinctime, 0);
        // Gives the field a known earlier content: an entry that matches the access value falls
        // back to 0.5, another one stays as typed.
        UiUserSetValue(pRec, NUMinctime, 0.5);  // the increment in use
        UiUserSetValue(pRec, NUMinctime, c.entered);
        // the access value does not stay in the field as the recorder's increment
        EXPECT_EQ(GetDouble(pRec, NUMinctime), c.shown ? 0.5 : c.entered);
        EXPECT_EQ(IsVisible(pCalib, BTNWriteXFLASH), c.shown ? 1 : 0);
        EXPECT_EQ(IsDimmed(pCalib, BTNWriteXFLASH), c.shown ? 0 : 1);
        EXPECT_EQ(IsDimmed(pCalib, NUMSlopeValue), c.shown ? 0 : 1);
    }
    SettingsUseFile(nullptr);
}

TEST_F(RecorderPage, TheFileChoiceAsksBeforeItDeletesAndNeverTakesAFolder)
{
    const std::string dir = TempDir();
    const std::string before = dir + "/BEFORE.DAT";
    struct Case {
        const char* what;
        std::string answer;  // "" cancels
        bool exists, yes;
        // The name buffer and the text box are checked apart because they can differ: after a
        // refused overwrite rec_fname has the chosen path while the box still shows the former
        // one.
        std::string wantName, wantShown;
        // Looked at only in rows where the file exists.
        bool fileStays;
    };
    const std::string fresh = dir + "/NEW.DAT", old = dir + "/OLD.DAT", folder = dir;
    const Case cases[] = {
        {"cancelled", "", false, false, before, before, false},
        {"a new file", fresh, false, false, fresh, fresh, false},
        {"an existing file, overwrite", old, true, true, old, old, false},
        {"an existing file, keep", old, true, false, old, before, true},
        {"a folder", folder, false, false, before, before, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::snprintf(rec_fname, sizeof rec_fname, "%s", before.c_str());
        SetValue(pRec, TEXTBOXrecfile, before.c_str());
        // The overwrite row deletes the file, so the keep row after it needs it written anew.
        if (c.exists) {
            ASSERT_EQ(WriteFileSafely(old.c_str(), "x", 1), 1);
        }
        ClearPopups();
        // The answers are laid ready before the click, because the click runs the dialogs to their
        // end before it returns.
        AnswerFile(c.answer);
        if (c.exists)
            AnswerConfirm(c.yes);
        UiClick(pRec, PICBTNrecfile);
        ASSERT_GE(Popups().size(), 1u);
        EXPECT_EQ(Popups()[0].title, "Q-TAM-Series Recorder-File:");
        EXPECT_EQ(Popups()[0].startDir, proj_dir);
        EXPECT_EQ(Popups()[0].defaultName, "RECORD.DAT");
        EXPECT_EQ(Popups()[0].filter, "*.dat");
        if (c.exists) {
            ASSERT_EQ(Popups().size(), 2u);
            EXPECT_EQ(Popups()[1].title, "ATTENTION!");
            EXPECT_EQ(Popups()[1].message, "Output-File already exist! - Overwrite ?");
            // Agreeing deletes the file at the moment of choosing, before a recording starts.
            EXPECT_EQ(PathKind(old.c_str()), c.fileStays ? PATH_FILE : PATH_NONE);
        } else {
            EXPECT_EQ(Popups().size(), 1u);
        }
        EXPECT_EQ(std::string(rec_fname), c.wantName);
        char shown[300];
        GetText(pRec, TEXTBOXrecfile, shown, sizeof shown);
        EXPECT_EQ(std::string(shown), c.wantShown);
        if (c.answer == folder) {
            EXPECT_EQ(PathKind(folder.c_str()), PATH_OTHER);
        }
    }
}

TEST(RecorderText, NumbersAreShortDecimalTextNeverExponents)
{
    // The float rows show what single precision leaves: floats just below 4194304 are 0.25 apart,
    // so 4194303.999 has become 4194304 before the text is made, and a third keeps the digits of
    // its float value.
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1.0, "1"},
        {0.0, "0"},
        {33.25390625, "33.25390625"},
        {7382.0, "7382"},
        {0.05, "0.05"},
        {1e-7, "0.0000001"},
        {100000.0, "100000"},
        {-250.0, "-250"},
        {double(float(4194303.999)), "4194304"},
        {double(float(1.0 / 3.0)), "0.3333333432674408"},
    };
    for (const auto& c : cases) {
        char text[64];
        DecimalText(c.v, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(RecorderText, TheFileIsInWindows1252)
{
    // One character becomes one byte: the two UTF-8 bytes of the micro sign become B5. A character
    // outside the set becomes a single question mark, and so does a sequence cut off after its
    // first byte.
    const struct {
        const char* utf8;
        const char* bytes;
    } cases[] = {
        {"[µm]", "[\xB5m]"},   {"plain\tascii\r\n", "plain\tascii\r\n"}, {"€ – ü", "\x80 \x96 \xFC"}, {"✓ 中", "? ?"},
        {"cut \xC2", "cut ?"},
    };
    for (const auto& c : cases) {
        char out[64];
        const int n = ToFileCharset(c.utf8, out, sizeof out);
        EXPECT_EQ(std::string(out, size_t(n)), c.bytes) << c.utf8;
    }
}

}  // namespace
