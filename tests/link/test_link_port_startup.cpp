// Started without a device named for it, the program opens one of the machine's serial
// ports or none: never a pseudo-terminal, which may be another program's terminal or a
// sensor nobody named, and the port ring lists none of them.  A program of its own: no
// device is named before this start-up.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <map>
#include <string>

#include "app/app.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "sim/sim.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/harness.h"
#include "tests/support/pty_peer.h"
#include "tests/support/program_seams.h"

namespace {

// The descriptors of this process that lead to a pseudo-terminal, with their devices.
std::map<int, std::string> pseudoTerminalsHeld()
{
    std::map<int, std::string> held;
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return held;
    while (dirent* e = readdir(d)) {
        char target[256];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        if (std::string(target).rfind("/dev/pts/", 0) == 0)
            held[std::atoi(e->d_name)] = target;
    }
    closedir(d);
    return held;
}

int answerNo(const char*, const char*) { return 0; }

}  // namespace

TEST(StartUpWithoutAPortNamed, OpensNoPseudoTerminal)
{
    PtyPair terminal;  // another program's terminal
    ASSERT_TRUE(terminal.IsOpen());
    SimOptions o;
    o.pace = false;
    SimSensor* sensor = SimStart(o);  // a sensor on a pseudo-terminal nobody named
    ASSERT_TRUE(sensor);
    const std::map<int, std::string> before = pseudoTerminalsHeld();
    SetConfirmAnswerer(answerNo);

    ASSERT_EQ(StartUp(), 0);
    EXPECT_EQ(pseudoTerminalsHeld(), before) << "a pseudo-terminal was opened";
    unsigned char got[64];
    EXPECT_EQ(terminal.ReadAll(got, sizeof got), 0) << "bytes were written into another program's terminal";
    EXPECT_TRUE(SimReceived(sensor).empty()) << "the sensor nobody named was talked to";

    // the port chosen, if any, is one of the machine's serial ports
    if (com > 0) {
        EXPECT_EQ(PortIsMachinePort(com), 1) << PortDeviceName(com);
    } else {
        EXPECT_EQ(StatusLine(), "No serial port found");
        EXPECT_EQ(PortIsOpen(com), 0);
    }
    auto ringListsNoPseudoTerminal = [] {
        for (int i = 0; i < RingCount(pPA, DropDCom); ++i) {
            char label[300];
            int value = 0;
            RingGetItem(pPA, DropDCom, i, label, sizeof label, &value);
            EXPECT_EQ(std::string(label).find("/dev/pts/"), std::string::npos) << label;
        }
    };
    ringListsNoPseudoTerminal();
    // opened, the ring looks again: still none
    UiOpenDrop(pPA, DropDCom);
    ringListsNoPseudoTerminal();
    EXPECT_EQ(pseudoTerminalsHeld(), before);

    stop_flag = 1;
    ShutDown();
    SetConfirmAnswerer(nullptr);
    SimStop(sensor);
}
