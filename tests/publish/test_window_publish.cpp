// The window with a broker set that is not there: it works as without one, the status
// line's tooltip says "unreachable", and the line to the sensor does not wait for it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <string>

#include "app/app.h"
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

    const double t0 = Seconds();
    StopProgram(h);
    EXPECT_LT(Seconds() - t0, 3.0) << "the end does not wait for a broker that is not there";
    SettingsUseFile(nullptr);
}

}  // namespace
