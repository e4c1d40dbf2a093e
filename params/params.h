// Parameter set: panel mapping, transfer to and from the sensor, the parameter file,
// and the handlers of the parameter controls.
#pragma once

#include <cstdint>

// ---- panel mapping ------------------------------------------------------------------------------
void GetPanelValues();
void SetPanelValues();
// The controls' values into *into, as GetPanelValues reads them into the record; nothing
// else changes.
struct ParameterRecord;
void ReadPanelInto(ParameterRecord* into);

// ---- values on the panels that the sensor has not got -------------------------------------------
// What the sensor holds, as far as the program knows: the sets last read from it (GET,
// the link start, the re-reads after a teach) or written to it (SEND), as the panels
// showed them then.  Every control whose value differs from it is marked, the threshold
// line is drawn dashed in orange, and "NOT SENT" stands above SEND, until a SEND or a GET
// makes them equal again.  Nothing is sent on a change.
void SensorSetCame(int set);  // a set read from the sensor (it is shown with set 1)
void SensorSetSent(int set);  // a set of the record written to the sensor
void SensorForget();          // a new link: nothing is known of the sensor
// Marks what differs; run after every change of a parameter control and every display of
// the record.
void MarkUnsent();
// 1 while a control is marked.
int ParametersUnsent();
// 1 when `id` is one of the parameter controls that are marked.
int IsParameterControl(int id);

// ---- transfer -----------------------------------------------------------------------------------
// 1 when the set came (or the source is the file), 0 on a time-out or a refusal.
int PushGET(uint16_t source, uint16_t set);
void PushSEND(uint16_t target, uint16_t set);
int CC_BTNGet(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_BTNSend(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_RBTRam(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_RBTEeprom(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_RBTFile(int panel, int control, int event, void* data, int ed1, int ed2);

// ---- parameter file -----------------------------------------------------------------------------
void SendParaToFile();
// The load dialog and the file into the record; 1 when loaded, 0 when cancelled or
// refused (the record unchanged); the outcome is in the status line either way.
int ReadParaFromFile();
// Reads the parameter file `path` into its 30 words (set 0, then set 1) without touching
// the record; 1 when it is a parameter file, 0 when the reader refuses it.
int ReadParaWords(const char* path, uint16_t words[30]);
// SEND with the file chosen: the save dialog, the overwrite question, SendParaToFile.
void SaveParaFile();
// The numbers above 65535 in the parameter file last read: each one's line (1 to 30), its
// digits as the file holds them (a longer number cut after 20 digits, with "..."), and
// the low 16 bits that were used.  Returns how many; *cuts points at them.
struct ParaCut {
    int line;
    char digits[24];
    uint16_t used;
};
int ParaFileCuts(const ParaCut** cuts);
// The range SetPanelValues keeps record field of file line `line` (1 to 30) in; 0 for
// the fields it does not correct.
int ParameterLineRange(int line, unsigned* low, unsigned* high);

// ---- immediate parameter controls ---------------------------------------------------------------
int CC_DROPevalmode(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_DROPtrigmode(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_DROPpolarity(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_DROPaverage(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_DROP_Filtertype(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_SLIDEpower(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_DROPhardware(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_DROPanaMode(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_BINSWopmode(int panel, int control, int event, void* data, int ed1, int ed2);

// ---- tolerance and evaluation-window fields -----------------------------------------------------
int CC_NEDITToleranceUP(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_NEDITTolerance(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_NEDITEdgeLeft(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_NEDITEdgeRight(int panel, int control, int event, void* data, int ed1, int ed2);
