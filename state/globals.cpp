#include "state/globals.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"

int pPA = 0, pPara1 = 0, pPara2 = 0, pRec = 0, pCalib = 0;
int windowShown = 0;

// Zero until InitVars gives the start values.
int com = 0;
double TIMEOUT = 0.0;
int rx_flag = 0;
int graph_flag = 0;
int stop_flag = 0;
int lineJob = 0;
int thresholdUnsent = 0;
unsigned char szWriteBuf[4096];
unsigned char szReadBuf[4096];
int nBytesW = 0, nBytesR = 0;
uint16_t pp[16];
int target = 0;
int src_flag = 0;

char szStatus[72] = "";
char szSoftName[72] = "";
char szSoftVersion[72] = "";
char szVersion[72] = "";
char proj_dir[260] = "";
char file_name[260] = "";
char rec_fname[260] = "";

uint16_t ccdtype = 0, ccdmaxpixel = 0, ccdresolution = 0, pcbtype = 0, ccdvirtpixel = 0, ccdsubpixel = 0;
uint16_t ccdpixB = 0, ccdpixE = 0, softversion = 0, hwtype = 0, adcmax = 0;
uint16_t HWTYPE = 0, pixB = 0, pixE = 0, ADCMAX = 0;

uint16_t Ledge = 0, Redge = 0, Mvalue = 0;
uint32_t umValue = 0;
uint16_t tol = 0, edcnt = 0, mvstart = 0, mvend = 0, dynpow = 0, anaMax = 0, anaMin = 0, instate = 0, videoMax = 0,
         helpvar = 0;

double xArray[256];
uint16_t adcbuf[256];
uint16_t thdArray[256];
uint16_t thdArrayEE[256];
uint16_t thdArrayDYN[256];
uint16_t linArray[2048];

// The status buffer holds a message for the operator's eyes only: a longer one (a long
// path in it) is cut to the buffer, before a character that would not fit whole.  Nothing
// acts on the cut text: a path, a name or a value the program uses is kept in a buffer of
// its own (the firmware text too, FirmwareText), and the status line shows a whole
// message where one is built apart (ShowStatus).
void SetStatus(const char* text)
{
    const char* t = text ? text : "";
    size_t n = std::strlen(t);
    if (n >= sizeof szStatus) {
        n = sizeof szStatus - 1;
        while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80)
            --n;  // not inside a character
    }
    std::memmove(szStatus, t, n);
    szStatus[n] = '\0';
}

void SetStatusFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[4 * sizeof szStatus];  // more than the status buffer takes
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    SetStatus(text);
}

namespace {
void (*g_statusWatcher)(const char*) = nullptr;
}  // namespace

void ShowStatus(const char* text)
{
    if (pPA > 0)
        SetValue(pPA, TEXTStatus, text ? text : "");
    TraceText("STATUS", text ? text : "");
    if (g_statusWatcher)
        g_statusWatcher(text ? text : "");
}

void WatchStatus(void (*fn)(const char* text)) { g_statusWatcher = fn; }

int lastOutcome = OUTCOME_NONE;

namespace {
void (*g_outcomeWatcher)(int) = nullptr;
}  // namespace

void SetOutcome(int outcome)
{
    lastOutcome = outcome;
    if (g_outcomeWatcher)
        g_outcomeWatcher(outcome);
}

void WatchOutcome(void (*fn)(int outcome)) { g_outcomeWatcher = fn; }

void ShowStatusBuffer() { ShowStatus(szStatus); }

void FillThresholdLine(uint16_t* line, unsigned percent)
{
    const uint16_t level = static_cast<uint16_t>(uint32_t(ADCMAX) * percent / 100u);
    for (int i = 0; i < 256; ++i)
        line[i] = level;
}

int ServiceAccessValue() { return SettingInt("service/access", 7382); }
