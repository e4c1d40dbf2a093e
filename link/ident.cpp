// Line check and sensor identification: the echo, the identification reply with the
// sensor's type table, and the firmware text.
#include <cstring>

#include "link/line.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/plant_link.h"

namespace {
constexpr uint16_t kReplySync = 0x00AA;
constexpr int kFirmwareBytes = 72;
char g_firmwareText[kFirmwareBytes + 1] = "";  // the firmware text read last, whole
uint16_t replyWord(int w) { return static_cast<uint16_t>((szReadBuf[2 * w] << 8) | szReadBuf[2 * w + 1]); }

// x step of the video curve by pixel range; 0 for a range the table does not know.
int videoStep(uint16_t virtPixels)
{
    struct Row {
        uint16_t pixels;
        int step;
    };
    // clang-format off
    static const Row kSteps[] = {
        {256, 1},   {512, 2},    {768, 3},   {1024, 4},  {1180, 5},  {1280, 5},  {1536, 6},  {2048, 8},
        {2360, 10}, {2560, 10},  {3072, 12}, {4096, 16}, {4720, 18}, {5120, 18}, {6144, 24}, {8192, 32},
        {16384, 32},
    };
    // clang-format on
    for (const Row& r : kSteps)
        if (r.pixels == virtPixels)
            return r.step;
    return 0;
}

void typeLines(const char* l0, const char* l1, const char* l2, const char* l3)
{
    TextBoxSetLine(pCalib, TEXTBOXHardware, 0, l0);
    TextBoxSetLine(pCalib, TEXTBOXHardware, 1, l1);
    TextBoxSetLine(pCalib, TEXTBOXHardware, 2, l2);
    TextBoxSetLine(pCalib, TEXTBOXHardware, 3, l3);
}

// Sensors of the families 1 and 4: one row each known type.  A control a row leaves
// alone is marked -1 (for the dimming) or nullptr (for the switch texts).
void applyFamily1or4()
{
    struct Row {
        uint16_t ccdtype, hwtype;
        const char* lines[4];
        const char* switchOn;
        const char* switchOff;
        int hardwareDimmed;
        int opmodeDimmed;
        uint16_t cls;
    };
    // clang-format off
    static const Row kRows[] = {
        {1, 150, {"Q-TAM-M5", "1024-pixel;  7.8µm pixel-pitch", "reference-distance = 60mm",
                  "working-range = +/- 7.5mm"}, nullptr, nullptr, -1, -1, 1},
        {1, 80, {"-------- Q-TAM-M8 --------", "4096 subpixel - pixel-pitch = 1.95µm", "working range = 7.9 mm",
                 "resolution    = +/- 2 µm"}, "HIGH CCD-GAIN", "LOW CCD-GAIN", 0, -1, 1},
        {4, 20200, {"Q-TAM-M4", "1024-subpixel;  6.25µm pixel-pitch", "reference-distance = 50mm",
                    "working-range = +/- 10.0mm"}, nullptr, nullptr, 1, 1, 3},
        {4, 60, {"-------- Q-TAM-M7 --------", "2048-subpixel;  3.125µm pixel-pitch", "working range = 6.4 mm",
                 "resolution    = +/- 3 µm"}, nullptr, nullptr, 1, 1, 3},
        {4, 10522, {"-------- Q-TAM-M2 --------", "2048-subpixel;  resolution = +/- 1  µm",
                    "working range = 1.5 mm, ", "reference-distance = 75 mm"}, nullptr, nullptr, -1, 1, 4},
    };
    // clang-format on
    for (const Row& r : kRows) {
        if (r.ccdtype != ccdtype || r.hwtype != hwtype)
            continue;
        typeLines(r.lines[0], r.lines[1], r.lines[2], r.lines[3]);
        if (r.switchOn)
            SetSwitchTexts(pPara2, BINSWopmode, r.switchOn, r.switchOff);
        if (r.hardwareDimmed >= 0)
            SetDimmed(pPara1, DROPhardware, r.hardwareDimmed);
        if (r.opmodeDimmed >= 0)
            SetDimmed(pPara2, BINSWopmode, r.opmodeDimmed);
        HWTYPE = r.cls;
    }

    if (ccdtype == 1) {
        if (HWTYPE == 1 || HWTYPE == 3) {
            pixB = 1;
            pixE = ccdvirtpixel;
        }
        ADCMAX = adcmax == 1024 ? 1024 : 256;
    } else {
        if (HWTYPE == 1 || HWTYPE == 3 || HWTYPE == 4) {
            pixB = 1;
            pixE = ccdvirtpixel;
        }
        ADCMAX = adcmax == 256 ? 256 : 1024;
    }
    SetDimmed(pPA, BTNSend, 0);
}

// Sensors of the families 101 to 104: one known hardware type each.
void applyFamily10x()
{
    struct Row {
        uint16_t ccdtype, hwtype;
        const char* lines[4];
        int hardwareDimmed;
        uint16_t cls;
    };
    // clang-format off
    static const Row kRows[] = {
        {101, 20160, {"-------- Q-TAM-M3 --------", "1024 subpixel - pixel-pitch = 15.875µm",
                      "working range = 16.2 mm", "resolution    = +/- 16 µm"}, 1, 3},
        {102, 500, {"-------- Q-TAM-M9 --------", "1536 subpixel - pixel-pitch = 15.875µm",
                    "working range = 48.8 mm", "resolution    = +/- 16 µm"}, 0, 1},
        {103, 750, {"-------- Q-TAM-M6 --------", "3072 subpixel - pixel-pitch = 15.875µm",
                    "working range = 74.9 mm", "resolution    = +/- 16 µm"}, 0, 1},
        {104, 750, {"-------- Q-TAM-M1 --------", "6144 subpixel - pixel-pitch = 15.875µm",
                    "working range = 97.5 mm", "resolution    = +/- 16 µm"}, 0, 1},
    };
    // clang-format on
    for (const Row& r : kRows) {
        if (r.ccdtype != ccdtype || r.hwtype != hwtype)
            continue;
        typeLines(r.lines[0], r.lines[1], r.lines[2], r.lines[3]);
        SetSwitchTexts(pPara2, BINSWopmode, "DIGITAL-COMPARATION-MODE", "ANALOG-DIGITAL-CONV.-MODE");
        pixB = 1;
        pixE = ccdvirtpixel;
        SetDimmed(pPara1, DROPhardware, r.hardwareDimmed);
        HWTYPE = r.cls;
    }
    ADCMAX = adcmax == 256 ? 256 : 1024;
}

void applyUnknownFamily()
{
    static const char kBlank[] = "                         ";  // 25 spaces
    typeLines("No information avialable!", kBlank, kBlank, kBlank);
    RingReplaceItem(pPara1, DROPanaMode, 1, "DIRECT 5V/SET", 1);
    SetVisible(pPara1, DROPhardware, 0);
    pixB = 1;
    pixE = 1024;
    ADCMAX = 1024;
}
}  // namespace

