// Reading a recorder file back: the layout the recorder writes (seven header lines in
// Windows-1252, then lines of five tab-separated integers, CR LF after every line), with
// every line checked.  Line ends of LF alone are taken too, and so is a micro sign
// written in UTF-8; anything else names the first line that is not as written.
#include "recorder/recview.h"

#include <charconv>
#include <cstdio>
#include <cstring>

RecView recView;

namespace {

struct Line {
    const char* p;
    int len;
};

const char kMicro1252[] = "\xB5";
const char kMicroUtf8[] = "\xC2\xB5";

// The header's labels; "~" stands for the micro sign.
// clang-format off
const char* const kLabels[6] = {"Date:\t", "Time:\t", "Time-Increment[s]:\t", "Number of Samples:\t",
                                "Offset-Value [~m]:\t", "Slope-Value [~m/pixel]:\t"};
const char* const kColumns[3] = {"M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]", "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES",
                                 "M-VAL[~m]\tM-VALUE\tEDGES"};
const int kColumnModes[3] = {0, 2, 3};
// clang-format on

// Whether `line` begins with `pattern` ("~" matching the micro sign in either
// encoding); the length matched, or -1.
int matchedLength(const Line& line, const char* pattern)
{
    int i = 0;
    for (const char* q = pattern; *q; ++q) {
        if (*q == '~') {
            if (i < line.len && line.p[i] == kMicro1252[0])
                i += 1;
            else if (i + 1 < line.len && line.p[i] == kMicroUtf8[0] && line.p[i + 1] == kMicroUtf8[1])
                i += 2;
            else
                return -1;
        } else {
            if (i >= line.len || line.p[i] != *q)
                return -1;
            ++i;
        }
    }
    return i;
}

bool wholeNumber(const char* p, int len, int32_t* out)
{
    if (len <= 0)
        return false;
    const auto r = std::from_chars(p, p + len, *out);
    return r.ec == std::errc() && r.ptr == p + len;
}

bool decimalNumber(const char* p, int len, double* out)
{
    if (len <= 0)
        return false;
    const auto r = std::from_chars(p, p + len, *out, std::chars_format::fixed);
    return r.ec == std::errc() && r.ptr == p + len;
}

// A text cut for a message: printable ASCII as it is, other bytes as '?'.
void quoteForMessage(const char* p, int len, char* out, int size)
{
    int n = 0;
    for (int i = 0; i < len && n < size - 4; ++i)
        out[n++] = (p[i] >= 0x20 && p[i] < 0x7F) ? p[i] : '?';
    if (len > size - 4 && n >= 3) {
        out[n - 3] = out[n - 2] = out[n - 1] = '.';
    }
    out[n] = '\0';
}

// The header line in UTF-8 for the viewer (Windows-1252 bytes above 0x7F become their
// characters; the micro sign in UTF-8 stays as it is).
void appendHeader(RecView* v, const Line& line)
{
    int n = int(std::strlen(v->header));
    const int room = int(sizeof v->header) - 4;
    if (n >= room)
        return;  // the header shown is full: the lines after it are left out
    for (int i = 0; i < line.len && n < room; ++i) {
        const unsigned char c = static_cast<unsigned char>(line.p[i]);
        if (c == 0xC2 && i + 1 < line.len && static_cast<unsigned char>(line.p[i + 1]) == 0xB5) {
            v->header[n++] = char(0xC2);
            v->header[n++] = char(0xB5);
            ++i;
        } else if (c >= 0xA0) {
            v->header[n++] = char(0xC0 | (c >> 6));
            v->header[n++] = char(0x80 | (c & 0x3F));
        } else if (c >= 0x80) {
            v->header[n++] = '?';
        } else {
            v->header[n++] = char(c);
        }
    }
    v->header[n++] = '\n';
    v->header[n] = '\0';
}

// Marks the file as not read at `line`: no samples, no header, the message.  -1, the
// result of a part that was not taken.
int fail(RecView* v, int line, const char* text)
{
    v->n = 0;
    v->header[0] = '\0';
    v->badLine = line;
    std::snprintf(v->error, sizeof v->error, "line %d: %s", line, text);
    return -1;
}

}  // namespace

void RecViewStart(RecView* v)
{
    v->n = 0;
    v->header[0] = '\0';
    v->error[0] = '\0';
    v->badLine = 0;
    v->increment = 0.0;
    v->count = 0;
    v->offset = 0;
    v->slope = 0.0;
    v->mode = 0;
    v->lines = 0;
    v->firstEmpty = 0;
}

