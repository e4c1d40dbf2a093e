// What the sources of the user-interface runtime share: the registry of panels and
// controls, the graphs' drawing state, and the helpers every part of the runtime uses.
// Private to platform/: the program includes platform/ui.h only.
//
//   ui_controls.cpp  the control registry and the Qt events turned into callbacks
//   ui_values.cpp    control values, attributes, text boxes, rings, labels, pictures
//   ui_graphs.cpp    graphs and the strip chart, with their fast painting
//   ui_popups.cpp    popups, file dialogs and the seam where tests answer them
//   ui_init.cpp      the application, the runtime's start, the panels and the event loop
#pragma once

#include "platform/qt_text.h"
#include "platform/ui.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <deque>
#include <vector>

class QAbstractButton;
class QCPGraph;
class QCPItemRect;
class QCPItemStraightLine;

namespace ui_private {

enum Kind {
    K_NONE,
    K_BUTTON,
    K_TOGGLE,
    K_SWITCH,
    K_RADIO,
    K_CHECK,
    K_RING,
    K_SPIN,
    K_DSPIN,
    K_INDICATOR,
    K_SLIDER,
    K_TEXTBOX,
    K_TEXTLINE,
    K_DECO,
    K_PICTURE,
    K_GRAPH,
    K_PROGRESS
};

struct PlotEntry {
    int kind = 0;  // 1 curve, 2 rectangle
    int rgb = 0;
    int thick = 0;
    QCPGraph* graph = nullptr;
    QCPItemRect* rect = nullptr;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct GraphState {
    std::vector<PlotEntry> plots;
    // Curves and rectangles taken off the graph are hidden and kept for the next
    // frame: adding or removing them would make the plot redraw everything.
    std::deque<QCPGraph*> freeGraphs;
    std::deque<QCPItemRect*> freeRects;
    QCPItemStraightLine* cursorLine[3] = {nullptr, nullptr, nullptr};
    double cursorX[3] = {0, 0, 0};
    double cursorY[3] = {0, 0, 0};
    bool dirty = false;
    bool axesChanged = true;  // the next draw must redraw axes, grid and labels too
    qint64 lastDrawMs = -1000;
    int drawCount = 0;
    // strip chart
    int points = 0;
    int traces = 0;
    int traceRgb[16] = {0};
    QString traceName[16];  // the legend's entries ("" for none)
    QVector<double> keys;
    QVector<double> values;
};

struct Ctrl {
    QPointer<QWidget> w;
    int panel = 0;
    Kind kind = K_NONE;
    CtrlCallback cb = nullptr;
    QString name;
    std::vector<int> ringValues;
    QPointer<QLabel> buddy;  // slider value label
    int bg = -1, fg = -1, bold = -1, deco = -1;
    GraphState* graph = nullptr;
    double number = 0;      // an indicator's value, as shown
    QPointer<QFrame> mark;  // the frame around it, when it is marked
    int markRgb = -1;
};

struct Panel {
    QPointer<QWidget> w;
    int parent = 0;
    PanelCallback cb = nullptr;
    std::vector<QPointer<QLabel>> msgs;
};

// ---- the registry (ui_controls.cpp) -----------------------------------------------------
extern std::vector<Panel> g_panels;  // index = panel handle; entry 0 is never a panel
extern std::vector<Ctrl> g_ctrls;    // index = control id
extern QObject* g_filter;            // the event filter of every panel and control

// The fill of the read-only boxes (indicators, a slider's value): the forms' style sheets
// give the slider's value label the same.
constexpr int kReadOnlyFill = 0xE8ECF1;

inline QColor toColor(int rgb) { return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }
inline int fromColor(const QColor& c) { return (c.red() << 16) | (c.green() << 8) | c.blue(); }

inline Ctrl* ctrl(int id)
{
    if (id < 0 || id >= int(g_ctrls.size()) || !g_ctrls[id].w)
        return nullptr;
    return &g_ctrls[id];
}

inline QWidget* panelWidget(int panel)
{
    if (panel <= 0 || panel >= int(g_panels.size()))
        return nullptr;
    return g_panels[panel].w;
}

// Delivers `event` to the control's callback, if it has one.
void dispatch(int id, int event);
// The filter that turns right clicks, presses, keys and the close box into callbacks.
QObject* newEventFilter();

// ---- values (ui_values.cpp) -------------------------------------------------------------
// Sets a control's number as the program would, without delivering an event.
void setNumber(Ctrl& c, double v);
// A switch shows its on or off text as it is checked.
void updateSwitchText(QAbstractButton* b);
// Paints an indicator's value over its whole area.
void paintIndicator(Ctrl& c);
// The text a ring shows of its current item: cut in the middle when it is wider than the
// ring ("3  /dev/serial/…if00-port0"), so that both ends stay readable.
QString ringShownText(Ctrl& c);
// Paints a ring whose text is cut so; false when the ring paints itself (the text fits).
bool paintRing(Ctrl& c);
// After a ring's current item changed: the whole text as its tooltip when it is cut.
void ringChanged(Ctrl& c);

// ---- graphs (ui_graphs.cpp) -------------------------------------------------------------
extern QElapsedTimer g_clock;  // the drawing pace's clock
extern QTimer* g_drawTimer;    // wakes up when a pending redraw is due
// Draws every graph whose redraw is due and arms the timer for the rest.
void drawPending();
// The plot widget of a form, set up for the fast painting.
QWidget* newPlot(QWidget* parent, const QString& name);

}  // namespace ui_private
