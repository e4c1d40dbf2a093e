// The parameter file: both parameter sets as 30 numbers, the payload words of the two
// parameter frames in their order, one number a line.
//
// Layout written: each number right-aligned in a field of 6 characters, every line
// ended by CR LF ("   500\r\n").  The reader takes blanks (spaces, tabs) around the
// numbers and any line ending, CR LF, LF or CR alone; blank lines are passed over, and a
// UTF-8 byte-order mark in front of the first number too.  Anything
// else - fewer or more than 30 numbers, two numbers on a line, a sign, a letter, any
// control or binary byte, a file larger than the read buffer - makes the whole file
// unusable, and then nothing is changed.  A number above 65535 gives its low 16 bits,
// and the reader says so (ParaFileCuts).
#include "params/params.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "link/com232.h"
#include "platform/path_kind.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"

namespace {
// The two texts equal, the ASCII letters compared without their case ('@' stays apart
// from '`', '[' from '{').
bool equalNoCase(const char* a, const char* b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : int(c); };
    for (; *a && *b; ++a, ++b)
        if (lower((unsigned char)*a) != lower((unsigned char)*b))
            return false;
    return *a == *b;
}

constexpr int kNumbers = 30;
constexpr char kDefaultName[] = "QTAMpara.cfg";
constexpr char kFilter[] = "*.cfg";
constexpr char kSaveTitle[] = "Q-TAM-VM-Series Parameter File";
constexpr char kLoadTitle[] = "Q-TAM-VM-Series-Parameter-File";

// Large enough for 30 numbers with generous blanks; a larger file is not a parameter file.
char g_fileBuf[4096];

// The numbers of the file last read that were cut to their low 16 bits.
ParaCut g_cuts[kNumbers];
int g_cutCount = 0;
ParaCut g_newCuts[kNumbers];
int g_newCutCount = 0;

// The path chosen, from a buffer of the parameter file's own size: it fits whole (the
// dialog refused a longer one, and an extension that no longer fits is refused).
void storePath(const char (&path)[sizeof file_name])
{
    std::memcpy(file_name, path, sizeof file_name);
    file_name[sizeof file_name - 1] = '\0';
}

// The parameter file saved last in this run: the load dialog proposes it (empty: none).
char g_lastSaved[sizeof file_name];

void say(const char* text)
{
    SetStatus(text);
    ShowStatusBuffer();
}

// A name typed without the extension of parameter files gets it.  0 when the path with
// it no longer fits.
int withExtension(char* path, int size)
{
    const size_t n = std::strlen(path);
    const size_t k = sizeof kFilter - 2;  // ".cfg"
    if (n >= k && equalNoCase(path + n - k, kFilter + 1))
        return 1;
    if (n + k + 1 > size_t(size))
        return 0;
    std::strcat(path, kFilter + 1);
    return 1;
}

// Parses the text of a parameter file into its 30 words; 1 when it is one, 0 otherwise.
int parseParaText(const char* text, long n, uint16_t words[kNumbers])
{
    int count = 0;
    g_newCutCount = 0;
    long i = 0;
    if (n >= 3 && (unsigned char)text[0] == 0xEF && (unsigned char)text[1] == 0xBB && (unsigned char)text[2] == 0xBF)
        i = 3;  // the byte-order mark some editors put in front of a text
    while (i < n) {
        // one line: blanks, at most one number, blanks, then LF (or the end of the text)
        long end = i;
        while (end < n && text[end] != '\n' && text[end] != '\r')
            ++end;
        bool haveNumber = false;
        uint16_t value = 0;
        for (; i < end; ++i) {
            if (text[i] == ' ' || text[i] == '\t')
                continue;
            if (haveNumber)
                return 0;              // a second number, or anything else after the number
            unsigned long long v = 0;  // unsigned: from_chars takes no sign
            const auto r = std::from_chars(text + i, text + end, v);
            if (r.ec == std::errc::invalid_argument)
                return 0;
            // Only the low 16 bits are kept, and 10^16 is a multiple of 2^16: the
            // last 16 digits give them, however long the number.
            const bool tooLong = r.ec == std::errc::result_out_of_range;
            const char* const digits = r.ptr - (text + i) > 16 ? r.ptr - 16 : text + i;
            std::from_chars(digits, r.ptr, v);
            value = static_cast<uint16_t>(v);
            if ((tooLong || v > 65535) && count < kNumbers) {
                ParaCut& c = g_newCuts[g_newCutCount++];
                c.line = count + 1;
                c.used = value;
                const long len = long(r.ptr - (text + i));
                if (len < long(sizeof c.digits))
                    std::snprintf(c.digits, sizeof c.digits, "%.*s", int(len), text + i);
                else
                    std::snprintf(c.digits, sizeof c.digits, "%.20s...", text + i);
            }
            haveNumber = true;
            i = long(r.ptr - text) - 1;
        }
        if (i < n)
            ++i;  // the LF or CR (the LF after a CR ends an empty line)
        if (!haveNumber)
            continue;
        if (count == kNumbers)
            return 0;
        words[count++] = value;
    }
    return count == kNumbers ? 1 : 0;
}
}  // namespace

