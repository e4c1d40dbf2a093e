// GET and SEND: the two parameter sets between the record and the sensor's RAM or
// EEPROM, or the parameter file, and the three radio buttons that choose where.
#include "params/params.h"

#include "link/line.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/help.h"
#include "state/rules.h"

namespace {
// One reply flag serves every exchange, so two transfers must never wait on it at the
// same time.  A GET waits up to 1.5 s a set while it processes events, and the GET and
// SEND buttons stay usable meanwhile.  A press of GET or SEND that arrives while a GET
// or SEND is under way is therefore refused: it is dropped, and the transfer already
// running finishes undisturbed.  (Queueing it was considered and rejected: a queued
// SEND would read the controls only after the running GET had replaced them with the
// received values, so it would send back what was just received rather than what the
// operator had edited; a queued GET would only repeat the GET already running.)  The
// operator sees the running GET in the status line and presses again once it ends.
// PushGET itself refuses to start while another PushGET waits, whoever calls it.
int g_transferRunning = 0;  // a GET or SEND button handler is running
int g_getWaiting = 0;       // a PushGET waits for its reply
int g_getLink = 0;          // ... on this link start (linkStarts)

bool transferBusy() { return g_transferRunning != 0 || g_getWaiting != 0; }

void refuse(const char* what) { TraceText("PARAM", what); }

// A press of GET or SEND while a transfer runs is refused with a word to the operator.
void refuseBusy(const char* what)
{
    refuse(what);
    ShowStatus("Transfer busy - press again when it ends!");
}

const double kPause = 0.1;  // between the two sets
}  // namespace

namespace {
// GET from the sensor: set 0, then set 1, also when set 0 did not come.  A set-0 reply
// coming late is never taken for set 1: the line is brought back in step before set 1
// is asked for (SendCommand), and that reply is dropped.
int getBothSets()
{
    parameter.cmd = target == RAM ? CMD_RAM_READ : CMD_EEPROM_READ;
    const int link = linkStarts;
    const int got0 = PushGET(uint16_t(target), 0);
    // a port change or the window's close meanwhile ends the GET: no set 1 of the
    // sensor before, none on a closed line
    if (linkStarts != link || LineGone())
        return 0;
    Delay(kPause);
    const int got1 = PushGET(uint16_t(target), 1);
    Delay(kPause);
    return got0 && got1;
}

int sendBothSets()
{
    GetPanelValues();
    PushSEND(uint16_t(target), 0);
    Delay(kPause);
    PushSEND(uint16_t(target), 1);
    return 1;
}
}  // namespace

int PushGET(uint16_t source, uint16_t set)
{
    // A GET still waiting from before a port change does not hold up the new link start:
    // that GET has ended (its wait ends when the link starts again, its later set is not
    // asked), and the new sensor's sets are fetched.
    if (g_getWaiting && g_getLink == linkStarts) {
        refuse("GET of a set refused: another GET waits for its reply");
        return 0;
    }
    int ok = 1;
    if (source != DATFILE) {
        parameter.cmd = source == RAM ? CMD_RAM_READ : CMD_EEPROM_READ;
        CopyVarsToPP(set);
        const int outerWaiting = g_getWaiting, outerLink = g_getLink;
        const int link = linkStarts;
        g_getWaiting = 1;
        g_getLink = link;
        const int got = Exchange(parameter.cmd, set, pp, FLUSH_BOTH, REPLY_ANSWER, "Waiting for parameter-frame ...");
        g_getWaiting = outerWaiting;
        g_getLink = outerLink;
        if (linkStarts != link) {
            // the port was changed meanwhile: the link start showed the new sensor's sets
            refuse("GET ended: the port was changed");
            return 0;
        }
        if (got) {
            CopyPPtoVars(set);
            SensorSetCame(set);  // the sensor's, once shown
            SetStatus("Parameter-frame received! - Line Ok!");
            SetOutcome(OUTCOME_SET_RECEIVED);
        } else {
            SetStatus("Timeout-RS-232...");
            SetOutcome(OUTCOME_SET_TIMEOUT);
            ok = 0;
        }
    }
    ShowStatusBuffer();
    // after set 1, whether or not its reply came: the controls show the record
    if (set == 1)
        SetPanelValues();
    return ok;
}

