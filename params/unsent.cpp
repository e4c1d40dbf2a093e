// Values on the panels that the sensor has not got: a changed control looks like the
// value the sensor measures with until SEND, so every control whose value differs from
// the sensor's last read or written set is marked, the threshold line is drawn dashed in
// orange, and "NOT SENT" stands above SEND.  Nothing here sends anything.
#include "params/params.h"

#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/parameter.h"
#include "state/rules.h"

namespace {
constexpr int kMarkColour = COLOR_ORANGE;

// What the sensor holds, as the panels showed it when it was read or written, and which
// of the two sets that is known for.
ParameterRecord g_sensor;
int g_known[2] = {0, 0};
// Sets read from the sensor since the record was last shown.
int g_came[2] = {0, 0};
int g_unsent = 0;

// Each parameter control with the record fields it holds and the set they travel in.
enum Field {
    F_POWER,
    F_POLARITY,
    F_EVALMODE,
    F_EBEG,
    F_EEND,
    F_TEACHVAL,
    F_TOLUP,
    F_TOLLOW,
    F_AVERAGE,
    F_TRIGMODE,
    F_ANAMODE,
    F_OPMODE,
    F_HWMODE,
    F_VTHDMODE,
    F_THRESHOLD,
    F_RS232MODE,
    F_FILTERTYPE,
    F_SLOPE,
    F_OFFSET
};
struct Marked {
    int panelIndex;  // 0 main panel, 1 and 2 the parameter pages, 3 recorder, 4 calibration
    int id;
    Field field;
};
// clang-format off
const Marked kMarked[] = {
    {0, NEDITEdgeLeft, F_EBEG},          {0, NEDITEdgeRight, F_EEND},
    {1, DROPevalmode, F_EVALMODE},       {1, DROPtrigmode, F_TRIGMODE},     {1, DROPaverage, F_AVERAGE},
    {1, DROPpolarity, F_POLARITY},       {1, DROPanaMode, F_ANAMODE},       {1, DROPhardware, F_HWMODE},
    {1, NEDITToleranceUP, F_TOLUP},      {1, NEDITTolerance, F_TOLLOW},
    {2, SLIDEpower, F_POWER},            {2, SLIDEVideoThreshold, F_THRESHOLD},
    {2, DROPvthdmode, F_VTHDMODE},       {2, DROP_Filtertype, F_FILTERTYPE},
    {2, NEDITTeach, F_TEACHVAL},         {2, BINSWopmode, F_OPMODE},
    {3, DROPrs232mode, F_RS232MODE},
    {4, NUMSlopeValue, F_SLOPE},         {4, NUMOffsetValue, F_OFFSET},
};
// clang-format on

int panelOf(int index)
{
    const int panels[5] = {pPA, pPara1, pPara2, pRec, pCalib};
    return panels[index];
}

int setOf(Field f) { return f >= F_THRESHOLD ? 1 : 0; }

// The threshold the slider holds for the mode the ring shows.
uint32_t thresholdOf(const ParameterRecord& r) { return r.vthdmode == 0 ? r.vthdfix : r.vthdauto; }

uint32_t valueOf(const ParameterRecord& r, Field f)
{
    switch (f) {
    case F_POWER: return r.power;
    case F_POLARITY: return r.polarity;
    case F_EVALMODE: return r.evalmode;
    case F_EBEG: return r.ebeg;
    case F_EEND: return r.eend;
    case F_TEACHVAL: return r.teachval;
    case F_TOLUP: return r.tolup;
    case F_TOLLOW: return r.tollow;
    case F_AVERAGE: return r.average;
    case F_TRIGMODE: return r.trigmode;
    case F_ANAMODE: return r.anamode;
    case F_OPMODE: return r.opmode;
    case F_HWMODE: return r.hwmode;
    case F_VTHDMODE: return r.vthdmode;
    case F_THRESHOLD: return thresholdOf(r);
    case F_RS232MODE: return r.rs232mode;
    case F_FILTERTYPE: return r.filtertype;
    case F_SLOPE: return r.slope;
    case F_OFFSET: return r.offset;
    }
    return 0;
}

// The fields of set `set` from the panels into the sensor's copy.
void takeSet(const ParameterRecord& panel, int set)
{
    if (set == 0) {
        g_sensor.power = panel.power;
        g_sensor.polarity = panel.polarity;
        g_sensor.evalmode = panel.evalmode;
        g_sensor.ebeg = panel.ebeg;
        g_sensor.eend = panel.eend;
        g_sensor.teachval = panel.teachval;
        g_sensor.tolup = panel.tolup;
        g_sensor.tollow = panel.tollow;
        g_sensor.average = panel.average;
        g_sensor.trigmode = panel.trigmode;
        g_sensor.anamode = panel.anamode;
        g_sensor.opmode = panel.opmode;
        g_sensor.hwmode = panel.hwmode;
        g_sensor.vthdmode = panel.vthdmode;
    } else {
        g_sensor.vthdfix = panel.vthdfix;
        g_sensor.vthdauto = panel.vthdauto;
        g_sensor.rs232mode = panel.rs232mode;
        g_sensor.filtertype = panel.filtertype;
        g_sensor.slope = panel.slope;
        g_sensor.offset = panel.offset;
    }
    g_known[set] = 1;
}

ParameterRecord panelNow()
{
    ParameterRecord r = parameter;
    ReadPanelInto(&r);
    return r;
}
}  // namespace

void SensorSetCame(int set)
{
    if (set == 0 || set == 1)
        g_came[set] = 1;
}

void SensorSetSent(int set)
{
    if (set != 0 && set != 1)
        return;
    takeSet(parameter, set);  // SEND read the controls into the record first
    MarkUnsent();
}

void SensorForget()
{
    g_known[0] = g_known[1] = 0;
    g_came[0] = g_came[1] = 0;
    MarkUnsent();
}

void MarkUnsent()
{
    const ParameterRecord panel = panelNow();
    // the sets just read are what the panels show now
    for (int set = 0; set < 2; ++set)
        if (g_came[set]) {
            takeSet(panel, set);
            g_came[set] = 0;
        }

    int unsent = 0;
    int thresholdUnsentNow = 0;
    for (const Marked& m : kMarked) {
        const int set = setOf(m.field);
        // the threshold's value belongs to the mode of set 0 too
        const int known = g_known[set] && (m.field != F_THRESHOLD || g_known[0]);
        // the slider holds the threshold of the mode the ring shows, the sensor's of that
        // mode is what it is compared with
        uint32_t sensor = valueOf(g_sensor, m.field);
        if (m.field == F_THRESHOLD)
            sensor = panel.vthdmode == 0 ? g_sensor.vthdfix : g_sensor.vthdauto;
        const int differs = known && valueOf(panel, m.field) != sensor;
        SetCtrlMark(panelOf(m.panelIndex), m.id, differs ? kMarkColour : -1);
        unsent += differs;
        if (differs && (m.field == F_THRESHOLD || m.field == F_VTHDMODE))
            thresholdUnsentNow = 1;
    }
    g_unsent = unsent;
    SetVisible(pPA, TEXTNotSent, unsent > 0);
    if (thresholdUnsentNow != thresholdUnsent) {
        thresholdUnsent = thresholdUnsentNow;
        ShowThresholdLineState();
    }
}

int ParametersUnsent() { return g_unsent > 0 ? 1 : 0; }

int IsParameterControl(int id)
{
    for (const Marked& m : kMarked)
        if (m.id == id)
            return 1;
    return 0;
}
