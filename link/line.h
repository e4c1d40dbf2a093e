// The sensor link below the link start: command codes, frames, the receive path and
// the waits, the request/reply exchange every sender uses, identification and block
// reads.  Nothing here reaches up into the parameter, live, recorder or calibration
// areas.
#pragma once

#include <cstdint>

#include "state/globals.h"

// ---- command codes (word 1 of a command frame) ---------------------------------------------
enum {
    CMD_RAM_WRITE = 1,        // write one parameter set into RAM (no reply)
    CMD_RAM_READ = 2,         // read one parameter set from RAM
    CMD_EEPROM_WRITE = 3,     // write one parameter set into the EEPROM (no reply)
    CMD_EEPROM_READ = 4,      // read one parameter set from the EEPROM
    CMD_ECHO = 5,             // line check
    CMD_TEACH = 6,            // the current position becomes the set-point
    CMD_FIRMWARE = 7,         // 72-byte firmware text
    CMD_MEASURE = 8,          // one measurement frame
    CMD_BLOCK = 9,            // one block of 64 words (128 raw bytes)
    CMD_IDENTIFY = 10,        // hardware identification
    CMD_RESET_ANALOG = 11,    // clear the stored analog maximum and minimum
    CMD_CALIBRATION = 12,     // argument 1 start, 2 store values, 0 end
    CMD_AUTO_THRESHOLD = 13,  // compute and store the automatic threshold profile
    CMD_COMPACT = 18,         // compact measurement frame (recorder)
    CMD_COMPACT_TRIGGER = 19,
    CMD_XFLASH_CLEAR = 101,
    CMD_XFLASH_WRITE = 102
};
// The reply kinds stored in rx_flag (REPLY_ANSWER, REPLY_MEASUREMENT, REPLY_COMPACT) are
// in state/globals.h beside it.
// What else a sender can wait for: the first reply of any kind, no reply at all, or a
// reply that is no frame (read from the queue with the receive path suspended).
enum { REPLY_ANY = 0, REPLY_NONE = -1, REPLY_RAW = -2 };
// The word the X-FLASH clear frame carries in all fifteen payload places; the sensor
// clears its table only when it sees it.
constexpr uint16_t XFLASH_ERASE_GUARD = 0x55AA;

