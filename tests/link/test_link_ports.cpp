// The port ring while the program runs: adapters that appear later are listed when the
// ring is opened (and no other program's pseudo-terminal ever is), a device path can be
// typed, a port that vanished and came back is chosen again, and a port change in the
// middle of a GET.  The adapters' stable names (/dev/serial/by-id on the machine) are
// links in a folder of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "link/com232.h"
#include "params/params.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/link/link_support.h"
#include "tests/params/params_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"
#include "tests/support/pty_peer.h"

namespace {

struct RingItem {
    int value;
    std::string label;
};

std::vector<RingItem> RingItems()
{
    std::vector<RingItem> items;
    for (int i = 0; i < RingCount(pPA, DropDCom); ++i) {
        char label[300];
        int value = 0;
        RingGetItem(pPA, DropDCom, i, label, sizeof label, &value);
        items.push_back({value, label});
    }
    return items;
}

// The number the ring lists `device` under, 0 when it is not listed.
int ListedAs(const std::string& device)
{
    for (const RingItem& it : RingItems())
        if (it.value > 0 && it.label == std::to_string(it.value) + "  " + device)
            return it.value;
    return 0;
}

int TypeAPathItem()
{
    for (const RingItem& it : RingItems())
        if (it.label == "Type a device path...")
            return it.value;
    return 0;
}

// The typed answers of the text popup, queued by the test; none queued cancels.
std::deque<std::string> g_typed;
int g_textPopups = 0;

int answerText(const char*, const char*, char* text, int size)
{
    ++g_textPopups;
    if (g_typed.empty())
        return 0;
    snprintf(text, size_t(size), "%s", g_typed.front().c_str());
    g_typed.pop_front();
    return 1;
}

class PortRing : public ProgramOnSim {
protected:
    void SetUp() override
    {
        g_typed.clear();
        g_textPopups = 0;
        SetTextAnswerer(answerText);
        names = TempDir();
        PortSetNamesFolder(names.c_str());
        Start();
    }
    void TearDown() override
    {
        PortClose(com);
        for (SimSensor* s : others)
            SimStop(s);
        if (!link.empty())
            unlink(link.c_str());
        SetTextAnswerer(nullptr);
        ProgramOnSim::TearDown();
        PortSetNamesFolder("/dev/serial/by-id");
    }
    // An adapter's stable name for `sim`'s line, as the system makes one when it is
    // plugged in.
    std::string PlugIn(SimSensor* sim, const char* name)
    {
        const std::string path = names + "/" + name;
        return symlink(SimDevicePath(sim).c_str(), path.c_str()) == 0 ? path : "";
    }
    SimSensor* Another()
    {
        SimSensor* s = StartSensor(NoPace());
        others.push_back(s);
        return s;
    }
    // The link came up on `sim`: the whole start sequence reached it.
    static bool CameUpOn(SimSensor* sim) { return SimReceived(sim).size() == 10u; }

    std::vector<SimSensor*> others;
    std::string link, names;
};

}  // namespace

// An adapter plugged in after the program started is listed under its stable name once
// the ring is opened, and choosing it brings the link up; the ports listed before keep
// their numbers.  A pseudo-terminal nobody named (a sensor started later, another
// program's terminal) is never listed.
TEST_F(PortRing, AnAdapterPluggedInLaterIsListedWhenTheRingOpensAndCanBeChosen)
{
    ASSERT_EQ(ListedAs(h.device), 1) << "the start-up device is port 1";
    const std::vector<RingItem> before = RingItems();

    SimSensor* later = Another();
    ASSERT_TRUE(later);
    const std::string name = PlugIn(later, "usb-Sensor_Line-if00-port0");
    ASSERT_FALSE(name.empty());
    // until the ring is opened it shows what it showed
    const std::vector<RingItem> unopened = RingItems();
    ASSERT_EQ(unopened.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(unopened[i].value, before[i].value);
        EXPECT_EQ(unopened[i].label, before[i].label);
    }

    UiOpenDrop(pPA, DropDCom);
    const int n = ListedAs(name);
    ASSERT_GT(n, 0) << "the new adapter is not listed";
    EXPECT_EQ(ListedAs(SimDevicePath(later)), 0) << "a pseudo-terminal nobody named is listed";
    const std::vector<RingItem> now = RingItems();
    for (const RingItem& it : now) {
        if (it.value > 0 && it.value != 1) {
            EXPECT_EQ(it.label.find("/dev/pts/"), std::string::npos) << it.label;
        }
    }
    for (const RingItem& it : before)
        EXPECT_TRUE(std::any_of(now.begin(), now.end(), [&](const RingItem& x) {
            return x.value == it.value && x.label == it.label;
        })) << it.label;
    EXPECT_EQ(GetInt(pPA, DropDCom), 1) << "the ring shows the port in use";

    UiUserSetValue(pPA, DropDCom, n);
    EXPECT_EQ(com, n);
    EXPECT_TRUE(CameUpOn(later));
    EXPECT_EQ(PortIsOpen(n), 1);
}

