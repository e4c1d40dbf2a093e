// Live views: the RUN/STOP loop, the roll graph, the frame display with the bar graph,
// and the video signal.
#pragma once

#include <cstdint>

// ---- RUN / STOP -----------------------------------------------------------------------------------
void PushRUN();
void PushSTOP();
int CC_BTNRun(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_BTNStop(int panel, int control, int event, void* data, int ed1, int ed2);

// ---- roll graph -----------------------------------------------------------------------------------
extern double arrayNORM[600];
void PlotRAWGraph();
// The chart's traces and the legend of its lines, before the first frame.
void PrepareRollGraph();
int CC_TOGGButtonZoom(int panel, int control, int event, void* data, int ed1, int ed2);

// ---- frame display --------------------------------------------------------------------------------
void PlotVIDEOBarGraph();
int CC_ButtonReset(int panel, int control, int event, void* data, int ed1, int ed2);

// ---- video signal ---------------------------------------------------------------------------------
void PushVIDEO();
int CC_BTNVideo(int panel, int control, int event, void* data, int ed1, int ed2);
int CC_TOGGButtonRaw(int panel, int control, int event, void* data, int ed1, int ed2);

// ---- counters for service views and the benchmark ---------------------------------------------
extern long runRequests;     // measurement requests RUN has sent
extern long barGraphFrames;  // frames shown by PlotVIDEOBarGraph
extern long rawGraphFrames;  // frames added to the roll graph
extern long videoCycles;     // video signals drawn by VIDEO

// Writes a number into an indicator only when it differs from what the indicator shows.
void LiveShowNumber(int panel, int id, double v);

// The value indicators show numbers that are not current (a loop ended by a time-out or
// a lost line, another sensor linked, nothing measured yet): grey text, no tolerance
// colour.  The next frame shown makes them current again.
void LiveValuesNotCurrent();
int LiveValuesCurrent();  // 0 while they are shown as not current
// The link starts (a port change, the same port again): the indicators are not current
// and the bar graph shows the last frame's shadow grey, the band of the parameters in
// its colour.  The roll graph's history, the video signal and RUN's statistics stay; a
// new RUN continues the history.
void LiveLinkStarting();
// The bar graph while the values are not current: the tolerance band and the evaluation
// window from the parameters, the last frame's shadow grey.  The indicators stay as they are.
void LiveBarGraphNotCurrent();

// Shows the measurement frame in `pp` as RUN shows each: indicators, bar graph, roll graph.
void LiveShowFrame();
// Called by PlotVIDEOBarGraph for every frame it shows, after the measurement variables
// hold it (tests check each frame shown this way); nullptr: none.
typedef void (*ShownFrameHook)();

// Waits, events processed, at most one measurement round trip for the reply to a request
// still on its way (ends at once when a reply has been decoded, rx_flag != 0).
void LiveDrainReply();

// Sleeps until an event arrives or `deadline` (by Seconds()) comes, at most 0.05 s, and
// processes what arrived: the wait of a loop that has a request outstanding.
void LiveSleepUntil(double deadline);
