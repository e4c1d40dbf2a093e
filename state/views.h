// What the folders below the shell ask of the live views and of the shell, which they do
// not include: the parameter set, the calibration and the recorder are not above live/,
// and the rules of this folder sit below both.  The hooks are stored here
// (state/views.cpp); the shell points each at its function at the start of start-up
// (InstallViewHooks, app/views.cpp), before anything runs.
#pragma once

extern void (*ViewDrainReply)();    // LiveDrainReply: the reply of the loop's last request let in
extern void (*ViewShowFrame)();     // LiveShowFrame: the frame in `pp` shown as RUN shows each
extern void (*ViewBarGraph)();      // PlotVIDEOBarGraph: the measurement variables shown
extern void (*ViewOldFrame)();      // LiveBarGraphNotCurrent: the band, the old frame's shadow grey
extern int (*ViewValuesCurrent)();  // LiveValuesCurrent: 0 while the values are not current
extern void (*ViewRun)();           // PushRUN: the RUN loop started
extern void (*ViewPage)(int page);  // ShowPage: page 0..3 shown as its page button does