// ---- receive path --------------------------------------------------------------
// The wake-up byte: both queues emptied, one zero byte written, the outcome in the status
// line, then events processed.  1 when the byte was written.
int WriteDummyByte(int port);
// The same in two halves, for a link start that writes the byte before the panels exist:
// SendDummyByte empties the queues and writes the byte (1 when it went out) and processes
// no events; ShowDummyByteResult later shows that outcome and processes events, as
// WriteDummyByte does, and returns it.
int SendDummyByte(int port);
int ShowDummyByteResult(int sent);
// The receive handler: cuts the bytes from the sensor into 36-byte frames that start
// with the sync word 0x00AA (bytes in front of a sync word are dropped, never decoded),
// decodes each (GetRxBuf36) into rx_flag and graph_flag, and stops at the frame the
// command on its way waits for; the bytes after it stay queued.
void RX_Receive_Function(int port, int eventMask, void* callbackData);
// The reply kind awaited (a REPLY_ kind), from now on: the next frame of that kind is
// taken for it.  Every frame whose code is not 8, 18 or 19 is an answer, whatever command
// it answers; a measurement frame never is.  Also what a sender calls that drops a reply
// which is not its own and waits on for the next.
void AwaitReply(int kind);
// AwaitReply for the command about to be written (SendCommand): its reply also tells how
// fast the line is (LineFasterThanSerial), and an awaited measurement frame that is whole
// before EarliestAnswerAt(36, 36) is no answer to it.  The sensor has then sent it before
// it can have had the request (a reply sent twice): it is held back, and dropped when a
// frame comes in time; handed over only when none came within half the reply time (the
// line is then faster than it had shown, and taken for such a line from then on).  One
// request, at most one frame taken for it.
void AwaitFirstReply(int kind);
// The earliest moment a reply of `replyBytes` can be whole after a request of
// `requestBytes` written last (AwaitReply): both on a 19200-baud line, 10 bit times a
// byte, with a little room for a sensor whose clock runs fast; on a line that has shown
// it is faster (LineFasterThanSerial), the moment of the write.
double EarliestAnswerAt(int requestBytes, int replyBytes);
// 1 when an answer since the last link start came sooner than a 19200-baud line carries
// its request and itself: no serial line is on the way (a pseudo-terminal, a network link
// to a simulated sensor).
int LineFasterThanSerial();
// When the frame held back as early is handed over (0: none held); a wait sleeps no
// longer, then calls HandOverHeldReply, which hands it over when it is due (1 when it
// did: rx_flag, graph_flag and pp hold it as after the receive path).
double HeldReplyDue();
int HandOverHeldReply();
// Called for every frame the receive path takes, with its reply kind, after rx_flag,
// graph_flag and pp hold it (the recorder keeps every compact frame this way); nullptr:
// none.
typedef void (*FrameHook)(int kind);
void SetFrameHook(FrameHook hook);
void InstallReceive(int port);  // the notification of the link start: 36 bytes waiting
void SuspendReceive();          // notification installed with an empty event mask
void RestoreReceive();          // notification installed again as at the link start
int ReceiveSuspended();         // 1 between SuspendReceive and RestoreReceive
// 1 when no reply can come any more: the port `com` is not open (never opened, gone, or
// closed with the main panel) or the program is ending.  Every wait then ends at once.
int LineGone();
// Counts the link starts (each port change starts the link again).  A wait begun on one
// link ends at once, as a time-out, when the link is started again while it waits: the
// reply it waits for can no longer come from the sensor it asked.
extern int linkStarts;
// The wait of every request/reply exchange: sleeps until events arrive (bytes included)
// and processes them, until rx_flag holds `kind` (REPLY_ANY: any reply) or TIMEOUT
// seconds have passed since the call (at once when the line is gone).  1 when the reply
// came, 0 on time-out.
int WaitForReply(int kind);
// The same wait up to a deadline on the Seconds() clock given by the caller (a sender that
// drops a reply which is not its own and waits on for its own within the same time-out).
int WaitForReplyUntil(int kind, double deadline);
// Bytes that came since the command on its way was written and were no frame (no sync
// word in front of them); the first two of them go to *head when it is given.
int StrayBytesSinceCommand(uint16_t* head);
// 1 while a reply may still be on its way: a wait ended without the reply it waited for
// (the sensor answered late, or not at all), or a reply that is no frame came longer
// than it is.  Such a reply must not be taken for the reply of a later request;
// SendCommand first brings the line back in step (WaitForEchoAnswer).
int LineOwesReply();
// A link start: the port has been opened anew and its queues emptied.  What the sensor
// of the link before owed is no longer waited for, and its echo code is forgotten.
void StartLine();
// The next wait ends at once, as a time-out: its command was not sent.
void FailNextWait();
// The code the sensor's answer to a line check carries (CheckComLine notes it; -1 until
// one was answered).  A sensor may answer with any code; only this one tells whether
// the echo's own answer can be told from a late answer to another command.
void NoteEchoCode(int code);
// The wait for the answer of the echo written to bring the line back in step.  The
// sensor answers in order, so what it still owed comes before the echo's answer: with a
// sensor that answers an echo with code 5, the answer with code 5 is taken and every
// other one dropped; with a sensor whose echo answer carries another code, the last
// answer before the line falls quiet is the echo's.  1 when the echo was answered (the
// line is in step again), 0 after TIMEOUT.
int WaitForEchoAnswer();
// A reply that is no frame (a 64-word block, the firmware text), read with the receive
// path suspended: `count` bytes with no header, so where it starts and ends is told from
// what comes around it.  Measurement frames the sensor sends by itself in front of it
// and behind it are set aside (the rest of one the flush before the request cut in two
// as well); anything else with it cannot be told apart from it.  It is taken when it is
// followed by a self-sent frame, or when it came in one piece faster than the line carries it,
// or once no further piece
// came in 1.5 times the time the largest piece so far took on the line or the longest
// pause between its pieces, whichever is longer (an adapter hands bytes on in bursts, a
// busy sender unevenly; on a busy machine longer, by as much as the read's own waits
// ended late):
// the bytes decide, not how they were cut.  RAW_WHOLE: the reply is in
// szReadBuf (nBytesR = count), what follows it stays queued; RAW_TIMEOUT: too few came
// within TIMEOUT (those read into szReadBuf, nBytesR their count); RAW_LONG: more came
// than the reply and its frames (all read, nothing to take; the line is brought back in
// step before the next request).
enum { RAW_LONG = -1, RAW_TIMEOUT = 0, RAW_WHOLE = 1 };
// Empties the input queue, the bytes the driver holds included; the start of a self-sent
// frame this cuts off is noted, so that ReadRawReply sets its rest aside (the receive
// path drops it as no frame).
void FlushInput();
int ReadRawReply(int count);
// The same reply taken as soon as its `count` bytes are there, before it is known that
// nothing more of it follows: a reply with bytes in front of it that are no frame (noise,
// the rest of an earlier reply) is told only by the bytes that come behind its count.
// Those come before anything of the next reply (the sensor answers in order, and it
// answers a request only once it has it), so the next request may go out at once; the
// reply is held back by its caller until ConfirmRawReplies or SettleRawReplies has
// spoken for it.  Replies taken this way one after the other are judged together.
// Results as ReadRawReply's.
int ReadRawReplyAhead(int count);
// After the reply frame of the request that followed raw replies taken ahead (their
// flush and then their frame, with nothing else sent in between): 1 when nothing came
// behind them but frames, 0 when bytes came that no frame explains (one of them had
// bytes in front of it, or came more than once: none of them can be used; 0 too when
// none waits, as after a link start).
int ConfirmRawReplies();
// The same without a next request (the loop ends): 1 once no byte that is no frame came
// behind them in the time the next piece of the last one would have taken, 0 otherwise;
// what came behind them is taken from the input queue.
// A raw reply read by ReadRawReply before they were spoken for makes them unusable.
int SettleRawReplies();

