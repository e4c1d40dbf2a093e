// The link against the simulated sensor on a real pseudo-terminal: the start-up
// sequence, the identification of every sensor type, short, long and garbled replies,
// open errors and the recovery through the port selector, and the line going away.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "link/com232.h"
#include "platform/help_boxes.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/link/link_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

std::string firmwareText(const std::string& type)
{
    const std::vector<uint8_t> b = SimFirmwareBytes(type);
    SimTypeInfo info{};
    SimTypeInfoFor(type, &info);
    std::string s;
    if (info.pcbtype == 0) {
        for (size_t i = 1; i < b.size(); i += 2)
            s += char(b[i]);
    } else {
        s.assign(b.begin(), b.begin() + 71);
    }
    return s.substr(0, std::min<size_t>(s.find('\0'), 71));
}

bool contains(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Each test starts the program itself (Start), or the sensor and the program by hand.
class LinkOnSim : public ProgramOnSim {
protected:
    void SetUp() override {}
};

}  // namespace

// The whole link start: what the sensor received, in order and byte for byte, with the
// pauses between the steps, and what the operator sees afterwards.
TEST_F(LinkOnSim, StartUpSendsTheWholeSequenceWithItsPauses)
{
    Start();
    const std::vector<SimRxEvent> rx = SimReceived(h.sim);
    ASSERT_EQ(rx.size(), 10u);

    EXPECT_EQ(rx[0].bytes, std::vector<uint8_t>{0x00});  // dummy byte
    EXPECT_EQ(HeadOf(rx[1].bytes), FrameHead(5, 0));     // echo
    EXPECT_EQ(HeadOf(rx[2].bytes), FrameHead(10, 0));    // identification
    EXPECT_EQ(HeadOf(rx[3].bytes), FrameHead(2, 0));     // set 0 from RAM
    EXPECT_EQ(HeadOf(rx[4].bytes), FrameHead(2, 1));     // set 1 from RAM
    EXPECT_EQ(rx[5].bytes, BlockRequest(0, 1));          // stored threshold
    EXPECT_EQ(rx[6].bytes, BlockRequest(64, 1));
    EXPECT_EQ(rx[7].bytes, BlockRequest(128, 1));
    EXPECT_EQ(rx[8].bytes, BlockRequest(192, 1));
    EXPECT_EQ(HeadOf(rx[9].bytes), FrameHead(7, 0));  // firmware text
    for (size_t i = 1; i < rx.size(); ++i)
        EXPECT_EQ(rx[i].bytes.size(), 36u) << i;
    // the echo carries set 0; the request for set 0 carries the same, untouched set
    EXPECT_EQ(PayloadOf(rx[1].bytes), PayloadOf(rx[3].bytes));

    // 0.1 s before the echo, the identification, both sets and the threshold blocks;
    // the other steps follow their replies at once
    const double minPause = 0.095, maxPause = 0.3;
    for (int i : {1, 2, 3, 4, 5}) {
        const double gap = rx[size_t(i)].t - rx[size_t(i) - 1].t;
        EXPECT_GE(gap, minPause) << "before frame " << i;
        EXPECT_LT(gap, maxPause) << "before frame " << i;
    }
    for (int i : {6, 7, 8, 9})
        EXPECT_LT(rx[size_t(i)].t - rx[size_t(i) - 1].t, 0.09) << "before frame " << i;

    // the firmware text in the status line, the type on the calibration page
    EXPECT_EQ(StatusLine(), firmwareText("m8"));
    EXPECT_EQ(HardwareLine(0), "-------- Q-TAM-M8 --------");
    EXPECT_EQ(HardwareLine(3), "resolution    = +/- 2 µm");
    // the stored threshold line read back in its four blocks
    uint16_t profile[256];
    SimGetThresholdProfile(h.sim, profile);
    EXPECT_EQ(0, std::memcmp(profile, thdArrayEE, sizeof profile));
    // the receive path is on again
    EXPECT_EQ(PortNotifyMask(com), PORT_EVENT_RECEIVE);

    const std::vector<std::string> shown = StatusHistory();
    for (const char* text :
         {"Writing RS-232 dummy byte ok!", "Echo Check - Line Ok!", "Waiting for Data[64] Block 3 ...",
          "Data[64] block received!", "Waiting for firmware info ..."})
        EXPECT_TRUE(contains(shown, text)) << text;
}

