// The fault matrix: each fault of the simulated sensor (silent, late, short, long, wrong
// sync word, wrong code, garbage, a dropped line) played on the reply to each operation
// that talks to the sensor.  For every cell:
//  - the operation ends within its time-out plus 0.5 s (against the same operation on a
//    sound line, measured in the same cell);
//  - it shows its own text: the time-out or error text when the reply is lost, its
//    success text when the reply is whole (a long one; one with another code where the
//    operation waits for an answer: any code but 8, 18 and 19 answers), one of the two
//    when the reply is damaged;
//  - the record, every file and (for what only reads) the sensor's sets are as they were;
//  - the program uses no processor while it stands idle afterwards;
//  - once the fault is gone (for a dropped line: the adapter back under the same name and
//    chosen again in the port ring) the same operation succeeds.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "link/com232.h"
#include "link/line.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "recorder/recorder.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

// ---- what each operation is and shows --------------------------------------------------------------

struct Cell;
struct Op {
    const char* name;
    int code;                         // the command whose reply carries the fault
    std::vector<std::string> failed;  // texts of a lost reply ("...*": begins with)
    std::string succeeded;            // text of success ("" : none of `failed` shown)
    bool writesSensor;                // the operation changes the sensor by design
    bool takesReply;                  // a whole reply changes the record by design
    std::function<void(Cell&)> run;   // the operation as the operator starts it
};

struct Fault {
    const char* name;
    SimFault::Kind kind;
    enum { Lost, Whole, Damaged } reply;
};

// clang-format off
const Fault kFaults[] = {
    {"silent",    SimFault::Silent,    Fault::Lost},
    {"late",      SimFault::Late,      Fault::Lost},
    {"short",     SimFault::Short,     Fault::Lost},
    {"long",      SimFault::Long,      Fault::Whole},
    {"wrongsync", SimFault::WrongSync, Fault::Damaged},
    {"wrongcode", SimFault::WrongCode, Fault::Damaged},
    {"garbage",   SimFault::Garbage,   Fault::Damaged},
    {"drop",      SimFault::Drop,      Fault::Lost},
};
// clang-format on

struct Cell {
    std::string dir;   // the cell's folder: the files that must stay as they were
    std::string link;  // the device name the program opens (a link to the sensor's pty)
    SimSensor* sim = nullptr;
    std::string table;    // a linearisation file
    std::string recFile;  // the recording's own file (written by the operation)
};

double threadCpu()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::map<std::string, std::string> filesIn(const std::string& dir, const std::string& except)
{
    std::map<std::string, std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && dir + "/" + name != except)
                out[name] = readFile(dir + "/" + name);
        }
        closedir(d);
    }
    return out;
}

// The record's two parameter sets (the frame header words are scratch of every sender).
std::vector<uint8_t> record()
{
    ParameterRecord r = parameter;
    r.sync = r.cmd = r.arg = 0;
    const auto* b = reinterpret_cast<const uint8_t*>(&r);
    return std::vector<uint8_t>(b, b + sizeof r);
}

std::vector<uint16_t> sensorSets(SimSensor* sim)
{
    std::vector<uint16_t> out;
    for (int mem = 0; mem < 2; ++mem)
        for (int set = 0; set < 2; ++set) {
            uint16_t w[15];
            SimGetSet(sim, mem, set, w);
            out.insert(out.end(), w, w + 15);
        }
    return out;
}

// A loop (RUN, VIDEO) started by its button and stopped by STOP after `seconds`, unless
// it ended by itself before.
void runLoopFor(int button, double seconds)
{
    auto armed = std::make_shared<bool>(true);
    After(int(seconds * 1000), [armed] {
        if (*armed)
            UiClick(pPA, BTNStop);
    });
    UiClick(pPA, button);
    *armed = false;
}

bool shows(const std::vector<std::string>& texts, const std::string& t)
{
    for (const std::string& s : texts)
        if (t.size() > 1 && t.back() == '*' ? s.rfind(t.substr(0, t.size() - 1), 0) == 0 : s == t)
            return true;
    return false;
}

bool showsAny(const std::vector<std::string>& texts, const std::vector<std::string>& any)
{
    for (const std::string& t : any)
        if (shows(texts, t))
            return true;
    return false;
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string s;
    for (const std::string& t : texts)
        s += "\n    \"" + t + "\"";
    return s;
}