// ---- the request/reply exchange --------------------------------------------------------
// Which port queues a sender empties before its command goes out: input first, or with
// FLUSH_OUT_FIRST the output queue first.
enum {
    FLUSH_NONE = 0,
    FLUSH_IN = 1,
    FLUSH_OUT = 2,
    FLUSH_BOTH = FLUSH_IN | FLUSH_OUT,
    FLUSH_OUT_FIRST = 4,
    FLUSH_OUT_IN = FLUSH_BOTH | FLUSH_OUT_FIRST
};
// One command frame on its way: empties the queues `flush` names, builds the frame from
// `cmd`, `arg` and the 15 words of `payload` (FillTxBuf; with payload nullptr the sender
// has built the frame in szWriteBuf byte by byte), clears rx_flag (not for REPLY_RAW),
// notes the reply kind `awaited` for the receive path and writes the 36 bytes to `com`
// (their count in nBytesW).  1 when all 36 bytes were written.
int SendCommand(uint16_t cmd, uint16_t arg, const uint16_t* payload, int flush, int awaited);
// SendCommand, then `sentText` in the status line when the frame was written whole (none
// when nullptr), then WaitForReply(kind).  1 when the reply came, 0 on time-out.
int Exchange(uint16_t cmd, uint16_t arg, const uint16_t* payload, int flush, int kind, const char* sentText);

// ---- frames -------------------------------------------------------------------------------------
void FillTxBuf(uint16_t cmd, uint16_t arg, const uint16_t* payload);
int GetRxBuf36();
void CopyVarsToPP(int set);
void CopyPPtoVars(int set);
void CopyPPtoRAW36();
void CopyPPtoRAW18();

// ---- line check and identification -------------------------------------------------------------
int CheckComLine(int port);
int GetHARDWAREInfo();
int GetVERSIONInfo();
// The firmware text the last GetVERSIONInfo read, whole (all 72 characters of a text
// that fills its reply; the status line's buffer holds 71 of them), "" before one.
const char* FirmwareText();

// ---- single measurement and block read -------------------------------------------------------
int PushGETRAW();
// PushGETRAW in its two halves, for a loop that does something else while the request
// and its reply are on the line: SendGETRAW writes the request (1 when all 36 bytes went
// out) and notes when; AwaitGETRAW then waits for the frame until TIMEOUT after that
// and ends as PushGETRAW does (REPLY_MEASUREMENT, or 0 after its time-out message with
// stop_flag set).
int SendGETRAW();
int AwaitGETRAW();
int ReadData64(uint16_t firstIndex, uint16_t kind);
// The block read of the VIDEO loop, in two halves so that the loop can draw while a
// request is on the line: SendData64 writes the request (1 when all 36 bytes went out)
// and shows which block it waits for; AwaitData64 takes the block as soon as its 128
// bytes are there (ReadRawReplyAhead) into a held copy, not yet into the target array;
// its status texts and result are ReadData64's.  CommitData64 stores the held blocks
// (in adcbuf for kind 0, thdArrayEE otherwise) once ConfirmRawReplies or
// SettleRawReplies has spoken for them, and forgets them.
int SendData64(uint16_t firstIndex, uint16_t kind);
int AwaitData64(uint16_t firstIndex, uint16_t kind);
void CommitData64();
