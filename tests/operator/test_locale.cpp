// Files the program writes do not follow the operator's locale: a recording, a parameter
// file and a graph's CSV export made under a decimal-comma locale (de_DE.UTF-8) hold
// exactly the bytes they hold under C; and the files written under C are read the same
// under the decimal comma (the viewer, the parameter file and linearisation readers).  The locale reaches a program two ways, and each is
// tried: set inside the running program (the C library's and Qt's default), and given to
// a command started with LC_ALL in its environment.  Without the locale installed
// (scripts/setup.sh generates it) the tests are skipped.
#include <QLocale>

#include <clocale>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "live/live.h"
#include "params/params.h"
#include "recorder/recview.h"
#include "recorder/viewer.h"
#include "platform/graph_tools.h"
#include "platform/settings.h"
#include "state/parameter.h"
#include "state/rules.h"
#include "tests/cli/cli_run.h"
#include "tests/publish/broker.h"
#include "tests/recorder/rec_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/program_seams.h"

namespace {

const char kComma[] = "de_DE.UTF-8";

// True when the decimal-comma locale is installed (and really writes a comma).
bool commaLocaleInstalled()
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const bool ok = std::setlocale(LC_ALL, kComma) && std::localeconv()->decimal_point[0] == ',';
    std::setlocale(LC_ALL, before.c_str());
    return ok;
}

#define SKIP_WITHOUT_COMMA_LOCALE()                                                                                    \
    if (!commaLocaleInstalled())                                                                                       \
    GTEST_SKIP() << "the locale " << kComma << " is not installed (scripts/setup.sh generates it as root)"

// A recording made at another moment differs in its date, its time and the values the
// sensor measured: those digits are masked, everything else (the header's numbers, the
// separators, the line ends) is kept.
std::string comparable(const std::string& recording)
{
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = recording.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(recording.substr(at, end - at + 2));
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        out += i < 2 || i >= 7 ? std::regex_replace(lines[i], std::regex("[0-9]+"), "N") : lines[i];
    return out + (recording.size() >= 2 && recording.substr(recording.size() - 2) == "\r\n" ? "" : "(no line end)");
}

// The program's locale for a while: the C library's and Qt's default.
class InLocale {
public:
    explicit InLocale(const char* name) : mC(std::setlocale(LC_ALL, nullptr)), mQt(QLocale())
    {
        std::setlocale(LC_ALL, name);
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    }
    ~InLocale()
    {
        std::setlocale(LC_ALL, mC.c_str());
        QLocale::setDefault(mQt);
    }

private:
    std::string mC;
    QLocale mQt;
};

struct Made {
    std::string recording, parameters, csv;
};

class LocaleFiles : public ProgramOnSim {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_COMMA_LOCALE();
        dir = TempDir();
        SettingsUseFile((dir + "/settings.ini").c_str());
        ProgramOnSim::SetUp();
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        if (target != RAM)
            UiClick(pPA, RBTRam);
        ProgramOnSim::TearDown();
    }

    // The three files, made the way the operator makes them, named after `tag`.
    Made make(const std::string& tag)
    {
        Made m;
        // a recording whose header has fractions: 0.05 s, 70000 / 1024 = 68.359375
        parameter.slope = 70000;
        parameter.offset = 32767;
        RecordingSetup s;
        s.count = 4;
        s.increment = 0.05;
        s.file = dir + "/" + tag + ".DAT";
        Record(s);
        EXPECT_EQ(stop_flag, REC_COMPLETED) << tag;
        m.recording = ReadBytes(s.file);

        // the parameter file, as SEND to the file writes it
        const std::string cfg = dir + "/" + tag + ".cfg";
        if (target != DATFILE)
            UiClick(pPA, RBTFile);
        AnswerFile(cfg);
        UiClick(pPA, BTNSend);
        m.parameters = ReadBytes(cfg);

        // the video graph with positions between pixels, saved as CSV
        double x[256];
        uint16_t level[256], thd[256];
        for (int i = 0; i < 256; ++i) {
            x[i] = 0.25 + 4.5 * i;
            level[i] = uint16_t(3 * i);
            thd[i] = 100;
        }
        PlotVIDEOCurve(level, thd, x);
        const std::string csv = dir + "/" + tag + ".csv";
        AnswerFile(csv);
        EXPECT_EQ(GraphMenuAction(pPA, GRAPHVideo, GRAPH_SAVE_CSV), 1) << tag;
        m.csv = ReadBytes(csv);
        return m;
    }

    std::string dir;
};

