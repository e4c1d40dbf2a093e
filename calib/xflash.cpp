// The linearisation table: read from a text file of one number a line, then written
// into the sensor's X-FLASH (pages of 256 words from page 2 on), eight words a frame,
// with the progress as a growing bar on the main panel's bar graph.  A service
// function: its button is shown by the service access value and hidden after every use.
#include "calib/calib.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "link/line.h"
#include "platform/path_kind.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"
#include "state/views.h"

namespace {
const char kDialogTitle[] = "Q-TAM-HX-Series-Linearisation-File";
const char kDefaultName[] = "XF-LINEAR.DAT";
const char kFilter[] = "*.dat";
const char kNotLoaded[] = "Linearisation file not loaded: ";

constexpr int kMaxEntries = 2048;
constexpr int kPageWords = 256;
constexpr int kBlockWords = 8;
constexpr uint16_t kFirstPage = 2;
constexpr uint16_t kLastOffset = kPageWords - kBlockWords;  // 248
// The numbers a file may hold: the table word is (number + 32767) mod 65536.
constexpr long kLowest = -32767, kHighest = 65535;
// Room for the largest table with generous spacing; a larger file is no table.
constexpr long kFileBytes = 64 * 1024;

char g_fileText[kFileBytes];
uint16_t g_newTable[kMaxEntries];
// Numbers of the file last read that lie beyond the table and were left unread.
int g_unread = 0;

void notLoaded(const char* why)
{
    SetStatusFormat("%s%s", kNotLoaded, why);
    SetOutcome(OUTCOME_LIN_NOT_LOADED);
    ShowStatusBuffer();
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// One number from a line without its surrounding blanks: an optional sign and digits,
// nothing else.  0 when the line is no number; *value then undefined.  A number beyond
// the table's range comes back as one beyond it, whatever its length.
int parseNumber(const char* s, long n, long* value)
{
    const char* p = s;
    const char* const end = s + n;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    unsigned long v = 0;  // unsigned: from_chars takes no second sign
    const auto r = std::from_chars(p, end, v);
    if (r.ec == std::errc::invalid_argument || r.ptr != end)
        return 0;
    if (r.ec == std::errc::result_out_of_range || v > (unsigned long)kHighest)
        v = (unsigned long)kHighest + 1;
    *value = negative ? -long(v) : long(v);
    return 1;
}

// The file's text into `table`: the first `entries` numbers, one a line (blank lines
// skipped).  Lines beyond them are not read, only counted into *unread (when given).  1
// when the table is complete; else 0 with the reason in the status line.
int parseTable(const char* text, long n, int entries, uint16_t* table, int* unread)
{
    char why[128];
    int count = 0, beyond = 0;
    long line = 1;
    for (long i = 0; i < n; ++line) {
        long end = i;
        while (end < n && text[end] != '\n')
            ++end;
        long a = i, b = end;
        while (a < b && blank(text[a]))
            ++a;
        while (b > a && blank(text[b - 1]))
            --b;
        i = end + 1;
        if (a == b)
            continue;
        if (count == entries) {
            ++beyond;
            continue;
        }
        long value = 0;
        if (!parseNumber(text + a, b - a, &value)) {
            std::snprintf(why, sizeof why, "line %ld is not a number!", line);
            notLoaded(why);
            return 0;
        }
        if (value < kLowest || value > kHighest) {
            std::snprintf(why, sizeof why, "line %ld outside -32767...65535!", line);
            notLoaded(why);
            return 0;
        }
        table[count++] = uint16_t((value + 32767) % 65536);
    }
    if (count < entries) {
        std::snprintf(why, sizeof why, "only %d of %d numbers (line %ld)!", count, entries, line);
        notLoaded(why);
        return 0;
    }
    if (unread)
        *unread = beyond;
    return 1;
}

uint16_t lastPage() { return uint16_t(kFirstPage - 1 + LinTableEntries() / kPageWords); }

// The bar graph shows one bar: the progress, or the outcome over the whole width.
void showBar(double to, int rgb)
{
    GraphDeleteAllPlots(pPA, GRAPHBar);
    GraphPlotRect(pPA, GRAPHBar, 1.0, 0.0, to, 1.0, rgb, rgb);
}

// The answer of the block just sent: the first answer frame within TIMEOUT that names the
// block's offset and page (payload words 0 and 1).  An answer that names anything else
// came after its own wait had ended (a block answered late, the clear after a slow erase):
// it is dropped and the wait goes on, to the same deadline, for the block's own answer.
// 1 when it came.
int awaitBlockAnswer(uint16_t offset, uint16_t page)
{
    const double deadline = Seconds() + TIMEOUT;
    for (;;) {
        if (rx_flag != REPLY_ANSWER && !WaitForReplyUntil(REPLY_ANSWER, deadline))
            return 0;
        if (pp[0] == offset && pp[1] == page)
            return 1;
        TraceText("XFLASH", "an answer that is not the block's own dropped");
        // the next answer is awaited again; one already queued behind the dropped one is
        // taken at once (no new bytes would announce it)
        rx_flag = 0;
        AwaitReply(REPLY_ANSWER);
        RX_Receive_Function(com, PORT_EVENT_RECEIVE, nullptr);
    }
}
}  // namespace

int LinTableEntries() { return hwtype == 400 ? 1024 : kMaxEntries; }

int ReadLinDataFromFile()
{
    // The file dialog
    char path[sizeof file_name];
    if (FileSelectPopup(proj_dir, kDefaultName, kFilter, kDialogTitle, FILE_LOAD, "Load", path, sizeof path) <= 0)
        return 1;
    // only what the dialog's filter shows is taken (a folder is refused as no file below)
    if (FileIsRegular(path) >= 0 && !PathMatchesFilter(path, kFilter)) {
        notLoaded("no *.dat file!");
        return -1;
    }
    g_unread = 0;
    std::strncpy(file_name, path, sizeof file_name - 1);
    file_name[sizeof file_name - 1] = '\0';

    // Only a regular file is opened; a bad one changes nothing
    const int kind = FileIsRegular(file_name);
    if (kind < 0) {
        notLoaded("not a regular file!");
        return -1;
    }
    const long n = kind == 0 ? -1 : ReadWholeFile(file_name, g_fileText, sizeof g_fileText);
    if (n == -2) {
        notLoaded("larger than a table can be!");
        return -2;
    }
    if (n < 0) {
        notLoaded("it cannot be read!");
        return -1;
    }
    const int entries = LinTableEntries();
    int unread = 0;
    if (!parseTable(g_fileText, n, entries, g_newTable, &unread))
        return -3;

    // The whole table at once; entries beyond its length keep their content
    std::memcpy(linArray, g_newTable, size_t(entries) * sizeof(uint16_t));
    g_unread = unread;
    if (unread > 0) {
        SetStatusFormat("Linearisation file: the first %d numbers read, %d left unread!", entries, unread);
        ShowStatusBuffer();
    }
    return 0;
}

int LinNumbersUnread() { return g_unread; }

int ClearXFLASH()
{
    uint16_t guard[15];
    for (uint16_t& w : guard)
        w = XFLASH_ERASE_GUARD;
    parameter.cmd = CMD_XFLASH_CLEAR;
    parameter.arg = 0;
    const int answered = Exchange(CMD_XFLASH_CLEAR, 0, guard, FLUSH_BOTH, REPLY_ANSWER, "clearing X-FLASH...");
    SetStatus(answered ? "X-FLASH-cleared!" : "Timeout-RS-232...");
    ShowStatusBuffer();
    return answered;
}

int WriteXFLASH(uint16_t offset, uint16_t page)
{
    if (page < kFirstPage || page > kFirstPage - 1 + kMaxEntries / kPageWords || offset > kLastOffset ||
        offset % kBlockWords != 0)
        return 0;  // no block of the table

    // Page, the eight table words, and the guard word where the frame sets nothing
    const int b = (page - kFirstPage) * kPageWords + offset;
    uint16_t payload[15];
    payload[0] = page;
    for (int k = 0; k < kBlockWords; ++k)
        payload[1 + k] = linArray[b + k];
    for (int k = 1 + kBlockWords; k < 15; ++k)
        payload[k] = XFLASH_ERASE_GUARD;
    parameter.cmd = CMD_XFLASH_WRITE;

    // The reply echoes the block's offset and page
    SendCommand(CMD_XFLASH_WRITE, offset, payload, FLUSH_BOTH, REPLY_ANSWER);
    const int confirmed = awaitBlockAnswer(offset, page);
    if (!confirmed) {
        SetStatus("Timeout-RS-232...");
    } else {
        SetValue(pPA, NUMAnaMax, b);
        SetStatusFormat("X-FLASH-write OK: PAGE%u ...", unsigned(page));  // the page its answer named
    }

    // The bar grows to this block
    showBar(double(b), COLOR_GREEN);
    ShowStatusBuffer();
    return confirmed;
}

int CC_WriteXFLASH(int, int, int event, void*, int, int)
{
    if (event != EV_COMMIT)
        return 0;

    // The table from its file
    if (ReadLinDataFromFile() == 0) {
        // the write needs the line to itself: a running loop ends, its last reply let in
        if (stop_flag == 0) {
            stop_flag = 1;
            if (rx_flag == 0)
                ViewDrainReply();
        }

        // The clear's answer is not looked at: a slow erase answers late, and the
        //      blocks that follow are confirmed each by its own answer
        ClearXFLASH();
        GraphSetXRange(pPA, GRAPHBar, 1.0, double(ccdvirtpixel));
        GraphDeleteAllPlots(pPA, GRAPHBar);

        // Every block in order, one frame outstanding at a time; a block that is not
        //    confirmed is not repeated.  Once no answer can come any more (the window
        //    closed, the port lost) nothing more is sent.
        //    STOP ends the write after the block it is waiting for, as it ends a loop.
        const int blocks = LinTableEntries() / kBlockWords;
        int confirmed = 0;
        stop_flag = 0;
        const auto goOn = [] { return stop_flag == 0 && !LineGone(); };
        for (uint16_t page = kFirstPage; page <= lastPage() && goOn(); ++page)
            for (uint16_t offset = 0; offset <= kLastOffset && goOn(); offset += kBlockWords)
                confirmed += WriteXFLASH(offset, page);
        stop_flag = 1;

        // the outcome: success only when every block was confirmed
        if (confirmed == blocks) {
            showBar(double(ccdsubpixel), COLOR_GREY160);
            SetOutcome(OUTCOME_XFLASH_WRITTEN);
            ShowStatus("X-FLASH Data successfully written!");
        } else {
            SetStatusFormat("X-FLASH write incomplete: %d of %d blocks not confirmed!", blocks - confirmed, blocks);
            showBar(double(ccdsubpixel), COLOR_RED);
            ShowStatusBuffer();
        }
    }

    // The service function is gone again, whatever happened
    SetVisible(pCalib, BTNWriteXFLASH, 0);
    SetDimmed(pCalib, NUMSlopeValue, 1);
    return 0;
}

int CC_ReadXFLASH(int, int, int event, void*, int, int)
{
    if (event != EV_COMMIT)
        return 0;
    GraphSetXRange(pPA, GRAPHBar, 1.0, double(ccdsubpixel));
    GraphDeleteAllPlots(pPA, GRAPHBar);
    return 0;
}

int ParseLinTable(const char* text, long n, int entries, uint16_t* table, int* unread)
{
    return parseTable(text, n, entries, table, unread);
}
