// The data recorder: the recording loop on the recorder page and the recorder file.
#pragma once

#include <cstdint>

// How a recording ended (the value stop_flag holds when the loop is left).  STOP, from
// either button or any action that ends the running loops, leaves 1.
enum { REC_STOPPED = 1, REC_COMPLETED = 2, REC_TIMEOUT = 3, REC_FILE_ERROR = 4 };

// ---- the recording -----------------------------------------------------------------------------
int CC_CBTNStartRecord(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_PICBTNStopRecord(int panel, int control, int event, void* data, int ed1, int ed2);
// Shows a duration, in seconds, as days, hours, minutes and seconds on the recorder page.
void CalcRecTime(int64_t seconds);
// The recording the page is set up for: "of N" beside the count recorded, and its
// expected duration (count x increment), shown before the first START.
void ShowRecorderPlan();
int CC_NUMsample(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_NUMinctime(int panel, int control, int event, void* data, int ed1, int ed2);

// Samples the recorder has written to files since the program started, and frames that
// came in faster than they could be written and were lost (service views, benchmark).
extern long recSamples;
extern long recFramesLost;

// ---- the recorder file -------------------------------------------------------------------------
// Writes the seven header lines for `mode`, the serial mode, into rec_fname, which the
// recording opened and holds (RecFileOpen).  The file stays open for the sample lines.  1 when every byte was written.
int writeFileHeader(uint16_t mode);
// Appends one sample line: Mvalue, Ledge, Redge, edcnt, umValue.  1 when written.
int AppendSampleLine(const int32_t sample[5]);
// Ends the file: flushed to the disk and closed.  1 when that succeeded.
int CloseRecFile();
int CC_PICBTNrecfile(int panel, int control, int event, void* data, int ed1, int ed2);

// A number as short decimal text, never in exponent form (0.1, 1, 33.25390625); the
// length, or 0 when it does not fit.
int DecimalText(double v, char* out, int size);
// A text of the program (UTF-8) in the file's character set, Windows-1252; characters
// it lacks become '?'.  The length written (without the terminating 0).
int ToFileCharset(const char* utf8, char* out, int size);
// The text shown when the recorder file cannot be written (status line).
void ShowFileError(const char* path);
// The text shown when the recorder file's path names no plain file.
void ShowNotAFile(const char* path);
// The texts shown when the recorder file is held by another program, or is read-only.
void ShowFileInUse(const char* path);
void ShowFileReadOnly(const char* path);