// Adapters plugged in together get their numbers in the order a reader lists them: a run
// of digits by its value (port2 before port10), whatever order they came in.
TEST_F(PortRing, NewAdaptersAreNumberedWithTheirDigitsByValue)
{
    SimSensor* a = Another();
    SimSensor* b = Another();
    SimSensor* c = Another();
    ASSERT_TRUE(a && b && c);
    const std::string ten = PlugIn(a, "usb-Sensor_Line-if00-port10");
    const std::string two = PlugIn(b, "usb-Sensor_Line-if00-port2");
    const std::string nine = PlugIn(c, "usb-Sensor_Line-if00-port9");
    ASSERT_FALSE(ten.empty() || two.empty() || nine.empty());
    UiOpenDrop(pPA, DropDCom);
    const int n2 = ListedAs(two), n9 = ListedAs(nine), n10 = ListedAs(ten);
    ASSERT_GT(n2, 0);
    EXPECT_LT(n2, n9);
    EXPECT_LT(n9, n10);
}

// A typed path gets a number of its own and is opened; an empty path or a cancel leaves
// the port in use as it is.
TEST_F(PortRing, ATypedDevicePathIsOpenedAndAnEmptyOneRefused)
{
    const int item = TypeAPathItem();
    ASSERT_NE(item, 0);

    SimSensor* other = Another();
    ASSERT_TRUE(other);
    link = TempDir() + "/sensor-line";
    ASSERT_EQ(symlink(SimDevicePath(other).c_str(), link.c_str()), 0);

    // cancelled, then empty: nothing changes
    UiUserSetValue(pPA, DropDCom, item);
    EXPECT_EQ(g_textPopups, 1);
    g_typed.push_back("");
    UiUserSetValue(pPA, DropDCom, item);
    EXPECT_EQ(StatusLine(), "No device path given!");
    EXPECT_EQ(com, 1);
    EXPECT_EQ(PortIsOpen(1), 1);
    EXPECT_EQ(GetInt(pPA, DropDCom), 1);
    EXPECT_TRUE(SimReceived(other).empty());

    g_typed.push_back(link);
    UiUserSetValue(pPA, DropDCom, item);
    const int n = PortNumberOf(link.c_str());
    ASSERT_GT(n, 1);
    EXPECT_EQ(com, n);
    EXPECT_EQ(ListedAs(link), n);
    EXPECT_EQ(GetInt(pPA, DropDCom), n);
    EXPECT_TRUE(CameUpOn(other));
}

