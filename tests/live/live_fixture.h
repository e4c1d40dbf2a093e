// Shared set-up of the live-view tests: the program's panels without a sensor, and a
// way to put one measurement frame and the parameters it is judged by in place.
#pragma once

#include <gtest/gtest.h>
#include <vector>

#include "app/app.h"
#include "live/live.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

// PanelsOnly (tests/support/fixtures.h): the panels are loaded once for a whole suite; no
// port is open.

// One measurement frame and the fields it is judged by.
struct Frame {
    uint16_t evalmode = 0, hwmode = 0, anamode = 0;
    uint16_t teachval = 1000, tolup = 50, tollow = 50, tol = 0;
    uint16_t ebeg = 100, eend = 1900;
    uint16_t Ledge = 900, Redge = 1100, Mvalue = 1000;
    uint16_t edcnt = 2, mvstart = 0, mvend = 0;
    uint16_t anaMax = 0, anaMin = 0;
    uint32_t umValue = 0, slope = 1024;
    uint16_t pixels = 2048, pixB = 1, pixE = 2048;
};

inline void PutFrame(const Frame& f)
{
    parameter.evalmode = f.evalmode;
    parameter.hwmode = f.hwmode;
    parameter.anamode = f.anamode;
    parameter.teachval = f.teachval;
    parameter.tolup = f.tolup;
    parameter.tollow = f.tollow;
    parameter.ebeg = f.ebeg;
    parameter.eend = f.eend;
    parameter.slope = f.slope;
    tol = f.tol;
    Ledge = f.Ledge;
    Redge = f.Redge;
    Mvalue = f.Mvalue;
    edcnt = f.edcnt;
    mvstart = f.mvstart;
    mvend = f.mvend;
    anaMax = f.anaMax;
    anaMin = f.anaMin;
    umValue = f.umValue;
    ccdvirtpixel = f.pixels;
    pixB = f.pixB;
    pixE = f.pixE;
}

// A rectangle of a graph, read back: its colour and its span.
struct Rect {
    int rgb;
    double x1, y1, x2, y2;
};

inline std::vector<Rect> RectsOf(int id)
{
    std::vector<Rect> out;
    const int n = GraphPlotCount(pPA, id);
    for (int i = 0; i < n; ++i) {
        int kind = 0, rgb = 0, np = 0, thick = 0;
        Rect r{};
        GraphGetPlot(pPA, id, i, &kind, &rgb, &r.x1, &r.y1, &r.x2, &r.y2, nullptr, nullptr, 0, &np, &thick);
        if (kind == 2) {
            r.rgb = rgb;
            out.push_back(r);
        }
    }
    return out;
}
