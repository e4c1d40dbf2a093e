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
// The columns READ X-FLASH draws the table in.
constexpr int kTableColumns = 128;

char g_fileText[kFileBytes];
uint16_t g_newTable[kMaxEntries];
long g_newNumbers[kMaxEntries];
// Numbers of the file last read that lie beyond the table and were left unread.
int g_unread = 0;
// The table last read, as its file holds it: the numbers, how many, and the file's path
// (0 numbers: none read yet).
long g_numbers[kMaxEntries];
int g_numberCount = 0;
char g_tableFile[sizeof file_name];

// What a table's numbers span: the first and the last, the lowest and the highest.
struct Span {
    long first, last, lowest, highest;
};
Span spanOf(const long* numbers, int n)
{
    Span s{numbers[0], numbers[n - 1], numbers[0], numbers[0]};
    for (int i = 1; i < n; ++i) {
        if (numbers[i] < s.lowest)
            s.lowest = numbers[i];
        if (numbers[i] > s.highest)
            s.highest = numbers[i];
    }
    return s;
}

// The file's name without its folders.
const char* baseName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// Before the clear: what will be written, and the operator's yes.  The command line
// (which runs unattended) answers yes itself.
int previewConfirmed()
{
    const Span s = spanOf(g_numbers, g_numberCount);
    char text[sizeof g_tableFile + 400];
    std::snprintf(text, sizeof text,
                  "Write this linearisation table into the sensor's X-FLASH?\n\n"
                  "File: %s\nValues: %d\nFirst: %ld    Last: %ld\nLowest: %ld    Highest: %ld\n\n"
                  "The X-FLASH is cleared first; its table is complete again only when every block is written.",
                  g_tableFile, g_numberCount, s.first, s.last, s.lowest, s.highest);
    return ConfirmPopup("X-FLASH write", text);
}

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
int parseTable(const char* text, long n, int entries, uint16_t* table, int* unread, long* numbers = nullptr)
{
    char why[128];
    int count = 0, beyond = 0;
    long line = 1;
    long i = 0;
    if (n >= 3 && (unsigned char)text[0] == 0xEF && (unsigned char)text[1] == 0xBB && (unsigned char)text[2] == 0xBF)
        i = 3;  // the byte-order mark some editors put in front of a text, as in a parameter file
    // a line ends at LF, CR LF or CR alone, as in a parameter file
    for (long next = i; i < n; i = next, ++line) {
        long end = i;
        while (end < n && text[end] != '\n' && text[end] != '\r')
            ++end;
        next = end + (end + 1 < n && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        long a = i, b = end;
        while (a < b && blank(text[a]))
            ++a;
        while (b > a && blank(text[b - 1]))
            --b;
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
        if (numbers)
            numbers[count] = value;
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

// The blocks of the write on its way (block 0 is page 2 offset 0, counted on): each not
// sent yet, sent and waiting for an answer naming its offset and page, or confirmed by
// one, in its own wait or later.  A sensor that stalls answers what it was sent
// meanwhile once it goes on, each answer naming its block: an answer that comes after
// its block's wait has ended still confirms that block.
constexpr int kMaxBlocks = kMaxEntries / kBlockWords;  // 256
enum : uint8_t { BLOCK_UNSENT = 0, BLOCK_WAITING, BLOCK_CONFIRMED };
uint8_t g_block[kMaxBlocks];
int g_blocksWaiting = 0;
// The blocks of the table the last write was to send (0: no write since the last file read).
int g_writeBlocks = 0;

int blockIndex(uint16_t offset, uint16_t page)
{
    return (page - kFirstPage) * (kPageWords / kBlockWords) + offset / kBlockWords;
}

// The answer in pp (payload word 0 the offset, word 1 the page) looked up among the
// blocks sent: the index of the block it confirms now, or -1 when it names no block sent
// and not yet confirmed (the clear's answer, a doubled answer, noise).
int confirmByAnswer()
{
    const uint16_t offset = pp[0], page = pp[1];
    if (page < kFirstPage || page > kFirstPage - 1 + kMaxEntries / kPageWords || offset > kLastOffset ||
        offset % kBlockWords != 0)
        return -1;
    const int i = blockIndex(offset, page);
    if (g_block[i] != BLOCK_WAITING)
        return -1;
    g_block[i] = BLOCK_CONFIRMED;
    --g_blocksWaiting;
    return i;
}

// The rest of a frame whose start waits in the input queue is on the line: it comes
// within a frame's time (36 bytes at 19200 baud), with room for an adapter that holds
// its bytes a little and for a busy machine.
constexpr double kFrameRestSeconds = 36 * 10.0 / 19200.0 + 0.030;

// Answers already on their way in, taken before the next block's flush would drop them:
// each whole answer waiting confirms the block it names, and one whose start waits is
// let in whole first (late answers come back to back; the flush would cut the one
// arriving).  Only while blocks sent are unconfirmed: no answer waiting can confirm
// anything else.
void takeQueuedAnswers()
{
    if (g_blocksWaiting == 0 || ReceiveSuspended() || LineGone())
        return;
    int restWaits = g_blocksWaiting;
    for (;;) {
        rx_flag = 0;
        AwaitReply(REPLY_ANSWER);
        WaitEvents(0);  // what the driver holds comes in (a whole frame is announced)
        if (rx_flag != REPLY_ANSWER)
            RX_Receive_Function(com, PORT_EVENT_RECEIVE, nullptr);
        if (rx_flag != REPLY_ANSWER) {
            if (PortBytesWaiting(com) <= 0 || restWaits-- <= 0)
                break;
            if (!WaitForReplyUntil(REPLY_ANSWER, Seconds() + kFrameRestSeconds))
                break;
        }
        if (confirmByAnswer() >= 0)
            TraceText("XFLASH", "a block confirmed by its late answer");
    }
    rx_flag = 0;
    AwaitReply(REPLY_NONE);
}

// The answer of the block just sent: an answer frame within TIMEOUT that names the
// block's offset and page (payload words 0 and 1).  An answer naming an earlier block
// that is not yet confirmed came after that block's wait had ended (the sensor stalled
// and answers in order): it confirms that block, and the wait goes on, to the same
// deadline, for this block's own answer.  Any other answer (the clear's after a slow
// erase) is dropped.  1 when this block's own answer came.
int awaitBlockAnswer(uint16_t offset, uint16_t page)
{
    const int own = blockIndex(offset, page);
    const double deadline = Seconds() + TIMEOUT;
    for (;;) {
        if (rx_flag != REPLY_ANSWER && !WaitForReplyUntil(REPLY_ANSWER, deadline))
            return 0;
        const int confirmed = confirmByAnswer();
        if (confirmed == own)
            return 1;
        TraceText("XFLASH",
                  confirmed >= 0 ? "an earlier block confirmed by its late answer"
                                 : "an answer that names no block waiting for one dropped");
        // the next answer is awaited again; one already queued behind this one is taken at
        // once (no new bytes would announce it)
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
    const int chosen =
        FileSelectPopup(proj_dir, kDefaultName, kFilter, kDialogTitle, FILE_LOAD, "Load", path, sizeof path);
    if (chosen < 0) {
        notLoaded("its path is too long!");  // longer than the dialog may hand over
        return -1;
    }
    if (chosen == 0)
        return 1;
    // only what the dialog's filter shows is taken (a folder is refused as no file below)
    if (FileIsRegular(path) >= 0 && !PathMatchesFilter(path, kFilter)) {
        notLoaded("no *.dat file!");
        return -1;
    }
    g_unread = 0;
    // the whole path or none: a path cut short would read another file
    const size_t length = std::strlen(path);
    if (length >= sizeof file_name) {
        notLoaded("its path is too long!");
        return -1;
    }
    std::memcpy(file_name, path, length + 1);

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
    if (!parseTable(g_fileText, n, entries, g_newTable, &unread, g_newNumbers))
        return -3;

    // The whole table at once; entries beyond its length keep their content
    std::memcpy(linArray, g_newTable, size_t(entries) * sizeof(uint16_t));
    std::memcpy(g_numbers, g_newNumbers, size_t(entries) * sizeof(long));
    g_numberCount = entries;
    std::snprintf(g_tableFile, sizeof g_tableFile, "%s", file_name);
    g_unread = unread;
    if (unread > 0) {
        SetStatusFormat("Linearisation file: the first %d numbers read, %d left unread!", entries, unread);
        ShowStatusBuffer();
    }
    return 0;
}

int LinNumbersUnread() { return g_unread; }

int LinBlocksNotConfirmed(char* text, int size)
{
    if (size <= 0)
        return -1;
    text[0] = '\0';
    int count = 0, used = 0;
    for (int i = 0; i < g_writeBlocks; ++i) {
        if (g_block[i] == BLOCK_CONFIRMED)
            continue;
        int last = i;
        while (last + 1 < g_writeBlocks && g_block[last + 1] != BLOCK_CONFIRMED)
            ++last;
        count += last - i + 1;
        const int n = last == i
            ? std::snprintf(text + used, size_t(size - used), "%s%d", used ? ", " : "", i + 1)
            : std::snprintf(text + used, size_t(size - used), "%s%d-%d", used ? ", " : "", i + 1, last + 1);
        if (n < 0 || n >= size - used) {
            text[0] = '\0';  // the whole list or none
            return -1;
        }
        used += n;
        i = last;
    }
    return count;
}

void ForgetLinTable()
{
    g_numberCount = 0;
    g_tableFile[0] = '\0';
}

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

    // The reply echoes the block's offset and page; late answers of earlier blocks that
    // wait already are taken before the flush
    takeQueuedAnswers();
    const int index = blockIndex(offset, page);
    if (g_block[index] != BLOCK_WAITING)
        ++g_blocksWaiting;
    g_block[index] = BLOCK_WAITING;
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
    g_writeBlocks = 0;

    // The table from its file, and the operator's yes to what it holds; a No sends nothing
    const int read = ReadLinDataFromFile();
    if (read == 0 && !previewConfirmed())
        ShowStatus("X-FLASH write cancelled - nothing sent!");
    else if (read == 0) {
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
        //    An explicit STOP, confirmed (StopWanted), ends the write after the block it
        //    is waiting for; a key or Esc does not.
        //    A block whose answer comes late, while a later block waits, is confirmed
        //    by it all the same; only a block no answer names by the end is lost.
        const int blocks = LinTableEntries() / kBlockWords;
        std::memset(g_block, BLOCK_UNSENT, sizeof g_block);
        g_blocksWaiting = 0;
        g_writeBlocks = blocks;
        stop_flag = 0;
        const auto goOn = [] { return stop_flag == 0 && !LineGone(); };
        for (uint16_t page = kFirstPage; page <= lastPage() && goOn(); ++page)
            for (uint16_t offset = 0; offset <= kLastOffset && goOn(); offset += kBlockWords)
                WriteXFLASH(offset, page);
        if (!LineGone())
            takeQueuedAnswers();
        stop_flag = 1;
        int confirmed = 0;
        for (int i = 0; i < blocks; ++i)
            confirmed += g_block[i] == BLOCK_CONFIRMED ? 1 : 0;

        // the outcome: success only when every block was confirmed
        if (confirmed == blocks) {
            showBar(double(ccdsubpixel), COLOR_GREY160);
            SetOutcome(OUTCOME_XFLASH_WRITTEN);
            ShowStatus("X-FLASH Data successfully written!");
        } else {
            char which[kMaxBlocks * 6];
            if (LinBlocksNotConfirmed(which, sizeof which) > 0)
                TraceText("XFLASH", which);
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
    if (g_numberCount == 0) {
        ShowStatus("No linearisation table read yet!");
        return 0;
    }

    // The table last read (and written): its words as columns over the bar graph, each
    // the highest of its share of the table, from 0 (word 0) to 1 (word 65535)
    const int columns = kTableColumns < g_numberCount ? kTableColumns : g_numberCount;
    const int per = g_numberCount / columns;
    const double width = (double(ccdsubpixel) - 1.0) / columns;
    for (int c = 0; c < columns; ++c) {
        uint16_t high = 0;
        for (int i = c * per; i < (c + 1) * per; ++i)
            if (linArray[i] > high)
                high = linArray[i];
        GraphPlotRect(pPA, GRAPHBar, 1.0 + c * width, 0.0, 1.0 + (c + 1) * width, high / 65535.0, COLOR_DARKGREEN,
                      COLOR_GREEN);
    }
    const Span s = spanOf(g_numbers, g_numberCount);
    SetStatusFormat("%s: %d values, %ld...%ld, lowest %ld, highest %ld", baseName(g_tableFile), g_numberCount, s.first,
                    s.last, s.lowest, s.highest);
    if (std::strlen(szStatus) + 1 >= sizeof szStatus)  // a long name leaves the figures
        SetStatusFormat("Table: %d values, %ld...%ld, lowest %ld, highest %ld", g_numberCount, s.first, s.last,
                        s.lowest, s.highest);
    ShowStatusBuffer();
    return 0;
}

int ParseLinTable(const char* text, long n, int entries, uint16_t* table, int* unread)
{
    return parseTable(text, n, entries, table, unread);
}
