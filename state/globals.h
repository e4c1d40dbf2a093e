// The state every part of the program shares: one global each, with the start values
// InitVars gives them.  Everything runs on the user-interface thread; the flags are
// plain integers.
#pragma once

#include <cstdint>
#include "state/parameter.h"

// Every value below is given its start value by InitVars at start-up; the definitions
// only zero them.  Unless a comment says otherwise, a variable is written by the area
// named in its group and read everywhere.

// ---- panels -----------------------------------------------------------------------------
// Handles of the main panel and the four pages (parameter 1, parameter 2, recorder,
// calibration); set once by StartUp, 0 before.
extern int pPA, pPara1, pPara2, pRec, pCalib;
// 1 when the panels are shown (the window); 0 for a command of the command line, whose
// panels are loaded but never shown: the loops then draw nothing and update none of the
// controls that only show a frame (indicators, graphs, the recorder's boxes).  Set by
// InitVars.
extern int windowShown;

// ---- link -------------------------------------------------------------------------------
extern int com;         // number of the serial port in use (1-based); the port ring sets it
extern double TIMEOUT;  // reply time-out of every exchange, seconds (1.5)
// Kind of the last decoded reply: 0 none since the sender cleared it, REPLY_ANSWER (1),
// REPLY_MEASUREMENT (8) or REPLY_COMPACT (18).  Cleared by a sender before it writes,
// set by the receive handler; also set to 8 by an action that ends while RUN runs, so
// that RUN sends its next request at once.
extern int rx_flag;
enum { REPLY_ANSWER = 1, REPLY_MEASUREMENT = 8, REPLY_COMPACT = 18 };  // the kinds rx_flag holds
extern int graph_flag;  // 1 after every decoded reply; the loops that show frames clear it
// 0 while RUN, VIDEO or the recorder runs; 1 ends the loop (STOP, a time-out, a port
// change, the panel closed); the recorder also ends with 2 (completed) or 3 (time-out).
extern int stop_flag;
// The jobs that hold the line to themselves (LINE_ bits of state/rules.h); 0 when none does.
extern int lineJob;
extern int thresholdUnsent;             // the threshold line on the panels differs from the sensor's
extern unsigned char szWriteBuf[4096];  // the frame being written (36 bytes used)
extern unsigned char szReadBuf[4096];   // bytes read: a reply frame, a firmware text or a block
extern int nBytesW, nBytesR;            // bytes of the last write and the last read
extern uint16_t pp[16];                 // payload words of the frame last built or decoded
extern int target;                      // memory target of GET and SEND: RAM, EEPROM or DATFILE
extern int src_flag;                    // kind of the next 64-word block: 0 video signal, 1 stored threshold

// ---- texts ------------------------------------------------------------------------------
extern char szStatus[72];       // the text an operation shows next in the status line
extern char szSoftName[72];     // "Q-TAM-VM-Vuroz"
extern char szSoftVersion[72];  // "Version 3.03beta"
extern char szVersion[72];      // firmware text
extern char
    proj_dir[260];  // folder of the operator's files (the program's, or the documents): start of the file dialogs
extern char file_name[260];  // parameter file last saved or loaded
extern char rec_fname[260];  // recorder file

// ---- sensor identification --------------------------------------------------------------
// Raw reply words of the identification frame, as the sensor sent them (lower case):
extern uint16_t ccdtype;           // sensor family: 1, 4, 101..104 are known
extern uint16_t ccdmaxpixel;       // physical pixels of the CCD line
extern uint16_t ccdresolution;     // resolution code
extern uint16_t pcbtype;           // board: 0 sends the firmware text as 36 words, else as 72 bytes
extern uint16_t ccdvirtpixel;      // pixel range of every position (1 .. ccdvirtpixel)
extern uint16_t ccdsubpixel;       // number of sub-pixels (range of the linearisation view)
extern uint16_t ccdpixB, ccdpixE;  // reply words 8 and 9 as sent; pixB and pixE are what the program uses
extern uint16_t softversion;       // firmware version x 100 (303 for 3.03)
extern uint16_t hwtype;  // hardware type word: the row of the type table (400: a 1024-entry linearisation table)
extern uint16_t adcmax;  // full scale of the sensor's converter
// Values the program derives from them by the sensor type table (upper case or short):
extern uint16_t HWTYPE;      // class of the identified sensor: 1, 3 or 4; 0 until one of the type table
extern uint16_t pixB, pixE;  // lowest and highest pixel the evaluation-window fields accept
extern uint16_t ADCMAX;      // video full scale the graphs and threshold levels use