// clang-format off
const Op kOps[] = {
    {"link", CMD_ECHO, {"Timeout-RS-232...", "read error - not sync byte 0xAA!"}, "Echo Check - Line Ok!", false, false,
     [](Cell&) { InitRS232(com); }},
    {"get", CMD_RAM_READ, {"Timeout-RS-232..."}, "Parameter-frame received! - Line Ok!", false, true,
     [](Cell&) { UiClick(pPA, BTNGet); }},
    // the operator's GET meets the fault, then a SEND writes back what the record holds
    {"send", CMD_RAM_READ, {"Timeout-RS-232..."}, "Parameter-frame received! - Line Ok!", false, true,
     [](Cell&) { UiClick(pPA, BTNGet); UiClick(pPA, BTNSend); }},
    {"run", CMD_MEASURE, {"Timeout RS232-Line!"}, "", false, false,
     [](Cell&) { runLoopFor(BTNRun, 0.6); }},
    {"video", CMD_BLOCK, {"Timeout RS232-Line!", "Timeout-RS-232 while reading 64 data-words!"}, "", false, false,
     [](Cell&) { runLoopFor(BTNVideo, 0.6); }},
    {"record", CMD_COMPACT, {"Timeout RS232-Line!"}, "", false, false,
     [](Cell& c) {
         std::snprintf(rec_fname, sizeof rec_fname, "%s", c.recFile.c_str());
         SetValue(pRec, TEXTBOXrecfile, rec_fname);
         SetValue(pRec, DROPrs232mode, 0);
         SetDimmed(pRec, NUMinctime, 0);
         SetValue(pRec, NUMsample, 5);
         SetValue(pRec, NUMinctime, 0.05);
         UiClick(pRec, CBTNStartRecord);
     }},
    {"teach", CMD_TEACH, {"Timeout RS232-Line!"}, "Parameter-frame received! - Line Ok!", true, true,
     [](Cell&) { UiClick(pPara2, ButtonTeach); }},
    {"threshold", CMD_AUTO_THRESHOLD, {"Timeout-RS-232..."}, "Auto video-threshold saved in EEPROM!", true, false,
     [](Cell&) {
         SetDimmed(pPara2, CBTNSaveThreshold, 0);   // as with the automatic threshold chosen
         SetValue(pPara2, SLIDEVideoThreshold, unsigned(parameter.vthdauto));   // the level it keeps
         AnswerConfirm(true);
         UiClick(pPara2, CBTNSaveThreshold);
     }},
    {"calibration", CMD_CALIBRATION, {"Timeout-RS-232..."}, "Calibration stopped successfully!", true, true,
     [](Cell&) { UiClick(pCalib, DiscardCalibration); }},
    // one spoilt answer costs its own block, no other: exactly 1 of 256 not confirmed (or
    // none, when the spoilt answer still names its block, a late one included); a line
    // lost at the first block ends the write there, all 256 unconfirmed
    {"xflash", CMD_XFLASH_WRITE, {"X-FLASH write incomplete*"}, "X-FLASH Data successfully written!", true, false,
     [](Cell& c) {
         SetVisible(pCalib, BTNWriteXFLASH, 1);
         AnswerFile(c.table);
         AnswerConfirm(true);  // the table it holds, before the clear
         UiClick(pCalib, BTNWriteXFLASH);
         const std::string missed = SimLineUp(c.sim) ? "1" : "256";
         const std::string outcome = StatusLine();
         EXPECT_TRUE(outcome == "X-FLASH Data successfully written!" ||
                     outcome == "X-FLASH write incomplete: " + missed + " of 256 blocks not confirmed!")
             << outcome;
     }},
};
// clang-format on

struct Param {
    const Op* op;
    const Fault* fault;
};

class FaultMatrix : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        c.dir = TempDir();
        c.link = TempDir() + "/sensor";  // apart from the files compared
        c.table = c.dir + "/XF-LINEAR.DAT";
        c.recFile = c.dir + "/recording.dat";
        std::string table;
        for (int i = 0; i < 2048; ++i)
            table += std::to_string(i * 8) + "\r\n";
        writeFile(c.table, table);
        writeFile(c.dir + "/QTAMpara.cfg", "   800\r\n");
        ASSERT_TRUE(plugSensor());
        ASSERT_EQ(StartProgramOn(c.link.c_str()), 0);
        started = true;
        // the record and the sensor agree before the cell: every sound reply leaves them so
        UiClick(pPA, BTNGet);
        ASSERT_EQ(StatusLine(), "Parameter-frame received! - Line Ok!");
    }
    void TearDown() override
    {
        if (started) {
            Harness h;
            h.sim = c.sim;
            StopProgram(h);
        } else {
            SimStop(c.sim);
        }
        unlink(c.link.c_str());
    }
    // A new simulated sensor behind the device name the program knows.
    bool plugSensor()
    {
        c.sim = SimStart(NoPace());
        if (!c.sim)
            return false;
        unlink(c.link.c_str());
        return symlink(SimDevicePath(c.sim).c_str(), c.link.c_str()) == 0;
    }

    Cell c;
    bool started = false;
};