// A port with nothing on it: the line check's time-out, and the status line names the
// port that was tried and where to look; a line that answers with bytes that are no
// frame keeps its own text.
TEST_F(PortRing, APortWhereNothingAnswersIsNamedWithAHint)
{
    struct Case {
        const char* what;
        Bytes answer;        // to every frame
        const char* status;  // "DEV": the typed path
        const char* buffer;  // the status buffer (what the command line names)
    } cases[] = {
        {"nothing answers",
         {},
         "Timeout-RS-232... no sensor answers on DEV - check the cable, the sensor's power, and that this is its port",
         "Timeout-RS-232..."},
        {"no frame answers", Bytes(36, 0x11), "read error - not sync byte 0xAA!", "read error - not sync byte 0xAA!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPeer peer;
        const Bytes answer = c.answer;
        ASSERT_TRUE(peer.Start([answer](const Bytes&, double) { return answer; }));
        g_typed.push_back(peer.Device());
        UiUserSetValue(pPA, DropDCom, TypeAPathItem());
        std::string expect = c.status;
        if (const size_t at = expect.find("DEV"); at != std::string::npos)
            expect.replace(at, 3, peer.Device());
        EXPECT_EQ(StatusLine(), expect);
        EXPECT_STREQ(szStatus, c.buffer);
        PortClose(com);
    }
}

// The sensor behind the port in use goes away and a new one comes back under the same
// name: choosing that port again brings the link up.
TEST_F(PortRing, APortThatVanishedAndCameBackUnderItsNameIsChosenAgain)
{
    SimSensor* first = Another();
    ASSERT_TRUE(first);
    link = TempDir() + "/sensor-line";
    ASSERT_EQ(symlink(SimDevicePath(first).c_str(), link.c_str()), 0);
    const int n = PortAddDevice(link.c_str(), 0);
    FillPortRing();
    UiUserSetValue(pPA, DropDCom, n);
    ASSERT_TRUE(CameUpOn(first));

    SimStop(first);
    others.clear();
    ASSERT_TRUE(WaitUntil([] { return PortIsOpen(com) == 0; }, 2.0)) << "the lost port was not noticed";

    SimSensor* second = Another();
    ASSERT_TRUE(second);
    unlink(link.c_str());
    ASSERT_EQ(symlink(SimDevicePath(second).c_str(), link.c_str()), 0);
    UiOpenDrop(pPA, DropDCom);
    ASSERT_EQ(ListedAs(link), n) << "the name keeps its number";
    UiUserSetValue(pPA, DropDCom, n);
    EXPECT_EQ(com, n);
    EXPECT_EQ(PortIsOpen(n), 1);
    EXPECT_TRUE(CameUpOn(second));
}

// The port is changed while a GET waits for set 0: that GET ends (set 1 is not asked of
// the old sensor) and the new link start fetches both sets of the new sensor.
TEST_F(PortRing, APortChangeDuringAGetEndsItAndFetchesBothSetsOfTheNewSensor)
{
    SimSensor* other = Another();
    ASSERT_TRUE(other);
    // the new sensor's sets differ from the old one's
    std::array<uint16_t, 30> sets = SensorRam(other);
    sets[6] = uint16_t(sets[6] + 7);
    sets[15 + 6] = uint16_t(sets[15 + 6] + 11);
    SimSetSet(other, 0, 0, sets.data());
    SimSetSet(other, 0, 1, sets.data() + 15);
    ASSERT_NE(SensorRam(other), SensorRam(h.sim));
    const int n = PortAddDevice(SimDevicePath(other).c_str(), 0);
    FillPortRing();

    SimFault late;
    late.kind = SimFault::Late;
    late.onlyCode = CMD_RAM_READ;
    late.lateSeconds = 1.0;
    SimSetFault(h.sim, late);
    SimClearReceived(h.sim);
    After(200, [n] { UiUserSetValue(pPA, DropDCom, n); });
    UiClick(pPA, BTNGet);
    Pump(0.3);

    EXPECT_EQ(com, n);
    EXPECT_TRUE(CameUpOn(other)) << "the new sensor's link start was cut short";
    EXPECT_EQ(RecordWords(), SensorRam(other));
    for (const SimRxEvent& e : SimReceived(h.sim))
        EXPECT_FALSE(e.bytes.size() == 36 && HeadOf(e.bytes) == FrameHead(CMD_RAM_READ, 1))
            << "set 1 was asked of the old sensor";
}

// White space alone is no path and is refused as an empty one; white space around a path
// is cut off before the path is used.
TEST_F(PortRing, WhiteSpaceAloneIsNoPathAndWhiteSpaceAroundAPathIsCutOff)
{
    const int item = TypeAPathItem();
    ASSERT_NE(item, 0);
    SimSensor* other = Another();
    ASSERT_TRUE(other);
    link = TempDir() + "/sensor-line";
    ASSERT_EQ(symlink(SimDevicePath(other).c_str(), link.c_str()), 0);

    const int numbers = PortCount();
    for (const char* blank : {" ", "    ", "\t", " \t \n", "\n", "\r\n"}) {
        ShowStatus("");
        g_typed.push_back(blank);
        UiUserSetValue(pPA, DropDCom, item);
        EXPECT_EQ(StatusLine(), "No device path given!") << "typed [" << blank << "]";
        EXPECT_EQ(com, 1);
        EXPECT_EQ(PortIsOpen(1), 1);
        EXPECT_EQ(GetInt(pPA, DropDCom), 1);
    }
    EXPECT_EQ(PortCount(), numbers) << "white space got a port number";
    EXPECT_TRUE(SimReceived(other).empty());

    g_typed.push_back(" \t" + link + " \t\n");
    UiUserSetValue(pPA, DropDCom, item);
    const int n = PortNumberOf(link.c_str());
    ASSERT_GT(n, 1) << "the path was not taken without its white space";
    EXPECT_EQ(com, n);
    EXPECT_EQ(ListedAs(link), n);
    EXPECT_TRUE(CameUpOn(other));
}

// Devices that went away are left out when the ring opens; the devices that stay keep
// their numbers.  The port in use and the device named at start-up stay listed while
// they are away, and a device that comes back under its name has its old number again.
// The devices that go are named by links in the test's own folder: a pseudo-terminal's
// name may be given to another program's terminal at any moment.
TEST_F(PortRing, VanishedDevicesAreLeftOutAndTheOthersKeepTheirNumbers)
{
    // port 1 is the device named at start-up, as the command line names it
    ASSERT_EQ(PortAddDevice(h.device.c_str(), 1), 1);
    const std::string dir = TempDir();
    struct Named {
        SimSensor* sim;
        std::string path;
        int number;
    };
    // never used, in use, behind a path that comes back
    Named gone{Another(), dir + "/gone-line", 0}, used{Another(), dir + "/used-line", 0},
        back{Another(), dir + "/back-line", 0};
    SimSensor* stays = Another();
    ASSERT_TRUE(gone.sim && used.sim && back.sim && stays);
    for (Named* n : {&gone, &used, &back}) {
        ASSERT_EQ(symlink(SimDevicePath(n->sim).c_str(), n->path.c_str()), 0);
        n->number = PortAddDevice(n->path.c_str(), 0);
    }
    const std::string staysDev = PlugIn(stays, "usb-Stays-if00-port0");  // an adapter of the machine
    ASSERT_FALSE(staysDev.empty());

    UiOpenDrop(pPA, DropDCom);
    const int nStays = ListedAs(staysDev);
    ASSERT_GT(nStays, 1);
    for (const Named* n : {&gone, &used, &back})
        ASSERT_EQ(ListedAs(n->path), n->number) << n->path;
    UiUserSetValue(pPA, DropDCom, used.number);
    ASSERT_EQ(com, used.number);
    ASSERT_TRUE(CameUpOn(used.sim));

    // the start-up sensor and the three named ones go away
    for (Named* n : {&gone, &used, &back}) {
        SimStop(n->sim);
        std::replace(others.begin(), others.end(), n->sim, static_cast<SimSensor*>(nullptr));
        unlink(n->path.c_str());
    }
    SimStop(h.sim);
    h.sim = nullptr;
    ASSERT_TRUE(WaitUntil([] { return PortIsOpen(com) == 0; }, 5.0)) << "the lost port was not noticed";

    UiOpenDrop(pPA, DropDCom);
    EXPECT_EQ(ListedAs(gone.path), 0) << "a device that went away is still listed";
    EXPECT_EQ(ListedAs(back.path), 0) << "a device that went away is still listed";
    EXPECT_EQ(ListedAs(h.device), 1) << "the start-up device keeps its place";
    EXPECT_EQ(ListedAs(used.path), used.number) << "the port in use keeps its place";
    EXPECT_EQ(ListedAs(staysDev), nStays) << "a device that stayed changed its number";
    EXPECT_EQ(GetInt(pPA, DropDCom), used.number) << "the ring shows the port in use";
    const std::vector<RingItem> items = RingItems();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().label, "Type a device path...");
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j)
            EXPECT_NE(items[i].value, items[j].value) << items[i].label << " / " << items[j].label;

    // a sensor comes back under one of the names: its old number, and the link comes up
    SimSensor* again = Another();
    ASSERT_TRUE(again);
    ASSERT_EQ(symlink(SimDevicePath(again).c_str(), back.path.c_str()), 0);
    UiOpenDrop(pPA, DropDCom);
    ASSERT_EQ(ListedAs(back.path), back.number) << "a device that came back has another number";
    EXPECT_EQ(ListedAs(gone.path), 0);
    EXPECT_EQ(ListedAs(staysDev), nStays);
    UiUserSetValue(pPA, DropDCom, back.number);
    EXPECT_EQ(com, back.number);
    EXPECT_TRUE(CameUpOn(again));

    // the port that was in use is left out once another one is
    UiOpenDrop(pPA, DropDCom);
    EXPECT_EQ(ListedAs(used.path), 0);
    EXPECT_EQ(ListedAs(h.device), 1);
}
