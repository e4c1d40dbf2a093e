// Stand-ins that let the program link while its other areas are being written.  Each
// real definition replaces its stand-in; this file goes once they all exist.
#include "calib/threshold.h"
#include "link/com232.h"
#include "live/live.h"
#include "params/params.h"

#define PENDING __attribute__((weak))
// Expands to a whole function with the six parameters of a control callback, which is why its uses
// below carry no semicolon.
#define PENDING_CB(name) PENDING int name(int, int, int, void*, int, int) { return 0; }

// InitRS232 and CC_DropDCom have their real definitions in app/link_start.cpp, which win when both
// are linked.
PENDING void InitRS232(int) {}
PENDING int WriteDummyByte(int) { return 0; }
PENDING void RX_Receive_Function(int, int, void*) {}
PENDING void SuspendReceive() {}
PENDING void RestoreReceive() {}
PENDING void FillPortRing() {}
PENDING_CB(CC_DropDCom)
PENDING_CB(CC_DROPrs232mode)
PENDING void FillTxBuf(uint16_t, uint16_t, const uint16_t*) {}
PENDING int GetRxBuf36() { return 0; }
PENDING void CopyVarsToPP(int) {}
PENDING void CopyPPtoVars(int) {}
PENDING void CopyPPtoRAW36() {}
PENDING void CopyPPtoRAW18() {}
PENDING int CheckComLine(int) { return 0; }
PENDING int GetHARDWAREInfo() { return 0; }
PENDING int GetVERSIONInfo() { return 0; }
PENDING int PushGETRAW() { return 0; }
PENDING int ReadData64(uint16_t, uint16_t) { return 0; }

// With this one in place, InitVars goes on with the values from SetParameterDefaults.
PENDING void GetPanelValues() {}
PENDING void SetPanelValues() {}
PENDING void PushGET(uint16_t, uint16_t) {}
PENDING void PushSEND(uint16_t, uint16_t) {}
PENDING_CB(CC_BTNGet)
PENDING_CB(CC_BTNSend)
PENDING_CB(CC_RBTRam)
PENDING_CB(CC_RBTEeprom)
PENDING_CB(CC_RBTFile)
PENDING void SendParaToFile() {}
PENDING void ReadParaFromFile() {}
PENDING_CB(CC_DROPevalmode)
PENDING_CB(CC_DROPtrigmode)
PENDING_CB(CC_DROPpolarity)
PENDING_CB(CC_DROPaverage)
PENDING_CB(CC_DROP_Filtertype)
PENDING_CB(CC_SLIDEpower)
PENDING_CB(CC_DROPhardware)
PENDING_CB(CC_DROPanaMode)
PENDING_CB(CC_BINSWopmode)
PENDING_CB(CC_NEDITToleranceUP)
PENDING_CB(CC_NEDITTolerance)
PENDING_CB(CC_NEDITEdgeLeft)
PENDING_CB(CC_NEDITEdgeRight)

PENDING double arrayNORM[600];
PENDING void PushRUN() {}
PENDING void PushSTOP() {}
PENDING_CB(CC_BTNRun)
PENDING_CB(CC_BTNStop)
PENDING void PlotRAWGraph() {}
PENDING_CB(CC_TOGGButtonZoom)
PENDING void PlotVIDEOBarGraph() {}
PENDING_CB(CC_ButtonReset)
PENDING void PushVIDEO() {}
PENDING void PlotVIDEOCurve(const uint16_t*, const uint16_t*, const double*) {}
PENDING_CB(CC_BTNVideo)
PENDING_CB(CC_TOGGButtonRaw)

PENDING void GetEEThreshold() {}
