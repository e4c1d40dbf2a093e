// The recorder file: seven header lines, then one line of five tab-separated integers
// per sample, CR LF after every line, in Windows-1252 (the micro sign is one byte).
// The file is kept open while a recording runs; every line is with the operating
// system before the next request goes out, and the file is flushed to the disk at the
// end.
#include "recorder/recorder.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/path_kind.h"
#include "platform/recfile_io.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"

namespace {
constexpr char kLabelIncrement[] = "Time-Increment[s]:\t";
constexpr char kLabelCount[] = "Number of Samples:\t";
constexpr char kLabelOffset[] = "Offset-Value [µm]:\t";
constexpr char kLabelSlope[] = "Slope-Value [µm/pixel]:\t";
constexpr char kColumnsEdges[] = "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\r\n";
constexpr char kColumnsMicro[] = "M-VAL[µm]\tM-VALUE\tEDGES\r\n";
constexpr char kColumnsAll[] = "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n";

constexpr char kDialogTitle[] = "Q-TAM-Series Recorder-File:";
constexpr char kDefaultName[] = "RECORD.DAT";
constexpr char kFilter[] = "*.dat";

// Windows-1252 bytes 0x80-0x9F and the characters they stand for (0: unused byte).
constexpr uint16_t kHigh1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char byteFor(uint32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return char(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh1252[i] == cp && cp != 0)
            return char(0x80 + i);
    return '?';
}

// The header is built in the file's character set, then written in one piece.
struct Header {
    char bytes[512];
    int n = 0;
    void text(const char* utf8) { n += ToFileCharset(utf8, bytes + n, int(sizeof bytes) - n); }
    // a number and the line end
    void number(double v)
    {
        n += DecimalText(v, bytes + n, int(sizeof bytes) - n - 2);
        bytes[n++] = '\r';
        bytes[n++] = '\n';
    }
};

const char* columnHeader(uint16_t mode)
{
    switch (mode) {
    case 2: return kColumnsEdges;
    case 3: return kColumnsMicro;
    default: return kColumnsAll;
    }
}
}  // namespace

int DecimalText(double v, char* out, int size)
{
    // The shortest text that reads back as the same number, in fixed notation.
    const auto r = std::to_chars(out, out + size - 1, v, std::chars_format::fixed);
    if (r.ec != std::errc()) {
        if (size > 0)
            out[0] = '\0';
        return 0;
    }
    *r.ptr = '\0';
    return int(r.ptr - out);
}

int ToFileCharset(const char* utf8, char* out, int size)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
    int n = 0;
    while (*s && n < size - 1) {
        uint32_t cp = *s++;
        int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        if (more)
            cp &= 0x3Fu >> more;
        for (; more > 0 && (*s & 0xC0) == 0x80; --more)
            cp = (cp << 6) | (*s++ & 0x3Fu);
        out[n++] = more ? '?' : byteFor(cp);
    }
    if (size > 0)
        out[n] = '\0';
    return n;
}

int writeFileHeader(uint16_t mode)
{
    // Date and time lines, at the moment of the call
    char date[16], time[16], line[64];
    DateText(date, sizeof date);
    TimeText(time, sizeof time);

    // The values
    const double increment = GetDouble(pRec, NUMinctime);
    // The count as the operator entered it (the entry goes up to 65535).
    const unsigned count = unsigned(GetInt(pRec, NUMsample)) & 0xFFFFu;
    const int32_t offset = int32_t(parameter.offset - uint32_t(YOFFSET));
    const float slope = float(double(parameter.slope) / 1024.0);

    // The lines in their order: the offset before the slope
    Header h;
    std::snprintf(line, sizeof line, "Date:\t%s\r\n", date);
    h.text(line);
    std::snprintf(line, sizeof line, "Time:\t%s\r\n", time);
    h.text(line);
    h.text(kLabelIncrement);
    h.number(increment);
    h.text(kLabelCount);
    h.number(double(count));
    h.text(kLabelOffset);
    h.number(double(offset));
    h.text(kLabelSlope);
    h.number(double(slope));
    h.text(columnHeader(mode));
    return RecFileWrite(h.bytes, h.n);
}

int AppendSampleLine(const int32_t sample[5])
{
    char line[80];
    const int n = std::snprintf(line, sizeof line, "%d\t%d\t%d\t%d\t%d\r\n", int(sample[0]), int(sample[1]),
                                int(sample[2]), int(sample[3]), int(sample[4]));
    return RecFileWrite(line, n);
}

int CloseRecFile() { return RecFileClose(); }

// The messages name the path; a very long one is cut in the status line only (nothing
// acts on the text shown).
void ShowFileError(const char* path)
{
    char text[340];
    std::snprintf(text, sizeof text, "Data-Recorder error - cannot write file %s", path);
    ShowStatus(text);
}

void ShowNotAFile(const char* path)
{
    char text[340];
    std::snprintf(text, sizeof text, "Recorder-File is no plain file - not used: %s", path);
    ShowStatus(text);
}

void ShowFileInUse(const char* path)
{
    char text[340];
    std::snprintf(text, sizeof text, "Recorder-File in use by another program - not used: %s", path);
    ShowStatus(text);
}

void ShowFileReadOnly(const char* path)
{
    char text[340];
    std::snprintf(text, sizeof text, "Recorder-File is read-only - not used: %s", path);
    ShowStatus(text);
}

int CC_PICBTNrecfile(int, int, int event, void*, int, int)
{
    if (event != EV_COMMIT)
        return 0;
    // The file dialog
    char path[sizeof rec_fname];
    const int chosen =
        FileSelectPopup(proj_dir, kDefaultName, kFilter, kDialogTitle, FILE_SELECT, "Select", path, sizeof path);
    if (chosen < 0) {
        ShowStatus("Recorder-File not chosen - path too long!");
        return 0;
    }
    if (chosen == 0)
        return 0;  // cancelled
    // a name typed without an extension is a recorder file of that name
    if (!PathWithFilterExtension(path, sizeof path, kFilter)) {
        ShowStatus("Recorder-File not chosen - path too long!");
        return 0;
    }
    const int kind = PathKind(path);
    if (kind == PATH_OTHER) {
        // a folder or a device is never taken for the file, nor removed
        ShowNotAFile(path);
        return 0;
    }
    if (FileWritableOrNew(path) == WRITE_READ_ONLY) {
        ShowFileReadOnly(path);
        return 0;
    }
    char before[sizeof rec_fname];
    std::memcpy(before, rec_fname, sizeof before);
    static_assert(sizeof path == sizeof rec_fname, "the chosen path fits the recorder file's buffer");
    std::memcpy(rec_fname, path, sizeof rec_fname);
    // An existing file
    if (kind == PATH_FILE) {
        if (ConfirmPopup("ATTENTION!", "Output-File already exist! - Overwrite ?")) {
            const int removed = RecFileRemove(rec_fname);
            if (removed == REC_FILE_HELD) {
                ShowFileInUse(rec_fname);
                std::memcpy(rec_fname, before, sizeof rec_fname);
                return 0;
            }
            SetValue(pRec, TEXTBOXrecfile, rec_fname);
        }
        return 0;
    }
    // A new file
    SetValue(pRec, TEXTBOXrecfile, rec_fname);
    return 0;
}
