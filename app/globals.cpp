/*
 * Holds the storage for the state the whole program shares, plus helpers for the status line and
 * the threshold lines. A status text takes one of two ways. SetStatus stores it in szStatus, where
 * it stays unseen until ShowStatusBuffer hands it on, or a caller gives it straight to ShowStatus,
 * which leaves szStatus as it was. ShowStatus also writes each text to the trace.
 */
#include "app/globals.h"

#include <cstring>
#include "app/controls.h"
#include "platform/ui.h"
#include "platform/settings.h"
#include "platform/util.h"

int pPA = 0, pPara1 = 0, pPara2 = 0, pRec = 0, pCalib = 0;

int com = 1;
double TIMEOUT = 1.5;
int rx_flag = 0;
int graph_flag = 0;
int stop_flag = 1;
unsigned char szWriteBuf[4096];
unsigned char szReadBuf[4096];
int nBytesW = 0, nBytesR = 0;
uint16_t pp[16];
int target = RAM;
int src_flag = 0;

char szStatus[72] = "InitVars";
char szSoftName[72] = "Q-TAM-VM-Vuroz";
char szSoftVersion[72] = "Version 3.03beta";
char szVersion[72] = "";
char proj_dir[260] = "";
char file_name[260] = "";
char rec_fname[260] = "";

uint16_t ccdtype = 0, ccdmaxpixel = 1024, ccdresolution = 0, pcbtype = 101, ccdvirtpixel = 4096, ccdsubpixel = 0;
uint16_t ccdpixB = 0, ccdpixE = 0, softversion = 0, hwtype = 80, adcmax = 0;
uint16_t HWTYPE = 0, pixB = 1, pixE = 1024, ADCMAX = 255;

uint16_t Ledge = 0, Redge = 0, Mvalue = 0;
uint32_t umValue = 0;
uint16_t tol = 0, edcnt = 0, mvstart = 0, mvend = 0, dynpow = 0, anaMax = 0, anaMin = 0, instate = 0,
         videoMax = 1, helpvar = 0;

double xArray[256];
uint16_t adcbuf[256];
uint16_t thdArray[256];
uint16_t thdArrayEE[256];
uint16_t thdArrayDYN[256];
uint16_t linArray[2048];

void SetStatus(const char* text)
{
    // strncpy adds no terminator when the text fills the 71 characters, so the last byte is set by
    // hand.
    std::strncpy(szStatus, text ? text : "", sizeof szStatus - 1);
    szStatus[sizeof szStatus - 1] = '\0';
}

void ShowStatus(const char* text)
{
    // Before the main panel is loaded the handle is 0, and the text goes to the trace only.
    if (pPA > 0)
        SetValue(pPA, TEXTStatus, text ? text : "");
    TraceText("STATUS", text ? text : "");
}

void ShowStatusBuffer() { ShowStatus(szStatus); }

void FillThresholdLine(uint16_t* line, unsigned percent)
{
    // The division cuts: ADCMAX 255 at 50 percent gives 12750 / 100 = 127. A later change of
    // ADCMAX does not reach lines already filled.
    const uint16_t level = static_cast<uint16_t>(uint32_t(ADCMAX) * percent / 100u);
    for (int i = 0; i < 256; ++i)
        line[i] = level;
}

int ServiceAccessValue() { return SettingInt("service/access", 7382); }
