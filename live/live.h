// Live views: the RUN/STOP loop, the roll graph, the frame display with the bar graph,
// and the video signal.
#pragma once

#include <cstdint>

// ---- RUN / STOP -----------------------------------------------------------------------------------
void PushRUN();
void PushSTOP();
int  CC_BTNRun(int panel, int control, int event, void* data, int ed1, int ed2);
int  CC_BTNStop(int panel, int control, int event, void* data, int ed1, int ed2);

// ---- roll graph -----------------------------------------------------------------------------------
extern double arrayNORM[600];
void PlotRAWGraph();
int  CC_TOGGButtonZoom(int panel, int control, int event, void* data, int ed1, int ed2);

// ---- frame display --------------------------------------------------------------------------------
void PlotVIDEOBarGraph();
int  CC_ButtonReset(int panel, int control, int event, void* data, int ed1, int ed2);

// ---- video signal ---------------------------------------------------------------------------------
void PushVIDEO();
void PlotVIDEOCurve(const uint16_t* video, const uint16_t* threshold, const double* x);
int  CC_BTNVideo(int panel, int control, int event, void* data, int ed1, int ed2);
int  CC_TOGGButtonRaw(int panel, int control, int event, void* data, int ed1, int ed2);
