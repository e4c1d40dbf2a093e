// The xflash command: the linearisation table of a file into the sensor's X-FLASH, block
// by block, as the calibration page's service function writes it.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/cli_common.h"
#include "state/controls.h"
#include "state/globals.h"
#include "platform/console.h"
#include "calib/calib.h"
#include "link/line.h"
#include "platform/ui.h"
#include "platform/util.h"

namespace {

constexpr char kLinNotLoaded[] = "Linearisation file not loaded: ";

void xflashTick()
{
    // the frame last written tells the block: offset in word 2, page in word 3
    const uint16_t code = uint16_t((szWriteBuf[2] << 8) | szWriteBuf[3]);
    if (code != CMD_XFLASH_WRITE)
        return;
    const int offset = (szWriteBuf[4] << 8) | szWriteBuf[5];
    const int page = (szWriteBuf[6] << 8) | szWriteBuf[7];
    char text[80];
    std::snprintf(text, sizeof text, "block %d of %d written", (page - 2) * 32 + offset / 8 + 1, LinTableEntries() / 8);
    CliShowProgress(text);
}

}  // namespace

int CliXflash()
{
    // the service function, shown as the service access value shows it
    SetVisible(pCalib, BTNWriteXFLASH, 1);
    SetDimmed(pCalib, BTNWriteXFLASH, 0);
    SetDimmed(pCalib, NUMSlopeValue, 0);

    cliFileAnswer = cliOpt.file;
    cliConfirmAnswer = 1;  // unattended: what the window shows before the clear is not asked
    SetStatus("");
    lastOutcome = OUTCOME_NONE;
    cliJobStart = Seconds();
    StartTicker(0.1, xflashTick);
    UiClick(pCalib, BTNWriteXFLASH);
    StopTicker();
    CliEndProgressLine();
    cliFileAnswer = nullptr;
    cliConfirmAnswer = 0;

    if (lastOutcome == OUTCOME_LIN_NOT_LOADED) {
        // the line names the reason the status text gives, without its opening words
        const char* why = szStatus;
        if (!std::strncmp(why, kLinNotLoaded, sizeof kLinNotLoaded - 1))
            why += sizeof kLinNotLoaded - 1;
        return CliFailAbout(CLI_BAD_ARGUMENTS, cliOpt.file, why);
    }
    if (lastOutcome != OUTCOME_XFLASH_WRITTEN) {
        const int code = CliFailAbout(CLI_FAILED, cliDevice, cliLastStatus);
        // which blocks, counted as the progress counts them
        char blocks[256 * 6];
        if (LinBlocksNotConfirmed(blocks, sizeof blocks) > 0)
            CliNote("note: blocks not confirmed: %s", blocks);
        return code;
    }
    // (after a failure the one line names the failure)
    if (const int unread = LinNumbersUnread())
        CliNote("note: %s holds %d numbers after the %d of the table; they were left unread", cliOpt.file, unread,
                LinTableEntries());
    return CLI_OK;
}