// ---- identification, one row per sensor type --------------------------------------------------

namespace {
struct TypeRow {
    const char* sim;
    const char* line0;  // nullptr: the box keeps its lines
    const char* line1;
    int hwClass;  // HWTYPE
    int pixE;
    int adcMax;
    int step;              // xArray step
    int hardwareDimmed;    // DROPhardware dimmed 1/0, -1 untouched
    int hardwareVisible;   // -1 untouched
    int opmodeDimmed;      // BINSWopmode dimmed, -1 untouched
    const char* opmodeOn;  // switch texts, nullptr untouched
    const char* opmodeOff;
};
const TypeRow kTypeRows[] = {
    {"m5", "Q-TAM-M5", "1024-pixel;  7.8µm pixel-pitch", 1, 1024, 256, 4, -1, -1, -1, nullptr, nullptr},
    {"m8", "-------- Q-TAM-M8 --------", "4096 subpixel - pixel-pitch = 1.95µm", 1, 4096, 1024, 16, 0, -1, -1,
     "HIGH CCD-GAIN", "LOW CCD-GAIN"},
    {"m4", "Q-TAM-M4", "1024-subpixel;  6.25µm pixel-pitch", 3, 1024, 256, 4, 1, -1, 1, nullptr, nullptr},
    {"m7", "-------- Q-TAM-M7 --------", "2048-subpixel;  3.125µm pixel-pitch", 3, 2048, 1024, 8, 1, -1, 1, nullptr,
     nullptr},
    {"m2", "-------- Q-TAM-M2 --------", "2048-subpixel;  resolution = +/- 1  µm", 4, 2048, 1024, 8, -1, -1, 1, nullptr,
     nullptr},
    {"m3", "-------- Q-TAM-M3 --------", "1024 subpixel - pixel-pitch = 15.875µm", 3, 1024, 256, 4, 1, -1, -1,
     "DIGITAL-COMPARATION-MODE", "ANALOG-DIGITAL-CONV.-MODE"},
    {"m9", "-------- Q-TAM-M9 --------", "1536 subpixel - pixel-pitch = 15.875µm", 1, 1536, 256, 6, 0, -1, -1,
     "DIGITAL-COMPARATION-MODE", "ANALOG-DIGITAL-CONV.-MODE"},
    {"m6", "-------- Q-TAM-M6 --------", "3072 subpixel - pixel-pitch = 15.875µm", 1, 3072, 1024, 12, 0, -1, -1,
     "DIGITAL-COMPARATION-MODE", "ANALOG-DIGITAL-CONV.-MODE"},
    {"m1", "-------- Q-TAM-M1 --------", "6144 subpixel - pixel-pitch = 15.875µm", 1, 6144, 1024, 24, 0, -1, -1,
     "DIGITAL-COMPARATION-MODE", "ANALOG-DIGITAL-CONV.-MODE"},
    // a family-1 sensor of a type the table does not know: nothing but the family's closing step
    {"hx400", nullptr, nullptr, 0, 1024, 1024, 8, -1, -1, -1, nullptr, nullptr},
    {"unknown", "No information avialable!", "                         ", 0, 1024, 1024, 4, -1, 0, -1, nullptr,
     nullptr},
};

class Identification : public ProgramOnSim, public ::testing::WithParamInterface<TypeRow> {
protected:
    void SetUp() override {}  // the test starts the program on the row's sensor type
};
}  // namespace

