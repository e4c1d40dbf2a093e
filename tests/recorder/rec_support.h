// Shared pieces of the recorder tests: starting a recording the way the operator does,
// reading the file back, and the header the file must begin with.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/ui.h"
#include "recorder/recorder.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The file's lines, each with its CR LF.
inline std::vector<std::string> LinesOf(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(at));
            break;
        }
        lines.push_back(bytes.substr(at, end + 2 - at));
        at = end + 2;
    }
    return lines;
}

// The recorder page as the operator fills it in.
struct RecordingSetup {
    int mode = 0;
    int count = 3;
    double increment = 0.1;
    std::string file;
};

inline void FillRecorderPage(const RecordingSetup& s)
{
    std::snprintf(rec_fname, sizeof rec_fname, "%s", s.file.c_str());
    SetValue(pRec, TEXTBOXrecfile, rec_fname);
    SetValue(pRec, DROPrs232mode, s.mode);
    SetDimmed(pRec, NUMinctime, s.mode != 0);
    SetValue(pRec, NUMsample, s.count);
    SetValue(pRec, NUMinctime, s.increment);
}

// Presses START; returns when the recording has ended (the loop runs inside the click).
inline void Record(const RecordingSetup& s)
{
    FillRecorderPage(s);
    UiClick(pRec, CBTNStartRecord);
}

inline std::string BoxText()
{
    char text[200];
    GetText(pRec, TEXTBOXRecStatus, text, sizeof text);
    return text;
}

inline bool Showed(const std::vector<std::string>& history, const std::string& text)
{
    for (const std::string& s : history)
        if (s == text)
            return true;
    return false;
}

// The seven header lines in the file's bytes (Windows-1252, CR LF), date and time as
// given.  Texts are written out here byte for byte, not taken from the program.
inline std::string ExpectedHeader(const std::string& date, const std::string& time, const std::string& increment,
                                  const std::string& count, const std::string& offset, const std::string& slope,
                                  int mode)
{
    std::string h = "Date:\t" + date + "\r\nTime:\t" + time + "\r\n";
    h += "Time-Increment[s]:\t" + increment + "\r\n";
    h += "Number of Samples:\t" + count + "\r\n";
    h += "Offset-Value [\xB5m]:\t" + offset + "\r\n";
    h += "Slope-Value [\xB5m/pixel]:\t" + slope + "\r\n";
    if (mode == 2)
        h += "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\r\n";
    else if (mode == 3)
        h += "M-VAL[\xB5m]\tM-VALUE\tEDGES\r\n";
    else
        h += "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n";
    return h;
}

// The date and time lines of a file, checked for their form: "MM-DD-YYYY", "HH:MM:SS".
inline void DateAndTimeOf(const std::vector<std::string>& lines, std::string* date, std::string* time)
{
    ASSERT_GE(lines.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, std::regex("Date:\t([01][0-9]-[0-3][0-9]-20[0-9][0-9])\r\n")))
        << lines[0];
    *date = m[1];
    ASSERT_TRUE(std::regex_match(lines[1], m, std::regex("Time:\t([0-2][0-9]:[0-5][0-9]:[0-5][0-9])\r\n"))) << lines[1];
    *time = m[1];
}

// One sample line: five plain decimal integers, single TABs, CR LF.
inline const std::regex& SampleLine()
{
    static const std::regex line("(-?(0|[1-9][0-9]*)\t){4}-?(0|[1-9][0-9]*)\r\n");
    return line;
}
