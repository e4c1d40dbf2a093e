// The watch command: RUN without the window, every frame to the MQTT broker, until SIGINT
// or SIGTERM or until the sensor stops answering.

#include "app/cli_common.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/plant_link.h"
#include "platform/console.h"
#include "platform/ui.h"
#include "platform/util.h"

namespace {

void watchTick()
{
    // the RUN loop looks at stop_flag on every pass, as after its STOP button
    if (cliSignalled && stop_flag == 0)
        stop_flag = 1;
    // a login the broker refused is not asked again: nothing would ever be published
    if (PublishRefused() && stop_flag == 0)
        stop_flag = 1;
}

}  // namespace

int CliWatch()
{
    if (cliSignalled)
        return CliFail(CLI_FAILED, "stopped before RUN began");
    cliJobStart = Seconds();
    StartTicker(0.1, watchTick);
    UiClick(pPA, BTNRun);
    StopTicker();
    CliEndProgressLine();
    if (PublishRefused())
        return CliFail(CLI_NOT_DELIVERED, "--publish: %s", PublishStateText());
    if (cliSignalled)
        return CLI_OK;
    return CliFail(CLI_FAILED, "%s: the sensor stopped answering (%s)", cliDevice, "Timeout RS232-Line!");
}