TEST_P(Identification, TypeTableRow)
{
    const TypeRow& r = GetParam();
    SimOptions o = NoPace();
    o.sensorType = r.sim;
    // the lines the text box holds before any sensor was seen
    ASSERT_TRUE(StartProgram(h, o));

    EXPECT_EQ(HWTYPE, r.hwClass);
    EXPECT_EQ(pixB, 1);
    EXPECT_EQ(pixE, r.pixE);
    EXPECT_EQ(ADCMAX, r.adcMax);
    for (int i : {1, 100, 255})
        EXPECT_EQ(xArray[i], double(r.step * i));
    if (r.line0) {
        EXPECT_EQ(HardwareLine(0), r.line0);
        EXPECT_EQ(HardwareLine(1), r.line1);
        if (std::string(r.sim) == "unknown") {
            EXPECT_EQ(HardwareLine(2), r.line1);
            EXPECT_EQ(HardwareLine(3), r.line1);
        }
    } else {
        EXPECT_EQ(HardwareLine(0).find("Q-TAM"), std::string::npos);
    }
    if (r.hardwareDimmed >= 0) {
        EXPECT_EQ(IsDimmed(pPara1, DROPhardware), r.hardwareDimmed);
    }
    if (r.hardwareVisible >= 0) {
        EXPECT_EQ(IsVisible(pPara1, DROPhardware), r.hardwareVisible);
    } else {
        EXPECT_EQ(IsVisible(pPara1, DROPhardware), 1);
    }
    if (r.opmodeDimmed >= 0) {
        EXPECT_EQ(IsDimmed(pPara2, BINSWopmode), r.opmodeDimmed);
    }
    if (r.opmodeOn) {
        char on[100], off[100];
        GetSwitchTexts(pPara2, BINSWopmode, on, off, sizeof on);
        EXPECT_STREQ(on, r.opmodeOn);
        EXPECT_STREQ(off, r.opmodeOff);
    }
    if (std::string(r.sim) == "unknown") {
        char label[100];
        int value = -1;
        RingGetItem(pPara1, DROPanaMode, 1, label, sizeof label, &value);
        EXPECT_STREQ(label, "DIRECT 5V/SET");
        EXPECT_EQ(value, 1);
    }
    double lo = 0, hi = 0;
    GraphGetXRange(pPA, GRAPHData, &lo, &hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 256.0);
    EXPECT_EQ(StatusLine(), firmwareText(r.sim));
}

INSTANTIATE_TEST_SUITE_P(EverySensorType, Identification, ::testing::ValuesIn(kTypeRows),
                         [](const ::testing::TestParamInfo<TypeRow>& i) { return std::string(i.param.sim); });

// ---- replies that are too long, too short or wrong -------------------------------------------------

TEST_F(LinkOnSim, FortyByteReplyIsOneFrameAndThirtyFiveBytesTimeOut)
{
    Start();
    // 40 bytes: the first 36 are the frame, the rest is flushed
    SimSetFault(h.sim, {SimFault::Long, 1, 5, 0});
    EXPECT_EQ(CheckComLine(com), 1);
    EXPECT_EQ(Status(), "Echo Check - Line Ok!");
    Pump(0.05);
    EXPECT_EQ(PortBytesWaiting(com), 0);

    // 35 bytes never raise the reply flag: the wait ends in its time-out after 1.5 s
    SimSetFault(h.sim, {SimFault::Short, 1, 5, 0});
    const double t0 = Seconds();
    EXPECT_EQ(CheckComLine(com), 0);
    const double took = Seconds() - t0;
    EXPECT_EQ(rx_flag, 0);
    EXPECT_EQ(Status(), "Timeout-RS-232...");
    EXPECT_EQ(StatusLine(), "Timeout-RS-232...");
    EXPECT_GT(took, 1.45);
    EXPECT_LT(took, 1.8);

    // the next exchange is not disturbed by the half frame left behind
    EXPECT_EQ(CheckComLine(com), 1);
}

TEST_F(LinkOnSim, EchoWithAWrongSyncWordStopsTheLinkStart)
{
    h.sim = StartSensor(NoPace());
    ASSERT_TRUE(h.sim);
    h.device = SimDevicePath(h.sim);
    SimSetFault(h.sim, {SimFault::WrongSync, 1, 5, 0});
    h.startResult = StartProgramOn(h.device.c_str());
    ASSERT_EQ(h.startResult, 0);

    EXPECT_EQ(StatusLine(), "read error - not sync byte 0xAA!");
    const std::vector<SimRxEvent> rx = SimReceived(h.sim);
    ASSERT_EQ(rx.size(), 2u);  // dummy byte and echo, nothing after the failed check
    EXPECT_EQ(HeadOf(rx[1].bytes), FrameHead(5, 0));
    EXPECT_EQ(pp[0], 0x00BB);  // the sync word of the reply
    // the port stays open with the receive path on: a later check succeeds
    EXPECT_EQ(PortNotifyMask(com), PORT_EVENT_RECEIVE);
    EXPECT_EQ(CheckComLine(com), 1);
}