// ---- measurement variables (last measurement frame) -------------------------------------
extern uint16_t Ledge, Redge, Mvalue;  // left and right edge, measurement value: pixels
extern uint32_t umValue;               // measurement value in micrometres
extern uint16_t tol;                   // tolerance the sensor uses in hardware modes 1 and 3, pixels
extern uint16_t edcnt;                 // number of edges found
extern uint16_t mvstart, mvend;        // start and end mark of the value; the bar graph compares them
extern uint16_t dynpow;                // light-source power in use
extern uint16_t anaMax, anaMin;        // stored maximum and minimum of the analog output, pixels
extern uint16_t instate;               // state of the sensor's inputs
extern uint16_t videoMax;              // maximum of the video signal (from the measurement frame)
extern uint16_t helpvar;               // auxiliary word of the frame

// ---- video signal, threshold lines, linearisation table ---------------------------------
extern double xArray[256];         // pixel position of each of the 256 video samples
extern uint16_t adcbuf[256];       // video signal, levels 0 .. ADCMAX
extern uint16_t thdArray[256];     // fixed threshold line
extern uint16_t thdArrayEE[256];   // automatic threshold profile stored in the sensor's EEPROM
extern uint16_t thdArrayDYN[256];  // automatic threshold previewed from the live signal
extern uint16_t linArray[2048];    // linearisation table for the X-FLASH

// ---- status line --------------------------------------------------------------------------
// Copies a text into szStatus (cut to fit, always terminated).
void SetStatus(const char* text);
// The same for a text formatted as by printf.
void SetStatusFormat(const char* format, ...);
// Shows a text in the status line TEXTStatus.
void ShowStatus(const char* text);
// Shows szStatus in the status line.
void ShowStatusBuffer();
// Every text shown in the status line is also handed to `fn`; nullptr ends it.
void WatchStatus(void (*fn)(const char* text));

// ---- outcome of an action -------------------------------------------------------------------
// What an action ended with, set where the action knows it.  The command line decides its
// exit code from these, never from a status text: the texts are for the operator.
enum Outcome {
    OUTCOME_NONE = 0,
    OUTCOME_ECHO_ANSWERED,   // the sensor answered the echo
    OUTCOME_IDENTIFIED,      // the sensor told its type
    OUTCOME_FIRMWARE_READ,   // the firmware text came whole
    OUTCOME_SET_RECEIVED,    // GET: a parameter set came
    OUTCOME_SET_TIMEOUT,     // GET: a parameter set did not come
    OUTCOME_SET0_SENT,       // SEND: the frame of set 0 was written
    OUTCOME_SET1_SENT,       // SEND: the frame of set 1 was written
    OUTCOME_FILE_NOT_SAVED,  // the parameter file could not be written
    OUTCOME_LIN_NOT_LOADED,  // the linearisation file was refused
    OUTCOME_XFLASH_WRITTEN,  // every block of the X-FLASH write was confirmed
};
// The outcome set last (OUTCOME_NONE until an action sets one).
extern int lastOutcome;
// Sets lastOutcome and hands the outcome to the watcher of WatchOutcome.
void SetOutcome(int outcome);
// Every outcome set is also handed to `fn`; nullptr ends it.
void WatchOutcome(void (*fn)(int outcome));

// Fills all 256 elements of a threshold line with ADCMAX x percent / 100.
void FillThresholdLine(uint16_t* line, unsigned percent);

// The increment the operator types on the recorder page to reach the service functions
// (the X-FLASH write button); a site may change it with the setting "service/access".
int ServiceAccessValue();