int CheckComLine(int)
{
    // the exchange runs on `com`, the port the link start has opened (its callers pass it)
    parameter.cmd = CMD_ECHO;
    parameter.arg = 0;
    CopyVarsToPP(0);

    // Only an answer frame answers the echo: a sensor in a serial mode that sends
    // measurement frames by itself is heard, not taken for the echo's answer.
    int result = 0;
    if (Exchange(parameter.cmd, parameter.arg, pp, FLUSH_OUT_IN, REPLY_ANSWER, nullptr)) {
        pp[0] = replyWord(0);  // a frame starts with the reply sync word 0x00AA
        NoteEchoCode(int16_t(replyWord(1)));
        SetStatus("Echo Check - Line Ok!");
        SetOutcome(OUTCOME_ECHO_ANSWERED);
        result = 1;
    } else {
        // bytes came, but no frame: a reply whose sync word is wrong
        uint16_t head = 0;
        if (StrayBytesSinceCommand(&head) >= 2) {
            pp[0] = head;
            SetStatus("read error - not sync byte 0xAA!");
        } else {
            SetStatus("Timeout-RS-232...");
        }
    }
    ShowStatusBuffer();
    return result;
}

int GetHARDWAREInfo()
{
    parameter.cmd = CMD_IDENTIFY;
    parameter.arg = 0;
    // payload as the last exchange left it
    // a measurement frame the sensor sends by itself is no identification
    if (!Exchange(parameter.cmd, parameter.arg, pp, FLUSH_OUT_IN, REPLY_ANSWER, nullptr)) {
        SetStatus("Timeout-RS-232...");
        return 0;
    }

    ccdtype = replyWord(2);
    ccdmaxpixel = replyWord(3);
    ccdresolution = replyWord(4);
    pcbtype = replyWord(5);
    ccdvirtpixel = replyWord(6);
    ccdsubpixel = replyWord(7);
    ccdpixB = replyWord(8);
    ccdpixE = replyWord(9);
    softversion = replyWord(10);
    hwtype = replyWord(11);
    adcmax = replyWord(12);
    if (replyWord(1) != CMD_IDENTIFY)
        return 0;

    GraphSetXRange(pPA, GRAPHVideo, 1.0, double(ccdvirtpixel));
    GraphSetXRange(pPA, GRAPHData, 1.0, 256.0);

    int step = videoStep(ccdvirtpixel);
    if (step == 0) {
        step = 4;
        ccdvirtpixel = 1024;
    }
    for (int i = 0; i < 256; ++i)
        xArray[i] = double(step * i);

    switch (ccdtype) {
    case 1:
    case 4: applyFamily1or4(); break;
    case 101:
    case 102:
    case 103:
    case 104: applyFamily10x(); break;
    default: applyUnknownFamily(); break;
    }
    SetOutcome(OUTCOME_IDENTIFIED);
    return 1;
}