TEST_F(LinkOnSim, MeasurementRequestIgnoresAnswerFramesAndTimesOut)
{
    Start();
    stop_flag = 0;
    EXPECT_EQ(PushGETRAW(), 8);
    EXPECT_EQ(StatusLine(), "Line Ok!");
    EXPECT_EQ(stop_flag, 0);

    // a reply with another code is an answer frame: not what the request waits for
    SimSetFault(h.sim, {SimFault::WrongCode, 1, 8, 0});
    const double t0 = Seconds();
    EXPECT_EQ(PushGETRAW(), 0);
    EXPECT_GT(Seconds() - t0, 1.45);
    EXPECT_EQ(rx_flag, 1);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(StatusLine(), "Timeout RS232-Line!");
}

// ---- the line going away -----------------------------------------------------------------------------

TEST_F(LinkOnSim, DroppedLineEndsTheWaitAtOnceWithItsTimeOutTextWithoutFloodingTheEventLoop)
{
    Start();
    SimSetFault(h.sim, {SimFault::Drop, 1, 8, 0});
    stop_flag = 0;
    const std::clock_t cpu0 = std::clock();
    const double t0 = Seconds();
    EXPECT_EQ(PushGETRAW(), 0);
    const double took = Seconds() - t0;
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    EXPECT_FALSE(SimLineUp(h.sim));
    EXPECT_EQ(StatusLine(), "Timeout RS232-Line!");
    EXPECT_EQ(stop_flag, 1);
    EXPECT_LT(took, 0.5) << "the wait goes on after the port is gone";
    EXPECT_LT(cpu, 0.5) << "the wait spun";
    EXPECT_EQ(PortLostCount(com), 1);
    EXPECT_EQ(PortIsOpen(com), 0);

    // the program goes on: further exchanges end in their own time-outs, quietly
    EXPECT_EQ(CheckComLine(com), 0);
    EXPECT_EQ(Status(), "Timeout-RS-232...");
    EXPECT_EQ(PortLostCount(com), 1);

    // a working sensor on another port brings the link up again
    SimSensor* second = StartSensor(NoPace());
    ASSERT_TRUE(second);
    const int n = PortAddDevice(SimDevicePath(second).c_str(), 0);
    FillPortRing();
    UiUserSetValue(pPA, DropDCom, n);
    EXPECT_EQ(com, n);
    EXPECT_EQ(StatusLine(), firmwareText("m8"));
    EXPECT_EQ(SimReceived(second).size(), 10u);
    PortClose(com);
    SimStop(second);
}

// ---- open errors and recovery ------------------------------------------------------------------------