int ReadParaWords(const char* path, uint16_t words[kNumbers])
{
    // only a regular file is opened: a pipe or a device would hold the reader up
    if (FileIsRegular(path) != 1)
        return 0;
    const long n = ReadWholeFile(path, g_fileBuf, sizeof g_fileBuf);
    if (n < 0 || !parseParaText(g_fileBuf, n, words))
        return 0;
    std::memcpy(g_cuts, g_newCuts, sizeof g_cuts);
    g_cutCount = g_newCutCount;
    for (int i = 0; i < g_cutCount; ++i) {
        char text[96];
        std::snprintf(text, sizeof text, "line %d: %s is above 65535, its low 16 bits used: %u", g_cuts[i].line,
                      g_cuts[i].digits, unsigned(g_cuts[i].used));
        TraceText("PARAFILE", text);
    }
    return 1;
}

int ParaFileCuts(const ParaCut** cuts)
{
    *cuts = g_cuts;
    return g_cutCount;
}

namespace {
// The file's name without its folder: the status line has room for little more.
const char* baseName(const char* path)
{
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return name;
}
}  // namespace

void SendParaToFile()
{
    GetPanelValues();
    uint16_t words[kNumbers];
    CopyVarsToPP(0);
    std::memcpy(words, pp, 15 * sizeof(uint16_t));
    CopyVarsToPP(1);
    std::memcpy(words + 15, pp, 15 * sizeof(uint16_t));

    char text[kNumbers * 8 + 1];
    int n = 0;
    for (int i = 0; i < kNumbers; ++i)
        n += std::snprintf(text + n, sizeof text - size_t(n), "%6u\r\n", unsigned(words[i]));

    // The old file is replaced only once the new one is complete.
    if (!WriteFileSafely(file_name, text, n)) {
        SetStatus("Parameter-File not saved - write error!");
        SetOutcome(OUTCOME_FILE_NOT_SAVED);
    } else {
        SetStatusFormat("Parameter-File saved: %s", baseName(file_name));
        std::memcpy(g_lastSaved, file_name, sizeof g_lastSaved);
    }
    ShowStatusBuffer();
}

void SaveParaFile()
{
    char path[sizeof file_name];
    const int chosen = FileSelectPopup(proj_dir, kDefaultName, kFilter, kSaveTitle, FILE_SAVE, "OK", path, sizeof path);
    if (chosen < 0 || (chosen > 0 && !withExtension(path, sizeof path))) {
        say("Parameter-File not saved - path too long!");
        return;
    }
    if (chosen == 0)
        return;
    if (FileIsRegular(path) < 0) {
        say("Parameter-File not saved - not a regular file!");
        return;
    }
    if (FileWritableOrNew(path) == WRITE_READ_ONLY) {
        say("Parameter-File not saved - read-only file!");
        return;
    }
    storePath(path);
    if (FileExists(file_name, nullptr) && !ConfirmPopup("ATTENTION!", "Parameter-File already exists - overwrite ?"))
        return;
    SendParaToFile();
}

int ReadParaFromFile()
{
    // the file saved last is proposed, in its folder; before any, the default name (the
    // folder is proj_dir or a part of a saved path: either fits a buffer of this size)
    static_assert(sizeof proj_dir <= sizeof file_name);
    char folder[sizeof file_name];
    const char* proposed = kDefaultName;
    std::snprintf(folder, sizeof folder, "%s", proj_dir);
    if (g_lastSaved[0]) {
        const char* name = baseName(g_lastSaved);
        const int cut = int(name - g_lastSaved);  // the folder with its separator
        std::snprintf(folder, sizeof folder, "%.*s", cut > 1 ? cut - 1 : cut, g_lastSaved);
        proposed = name;
    }
    char path[sizeof file_name];
    const int chosen = FileSelectPopup(folder, proposed, kFilter, kLoadTitle, FILE_LOAD, "Load", path, sizeof path);
    if (chosen < 0) {
        say("Parameter-File not loaded - path too long!");
        return 0;
    }
    if (chosen == 0)
        return 0;  // no message: the status line shows the status buffer as it is
    // a name typed without the extension means the parameter file of that name
    char typed[sizeof file_name];  // as large as `path`: the copies both ways fit
    std::strcpy(typed, path);
    if (FileIsRegular(path) == 0 && withExtension(typed, sizeof typed) && FileIsRegular(typed) != 0)
        std::strcpy(path, typed);
    // a folder, a named pipe or a device is never opened: it could hold the program up
    if (FileIsRegular(path) < 0) {
        say("Parameter-File not loaded - not a regular file!");
        return 0;
    }
    storePath(path);

    uint16_t words[kNumbers];
    if (!ReadParaWords(file_name, words)) {
        // the record stays as it was
        SetStatusFormat("Parameter-File not loaded - no parameter file: %s", baseName(file_name));
        ShowStatusBuffer();
        return 0;
    }

    std::memcpy(pp, words, 15 * sizeof(uint16_t));
    CopyPPtoVars(0);
    std::memcpy(pp, words + 15, 15 * sizeof(uint16_t));
    CopyPPtoVars(1);
    if (g_cutCount > 0) {
        // the first number cut to 16 bits; the command line and the trace name them all
        const ParaCut& c = g_cuts[0];
        SetStatusFormat("Parameter-File line %d: %s > 65535, its low 16 bits used: %u", c.line, c.digits,
                        unsigned(c.used));
        if (std::strlen(szStatus) + 1 >= sizeof szStatus)  // a number too long for the line
            SetStatusFormat("Parameter-File line %d: a number > 65535, its low 16 bits used: %u", c.line,
                            unsigned(c.used));
    } else {
        SetStatusFormat("Parameter-File loaded: %s", baseName(file_name));
    }
    ShowStatusBuffer();
    return 1;
}

int ParseParameterText(const char* text, long n, uint16_t words[30]) { return parseParaText(text, n, words); }
