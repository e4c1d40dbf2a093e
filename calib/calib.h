// Calibration and linearisation: the two-object calibration of the sensor's slope and
// offset on the calibration page, and the linearisation table written into the
// sensor's X-FLASH.
#pragma once

#include <cstdint>

// ---- two-object calibration ---------------------------------------------------------------
extern double pixel[2];               // pixel value accepted for object 1 and object 2
extern double umeter[2];              // known size of object 1 and object 2, micrometres
extern int16_t flagstep1, flagstep2;  // 1 once the object has been accepted
extern int32_t calib_flag;            // 1 when a step box has activated the calibration
extern double slopeval;               // slope of the last fit, micrometres per pixel
extern double interval;               // intercept of the last fit, micrometres
extern uint16_t oldemode;             // evaluation mode in force when the calibration was activated

// Sets the calibration state to its start values (start-up).
void InitCalibration();
// Calibration command, argument 1: the sensor starts its calibration; then the page
// follows the object live (RUN is started when no loop runs).
void ActivateCalibration();

int CC_CheckStep1(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_CheckStep2(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_ButtonAcceptObject1(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_ButtonAcceptObject2(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_ButtonDoFit(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_ButtonSaveCalValues(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_DiscardCalibration(int panel, int control, int event, void* data, int ed1, int ed2);

// ---- linearisation table and X-FLASH ------------------------------------------------------
// Entries of the table for the connected sensor: 1024 for hardware type 400, else 2048.
int LinTableEntries();
// The file dialog, then the file into linArray: its first 1024 or 2048 numbers (the
// table's length); lines after them are left unread, and the status line says how many.
// 0 when a table was read; 1 when the dialog was cancelled; a negative value when the
// file was refused (the status line says why and at which line; linArray is unchanged).
int ReadLinDataFromFile();
// The numbers of the file last read that were left unread beyond the table (0 when none).
int LinNumbersUnread();
// The blocks of the table the last write left without an answer naming them, as ranges
// of block numbers counted from 1 in the order they are sent ("101", "21-256",
// "3, 7-9"); their count (0: none, or no write since the file was read), or -1 when the
// list does not fit `size` (text then empty).
int LinBlocksNotConfirmed(char* text, int size);
// Clear command with the erase guard word; 1 when the sensor answered, 0 on time-out.
// The write does not look at the result.
int ClearXFLASH();
// Writes the eight table words of one block and shows the progress; 1 when the sensor
// answered with this block's own offset and page within the time-out, 0 otherwise.  An
// answer naming an earlier block of the write that is still unconfirmed (a late one)
// confirms that block on the way; any other answer is dropped.
int WriteXFLASH(uint16_t offset, uint16_t page);

// No table read yet (start-up): READ X-FLASH has nothing to show.
void ForgetLinTable();

// The write: the file, then what it holds shown and confirmed (file name, number of
// values, first and last, lowest and highest), the clear, and every block.  During the
// write only an explicit STOP click that the operator confirms ends it (StopWanted).
int CC_WriteXFLASH(int panel, int control, int event, void* data, int ed1, int ed2);
// The bar graph prepared for the table, and the table last read shown on it: its words
// as columns, its figures in the status line.  Nothing is sent.
int CC_ReadXFLASH(int panel, int control, int event, void* data, int ed1, int ed2);
