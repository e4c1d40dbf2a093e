// The get command: both parameter sets from the sensor's RAM or EEPROM, into a parameter
// file as the window's SEND to a file writes it, or as 30 numbers on the standard output.

#include <cstdio>
#include <cstring>

#include "app/cli_common.h"
#include "state/controls.h"
#include "state/globals.h"
#include "params/params.h"
#include "platform/path_kind.h"
#include "platform/ui.h"

int CliGet()
{
    if (!CliGetBothSets(cliOpt.memory))
        return CliFail(CLI_FAILED, "%s: no reply to the GET from the sensor's %s (%s)", cliDevice,
                       CliMemoryName(cliOpt.memory), kCliTimeoutText);

    if (cliOpt.out && std::strcmp(cliOpt.out, "-") != 0) {
        // SEND with the file chosen: the save dialog, the overwrite question, the file
        if (PathKind(cliOpt.out) == PATH_OTHER)
            return CliFail(CLI_BAD_ARGUMENTS, "%s is no plain file", cliOpt.out);
        if (!CliChooseTarget(DATFILE))
            return CliFail(CLI_FAILED, "the parameter file cannot be chosen as target");
        cliFileAnswer = cliOpt.out;
        cliConfirmAnswer = 1;
        lastOutcome = OUTCOME_NONE;
        UiClick(pPA, BTNSend);
        cliFileAnswer = nullptr;
        if (lastOutcome == OUTCOME_FILE_NOT_SAVED)
            return CliFail(CLI_FAILED, "cannot write %s", cliOpt.out);
        return CLI_OK;
    }
    uint16_t words[30];
    CliPanelWords(words);
    for (uint16_t w : words)
        std::printf("%u\n", unsigned(w));
    return std::fflush(stdout) == 0 ? CLI_OK : CLI_FAILED;
}