TEST_P(FaultMatrix, EndsInTimeShowsItsTextChangesNothingIdlesAndRecovers)
{
    const Op& op = *GetParam().op;
    const Fault& fault = *GetParam().fault;

    const auto recordBefore = record();
    const auto setsBefore = sensorSets(c.sim);
    const auto filesBefore = filesIn(c.dir, c.recFile);

    SimFault f;
    f.kind = fault.kind;
    f.count = 1;
    f.onlyCode = op.code;
    f.lateSeconds = fault.kind == SimFault::Late ? 2.0 : 0.0;  // a drop with seconds would come later
    SimSetFault(c.sim, f);
    StatusHistory();

    const double t0 = Seconds();
    op.run(c);
    const double faulted = Seconds() - t0;
    const std::vector<std::string> texts = StatusHistory();
    SCOPED_TRACE("texts shown:" + joined(texts));

    // A reply with another code is an answer whatever command it answers: an operation
    // that waits for an answer takes it whole, RUN (which waits for a measurement frame)
    // loses it; what a block or an X-FLASH write makes of it is its own.
    int reply = fault.reply;
    if (fault.kind == SimFault::WrongCode) {
        const bool answer = op.code == CMD_ECHO || op.code == CMD_RAM_READ || op.code == CMD_TEACH ||
            op.code == CMD_AUTO_THRESHOLD || op.code == CMD_CALIBRATION;
        reply = answer ? Fault::Whole : op.code == CMD_MEASURE ? Fault::Lost : Fault::Damaged;
    }
    // An X-FLASH block's answer names its block: one that comes late, while the next
    // block waits, still confirms it.
    if (fault.kind == SimFault::Late && op.code == CMD_XFLASH_WRITE)
        reply = Fault::Whole;

    // its text
    switch (reply) {
    case Fault::Lost:
        // (an operation of several exchanges may go on and show the success of a later one)
        EXPECT_TRUE(showsAny(texts, op.failed)) << "no time-out or error text";
        break;
    case Fault::Whole:
        EXPECT_FALSE(showsAny(texts, op.failed)) << "a whole reply with a tail is still the reply";
        if (!op.succeeded.empty()) {
            EXPECT_TRUE(shows(texts, op.succeeded));
        }
        break;
    case Fault::Damaged:
        EXPECT_TRUE(showsAny(texts, op.failed) || op.succeeded.empty() || shows(texts, op.succeeded))
            << "neither its success nor its failure shown";
        break;
    }

    // the record, the files and the sensor as they were
    // (a reply whose payload came intact - with a tail, a wrong sync or code word - may be
    // taken by an operation that takes its reply into the record)
    const bool intact =
        fault.kind == SimFault::Long || fault.kind == SimFault::WrongSync || fault.kind == SimFault::WrongCode;
    if (!(op.takesReply && intact && (op.succeeded.empty() || shows(texts, op.succeeded)))) {
        EXPECT_EQ(record(), recordBefore) << "the record changed";
    }
    EXPECT_EQ(filesIn(c.dir, c.recFile), filesBefore) << "a file changed";
    if (!op.writesSensor && fault.kind != SimFault::Drop) {
        EXPECT_EQ(sensorSets(c.sim), setsBefore) << "the sensor's sets changed";
    }

    // idle afterwards: no processor use (the late reply, if any, arrives meanwhile)
    const double cpu0 = threadCpu();
    Pump(1.0);
    const double idleCpu = threadCpu() - cpu0;
    EXPECT_LT(idleCpu, 0.05) << "processor seconds used in an idle second";

    // the fault gone: the same operation succeeds
    SimClearFaults(c.sim);
    if (fault.kind == SimFault::Drop) {
        SimStop(c.sim);
        c.sim = nullptr;
        ASSERT_TRUE(plugSensor());
        UiUserSetValue(pPA, DropDCom, com);  // the operator chooses the port again
        UiClick(pPA, BTNGet);
    }
    StatusHistory();
    const double t1 = Seconds();
    op.run(c);
    const double sound = Seconds() - t1;
    const std::vector<std::string> after = StatusHistory();
    EXPECT_FALSE(showsAny(after, op.failed)) << "after the fault:" << joined(after);
    if (!op.succeeded.empty()) {
        EXPECT_TRUE(shows(after, op.succeeded)) << "after the fault:" << joined(after);
    }

    // A late reply keeps the sensor busy until it is sent: an operation that goes on after
    // its time-out (the X-FLASH write) waits that long for the sensor's next answer.
    const double held = std::max(double(TIMEOUT), f.lateSeconds);
    EXPECT_LT(faulted, sound + held + 0.5) << "faulted " << faulted << " s, sound " << sound << " s";
}

std::vector<Param> allCells()
{
    std::vector<Param> out;
    for (const Op& op : kOps)
        for (const Fault& f : kFaults)
            out.push_back({&op, &f});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, ::testing::ValuesIn(allCells()),
                         [](const ::testing::TestParamInfo<Param>& i) {
                             return std::string(i.param.op->name) + "_" + i.param.fault->name;
                         });

}  // namespace