TEST_F(LinkOnSim, OpenErrorsLeaveTheProgramUsableAndAWorkingPortBringsTheLinkUp)
{
    // port 1 names a device that does not exist
    h.startResult = StartProgramOn(nullptr);
    ASSERT_EQ(h.startResult, 0);
    EXPECT_EQ(StatusLine(), "No serial port found: /dev/qtam-no-such-device (no such device)");
    EXPECT_EQ(PortIsOpen(1), 0);
    EXPECT_TRUE(UiPanelVisible(pPA));

    // a number no device has
    UiUserSetValue(pPA, DropDCom, 77);
    EXPECT_EQ(com, 77);
    EXPECT_EQ(StatusLine(), "Invalid port number");
    std::vector<std::string> shown = StatusHistory();
    EXPECT_TRUE(contains(shown, "Init COM-Port ..."));

    // a plain file is no serial port either
    const std::string file = TempDir() + "/not-a-port";
    std::ofstream(file) << "x";
    const int filePort = PortAddDevice(file.c_str(), 0);

    // a sensor whose device another program holds (locked)
    h.sim = StartSensor(NoPace());
    ASSERT_TRUE(h.sim);
    h.device = SimDevicePath(h.sim);
    const int holder = PortAddDevice(h.device.c_str(), 0);
    ASSERT_GE(PortOpen(holder, "", 19200, PARITY_NONE, 8, 1, 4096, 4096), 0);
    const int mine = PortCount() + 1;
    PortSetDevice(mine, h.device.c_str());
    FillPortRing();

    // the ring lists every port under its number with its device
    bool listed = false;
    for (int i = 0; i < RingCount(pPA, DropDCom); ++i) {
        char label[300];
        int value = 0;
        RingGetItem(pPA, DropDCom, i, label, sizeof label, &value);
        if (value == mine)
            listed = std::string(label) == std::to_string(mine) + "  " + h.device;
    }
    EXPECT_TRUE(listed);

    UiUserSetValue(pPA, DropDCom, filePort);
    EXPECT_EQ(StatusLine(), "No serial port found: " + file + " (not a serial port)");

    UiUserSetValue(pPA, DropDCom, mine);
    EXPECT_EQ(StatusLine(), "Cannot open port " + h.device + ": in use by another program");
    EXPECT_EQ(PortIsOpen(mine), 0);
    EXPECT_TRUE(SimReceived(h.sim).empty());

    // the other program lets go: choosing the port again brings the link up
    PortClose(holder);
    UiUserSetValue(pPA, DropDCom, mine);
    EXPECT_EQ(com, mine);
    EXPECT_EQ(PortIsOpen(mine), 1);
    EXPECT_EQ(StatusLine(), firmwareText("m8"));
    EXPECT_EQ(HardwareLine(0), "-------- Q-TAM-M8 --------");
    EXPECT_EQ(SimReceived(h.sim).size(), 10u);
}

TEST_F(LinkOnSim, DeviceWithoutPermissionCannotBeOpened)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser may open every device";
    Start();
    SimSensor* second = StartSensor(NoPace());
    ASSERT_TRUE(second);
    const std::string dev = SimDevicePath(second);
    ASSERT_EQ(chmod(dev.c_str(), 0), 0);
    const int n = PortAddDevice(dev.c_str(), 0);
    FillPortRing();
    UiUserSetValue(pPA, DropDCom, n);
    EXPECT_EQ(StatusLine(), "Cannot open port " + dev + ": no permission");
    SimStop(second);
}

TEST_F(LinkOnSim, RecorderSerialModeDimsTheTimeIncrement)
{
    Start();
    UiUserSetValue(pRec, DROPrs232mode, 1);
    EXPECT_EQ(IsDimmed(pRec, NUMinctime), 1);
    UiUserSetValue(pRec, DROPrs232mode, 0);
    EXPECT_EQ(IsDimmed(pRec, NUMinctime), 0);
}

TEST_F(LinkOnSim, PortSelectorShowsAndHidesItsHelpOnARightClick)
{
    Start();
    int top = 0, left = 0, height = 0, width = 0;
    GetCtrlRect(pPA, DropDCom, &top, &left, &height, &width);
    UiRightClick(pPA, DropDCom);
    EXPECT_EQ(IsVisible(pPA, HelpText2), 1);
    EXPECT_EQ(IsVisible(pPA, HelpText1), 0);
    char text[400];
    GetText(pPA, HelpText2, text, sizeof text);
    EXPECT_EQ(std::string(text).rfind("DROP-DOWN-CONNECT:\nSelect the port-number", 0), 0u) << text;
    int bt = 0, bl = 0, bh = 0, bw = 0;
    GetCtrlRect(pPA, HelpText2, &bt, &bl, &bh, &bw);
    // beside the ring (20 right of it), 90 above it: partly outside the panel, right of
    // it and above it, so moved inside by the least distance, over the ring while shown
    int ph = 0, pw = 0;
    UiGetPanelSize(pPA, &ph, &pw);
    EXPECT_GT(left + width + 20 + bw, pw);
    EXPECT_EQ(bl, pw - bw);
    EXPECT_LT(top - 90, 0);
    EXPECT_EQ(bt, 0);
    UiRightClick(pPA, DropDCom);
    EXPECT_EQ(IsVisible(pPA, HelpText2), 0);
    // a right click changes no port
    EXPECT_EQ(PortIsOpen(com), 1);
}