int GetVERSIONInfo()
{
    // the 72 bytes are read here, not taken for frames by the receive path
    SuspendReceive();
    parameter.cmd = CMD_FIRMWARE;
    parameter.arg = 0;
    // payload as the last exchange left it
    SendCommand(parameter.cmd, parameter.arg, pp, FLUSH_BOTH, REPLY_RAW);
    ShowStatus("Waiting for firmware info ...");

    const int got = ReadRawReply(kFirmwareBytes);
    if (got == RAW_TIMEOUT)
        SetStatus("Timeout - reading firmware info!");
    const int n = nBytesR;

    szVersion[0] = '\0';
    g_firmwareText[0] = '\0';
    PublishFirmware("");  // the plant's info names no firmware the sensor did not send
    if (got == RAW_WHOLE) {
        SetOutcome(OUTCOME_FIRMWARE_READ);
        if (pcbtype == 0) {
            // 36 words, one character in the low byte of each
            for (int i = 0; i < 36; ++i)
                szVersion[i] = char(szReadBuf[2 * i + 1]);
            szVersion[36] = '\0';
            std::memcpy(g_firmwareText, szVersion, 37);
            SetStatus(szVersion);
        } else {
            // 72 characters, not necessarily terminated: kept whole, and the first 71 fit
            // the status text (for display only: `info` and the plant take the whole text)
            int k = 0;
            while (k < kFirmwareBytes && szReadBuf[k] != 0) {
                g_firmwareText[k] = char(szReadBuf[k]);
                ++k;
            }
            g_firmwareText[k] = '\0';
            SetStatus(g_firmwareText);
        }
        PublishFirmware(g_firmwareText);
    }

    RestoreReceive();
    FlushInput();
    PortFlushOut(com);
    rx_flag = 0;
    ShowStatusBuffer();
    // Only a reply of exactly 72 bytes is the firmware text.  More bytes (a block that
    // came late, a reply too long) count as none, so the link start reports the error.
    return got == RAW_WHOLE ? kFirmwareBytes : (got == RAW_TIMEOUT ? n : 0);
}

const char* FirmwareText() { return g_firmwareText; }
