// The window with a broker set that is not there: it works as without one, the status
// line's tooltip says "unreachable", and the line to the sensor does not wait for it;
// drops are said when they begin.  With a broker: the sensor's info comes from its
// identification, and goes out again, under the name the new port gives, after a port
// change.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <string>

#include <unistd.h>

#include "app/app.h"
#include "link/com232.h"
#include "plant/plant.h"
#include "platform/repeat.h"
#include "platform/serial.h"
#include "live/live.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/plant_link.h"
#include "state/stats.h"
#include "tests/publish/broker.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

std::string statusTooltip()
{
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("TEXTStatus"))
            return w->toolTip().toStdString();
    return "";
}

TEST(WindowPublish, WithNoBrokerTheWindowRunsAsWithoutAndTheTooltipSaysUnreachable)
{
    const std::string dir = TempDir();
    SettingsUseFile((dir + "/settings.ini").c_str());
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(FreePort()) + "/plant";
    SetSettingText("publish/url", url.c_str());
    SetSettingText("publish/name", "window");
    SetSettingText("publish/user", "line7");
    SetSettingText("publish/password", "never-shown-pw");
    Harness h;
    ASSERT_TRUE(StartProgram(h));
    EXPECT_EQ(PublishRunning(), 1);
    EXPECT_EQ(StatusLine().find("never-shown-pw"), std::string::npos);

    // RUN as always, while the link to the plant finds no broker
    long frames = 0;
    std::function<void()> look;
    const double until = Seconds() + 20.0;
    look = [&] {
        if (runStatsPx.count >= 100 || Seconds() > until)
            UiClick(pPA, BTNStop);
        else
            After(10, look);
    };
    After(10, look);
    UiClick(pPA, BTNRun);
    frames = runStatsPx.count;
    EXPECT_GE(frames, 100);
    ASSERT_TRUE(WaitUntil([] { return statusTooltip().find("unreachable") != std::string::npos; }, 10))
        << statusTooltip();
    const std::string tip = statusTooltip();
    EXPECT_EQ(tip.rfind(url + ": unreachable (Connection refused), queued ", 0), 0u) << tip;
    EXPECT_EQ(tip.find("never-shown-pw"), std::string::npos);
    EXPECT_EQ(std::string(PublishStateText()), tip);

    // a queue that overflows says so at once, in the trace, the watcher and the tooltip
    static std::vector<std::string> told;
    told.clear();
    WatchPublishState([](const char* line, int) { told.push_back(line); });
    PlantSample sample{};
    for (long i = 0; i < kPlantQueueSize + 3; ++i)
        PlantQueue(&sample);
    PublishRefresh();
    WatchPublishState(nullptr);
    bool saidFull = false;
    for (const std::string& l : told)
        saidFull = saidFull ||
            l.find(": the queue is full (100000 measurements): the oldest are dropped") != std::string::npos;
    EXPECT_TRUE(saidFull) << (told.empty() ? "" : told.back());
    EXPECT_NE(statusTooltip().find("dropped "), std::string::npos) << statusTooltip();

    const double t0 = Seconds();
    StopProgram(h);
    EXPECT_LT(Seconds() - t0, 3.0) << "the end does not wait for a broker that is not there";
    EXPECT_GT(PublishUndelivered(), kPlantQueueSize);
    SettingsUseFile(nullptr);
}

// The name taken from the host and the port, when none is set: one that fits a topic level
// is taken whole; one a byte longer is not cut (two sensors on ports whose names begin
// alike would share the cut name): "sensor", and the state line says why.
TEST(WindowPublish, ADefaultNameTooLongForATopicLevelIsNotCut)
{
    const std::string dir = TempDir();
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), "plant/#");
    ASSERT_TRUE(sub.WaitSubscribed());
    SettingsUseFile((dir + "/settings.ini").c_str());
    SetSettingText("publish/url", broker.Url("plant").c_str());  // no name: the host's and the port's
    char host[256];
    ASSERT_EQ(HostName(host, sizeof host), 1);
    const std::string prefix = std::string(host) + (host[0] ? "-" : "");
    ASSERT_LT(prefix.size(), size_t(kPlantNameMax) - 1);
    const struct {
        const char* what;
        size_t length;  // of the whole name
        bool taken;
    } cases[] = {{"a name of 100 bytes", size_t(kPlantNameMax), true},
                 {"a name of 101 bytes", size_t(kPlantNameMax) + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimSensor* sim = StartSensor(NoPace());
        ASSERT_NE(sim, nullptr);
        const std::string base(c.length - prefix.size(), c.taken ? 'p' : 'q');
        const std::string link = dir + "/" + base;
        ASSERT_EQ(symlink(SimDevicePath(sim).c_str(), link.c_str()), 0);
        ASSERT_EQ(StartProgramOn(link.c_str()), 0);
        const std::string name = c.taken ? prefix + base : "sensor";
        EXPECT_TRUE(WaitUntil([&] { return !sub.On("plant/" + name + "/info").empty(); }, 10)) << PublishStateText();
        const std::string state = PublishStateText();
        EXPECT_EQ(state.find("longer than a topic level takes") != std::string::npos, !c.taken) << state;
        StopProgram();
        SimStop(sim);
    }
    SettingsUseFile(nullptr);
}

TEST(WindowPublish, TheInfoComesFromTheIdentificationAndFollowsAPortChange)
{
    const std::string dir = TempDir();
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), "plant/#");
    ASSERT_TRUE(sub.WaitSubscribed());
    SettingsUseFile((dir + "/settings.ini").c_str());
    SetSettingText("publish/url", broker.Url("plant").c_str());  // no name: the port's

    // a start on a port that is not there: no firmware text, whatever the status line says
    ASSERT_EQ(StartProgramOn(nullptr), 0);
    ASSERT_EQ(PublishRunning(), 1) << PublishStateText();
    char host[64];
    HostName(host, sizeof host);
    const std::string first = std::string("plant/") + host + "-qtam-no-such-device/";
    ASSERT_TRUE(WaitUntil([&] { return !sub.On(first + "info").empty(); }, 10)) << PublishStateText();
    EXPECT_EQ(JsonText(sub.On(first + "info").back().payload, "firmware"), "") << sub.On(first + "info").back().payload;

    // the operator picks the sensor's port: the info again, under the name of that port
    SimSensor* sim = StartSensor(NoPace());
    ASSERT_NE(sim, nullptr);
    const std::string device = SimDevicePath(sim);
    const int number = PortAddDevice(device.c_str(), 0);
    FillPortRing();
    UiUserSetValue(pPA, DropDCom, number);
    const std::string base = device.substr(device.rfind('/') + 1);
    const std::string second = std::string("plant/") + host + "-" + base + "/";
    ASSERT_TRUE(WaitUntil([&] { return !sub.On(second + "info").empty(); }, 10)) << PublishStateText();
    const std::string info = sub.On(second + "info").back().payload;
    EXPECT_TRUE(StrictJson(info)) << info;
    char shown[100];
    std::snprintf(shown, sizeof shown, "%s", JsonText(info, "firmware").c_str());
    EXPECT_NE(shown[0], '\0') << info;
    EXPECT_EQ(std::string(shown).find("port"), std::string::npos) << info;
    // the first name's status ended
    ASSERT_TRUE(WaitUntil([&] { return !sub.On(first + "status").empty(); }, 10));
    EXPECT_EQ(StatusState(sub.On(first + "status").back()), "offline");
    StopProgram();
    SimStop(sim);
    SettingsUseFile(nullptr);
}

}  // namespace