long RecViewTake(RecView* v, const char* bytes, long size, int last)
{
    if (v->badLine)
        return -1;
    char msg[160], q[48];
    long at = 0;
    while (at < size) {
        // one line, without its CR LF or LF; a line the bytes do not end waits for the next part
        long end = at;
        while (end < size && bytes[end] != '\n')
            ++end;
        const bool lastUnended = end >= size;  // the file stops within this line
        if (lastUnended && !last)
            return at;
        Line line{bytes + at, int(end - at)};
        at = end + 1;
        const int lineNo = ++v->lines;
        if (line.len > 0 && line.p[line.len - 1] == '\r')
            --line.len;
        for (int i = 0; i < line.len; ++i) {
            const unsigned char c = static_cast<unsigned char>(line.p[i]);
            if (c < 0x20 && c != '\t') {
                std::snprintf(msg, sizeof msg, "not text (byte 0x%02X) - no recorder file", c);
                return fail(v, lineNo, msg);
            }
        }

        if (lineNo <= 6) {
            const int m = matchedLength(line, kLabels[lineNo - 1]);
            if (m < 0 && lastUnended)
                return fail(v, lineNo, "the header ends early - the file is cut short");
            if (m < 0) {
                quoteForMessage(line.p, line.len, q, sizeof q);
                std::snprintf(msg, sizeof msg, "\"%s\" where a recorder file has \"%s...\" - no recorder file", q,
                              lineNo == 5       ? "Offset-Value [µm]:"
                                  : lineNo == 6 ? "Slope-Value [µm/pixel]:"
                                                : kLabels[lineNo - 1]);
                // the label's TAB is not shown
                char* tab = std::strchr(msg, '\t');
                if (tab)
                    std::memmove(tab, tab + 1, std::strlen(tab));
                return fail(v, lineNo, msg);
            }
            const char* value = line.p + m;
            const int vlen = line.len - m;
            bool ok = true;
            switch (lineNo) {
            case 1:
            case 2: ok = vlen > 0; break;
            case 3: ok = decimalNumber(value, vlen, &v->increment); break;
            case 4: ok = wholeNumber(value, vlen, &v->count); break;
            case 5: ok = wholeNumber(value, vlen, &v->offset); break;
            case 6: ok = decimalNumber(value, vlen, &v->slope); break;
            }
            if (!ok) {
                quoteForMessage(value, vlen, q, sizeof q);
                std::snprintf(msg, sizeof msg, "\"%s\" is no %s", q,
                              lineNo <= 2                        ? "date or time"
                                  : (lineNo == 3 || lineNo == 6) ? "number"
                                                                 : "whole number");
                return fail(v, lineNo, msg);
            }
            appendHeader(v, line);
            continue;
        }
        if (lineNo == 7) {
            int found = -1;
            for (int k = 0; k < 3 && found < 0; ++k)
                if (matchedLength(line, kColumns[k]) == line.len)
                    found = k;
            if (found < 0) {
                quoteForMessage(line.p, line.len, q, sizeof q);
                std::snprintf(msg, sizeof msg, "\"%s\" is no column header of the recorder", q);
                return fail(v, lineNo, msg);
            }
            v->mode = kColumnModes[found];
            appendHeader(v, line);
            continue;
        }

        // a sample line
        if (line.len == 0) {
            if (!v->firstEmpty)
                v->firstEmpty = lineNo;
            continue;
        }
        if (v->firstEmpty)
            return fail(v, v->firstEmpty, "an empty line among the samples");
        if (v->n == kViewMaxSamples) {
            std::snprintf(msg, sizeof msg, "more than %d samples - the viewer opens up to %d", kViewMaxSamples,
                          kViewMaxSamples);
            return fail(v, lineNo, msg);
        }
        int field = 0, start = 0;
        for (int i = 0; i <= line.len; ++i) {
            if (i < line.len && line.p[i] != '\t')
                continue;
            if (field < VIEW_COLUMNS) {
                int32_t x = 0;
                if (!wholeNumber(line.p + start, i - start, &x)) {
                    quoteForMessage(line.p + start, i - start, q, sizeof q);
                    std::snprintf(msg, sizeof msg, "value %d, \"%s\", is no whole number", field + 1, q);
                    return fail(v, lineNo, msg);
                }
                v->col[field][v->n] = x;
            }
            ++field;
            start = i + 1;
        }
        if (field != VIEW_COLUMNS) {
            std::snprintf(msg, sizeof msg, "%d values where a sample line has %d", field, VIEW_COLUMNS);
            return fail(v, lineNo, msg);
        }
        ++v->n;
    }
    return at < size ? at : size;
}

int RecViewFinish(RecView* v)
{
    if (v->badLine)
        return 0;
    if (v->lines == 0)
        fail(v, 1, "the file is empty - no recorder file");
    else if (v->lines < 7)
        fail(v, v->lines + 1, "the header ends early - the file is cut short");
    return v->badLine ? 0 : 1;
}

int RecViewParse(const char* bytes, long size, RecView* v)
{
    RecViewStart(v);
    if (bytes && size > 0 && RecViewTake(v, bytes, size, 1) < 0)
        return 0;
    return RecViewFinish(v);
}

void RecViewStats(const RecView* v, int first, int last, RunningStats* px, RunningStats* mm)
{
    StatsClear(px);
    StatsClear(mm);
    if (first < 0)
        first = 0;
    if (last >= v->n)
        last = v->n - 1;
    for (int i = first; i <= last; ++i) {
        StatsAdd(px, double(v->col[VIEW_MVALUE][i]));
        StatsAdd(mm, double(uint32_t(v->col[VIEW_UMVALUE][i])) / 1000.0);
    }
}

double RecViewShare(const RecView* v, int first, int last, double setPoint, double upper, double lower)
{
    if (first < 0)
        first = 0;
    if (last >= v->n)
        last = v->n - 1;
    if (last < first)
        return -1.0;
    const double lo = setPoint - lower, hi = setPoint + upper;
    long inside = 0;
    for (int i = first; i <= last; ++i) {
        const double m = double(v->col[VIEW_MVALUE][i]);
        inside += (m >= lo && m <= hi);
    }
    return double(inside) / double(last - first + 1);
}
