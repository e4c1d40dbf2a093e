// The send command: a parameter file into the sensor's RAM or EEPROM as the window's GET
// from a file and SEND do it, then read back and compared.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/cli_common.h"
#include "state/controls.h"
#include "state/globals.h"
#include "link/line.h"
#include "params/params.h"
#include "platform/ui.h"
#include "platform/util.h"

namespace {

// The record's 30 words as they are now, the controls not read.
void recordWords(uint16_t words[30])
{
    CopyVarsToPP(0);
    std::memcpy(words, pp, 15 * sizeof(uint16_t));
    CopyVarsToPP(1);
    std::memcpy(words + 15, pp, 15 * sizeof(uint16_t));
}

// The name of line n (1 to 30) of a parameter file.
const char* lineName(int n)
{
    static const char* const kNames[30] = {
        "power",    "aux_flag",  "polarity",  "evalmode",   "ebeg",       "eend",       "teachval", "tolup",
        "tollow",   "average",   "trigmode",  "anamode",    "opmode",     "hwmode",     "vthdmode", "vthdfix",
        "vthdauto", "rs232mode", "aux_value", "filtertype", "spare 1",    "spare 2",    "spare 3",  "spare 4",
        "spare 5",  "spare 6",   "slope low", "slope high", "offset low", "offset high"};
    return n >= 1 && n <= 30 ? kNames[n - 1] : "?";
}

}  // namespace

int CliSend()
{
    uint16_t fileWords[30];
    if (!ReadParaWords(cliOpt.file, fileWords))
        return CliFail(CLI_BAD_ARGUMENTS, "%s is no longer a parameter file", cliOpt.file);
    const int cmd = cliOpt.memory == EEPROM ? CMD_EEPROM_WRITE : CMD_RAM_WRITE;

    // GET with the file chosen: the file into the record and the controls
    if (!CliChooseTarget(DATFILE))
        return CliFail(CLI_FAILED, "the parameter file cannot be chosen as target");
    cliFileAnswer = cliOpt.file;
    UiClick(pPA, BTNGet);
    cliFileAnswer = nullptr;

    // numbers the file holds beyond a word: their low 16 bits are used
    const ParaCut* cuts = nullptr;
    for (int i = 0, n = ParaFileCuts(&cuts); i < n; ++i)
        CliNote("note: line %d (%s) %s of the file is above 65535: its low 16 bits are used, %u", cuts[i].line,
                lineName(cuts[i].line), cuts[i].digits, unsigned(cuts[i].used));

    // what SEND will put into the two frames
    uint16_t sent[30];
    CliPanelWords(sent);
    for (int i = 0; i < 30; ++i) {
        if (sent[i] == fileWords[i])
            continue;
        unsigned low = 0, high = 0;
        if (ParameterLineRange(i + 1, &low, &high) && (fileWords[i] < low || fileWords[i] > high))
            CliNote("note: line %d (%s) %u of the file is outside its range %u...%u: sent as %u", i + 1,
                    lineName(i + 1), unsigned(fileWords[i]), low, high, unsigned(sent[i]));
        else
            CliNote("note: line %d (%s) %u of the file is sent as %u (the nearest value its field takes)", i + 1,
                    lineName(i + 1), unsigned(fileWords[i]), unsigned(sent[i]));
    }

    if (cliOpt.dryRun) {
        for (int set = 0; set < 2; ++set) {
            FillTxBuf(uint16_t(cmd), uint16_t(set), sent + 15 * set);
            for (int b = 0; b < 36; ++b)
                std::printf(b ? " %02X" : "%02X", unsigned(szWriteBuf[b]));
            std::printf("\n");
        }
        return std::fflush(stdout) == 0 ? CLI_OK : CLI_FAILED;
    }

    // SEND to the memory
    if (!CliChooseTarget(cliOpt.memory))
        return CliFail(CLI_FAILED, "the memory target %s cannot be chosen", CliMemoryName(cliOpt.memory));
    cliSeen.sent0 = cliSeen.sent1 = 0;
    UiClick(pPA, BTNSend);
    if (!cliSeen.sent0 || !cliSeen.sent1)
        return CliFail(CLI_FAILED, "%s: the frames could not be written", cliDevice);
    Delay(0.1);

    // read back and compare
    if (!CliGetBothSets(cliOpt.memory))
        return CliFail(CLI_FAILED, "%s: no reply when reading back from the sensor's %s (%s)", cliDevice,
                       CliMemoryName(cliOpt.memory), kCliTimeoutText);
    uint16_t back[30];
    recordWords(back);
    for (int i = 0; i < 30; ++i)
        if (back[i] != sent[i])
            return CliFail(CLI_FAILED, "read back from the sensor's %s differs: line %d (%s) sent %u, read %u",
                           CliMemoryName(cliOpt.memory), i + 1, lineName(i + 1), unsigned(sent[i]), unsigned(back[i]));
    // one line of what was done, for the script's log
    if (!cliOpt.quiet) {
        std::printf("%s: both parameter sets sent into the sensor's %s and read back the same\n", cliOpt.file,
                    CliMemoryName(cliOpt.memory));
        if (std::fflush(stdout) != 0)
            return CliFail(CLI_FAILED, "the standard output cannot be written");
    }
    return CLI_OK;
}
