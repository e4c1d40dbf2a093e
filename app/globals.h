// The state every part of the program shares: one global each, with the start values
// InitVars gives them.  Everything runs on the user-interface thread; the flags are
// plain integers.
#pragma once

#include <cstdint>
#include "params/parameter.h"

// ---- panels -----------------------------------------------------------------------------
extern int pPA, pPara1, pPara2, pRec, pCalib;

// ---- link -------------------------------------------------------------------------------
extern int com;                      // number of the serial port in use (1-based)
extern double TIMEOUT;               // reply time-out, seconds
extern int rx_flag;                  // kind of the last decoded reply (0: none yet)
extern int graph_flag;               // 1 after every decoded reply
extern int stop_flag;                // 0 while RUN, VIDEO or the recorder runs
extern unsigned char szWriteBuf[4096];
extern unsigned char szReadBuf[4096];
extern int nBytesW, nBytesR;
extern uint16_t pp[16];              // payload of the frame last built or decoded
extern int target;                   // RAM, EEPROM or DATFILE
extern int src_flag;                 // kind of the next 64-word block: 0 video, 1 stored threshold

// ---- texts ------------------------------------------------------------------------------
extern char szStatus[72];
extern char szSoftName[72];
extern char szSoftVersion[72];
extern char szVersion[72];
extern char proj_dir[260];
extern char file_name[260];
extern char rec_fname[260];

// ---- sensor identification --------------------------------------------------------------
extern uint16_t ccdtype, ccdmaxpixel, ccdresolution, pcbtype, ccdvirtpixel, ccdsubpixel;
extern uint16_t ccdpixB, ccdpixE, softversion, hwtype, adcmax;
extern uint16_t HWTYPE, pixB, pixE, ADCMAX;

// ---- measurement variables (last measurement frame) -------------------------------------
extern uint16_t Ledge, Redge, Mvalue;
extern uint32_t umValue;
extern uint16_t tol, edcnt, mvstart, mvend, dynpow, anaMax, anaMin, instate, videoMax, helpvar;

// ---- video signal, threshold lines, linearisation table ---------------------------------
extern double xArray[256];
extern uint16_t adcbuf[256];
extern uint16_t thdArray[256];
extern uint16_t thdArrayEE[256];
extern uint16_t thdArrayDYN[256];
extern uint16_t linArray[2048];

// ---- status line --------------------------------------------------------------------------
// Copies a text into szStatus (cut to fit, always terminated).
void SetStatus(const char* text);
// Shows a text in the status line TEXTStatus.
void ShowStatus(const char* text);
// Shows szStatus in the status line.
void ShowStatusBuffer();

// Fills all 256 elements of a threshold line with ADCMAX x percent / 100.
void FillThresholdLine(uint16_t* line, unsigned percent);

// The increment the operator types on the recorder page to reach the service functions
// (the X-FLASH write button); a site may change it with the setting "service/access".
int ServiceAccessValue();
