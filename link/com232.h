// Sensor link: the serial port and its receive path, the frames and command codes,
// the line check and sensor identification, the single measurement request and the
// 64-word block read.
#pragma once

#include <cstdint>

// ---- command codes (word 1 of a command frame) ---------------------------------------------
enum {
    CMD_RAM_WRITE = 1,      // write one parameter set into RAM (no reply)
    CMD_RAM_READ = 2,       // read one parameter set from RAM
    CMD_EEPROM_WRITE = 3,   // write one parameter set into the EEPROM (no reply)
    CMD_EEPROM_READ = 4,    // read one parameter set from the EEPROM
    CMD_ECHO = 5,           // line check
    CMD_TEACH = 6,          // the current position becomes the set-point
    CMD_FIRMWARE = 7,       // 72-byte firmware text
    CMD_MEASURE = 8,        // one measurement frame
    CMD_BLOCK = 9,          // one block of 64 words (128 raw bytes)
    CMD_IDENTIFY = 10,      // hardware identification
    CMD_RESET_ANALOG = 11,  // clear the stored analog maximum and minimum
    CMD_CALIBRATION = 12,   // argument 1 start, 2 store values, 0 end
    CMD_AUTO_THRESHOLD = 13,// compute and store the automatic threshold profile
    CMD_COMPACT = 18,       // compact measurement frame (recorder)
    CMD_COMPACT_TRIGGER = 19,
    CMD_XFLASH_CLEAR = 101,
    CMD_XFLASH_WRITE = 102
};
// Reply kinds stored in rx_flag.
enum { REPLY_ANSWER = 1, REPLY_MEASUREMENT = 8, REPLY_COMPACT = 18 };
// The word the X-FLASH clear frame carries in all fifteen payload places; the sensor
// clears its table only when it sees it.
constexpr uint16_t XFLASH_ERASE_GUARD = 0x55AA;

// ---- serial port and receive path --------------------------------------------------------------
void InitRS232(int port);
int  WriteDummyByte(int port);
void RX_Receive_Function(int port, int eventMask, void* callbackData);
void SuspendReceive();     // notification installed with an empty event mask
void RestoreReceive();     // notification installed again as at the link start
// Fills the port ring DropDCom with the machine's ports and selects `com`.
void FillPortRing();
int  CC_DropDCom(int panel, int control, int event, void* data, int ed1, int ed2);
int  CC_DROPrs232mode(int panel, int control, int event, void* data, int ed1, int ed2);
// The wait of every request/reply exchange: sleeps until events arrive (bytes included)
// and processes them, until rx_flag holds `kind` (0: any reply) or TIMEOUT seconds have
// passed since the call.  1 when the reply came, 0 on time-out.
int  WaitForReply(int kind);
// The same for replies read with the receive path suspended: until at least `count`
// bytes wait on `port` or TIMEOUT passes.  The bytes waiting at the end go to *waiting.
int  WaitForBytes(int port, int count, int* waiting);

// ---- frames -------------------------------------------------------------------------------------
void FillTxBuf(uint16_t cmd, uint16_t arg, const uint16_t* payload);
int  GetRxBuf36();
void CopyVarsToPP(int set);
void CopyPPtoVars(int set);
void CopyPPtoRAW36();
void CopyPPtoRAW18();

// ---- line check and identification -------------------------------------------------------------
int  CheckComLine(int port);
int  GetHARDWAREInfo();
int  GetVERSIONInfo();

// ---- single measurement and block read -------------------------------------------------------
int  PushGETRAW();
int  ReadData64(uint16_t firstIndex, uint16_t kind);