TEST_F(LocaleFiles, ADecimalCommaSetInTheProgramChangesNoFile)
{
    const Made c = make("c");
    ASSERT_NE(c.recording.find("0.05\r\n"), std::string::npos) << "the recording's header has no fraction";
    ASSERT_NE(c.recording.find("68.359375\r\n"), std::string::npos) << c.recording;
    ASSERT_NE(c.csv.find("0.25,"), std::string::npos) << "the export has no fraction";
    Made de;
    {
        InLocale comma(kComma);
        ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
        ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
        de = make("de");
    }
    EXPECT_EQ(comparable(de.recording), comparable(c.recording));
    EXPECT_EQ(de.parameters, c.parameters);
    EXPECT_EQ(de.csv, c.csv);
}

// What the program reads does not follow the locale either: the viewer opens a recording
// written under C (the decimals of its header included), and the parameter file and
// linearisation readers take the same bytes to the same numbers, under the decimal comma
// as under C.
TEST_F(LocaleFiles, FilesWrittenUnderCReadTheSameUnderADecimalComma)
{
    const Made c = make("c");
    const std::string recording = dir + "/c.DAT", parameters = dir + "/c.cfg";
    std::string lin;
    for (int i = 0; i < 2048; ++i)
        lin += std::to_string(i * 31 % 65536) + (i % 3 ? "\r\n" : "\n");

    struct Read {
        int opened = 0, n = 0;
        double increment = 0, slope = 0;
        int32_t count = 0, offset = 0;
        std::vector<int32_t> values;
        std::string header;
        int paraOk = 0, linOk = 0;
        uint16_t words[30] = {};
        std::vector<uint16_t> table = std::vector<uint16_t>(2048);
    };
    auto readAll = [&] {
        Read r;
        r.opened = OpenRecordViewer(recording.c_str());
        r.n = recView.n;
        r.increment = recView.increment;
        r.slope = recView.slope;
        r.count = recView.count;
        r.offset = recView.offset;
        r.header = recView.header;
        for (int i = 0; i < recView.n; ++i)
            for (int col = 0; col < VIEW_COLUMNS; ++col)
                r.values.push_back(recView.col[col][i]);
        r.paraOk = ReadParaWords(parameters.c_str(), r.words);
        r.linOk = ParseLinTable(lin.data(), long(lin.size()), 2048, r.table.data());
        return r;
    };
    const Read inC = readAll();
    ASSERT_EQ(inC.opened, 1);
    ASSERT_EQ(inC.n, 4);
    EXPECT_EQ(inC.increment, 0.05);
    EXPECT_EQ(inC.slope, 68.359375);
    ASSERT_EQ(inC.paraOk, 1);
    ASSERT_GT(inC.linOk, 0);
    Read inComma;
    {
        InLocale comma(kComma);
        ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
        inComma = readAll();
    }
    EXPECT_EQ(inComma.opened, 1);
    EXPECT_EQ(inComma.n, inC.n);
    EXPECT_EQ(inComma.increment, 0.05) << "the header's 0.05 s";
    EXPECT_EQ(inComma.slope, 68.359375) << "the header's slope";
    EXPECT_EQ(inComma.count, inC.count);
    EXPECT_EQ(inComma.offset, inC.offset);
    EXPECT_EQ(inComma.header, inC.header);
    EXPECT_EQ(inComma.values, inC.values);
    EXPECT_EQ(inComma.paraOk, 1);
    EXPECT_EQ(std::vector<uint16_t>(inComma.words, inComma.words + 30),
              std::vector<uint16_t>(inC.words, inC.words + 30));
    EXPECT_EQ(inComma.linOk, inC.linOk);
    EXPECT_EQ(inComma.table, inC.table);
}