void PushSEND(uint16_t dest, uint16_t set)
{
    parameter.sync = 85;
    parameter.arg = set;
    parameter.cmd = dest == EEPROM ? CMD_EEPROM_WRITE : CMD_RAM_WRITE;
    CopyVarsToPP(parameter.arg);
    // the input queue only, not the output queue; no reply is awaited
    if (SendCommand(parameter.cmd, parameter.arg, pp, FLUSH_IN, REPLY_NONE)) {
        SetOutcome(set == 0 ? OUTCOME_SET0_SENT : OUTCOME_SET1_SENT);
        SensorSetSent(set);
        ShowStatus(set == 0 ? "Transmit para0 - Line Ok!" : "Transmit para1 - Line Ok!");
    }
    ProcessEvents();
}

int CC_BTNGet(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPA, BTNGet);
    if (event != EV_COMMIT)
        return 0;
    if (transferBusy()) {
        refuseBusy("GET refused: a transfer is under way");
        return 0;
    }
    if (target == DATFILE) {
        g_transferRunning = 1;
        // the file's outcome is in the status buffer: the two calls below show it, and
        // the controls the record
        ReadParaFromFile();
        PushGET(DATFILE, 0);
        Delay(kPause);
        PushGET(DATFILE, 1);
        Delay(kPause);
        g_transferRunning = 0;
        return 0;
    }
    if (RefuseWhileLineHeld())
        return 0;
    g_transferRunning = 1;
    lineJob |= LINE_TRANSFER;
    ActInsideLoop(getBothSets, LOOP_GOES_ON);  // pressed during RUN, the loop goes on after it
    lineJob &= ~LINE_TRANSFER;
    g_transferRunning = 0;
    return 0;
}

int CC_BTNSend(int, int, int event, void*, int, int)
{
    if (event == EV_RIGHT_CLICK)
        return ShowControlHelp(pPA, BTNSend);
    if (event != EV_COMMIT)
        return 0;
    if (transferBusy()) {
        refuseBusy("SEND refused: a transfer is under way");
        return 0;
    }
    if (target != DATFILE && RefuseWhileLineHeld())
        return 0;
    g_transferRunning = 1;
    ShowStatus("Transmit...");
    if (target == DATFILE) {
        SaveParaFile();
    } else {
        lineJob |= LINE_TRANSFER;
        // a running measurement loop goes on at once, as if its frame had arrived
        ActInsideLoop(sendBothSets, LOOP_GOES_ON);
        lineJob &= ~LINE_TRANSFER;
    }
    g_transferRunning = 0;
    return 0;
}

// The three radio buttons: exactly one is on and it matches `target`; switching the
// chosen one off falls back to RAM, and RAM itself cannot be switched off.
int CC_RBTRam(int, int, int event, void*, int, int)
{
    if (event != EV_VALUE_CHANGED)
        return 0;
    ChooseRamTarget();  // unchecking RAM leaves it checked: one target is always chosen
    return 0;
}

int CC_RBTEeprom(int, int, int event, void*, int, int)
{
    if (event != EV_VALUE_CHANGED)
        return 0;
    if (GetInt(pPA, RBTEeprom)) {
        target = EEPROM;
        SetValue(pPA, RBTRam, 0);
        SetValue(pPA, RBTFile, 0);
    } else {
        ChooseRamTarget();
    }
    return 0;
}

int CC_RBTFile(int, int, int event, void*, int, int)
{
    if (event != EV_VALUE_CHANGED)
        return 0;
    if (GetInt(pPA, RBTFile)) {
        target = DATFILE;
        SetValue(pPA, RBTEeprom, 0);
        SetValue(pPA, RBTRam, 0);
    } else {
        ChooseRamTarget();
    }
    return 0;
}