// A command run with the locale in its environment, as from an operator's shell.
CliResult runIn(const char* locale, const std::vector<std::string>& args)
{
    const char* keys[] = {"LC_ALL", "LANG", "LC_NUMERIC"};
    std::string old[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(keys[i]);
        had[i] = v != nullptr;
        old[i] = v ? v : "";
        setenv(keys[i], locale, 1);
    }
    const CliResult r = RunCli(args);
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(keys[i], old[i].c_str(), 1);
        else
            unsetenv(keys[i]);
    }
    return r;
}

TEST(LocaleCommands, ACommandRunUnderADecimalCommaWritesWhatItWritesUnderC)
{
    SKIP_WITHOUT_COMMA_LOCALE();
    const std::string dir = TempDir();
    std::string recording[2], parameters[2];
    const char* locales[2] = {"C", kComma};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(locales[i]);
        const std::string rec = dir + "/" + std::to_string(i) + ".DAT";
        const std::string cfg = dir + "/" + std::to_string(i) + ".cfg";
        CliResult r = runIn(locales[i],
                            {"record", "--simulate", "--sim-no-pace", "--samples", "4", "--increment", "0.05", "--out",
                             rec, "--quiet"});
        EXPECT_EQ(r.code, 0) << r.err;
        r = runIn(locales[i], {"get", "--simulate", "--sim-no-pace", "--out", cfg});
        EXPECT_EQ(r.code, 0) << r.err;
        recording[i] = FileBytes(rec);
        parameters[i] = FileBytes(cfg);
    }
    ASSERT_NE(recording[0].find("\t0.05\r\n"), std::string::npos) << recording[0];
    ASSERT_EQ(parameters[0].size(), 30u * 8u) << parameters[0];
    EXPECT_EQ(comparable(recording[1]), comparable(recording[0]));
    EXPECT_EQ(parameters[1], parameters[0]);
}

// What goes to the plant: the same bytes under both locales, but for the time stamps and
// the run's instance (the calibration's slope has a fraction, the offset a sign).
TEST(LocaleCommands, TheMessagesToThePlantAreTheSameUnderADecimalComma)
{
    SKIP_WITHOUT_COMMA_LOCALE();
    const std::string dir = TempDir();
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), "#");
    ASSERT_TRUE(sub.WaitSubscribed());
    const char* locales[2] = {"C", kComma};
    std::string messages[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(locales[i]);
        const std::string prefix = i == 0 ? "c" : "de";
        const CliResult r = runIn(locales[i],
                                  {"record", "--simulate", "--sim-no-pace", "--samples", "4", "--increment", "0.05",
                                   "--out", dir + "/R.DAT", "--quiet", "--publish", broker.Url(prefix)});
        EXPECT_EQ(r.code, 0) << r.err;
        ASSERT_TRUE(WaitFor([&] { return sub.On("/measurement").size() >= 4u * (i + 1); }, 10));
        for (const Message& m : sub.Messages()) {
            if (m.topic.rfind(prefix + "/", 0) != 0 || m.topic.find("/status") != std::string::npos)
                continue;
            EXPECT_TRUE(StrictJson(m.payload)) << m.payload;
            std::string p = std::regex_replace(m.payload, std::regex("\"time\":\"[^\"]*\""), "T");
            p = std::regex_replace(p, std::regex("\"instance\":\"[^\"]*\""), "I");
            // the simulated sensor's values differ from run to run; how they are written does not
            if (m.topic.find("/measurement") != std::string::npos)
                p = std::regex_replace(p, std::regex("[0-9]+"), "N");
            messages[i] += m.topic.substr(m.topic.rfind('/')) + " " + p + "\n";
        }
    }
    ASSERT_NE(messages[0].find("\"slope_um_per_px\":"), std::string::npos) << messages[0];
    EXPECT_TRUE(std::regex_search(messages[0], std::regex("\"slope_um_per_px\":[0-9]+\\.[0-9]+,"))) << messages[0];
    EXPECT_EQ(messages[1], messages[0]);
}

}  // namespace
