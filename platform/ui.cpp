// User-interface runtime on Qt Widgets, QUiLoader and QCustomPlot.
#include "platform/ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResource>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QUiLoader>
#include <qcustomplot.h>

#include <algorithm>
#include <deque>
#include <cstring>
#include <vector>

namespace {

// QCustomPlot draws a layer only into a picture of its own.  The data layer is drawn
// straight onto the screen instead, with the layer's own drawing function, reached
// through this derived name.
struct LayerDraw : QCPLayer {
    // Access to the protected draw() is checked against the class named in &LayerDraw::draw, but
    // the pointer obtained still has the type of a QCPLayer member. It can therefore be applied to
    // a plain layer, and no LayerDraw object is ever needed here.
    static void on(QCPLayer* layer, QCPPainter* painter) { (layer->*(&LayerDraw::draw))(painter); }
};

// The data layer (curves, rectangles, cursors), which lies on top of all others, gets no
// picture of its own: it is drawn straight onto the screen, over one opaque picture of
// everything below it (background, grid, axes, labels) that the plot makes again only
// after a full replot.  A frame then costs its curves and one copy of that picture.
class DataLayer : public QCPAbstractPaintBuffer {
public:
    // The scratch pixmap is one pixel large rather than empty because a painter cannot be opened
    // on a null pixmap, and startPainting() must hand out a working one.
    DataLayer(QCPLayer* layer, const QSize& size, double dpr)
        : QCPAbstractPaintBuffer(size, dpr), mLayer(layer), mScratch(1, 1)
    {
    }
    // A full replot draws every layer into its picture; this one's goes nowhere.
    QCPPainter* startPainting() override { return new QCPPainter(&mScratch); }
    // Called from Plot::paintEvent with a painter already open on the widget. The layer is held
    // through a QPointer, so once it has been destroyed nothing is drawn.
    void draw(QCPPainter* painter) const override
    {
        if (painter && painter->isActive() && mLayer)
            LayerDraw::on(mLayer, painter);
    }
    // There are no stored pixels to erase: the curves are drawn afresh in each repaint.
    void clear(const QColor&) override {}

protected:
    // A change of size or pixel ratio needs no new memory here, but the buffer still has to report
    // itself invalid: drawNow() reads that through buffersInvalid() and then chooses a full replot
    // over a plain repaint.
    void reallocateBuffer() override { setInvalidated(); }

private:
    QPointer<QCPLayer> mLayer;
    QPixmap mScratch;
};

// The plot widget: the data layer drawn on the screen over the picture of the rest, and
// the one question the drawing pace needs answered.
class Plot : public QCustomPlot {
public:
    explicit Plot(QWidget* parent) : QCustomPlot(parent)
    {
        // A replot may change any layer below the data, so the stored picture is only marked here.
        // The picture itself is made again in the next repaint, once the replot has filled the
        // buffers it is copied from.
        connect(this, &QCustomPlot::beforeReplot, this, [this] { mBaseStale = true; });
    }
    // Makes a protected query of the plot reachable for drawNow().
    bool buffersInvalid() { return hasInvalidatedPaintBuffers(); }

    // Puts the "main" layer on top, on its own, with everything else in the one
    // picture below it.
    void dataOnTop()
    {
        // The order matters. The data layer gets a buffer of its own, the overlay gives up its own
        // so that it shares the one below, and the data layer then moves to the top. Left in the
        // middle, it would split the other layers over two buffers.
        QCPLayer* data = layer(QLatin1String("main"));
        data->setMode(QCPLayer::lmBuffered);
        layer(QLatin1String("overlay"))->setMode(QCPLayer::lmLogical);
        moveLayer(data, layer(QLatin1String("overlay")), QCustomPlot::limAbove);
        // Builds the buffers for the new layer order at once, so that the last one can be
        // exchanged below.
        setupPaintBuffers();
        // Exactly two buffers mean that the split worked: the first holds everything below, the
        // last the data. With any other count the plot keeps its usual buffers and dataOnScreen()
        // answers false.
        if (mPaintBuffers.size() == 2)
            mPaintBuffers.last() = QSharedPointer<QCPAbstractPaintBuffer>(
                new DataLayer(data, mPaintBuffers.last()->size(), mPaintBuffers.last()->devicePixelRatio()));
        // Kept for comparison only and not dereferenced. If the plot later puts another buffer in
        // this place, dataOnScreen() sees the difference and painting goes back to the stock way.
        mTop = mPaintBuffers.size() == 2 ? mPaintBuffers.last().data() : nullptr;
        mBaseStale = true;   // the next replot links the data layer to its place
    }

    // Whether the data layer is on top, on the screen, with only the base below it: a
    // frame that changes only the data then needs no more than a repaint.
    bool dataOnScreen() const { return mTop && mPaintBuffers.size() == 2 && mPaintBuffers.last().data() == mTop; }

    // Everything below the data layer as one opaque picture, made again after a replot.
    const QPixmap& base()
    {
        // The picture is sized in device pixels: a viewport of 400 x 300 at a ratio of 1.5 gives
        // 600 x 450. Setting the same ratio on the pixmap lets the drawing below use widget
        // coordinates.
        const double dpr = bufferDevicePixelRatio();
        const QSize px = mViewport.size() * dpr;
        if (mBaseStale || mBase.size() != px) {
            mBase = QPixmap(px);
            mBase.setDevicePixelRatio(dpr);
            // The fill must be opaque, since the widget is marked as painting its whole area and
            // nothing is cleared beneath it. A brush that is not solid starts from white and is
            // laid over it next.
            mBase.fill(mBackgroundBrush.style() == Qt::SolidPattern ? mBackgroundBrush.color() : QColor(Qt::white));
            QCPPainter p(&mBase);
            if (mBackgroundBrush.style() != Qt::NoBrush && mBackgroundBrush.style() != Qt::SolidPattern)
                p.fillRect(QRect(QPoint(0, 0), mViewport.size()), mBackgroundBrush);
            // Draws the plot's background pixmap, if one is set. It has to come before the buffer,
            // which holds the grid, axes and labels on a transparent ground.
            drawBackground(&p);
            mPaintBuffers.first()->draw(&p);
            mBaseStale = false;
        }
        return mBase;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The stock paint event takes over when the buffers are not arranged as dataOnTop() left
        // them, or when the window has moved to a screen with another pixel ratio, in which case
        // it adapts the buffers and replots.
        if (!dataOnScreen() || !qFuzzyCompare(bufferDevicePixelRatio(), devicePixelRatioF())) {
            QCustomPlot::paintEvent(event);
            return;
        }
        QCPPainter painter(this);
        if (!painter.isActive())
            return;
        // The base goes first because it is opaque and would cover the curves. base() makes the
        // picture again here if a replot or a resize has made it stale.
        painter.drawPixmap(0, 0, base());
        mPaintBuffers.last()->draw(&painter);
    }

private:
    QPixmap mBase;
    bool mBaseStale = true;
    const QCPAbstractPaintBuffer* mTop = nullptr;
};

// What a bound control is, found once by kindOf(). The static casts throughout this code rely on
// it: a kind may only be given to a widget of the class that the matching cases cast to.
enum Kind {
    K_NONE, K_BUTTON, K_TOGGLE, K_SWITCH, K_RADIO, K_CHECK, K_RING, K_SPIN, K_DSPIN, K_INDICATOR,
    K_SLIDER, K_TEXTBOX, K_TEXTLINE, K_DECO, K_PICTURE, K_GRAPH
};

// One drawn object of a graph, in drawing order, kept so that GraphGetPlot() can report it. The
// graph and rect pointers refer to objects owned by the plot widget; one of the two is set,
// according to kind.
struct PlotEntry {
    int kind = 0;  // 1 curve, 2 rectangle
    int rgb = 0;
    int thick = 0;
    QCPGraph* graph = nullptr;
    QCPItemRect* rect = nullptr;
    // The corners of a rectangle as the caller gave them, not sorted; they stay 0 for a curve.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Everything a graph control needs beyond its widget. The Ctrl entry owns it and UiDiscardPanel()
// deletes it, while the curves, rectangles and cursor lines it points to belong to the plot
// widget.
struct GraphState {
    std::vector<PlotEntry> plots;
    // Curves and rectangles taken off the graph are hidden and kept for the next
    // frame: adding or removing them would make the plot redraw everything.
    std::deque<QCPGraph*> freeGraphs;
    std::deque<QCPItemRect*> freeRects;
    // Each line is made when GraphSetCursor() first places that cursor and is moved from then on.
    // Cursors 1 to 3 use indexes 0 to 2.
    QCPItemStraightLine* cursorLine[3] = {nullptr, nullptr, nullptr};
    double cursorX[3] = {0, 0, 0};
    double cursorY[3] = {0, 0, 0};
    bool dirty = false;
    bool axesChanged = true;    // the next draw must redraw axes, grid and labels too
    // Starts far enough in the past that the first draw is due at once: -1000 + 16 is below any
    // clock reading.
    qint64 lastDrawMs = -1000;
    int drawCount = 0;
    // strip chart
    int points = 0;
    // 0 until StripSetup() has run, which makes StripPlot() refuse data before that.
    int traces = 0;
    // The 16 places are the limit that StripSetup() enforces on its trace count.
    int traceRgb[16] = {0};
    // Work arrays of StripPlot(), kept between frames so that a steady number of points needs no
    // resizing.
    QVector<double> keys;
    QVector<double> values;
};

// One bound control; its id is its index in g_ctrls. The widget pointer clears itself when Qt
// destroys the widget, and an entry with a null widget counts as unbound in ctrl().
struct Ctrl {
    QPointer<QWidget> w;
    int panel = 0;
    Kind kind = K_NONE;
    CtrlCallback cb = nullptr;
    QString name;
    // The number behind each combo box item, index for index. Whatever adds, clears or changes
    // items must do the same here, or a selection would read back as the wrong value.
    std::vector<int> ringValues;
    QPointer<QLabel> buddy;    // slider value label
    // -1 means never set through this interface. The getters then read the widget's palette, and
    // the first call of a setter gets past the check for an unchanged value.
    int bg = -1, fg = -1, bold = -1, deco = -1;
    GraphState* graph = nullptr;
    double number = 0;         // an indicator's value, as shown
};

// One loaded panel, either a window or a page inside another panel. Its labels are owned by the
// widget and only observed here.
struct Panel {
    QPointer<QWidget> w;
    int parent = 0;
    PanelCallback cb = nullptr;
    std::vector<QPointer<QLabel>> msgs;
};

// The first slot is a placeholder, so real handles start at 1 and 0 can mean "no parent" in
// UiLoadPanel().
std::vector<Panel> g_panels(1);
// Indexed by control id. UiBindControl() may grow the vector and so move its entries, which is why
// signal handlers capture the id and look the entry up again instead of holding a Ctrl pointer.
std::vector<Ctrl> g_ctrls;
QElapsedTimer g_clock;
// Its timeout does nothing except wake WaitEvents().
QTimer* g_guard = nullptr;
// One single-shot timer serves all graphs. drawPending() sorts out which of them are due and
// starts it again for the rest.
QTimer* g_drawTimer = nullptr;
bool g_quit = false;
int g_activePanel = 0;
// When set, these two functions answer the popups in place of a dialog.
ConfirmAnswerer g_confirm = nullptr;
FileAnswerer g_file = nullptr;
// At least 16 ms lie between two timed draws of a graph, which is about 60 frames a second.
constexpr int kFrameMs = 16;   // drawing pace of the graphs

// Takes colours as 0xRRGGBB: 0x8E9CAD becomes red 142, green 156, blue 173. Bits above the lowest
// 24 are masked off.
QColor toColor(int rgb) { return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }
int fromColor(const QColor& c) { return (c.red() << 16) | (c.green() << 8) | c.blue(); }

// The gate through which the public functions reach a control. An unknown id, an unbound slot and
// a destroyed widget all give null, and callers then do nothing or return a neutral value.
Ctrl* ctrl(int id)
{
    if (id < 0 || id >= int(g_ctrls.size()) || !g_ctrls[id].w)
        return nullptr;
    return &g_ctrls[id];
}

// Handle 0 is refused along with negative and unknown ones. The result is also null after the
// panel has been discarded, since its slot stays in place.
QWidget* panelWidget(int panel)
{
    if (panel <= 0 || panel >= int(g_panels.size()))
        return nullptr;
    return g_panels[panel].w;
}

// Passes an event to the control's callback. The panel number comes from the entry, so callers
// need only the id; an event for an unbound control or one without a callback is dropped.
void dispatch(int id, int event)
{
    Ctrl* c = ctrl(id);
    if (c && c->cb)
        c->cb(c->panel, id, event, nullptr, 0, 0);
}

// Draws one graph by the cheapest route that is still correct: a full replot, a bare repaint, or a
// redraw of the data layer's buffer. It does not look at the pace; drawPending() does that before
// calling.
void drawNow(Ctrl& c)
{
    auto* plot = qobject_cast<QCustomPlot*>(c.w.data());
    if (!plot || !c.graph)
        return;
    c.graph->dirty = false;
    c.graph->lastDrawMs = g_clock.elapsed();
    c.graph->drawCount++;
    // A full replot is needed when the axes have changed, when a buffer has lost its content
    // through a resize, or when the plot is not on the screen. The static cast holds because
    // FormLoader makes each QCustomPlot as a Plot.
    if (c.graph->axesChanged || !plot->isVisible() || static_cast<Plot*>(plot)->buffersInvalid()) {
        c.graph->axesChanged = false;
        // The replot itself runs now and only the repaint is queued, so several changed widgets
        // can still share one repaint.
        plot->replot(QCustomPlot::rpQueuedRefresh);
    } else if (static_cast<Plot*>(plot)->dataOnScreen()) {
        plot->update();   // the data layer is drawn in the repaint
    } else {
        // Reached when the data layer has an ordinary buffer: only that layer is rendered again.
        plot->layer(QLatin1String("main"))->replot();
    }
}

// Draws each waiting graph whose 16 ms have passed and finds the shortest wait among the others. A
// graph last drawn at 90 is due at 106, so at 100 it leaves a wait of 6. Runs from the draw timer
// and just before a window repaints.
void drawPending()
{
    const qint64 now = g_clock.elapsed();
    qint64 next = -1;
    for (Ctrl& c : g_ctrls) {
        if (!c.graph || !c.graph->dirty || !c.w)
            continue;
        const qint64 due = c.graph->lastDrawMs + kFrameMs;
        if (due <= now)
            drawNow(c);
        else if (next < 0 || due - now < next)
            next = due - now;
    }
    // A timer that is already running is left alone: when it fires, this function looks at all
    // graphs again and sets the next wait.
    if (next >= 0 && g_drawTimer && !g_drawTimer->isActive())
        g_drawTimer->start(int(next));
}

// Every change to a graph ends here instead of drawing directly, so many changes within one frame
// cost one draw. Pass axes = true for whatever lies in the base picture, such as ranges, ticks and
// labels, or the old picture stays on the screen.
void markDirty(Ctrl& c, bool axes = false)
{
    if (!c.graph)
        return;
    // Only ever set here, not cleared: a later change to the curves alone must not cancel an axis
    // redraw that is still waiting.
    if (axes)
        c.graph->axesChanged = true;
    c.graph->dirty = true;
    if (g_drawTimer && !g_drawTimer->isActive()) {
        // Time left until the graph is due. Last drawn at 1000, a change at 1010 waits 6 ms, and
        // one at 1030 gives -14, which becomes 0 and draws as soon as the event loop runs.
        const qint64 wait = c.graph->lastDrawMs + kFrameMs - g_clock.elapsed();
        g_drawTimer->start(int(std::max<qint64>(0, wait)));
    }
}

class FormLoader : public QUiLoader {
public:
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        // Forms name the plain class, and the derived Plot is put in its place here. drawNow()
        // depends on that when it casts.
        if (className == QLatin1String("QCustomPlot")) {
            auto* w = new Plot(parent);
            w->setObjectName(name);
            // Curves, rectangles and cursors live on the buffered "main" layer, so a
            // frame that only changes them redraws that layer and leaves axes, grid and
            // labels as they are.
            w->setNotAntialiasedElements(QCP::aeAll);
            // A curve goes to the painter as one polyline: segment by segment (the
            // "fast polylines" hint) costs more for the few hundred points drawn here.
            w->setPlottingHint(QCP::phFastPolylines, false);
            w->dataOnTop();
            // The plot fills its whole area itself: what lies below is never repainted.
            w->setAttribute(Qt::WA_OpaquePaintEvent);
            return w;
        }
        return QUiLoader::createWidget(className, parent, name);
    }
};

// An indicator paints its value itself, over its whole area: a value that changes with
// every frame costs one fill and one line of text, and nothing below it is repainted.
void paintIndicator(Ctrl& c)
{
    auto* s = static_cast<QDoubleSpinBox*>(c.w.data());
    if (!s->testAttribute(Qt::WA_OpaquePaintEvent))
        s->setAttribute(Qt::WA_OpaquePaintEvent);   // polished again by a new style sheet
    QPainter p(s);
    const QRect r = s->rect();
    const QPalette& pal = s->palette();
    p.fillRect(r, pal.color(QPalette::Base));
    p.setPen(QColor(0x8e, 0x9c, 0xad));
    // A one-pixel outline extends one pixel past the rectangle given, so the right and bottom
    // edges are pulled in to stay inside the widget.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(pal.color(s->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.setFont(s->font());
    const Qt::Alignment h = s->alignment() & Qt::AlignHorizontal_Mask;
    // Without a horizontal alignment of its own the text goes to the right. The margins of 5 and 6
    // pixels keep it clear of the frame.
    p.drawText(r.adjusted(5, 0, -6, 0), int(h ? h : Qt::AlignRight) | Qt::AlignVCenter,
               s->prefix() + s->textFromValue(c.number) + s->suffix());
}

// The value an indicator shows for `v`: rounded to its decimals, within its range.
double indicatorValue(const QDoubleSpinBox* s, double v)
{
    return qBound(s->minimum(), QString::number(v, 'f', s->decimals()).toDouble(), s->maximum());
}

// Right clicks, left presses on text boxes, key presses, the close box and the
// indicators' painting.
class EventFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        // This runs for every event of every watched widget, so the type is tested before the
        // slower property lookups.
        switch (ev->type()) {
        case QEvent::UpdateRequest:
        case QEvent::Close:
        case QEvent::MouseButtonPress:
        case QEvent::ContextMenu:
        case QEvent::KeyPress:
        case QEvent::Paint: break;
        default: return false;   // the rest is no control's business
        }
        if (ev->type() == QEvent::UpdateRequest && obj->isWidgetType() && static_cast<QWidget*>(obj)->isWindow()) {
            // The window is about to repaint what changed (an indicator, say): graphs due
            // for a redraw draw now, so that the frame's values and its graphs go to the
            // screen in one repaint rather than two.
            drawPending();
            return false;
        }
        // Set by watch() on the control and on its inner widgets, so an event on a part of a
        // control leads to the same id.
        const QVariant idv = obj->property("qtamCtrl");
        if (ev->type() == QEvent::Close) {
            const QVariant pv = obj->property("qtamPanel");
            if (pv.isValid()) {
                const int panel = pv.toInt();
                if (panel > 0 && panel < int(g_panels.size()) && g_panels[panel].cb) {
                    // With a callback installed the window stays open: the close is refused and
                    // reported, and the callback decides whether to hide or discard the panel.
                    // Without one, Qt closes the window as usual.
                    ev->ignore();
                    g_panels[panel].cb(panel, EV_CLOSE, nullptr, 0, 0);
                    return true;
                }
            }
            return false;
        }
        if (!idv.isValid())
            return false;
        const int id = idv.toInt();
        Ctrl* c = ctrl(id);
        if (!c)
            return false;
        if (ev->type() == QEvent::Paint) {
            // The inner widgets of an indicator carry its id too, but only the spin box itself is
            // painted by hand.
            if (c->kind != K_INDICATOR || obj != c->w.data())
                return false;
            paintIndicator(*c);
            // Returning true keeps the spin box from painting its own frame, arrows and text over
            // the result.
            return true;
        }
        if (ev->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(ev);
            if (me->button() == Qt::RightButton) {
                dispatch(id, EV_RIGHT_CLICK);
                // The right press is consumed, so the widget does not act on it as well.
                return true;
            }
            // Text boxes and rings have no press signal wired in connectEvents(), so their left
            // press is reported from here. The event then goes on to the widget, which still
            // places its caret or opens its list.
            if (me->button() == Qt::LeftButton && (c->kind == K_TEXTBOX || c->kind == K_RING)) {
                dispatch(id, EV_LEFT_PRESS);
                if (c->kind == K_TEXTBOX)
                    dispatch(id, EV_COMMIT);
            }
        } else if (ev->type() == QEvent::ContextMenu) {
            return true;   // the right click is the control's own
        } else if (ev->type() == QEvent::KeyPress) {
            // The key is reported first and then handled by the widget, so the callback still sees
            // the value from before the key.
            dispatch(id, EV_KEY);
        }
        return false;
    }
};
EventFilter* g_filter = nullptr;

// Tags a control and all its inner widgets with the id and filters their events. This is needed
// for compound widgets: a click in a text box lands on its viewport, not on the box. Children
// created later are not covered.
void watch(QWidget* w, int id)
{
    w->setProperty("qtamCtrl", id);
    w->installEventFilter(g_filter);
    for (QWidget* child : w->findChildren<QWidget*>()) {
        child->setProperty("qtamCtrl", id);
        child->installEventFilter(g_filter);
    }
}

// Shows the text that matches the button's state. If the form or SetSwitchTexts() gave none for
// that state, the label stays as it is.
void updateSwitchText(QAbstractButton* b)
{
    const QVariant t = b->property(b->isChecked() ? "onText" : "offText");
    if (t.isValid())
        b->setText(t.toString());
}

// Gives the first match, so of two items with the same value the earlier one is selected; -1 means
// the value is not listed.
int ringIndexOf(Ctrl& c, int value)
{
    for (size_t i = 0; i < c.ringValues.size(); ++i)
        if (c.ringValues[i] == value)
            return int(i);
    return -1;
}

void setRingValue(Ctrl& c, int value)
{
    auto* cb = static_cast<QComboBox*>(c.w.data());
    int i = ringIndexOf(c, value);
    if (i < 0) {
        // A value the ring does not list: keep it, so nothing the sensor holds is lost.
        cb->addItem(QString::number(value));
        // Label and number are appended together to keep the two lists in step. With the values 1,
        // 2, 4 a request for 7 adds an item "7" at index 3 and selects it.
        c.ringValues.push_back(value);
        i = cb->count() - 1;
    }
    cb->setCurrentIndex(i);
}

double getNumber(Ctrl& c);

// Sets a control from the program without raising its callbacks; only user actions and
// UiUserSetValue() report a change. Kinds that have no number, such as buttons, pictures and
// graphs, ignore the call.
void setNumber(Ctrl& c, double v)
{
    QWidget* w = c.w;
    if (c.kind == K_INDICATOR) {
        const double shown = indicatorValue(static_cast<QDoubleSpinBox*>(w), v);
        if (shown != c.number) {
            c.number = shown;
            w->update();
        }
        return;
    }
    if ((c.kind == K_SPIN || c.kind == K_DSPIN || c.kind == K_SLIDER) && getNumber(c) == v)
        return;   // nothing to repaint
    // Without the block, setValue() would emit valueChanged and the program's own update would
    // come back to it as a user's change and commit.
    const QSignalBlocker block(w);
    switch (c.kind) {
    // The fraction is cut off, not rounded: 3.9 sets 3. The widget then limits the number to its
    // range.
    case K_SPIN: static_cast<QSpinBox*>(w)->setValue(int(v)); break;
    case K_DSPIN: static_cast<QDoubleSpinBox*>(w)->setValue(v); break;
    case K_SLIDER:
        static_cast<QSlider*>(w)->setValue(int(v));
        // The slider's valueChanged handler normally updates this label, but its signals are
        // blocked here, so it is done by hand. The value is read back because the slider may have
        // limited it.
        if (c.buddy)
            c.buddy->setText(QString::number(static_cast<QSlider*>(w)->value()));
        break;
    case K_RING: setRingValue(c, int(v)); break;
    case K_TOGGLE:
    case K_RADIO:
    case K_CHECK:
    case K_SWITCH: {
        auto* b = static_cast<QAbstractButton*>(w);
        b->setChecked(v != 0);
        if (c.kind == K_SWITCH)
            updateSwitchText(b);
        break;
    }
    case K_TEXTLINE: static_cast<QLineEdit*>(w)->setText(QString::number(v)); break;
    case K_TEXTBOX: static_cast<QPlainTextEdit*>(w)->setPlainText(QString::number(v)); break;
    default: break;
    }
}

// Reads a control as a number. A ring gives the value behind the selected item, not its index, and
// 0 with nothing selected; button kinds give 1 or 0; a text line that is not a number gives 0.
double getNumber(Ctrl& c)
{
    QWidget* w = c.w;
    switch (c.kind) {
    case K_SPIN: return static_cast<QSpinBox*>(w)->value();
    case K_DSPIN: return static_cast<QDoubleSpinBox*>(w)->value();
    case K_INDICATOR: return c.number;
    case K_SLIDER: return static_cast<QSlider*>(w)->value();
    case K_RING: {
        const int i = static_cast<QComboBox*>(w)->currentIndex();
        return (i >= 0 && i < int(c.ringValues.size())) ? c.ringValues[i] : 0;
    }
    case K_TOGGLE:
    case K_RADIO:
    case K_CHECK:
    case K_SWITCH: return static_cast<QAbstractButton*>(w)->isChecked() ? 1 : 0;
    case K_TEXTLINE: return static_cast<QLineEdit*>(w)->text().toDouble();
    default: return 0;
    }
}

// Turns Qt signals into the events of the callbacks. Handlers hold the id, not the entry, and
// dispatch() looks it up when the signal fires. The connections add up, so a widget should be
// bound only once.
void connectEvents(int id, Ctrl& c)
{
    QWidget* w = c.w;
    switch (c.kind) {
    case K_BUTTON: {
        auto* b = static_cast<QAbstractButton*>(w);
        QObject::connect(b, &QAbstractButton::pressed, [id] { dispatch(id, EV_LEFT_PRESS); });
        QObject::connect(b, &QAbstractButton::clicked, [id] { dispatch(id, EV_COMMIT); });
        break;
    }
    case K_TOGGLE:
    case K_RADIO:
    case K_CHECK:
    case K_SWITCH: {
        auto* b = static_cast<QAbstractButton*>(w);
        const bool isSwitch = c.kind == K_SWITCH;
        QObject::connect(b, &QAbstractButton::pressed, [id] { dispatch(id, EV_LEFT_PRESS); });
        // clicked comes from the user or from click(), not from setChecked(), so a value set by
        // the program stays silent. The text changes before the callbacks run, so they already
        // read the new one.
        QObject::connect(b, &QAbstractButton::clicked, [id, b, isSwitch] {
            if (isSwitch)
                updateSwitchText(b);
            dispatch(id, EV_VALUE_CHANGED);
            dispatch(id, EV_COMMIT);
        });
        break;
    }
    case K_RING:
        // activated fires only when the user picks an item, also when it is the one already
        // selected; a selection made by setRingValue() does not raise it.
        QObject::connect(static_cast<QComboBox*>(w), &QComboBox::activated, [id] {
            dispatch(id, EV_VALUE_CHANGED);
            dispatch(id, EV_COMMIT);
        });
        break;
    case K_SPIN: {
        auto* s = static_cast<QSpinBox*>(w);
        // With tracking on, typing 125 would report 1, 12 and 125. With it off, the value is
        // reported once, when the entry is finished with Enter or by leaving the box; the arrows
        // still report each step.
        s->setKeyboardTracking(false);
        QObject::connect(s, &QSpinBox::valueChanged, [id] {
            dispatch(id, EV_VALUE_CHANGED);
            dispatch(id, EV_COMMIT);
        });
        break;
    }
    case K_DSPIN: {
        auto* s = static_cast<QDoubleSpinBox*>(w);
        s->setKeyboardTracking(false);
        QObject::connect(s, &QDoubleSpinBox::valueChanged, [id] {
            dispatch(id, EV_VALUE_CHANGED);
            dispatch(id, EV_COMMIT);
        });
        break;
    }
    case K_SLIDER: {
        auto* s = static_cast<QSlider*>(w);
        QObject::connect(s, &QSlider::sliderPressed, [id] { dispatch(id, EV_LEFT_PRESS); });
        QObject::connect(s, &QSlider::valueChanged, [id, s] {
            Ctrl* cc = ctrl(id);
            if (cc && cc->buddy)
                cc->buddy->setText(QString::number(s->value()));
            dispatch(id, EV_VALUE_CHANGED);
            // While the handle is dragged each move reports a changed value only, and the commit
            // follows on release. A change by keyboard or wheel has no release, so it commits at
            // once.
            if (!s->isSliderDown())
                dispatch(id, EV_COMMIT);
        });
        QObject::connect(s, &QSlider::sliderReleased, [id] { dispatch(id, EV_COMMIT); });
        break;
    }
    default: break;
    }
}

// Derived classes must be tested before their bases. Radio buttons and check boxes are also
// checkable buttons, and labels and text boxes are also frames, so a later place in the list would
// give them the wrong kind.
Kind kindOf(QWidget* w)
{
    if (qobject_cast<QCustomPlot*>(w)) return K_GRAPH;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (qobject_cast<QRadioButton*>(w)) return K_RADIO;
        if (qobject_cast<QCheckBox*>(w)) return K_CHECK;
        // A checkable button is a switch only if the form gives it an onText property; otherwise
        // it is a plain toggle that keeps one label.
        if (b->isCheckable()) return b->property("onText").isValid() ? K_SWITCH : K_TOGGLE;
        return K_BUTTON;
    }
    if (qobject_cast<QComboBox*>(w)) return K_RING;
    // A read-only double spin box serves as an indicator. This is read once, when the control is
    // bound, so changing the flag later does not change the kind.
    if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) return d->isReadOnly() ? K_INDICATOR : K_DSPIN;
    if (qobject_cast<QSpinBox*>(w)) return K_SPIN;
    if (qobject_cast<QSlider*>(w)) return K_SLIDER;
    if (qobject_cast<QPlainTextEdit*>(w)) return K_TEXTBOX;
    if (qobject_cast<QLineEdit*>(w)) return K_TEXTLINE;
    if (qobject_cast<QLabel*>(w)) return K_PICTURE;
    if (qobject_cast<QFrame*>(w)) return K_DECO;
    return K_NONE;
}

// Copies text into a caller's buffer in the local 8-bit encoding, cut to fit and always
// terminated: "Voltage" into 5 bytes gives "Volt". A null buffer or a size of 0 or less is left
// untouched.
void copyText(const QString& s, char* buf, int size)
{
    if (!buf || size <= 0)
        return;
    const QByteArray b = s.toLocal8Bit();
    const int n = std::min<int>(b.size(), size - 1);
    std::memcpy(buf, b.constData(), size_t(n));
    buf[n] = '\0';
}

// The graph functions start here: it gives the plot widget only for a bound graph control and
// makes sure its state exists. *out is written only on success, so callers must test the result
// before using it.
QCustomPlot* plotOf(int id, Ctrl** out = nullptr)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_GRAPH)
        return nullptr;
    if (!c->graph)
        c->graph = new GraphState;
    if (out)
        *out = c;
    return static_cast<QCustomPlot*>(c->w.data());
}

void setPaletteColor(QWidget* w, QPalette::ColorRole role, int rgb)
{
    // Sets the role for the active, inactive and disabled groups alike, so a dimmed control keeps
    // the colour.
    QPalette p = w->palette();
    p.setColor(role, toColor(rgb));
    w->setPalette(p);
}

}  // namespace

// ---- start-up, resource and panels -----------------------------------------------------------

int UiInit()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    if (!g_clock.isValid())
        g_clock.start();
    if (!g_filter) {
        g_filter = new EventFilter;
        g_guard = new QTimer;
        g_guard->setSingleShot(true);
        // Coarse timers may be off by several percent, which would stretch the short waits asked
        // of WaitEvents().
        g_guard->setTimerType(Qt::PreciseTimer);
        QObject::connect(g_guard, &QTimer::timeout, [] {});
        g_drawTimer = new QTimer;
        g_drawTimer->setSingleShot(true);
        QObject::connect(g_drawTimer, &QTimer::timeout, [] { drawPending(); });
    }
    g_quit = false;
    return 1;
}

// Registers a binary resource file, from which UiLoadPanel() then reads its forms. Returns 1 on
// success, 0 for a null path, a missing file or one that Qt does not accept.
int UiLoadResource(const char* path)
{
    if (!path || !QFileInfo::exists(QString::fromLocal8Bit(path)))
        return 0;
    if (!QResource::registerResource(QString::fromLocal8Bit(path)))
        return 0;
    return 1;
}

void UiUnloadResource(const char* path)
{
    if (path)
        QResource::unregisterResource(QString::fromLocal8Bit(path));
}

// Loads a form and returns its handle, above 0. Errors are negative: -1 if UiInit() has not run,
// -2 if the form is not in the resources, -3 if the parent panel is gone, -4 if the form cannot be
// built.
int UiLoadPanel(int parent, const char* form)
{
    if (!g_filter)
        return -1;
    QFile f(QString::fromLatin1(":/") + QString::fromLatin1(form));
    if (!f.open(QIODevice::ReadOnly))
        return -2;
    QWidget* parentW = nullptr;
    if (parent > 0) {
        parentW = panelWidget(parent);
        if (!parentW)
            return -3;
    }
    FormLoader loader;
    QWidget* w = loader.load(&f, parentW);
    if (!w)
        return -4;
    // Read first, because the size given in the form is still needed after the widget has been
    // given its new parent or window flags.
    const QRect geo = w->geometry();
    if (parentW) {
        w->setParent(parentW);
        // A page fills its parent from the top left corner and stays hidden until
        // UiDisplayPanel(). A panel without a parent becomes a window of fixed size.
        w->setGeometry(0, 0, geo.width(), geo.height());
        w->hide();
    } else {
        w->setWindowFlags(Qt::Window);
        w->setFixedSize(geo.size());
    }
    Panel p;
    p.w = w;
    p.parent = parent;
    // Slots are only ever appended, so the handle of a discarded panel is not given out again.
    g_panels.push_back(p);
    const int handle = int(g_panels.size()) - 1;
    w->setProperty("qtamPanel", handle);
    // The filter on the panel itself is what catches its close box and, for a window, the repaint
    // request that lets waiting graphs draw in time.
    w->installEventFilter(g_filter);
    return handle;
}

void UiDiscardPanel(int panel)
{
    QWidget* w = panelWidget(panel);
    if (!w)
        return;
    // The entries are cut loose before the widget goes, so an event raised during its destruction
    // finds no control and no callback. The curves and items die with the plot widget; only the
    // state around them is deleted here.
    for (Ctrl& c : g_ctrls)
        if (c.panel == panel) {
            delete c.graph;
            c.graph = nullptr;
            c.w = nullptr;
            c.cb = nullptr;
        }
    delete w;
    g_panels[panel].w = nullptr;
    g_panels[panel].cb = nullptr;
}

void UiDisplayPanel(int panel)
{
    if (QWidget* w = panelWidget(panel)) {
        w->show();
        // Pages of one parent lie on top of each other, so showing one is not enough to bring it
        // into view.
        w->raise();
    }
}

void UiHidePanel(int panel)
{
    if (QWidget* w = panelWidget(panel))
        w->hide();
}

int UiPanelVisible(int panel)
{
    QWidget* w = panelWidget(panel);
    // True only if all parents are shown as well: a page inside a hidden window counts as not
    // visible.
    return w && w->isVisible() ? 1 : 0;
}

void UiSetPanelPos(int panel, int top, int left)
{
    if (QWidget* w = panelWidget(panel))
        w->move(left, top);
}

void UiGetPanelPos(int panel, int* top, int* left)
{
    QWidget* w = panelWidget(panel);
    if (top) *top = w ? w->y() : 0;
    if (left) *left = w ? w->x() : 0;
}

void UiSetActivePanel(int panel)
{
    if (QWidget* w = panelWidget(panel)) {
        // A page can be the active panel too, but only a window can be activated on the desktop.
        g_activePanel = panel;
        if (w->isWindow())
            w->activateWindow();
    }
}

int UiActivePanel() { return g_activePanel; }

void UiInstallPanelCallback(int panel, PanelCallback cb)
{
    if (panelWidget(panel))
        g_panels[panel].cb = cb;
}

void UiSetPanelTitle(int panel, const char* title)
{
    if (QWidget* w = panelWidget(panel))
        w->setWindowTitle(QString::fromUtf8(title));
}

// Ties an id to the widget with that object name and prepares it according to its kind. Returns 0,
// or -1 if the panel, the name or a usable kind is missing. Ids are shared by all panels, so each
// may be used once across the program.
int UiBindControl(int panel, int id, const char* name)
{
    QWidget* pw = panelWidget(panel);
    if (!pw || id < 0)
        return -1;
    QWidget* w = pw->findChild<QWidget*>(QString::fromLatin1(name));
    if (!w)
        return -1;
    // A control of a child page must not be found through the main panel.
    for (QWidget* up = w->parentWidget(); up && up != pw; up = up->parentWidget())
        if (up->property("qtamPanel").isValid())
            return -1;
    const Kind kind = kindOf(w);
    if (kind == K_NONE)
        return -1;
    // Ids may come in any order. Slots skipped over stay empty and count as unbound.
    if (id >= int(g_ctrls.size()))
        g_ctrls.resize(size_t(id) + 1);
    Ctrl& c = g_ctrls[id];
    c = Ctrl();
    c.w = w;
    c.panel = panel;
    c.kind = kind;
    c.name = QString::fromLatin1(name);
    if (kind == K_RING) {
        auto* cb = static_cast<QComboBox*>(w);
        // The form's "values" property lists the numbers behind the items. Four items with "1, 2,
        // 8" get 1, 2, 8 and 3: an item without an entry takes its own index.
        const QStringList vals = cb->property("values").toString().split(',', Qt::SkipEmptyParts);
        for (int i = 0; i < cb->count(); ++i)
            c.ringValues.push_back(i < vals.size() ? vals[i].trimmed().toInt() : i);
    }
    // A label named after the slider with "Value" added, such as gainValue for gain, shows its
    // number. It is optional.
    if (kind == K_SLIDER)
        c.buddy = pw->findChild<QLabel*>(c.name + QLatin1String("Value"));
    if (kind == K_SWITCH)
        updateSwitchText(static_cast<QAbstractButton*>(w));
    if (kind == K_GRAPH)
        c.graph = new GraphState;
    if (kind == K_INDICATOR) {
        auto* s = static_cast<QDoubleSpinBox*>(w);
        c.number = s->value();
        // The inner edit field would paint over the value that paintIndicator() draws.
        if (auto* edit = s->findChild<QLineEdit*>())
            edit->hide();
        s->ensurePolished();   // the style sheet's polish would take the next line back
        s->setAttribute(Qt::WA_OpaquePaintEvent);
        s->setFocusPolicy(Qt::NoFocus);
    }
    if (kind == K_SLIDER && c.buddy)
        c.buddy->setText(QString::number(static_cast<QSlider*>(w)->value()));
    watch(w, id);
    connectEvents(id, c);
    return 0;
}

int UiControlPanel(int id)
{
    Ctrl* c = ctrl(id);
    return c ? c->panel : 0;
}

// The text sits in one static buffer, so the pointer holds only until the next call. An unbound id
// gives an empty string.
const char* UiControlName(int id)
{
    static QByteArray name;
    Ctrl* c = ctrl(id);
    name = c ? c->name.toLatin1() : QByteArray();
    return name.constData();
}

void UiInstallCallback(int panel, int id, CtrlCallback cb)
{
    Ctrl* c = ctrl(id);
    // The panel must be the one the control was bound to; otherwise the call is ignored. A null
    // callback switches the control's events off.
    if (c && c->panel == panel)
        c->cb = cb;
}

// ---- event loop and waiting --------------------------------------------------------------------

int UiRunLoop()
{
    // A quit asked for before the loop starts would be lost, since exit() only ends a running
    // loop. The flag catches that case.
    if (g_quit)
        return 0;
    return QApplication::exec();
}

void UiQuit()
{
    g_quit = true;
    QCoreApplication::exit(0);
}

int UiQuitRequested() { return g_quit ? 1 : 0; }

void ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Handles events, sleeping until some arrive or the time is up. It returns after the first ones,
// often well before maxSeconds, so a caller who needs the full time must call it in a loop.
void WaitEvents(double maxSeconds)
{
    if (maxSeconds <= 0.0 || !g_guard) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // Rounded to whole milliseconds, with 1 as the least: 0.0126 s gives 13 and 0.0004 s gives 1
    // instead of 0.
    g_guard->start(std::max(1, int(maxSeconds * 1000.0 + 0.5)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// ---- control values ----------------------------------------------------------------------------

void SetValue(int, int id, int v)
{
    if (Ctrl* c = ctrl(id))
        setNumber(*c, v);
}

void SetValue(int, int id, unsigned v)
{
    if (Ctrl* c = ctrl(id))
        setNumber(*c, double(v));
}

void SetValue(int, int id, double v)
{
    if (Ctrl* c = ctrl(id))
        setNumber(*c, v);
}

void SetValue(int, int id, const char* text)
{
    Ctrl* c = ctrl(id);
    if (!c)
        return;
    // A null text counts as empty. Kinds that show text take it as it is; the rest read it as a
    // number, where unreadable text becomes 0.
    const QString s = QString::fromLocal8Bit(text ? text : "");
    switch (c->kind) {
    case K_TEXTLINE: static_cast<QLineEdit*>(c->w.data())->setText(s); break;
    case K_TEXTBOX: static_cast<QPlainTextEdit*>(c->w.data())->setPlainText(s); break;
    case K_PICTURE: static_cast<QLabel*>(c->w.data())->setText(s); break;
    case K_BUTTON: static_cast<QAbstractButton*>(c->w.data())->setText(s); break;
    default: setNumber(*c, s.toDouble()); break;
    }
}

int GetInt(int, int id)
{
    Ctrl* c = ctrl(id);
    return c ? int(getNumber(*c)) : 0;
}

double GetDouble(int, int id)
{
    Ctrl* c = ctrl(id);
    return c ? getNumber(*c) : 0.0;
}

void GetText(int, int id, char* buf, int size)
{
    Ctrl* c = ctrl(id);
    QString s;
    if (c) {
        switch (c->kind) {
        case K_TEXTLINE: s = static_cast<QLineEdit*>(c->w.data())->text(); break;
        case K_TEXTBOX: s = static_cast<QPlainTextEdit*>(c->w.data())->toPlainText(); break;
        case K_PICTURE: s = static_cast<QLabel*>(c->w.data())->text(); break;
        case K_BUTTON:
        case K_SWITCH:
        case K_TOGGLE: s = static_cast<QAbstractButton*>(c->w.data())->text(); break;
        case K_RING: s = static_cast<QComboBox*>(c->w.data())->currentText(); break;
        // Uses Qt's default of six significant digits, not the control's own decimals: 1234567
        // reads as 1.23457e+06.
        default: s = QString::number(getNumber(*c)); break;
        }
    }
    copyText(s, buf, size);
}

void GetValue(int panel, int id, int* v) { if (v) *v = GetInt(panel, id); }
// Keeps the low 16 bits only, so 65537 arrives as 1.
void GetValue(int panel, int id, uint16_t* v) { if (v) *v = static_cast<uint16_t>(GetInt(panel, id)); }
void GetValue(int panel, int id, double* v) { if (v) *v = GetDouble(panel, id); }

// ---- attributes ----------------------------------------------------------------------------------

void SetDimmed(int, int id, int dimmed)
{
    if (Ctrl* c = ctrl(id))
        c->w->setEnabled(!dimmed);
}

int IsDimmed(int, int id)
{
    Ctrl* c = ctrl(id);
    return c && !c->w->isEnabled() ? 1 : 0;
}

void SetVisible(int, int id, int visible)
{
    if (Ctrl* c = ctrl(id)) {
        c->w->setVisible(visible != 0);
        // A text box that is shown goes above its neighbours, which may occupy the same area.
        if (visible && c->kind == K_TEXTBOX)
            c->w->raise();
    }
}

int IsVisible(int, int id)
{
    Ctrl* c = ctrl(id);
    // Tells the control's own setting, not whether it can be seen: a control on a hidden panel
    // still answers 1. UiPanelVisible() tests real visibility instead.
    return c && !c->w->isHidden() ? 1 : 0;
}

void SetCtrlPos(int, int id, int left, int top)
{
    if (Ctrl* c = ctrl(id))
        c->w->move(left, top);
}

void GetCtrlRect(int, int id, int* top, int* left, int* height, int* width)
{
    Ctrl* c = ctrl(id);
    // An unbound id gives an empty rectangle, so all four results are 0.
    const QRect r = c ? c->w->geometry() : QRect();
    if (top) *top = r.y();
    if (left) *left = r.x();
    if (height) *height = r.height();
    if (width) *width = r.width();
}

void SetTextBgColor(int, int id, int rgb)
{
    Ctrl* c = ctrl(id);
    if (!c || c->bg == rgb)
        return;
    c->bg = rgb;
    // Entry fields take their background from Base, labels and frames from Window, so both are
    // set. The inner widgets need it too, since the edit field of a spin box paints its own
    // ground.
    setPaletteColor(c->w, QPalette::Base, rgb);
    setPaletteColor(c->w, QPalette::Window, rgb);
    for (QWidget* child : c->w->findChildren<QWidget*>()) {
        setPaletteColor(child, QPalette::Base, rgb);
        setPaletteColor(child, QPalette::Window, rgb);
    }
    c->w->setAutoFillBackground(true);
}

int GetTextBgColor(int, int id)
{
    Ctrl* c = ctrl(id);
    if (!c)
        return 0;
    return c->bg >= 0 ? c->bg : fromColor(c->w->palette().color(QPalette::Base));
}

void SetTextColor(int, int id, int rgb)
{
    Ctrl* c = ctrl(id);
    if (!c || c->fg == rgb)
        return;
    c->fg = rgb;
    setPaletteColor(c->w, QPalette::Text, rgb);
    setPaletteColor(c->w, QPalette::WindowText, rgb);
    for (QWidget* child : c->w->findChildren<QWidget*>())
        setPaletteColor(child, QPalette::Text, rgb);
}

int GetTextColor(int, int id)
{
    Ctrl* c = ctrl(id);
    if (!c)
        return 0;
    return c->fg >= 0 ? c->fg : fromColor(c->w->palette().color(QPalette::Text));
}

void SetTextBold(int, int id, int bold)
{
    Ctrl* c = ctrl(id);
    // Compares against 0 or 1, so the first call always gets through from -1, and any non-zero
    // argument counts as bold.
    if (!c || c->bold == (bold ? 1 : 0))
        return;
    c->bold = bold ? 1 : 0;
    QFont f = c->w->font();
    f.setBold(bold != 0);
    c->w->setFont(f);
}

int GetTextBold(int, int id)
{
    Ctrl* c = ctrl(id);
    return c && c->w->font().bold() ? 1 : 0;
}

void SetPrecision(int, int id, int decimals)
{
    Ctrl* c = ctrl(id);
    if (c && (c->kind == K_INDICATOR || c->kind == K_DSPIN)) {
        // Fewer decimals can round the value of the box, which would otherwise be reported as a
        // change made by the user.
        const QSignalBlocker block(c->w.data());
        auto* s = static_cast<QDoubleSpinBox*>(c->w.data());
        s->setDecimals(decimals);
        if (c->kind == K_INDICATOR) {
            // The shown number is rounded again and the dropped digits are lost: 3.14 at one
            // decimal becomes 3.1, and back at two decimals it reads 3.10 until a new value is
            // set.
            c->number = indicatorValue(s, c->number);
            s->update();
        }
    }
}

int GetPrecision(int, int id)
{
    Ctrl* c = ctrl(id);
    if (c && (c->kind == K_INDICATOR || c->kind == K_DSPIN))
        return static_cast<QDoubleSpinBox*>(c->w.data())->decimals();
    return 0;
}

void SetDecoColor(int, int id, int rgb)
{
    Ctrl* c = ctrl(id);
    if (!c)
        return;
    c->deco = rgb;
    setPaletteColor(c->w, QPalette::Window, rgb);
    c->w->setAutoFillBackground(true);
}

int GetDecoColor(int, int id)
{
    Ctrl* c = ctrl(id);
    if (!c)
        return 0;
    return c->deco >= 0 ? c->deco : fromColor(c->w->palette().color(QPalette::Window));
}

void SetSwitchTexts(int, int id, const char* onText, const char* offText)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_SWITCH)
        return;
    auto* b = static_cast<QAbstractButton*>(c->w.data());
    // The texts live as properties of the widget, the same ones a form can set, so
    // updateSwitchText() finds them either way. The current label is refreshed at once.
    b->setProperty("onText", QString::fromUtf8(onText));
    b->setProperty("offText", QString::fromUtf8(offText));
    updateSwitchText(b);
}

void GetSwitchTexts(int, int id, char* onText, char* offText, int size)
{
    Ctrl* c = ctrl(id);
    copyText(c ? c->w->property("onText").toString() : QString(), onText, size);
    copyText(c ? c->w->property("offText").toString() : QString(), offText, size);
}

void SetActiveCtrl(int, int id)
{
    if (Ctrl* c = ctrl(id))
        c->w->setFocus(Qt::OtherFocusReason);
}

// Starts from the widget that holds the focus within the panel's window and climbs until it meets
// a tagged control, since the focus may sit on an inner part. Returns -1 if there is none.
int GetActiveCtrl(int panel)
{
    QWidget* pw = panelWidget(panel);
    if (!pw)
        return -1;
    QWidget* top = pw->window();
    QWidget* f = top->focusWidget();
    for (; f; f = f->parentWidget()) {
        const QVariant v = f->property("qtamCtrl");
        if (v.isValid())
            return v.toInt();
    }
    return -1;
}

void SetTooltip(int, int id, const char* text)
{
    if (Ctrl* c = ctrl(id))
        c->w->setToolTip(QString::fromUtf8(text));
}

// ---- text boxes and rings --------------------------------------------------------------------

void TextBoxSetLine(int, int id, int line, const char* text)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_TEXTBOX || line < 0)
        return;
    auto* t = static_cast<QPlainTextEdit*>(c->w.data());
    QStringList lines = t->toPlainText().split('\n');
    while (lines.size() <= line)
        lines.append(QString());
    lines[line] = QString::fromUtf8(text ? text : "");
    t->setPlainText(lines.join('\n'));
}

void TextBoxGetLine(int, int id, int line, char* buf, int size)
{
    Ctrl* c = ctrl(id);
    QString s;
    if (c && c->kind == K_TEXTBOX) {
        const QStringList lines = static_cast<QPlainTextEdit*>(c->w.data())->toPlainText().split('\n');
        if (line >= 0 && line < lines.size())
            s = lines[line];
    }
    // The text leaves as UTF-8, matching what TextBoxSetLine() takes in; copyText() would use the
    // local encoding.
    const QByteArray b = s.toUtf8();
    if (buf && size > 0) {
        const int n = std::min<int>(b.size(), size - 1);
        std::memcpy(buf, b.constData(), size_t(n));
        buf[n] = '\0';
    }
}

void RingClear(int, int id)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_RING)
        return;
    const QSignalBlocker block(c->w.data());
    static_cast<QComboBox*>(c->w.data())->clear();
    c->ringValues.clear();
}

void RingAddItem(int, int id, const char* label, int value)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_RING)
        return;
    // Adding the first item to an empty combo box selects it, and the block keeps that from being
    // signalled.
    const QSignalBlocker block(c->w.data());
    static_cast<QComboBox*>(c->w.data())->addItem(QString::fromUtf8(label));
    c->ringValues.push_back(value);
}

void RingReplaceItem(int, int id, int index, const char* label, int value)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_RING || index < 0 || index >= int(c->ringValues.size()))
        return;
    const QSignalBlocker block(c->w.data());
    static_cast<QComboBox*>(c->w.data())->setItemText(index, QString::fromUtf8(label));
    c->ringValues[size_t(index)] = value;
}

int RingCount(int, int id)
{
    Ctrl* c = ctrl(id);
    return c && c->kind == K_RING ? int(c->ringValues.size()) : 0;
}

// The label comes back as UTF-8, cut to fit and terminated. An index out of range or a control
// that is not a ring gives an empty label and 0.
void RingGetItem(int, int id, int index, char* label, int size, int* value)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_RING || index < 0 || index >= int(c->ringValues.size())) {
        copyText(QString(), label, size);
        if (value) *value = 0;
        return;
    }
    const QByteArray b = static_cast<QComboBox*>(c->w.data())->itemText(index).toUtf8();
    if (label && size > 0) {
        const int n = std::min<int>(b.size(), size - 1);
        std::memcpy(label, b.constData(), size_t(n));
        label[n] = '\0';
    }
    if (value) *value = c->ringValues[size_t(index)];
}

void CreateTextMsg(int panel, const char* text, int left, int top, int pixelSize, int textRgb, int bgRgb)
{
    QWidget* pw = panelWidget(panel);
    if (!pw)
        return;
    auto* l = new QLabel(QString::fromUtf8(text), pw);
    QFont f = QApplication::font();
    // Qt does not accept a pixel size of 0 or less.
    f.setPixelSize(std::max(1, pixelSize));
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, toColor(textRgb));
    p.setColor(QPalette::Window, toColor(bgRgb));
    l->setPalette(p);
    l->setAutoFillBackground(true);
    // The values as given are kept on the label, so TextMsgGet() returns them exactly rather than
    // reading them back from the font and palette.
    l->setProperty("qtamTextRgb", textRgb);
    l->setProperty("qtamBgRgb", bgRgb);
    l->setProperty("qtamPixelSize", pixelSize);
    l->adjustSize();
    l->move(left, top);
    // A child added to a panel that is already on the screen stays hidden until it is shown
    // explicitly.
    l->show();
    g_panels[panel].msgs.push_back(l);
}

int TextMsgCount(int panel)
{
    return panelWidget(panel) ? int(g_panels[panel].msgs.size()) : 0;
}

void TextMsgGet(int panel, int index, char* text, int size, int* left, int* top, int* pixelSize, int* textRgb,
                int* bgRgb)
{
    // Stays null for an unknown panel or index and for a label that has been destroyed; all
    // results are then 0 or empty.
    QLabel* l = nullptr;
    if (panelWidget(panel) && index >= 0 && index < int(g_panels[panel].msgs.size()))
        l = g_panels[panel].msgs[size_t(index)];
    const QByteArray b = l ? l->text().toUtf8() : QByteArray();
    if (text && size > 0) {
        const int n = std::min<int>(b.size(), size - 1);
        std::memcpy(text, b.constData(), size_t(n));
        text[n] = '\0';
    }
    if (left) *left = l ? l->x() : 0;
    if (top) *top = l ? l->y() : 0;
    if (pixelSize) *pixelSize = l ? l->property("qtamPixelSize").toInt() : 0;
    if (textRgb) *textRgb = l ? l->property("qtamTextRgb").toInt() : 0;
    if (bgRgb) *bgRgb = l ? l->property("qtamBgRgb").toInt() : 0;
}

// ---- pictures ------------------------------------------------------------------------------------

int PictureLoad(int, int id, const char* file)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_PICTURE || !file)
        return 0;
    QString path = QString::fromLocal8Bit(file);
    // A relative path is tried from the working directory first and from the program's own
    // directory only if nothing is found there.
    if (QFileInfo(path).isRelative() && !QFileInfo::exists(path))
        path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + path;
    QPixmap pm(path);
    auto* l = static_cast<QLabel*>(c->w.data());
    if (pm.isNull()) {
        // A file that cannot be read removes the old picture, so PictureHasImage() answers 0
        // afterwards.
        l->clear();
        return 0;
    }
    l->setPixmap(pm);
    // The label takes the size of the picture, so the layout in the form only fixes its position.
    l->resize(pm.size());
    return 1;
}

int PictureHasImage(int, int id)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_PICTURE)
        return 0;
    const QPixmap pm = static_cast<QLabel*>(c->w.data())->pixmap();
    return pm.isNull() ? 0 : 1;
}

// ---- graphs ---------------------------------------------------------------------------------------

void GraphSetLabels(int, int id, const char* xLabel, const char* yLabel)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p)
        return;
    p->xAxis->setLabel(QString::fromUtf8(xLabel ? xLabel : ""));
    p->yAxis->setLabel(QString::fromUtf8(yLabel ? yLabel : ""));
    markDirty(*c, true);
}

void GraphShowYNumbers(int, int id, int show)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p)
        return;
    p->yAxis->setTickLabels(show != 0);
    p->yAxis->setTicks(show != 0);
    markDirty(*c, true);
}

void GraphDeleteAllPlots(int, int id)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p)
        return;
    for (PlotEntry& e : c->graph->plots) {
        if (e.graph) {
            e.graph->setVisible(false);
            // The points are dropped at once, so a curve in reserve holds no old data. Cursors are
            // not plots and stay where they are.
            e.graph->data()->clear();
            c->graph->freeGraphs.push_back(e.graph);
        }
        if (e.rect) {
            e.rect->setVisible(false);
            c->graph->freeRects.push_back(e.rect);
        }
    }
    c->graph->plots.clear();
    // Only the data layer has changed, so the axes need no redraw; the same holds when curves,
    // rectangles and cursors are added or moved.
    markDirty(*c);
}

int GraphPlotCount(int, int id)
{
    Ctrl* c = nullptr;
    return plotOf(id, &c) ? int(c->graph->plots.size()) : 0;
}

// Adds a curve, taking one from the reserve if there is any. The points are copied, so the arrays
// may be reused after the call; a count of 0 or less adds nothing.
void GraphPlotXY(int, int id, const double* x, const uint16_t* y, int n, int rgb, int thick)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p || n <= 0)
        return;
    QVector<double> xs(n), ys(n);
    for (int i = 0; i < n; ++i) {
        xs[i] = x[i];
        ys[i] = y[i];
    }
    QCPGraph* g = nullptr;
    if (!c->graph->freeGraphs.empty()) {
        g = c->graph->freeGraphs.front();
        c->graph->freeGraphs.pop_front();
        g->setVisible(true);
    } else {
        g = p->addGraph();
    }
    g->setPen(QPen(toColor(rgb), thick ? 2.5 : 1.0));
    // The last argument says that the points are already sorted, so x must be in ascending order:
    // the plot does not sort them and looks up the visible part on that basis.
    g->setData(xs, ys, true);
    PlotEntry e;
    e.kind = 1;
    e.rgb = rgb;
    e.thick = thick;
    e.graph = g;
    c->graph->plots.push_back(e);
    markDirty(*c);
}

void GraphPlotRect(int, int id, double x1, double y1, double x2, double y2, int outlineRgb, int fillRgb)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p)
        return;
    QCPItemRect* r = nullptr;
    if (!c->graph->freeRects.empty()) {
        r = c->graph->freeRects.front();
        c->graph->freeRects.pop_front();
        r->setVisible(true);
    } else {
        r = new QCPItemRect(p);
    }
    // The corners may come in any order. (5, 1) and (2, 4) give a top left of (2, 4) and a bottom
    // right of (5, 1), since y grows upwards on the plot.
    r->topLeft->setCoords(std::min(x1, x2), std::max(y1, y2));
    r->bottomRight->setCoords(std::max(x1, x2), std::min(y1, y2));
    r->setPen(QPen(toColor(outlineRgb)));
    r->setBrush(QBrush(toColor(fillRgb)));
    PlotEntry e;
    e.kind = 2;
    e.rgb = fillRgb;
    e.rect = r;
    e.x1 = x1;
    e.y1 = y1;
    e.x2 = x2;
    e.y2 = y2;
    c->graph->plots.push_back(e);
    markDirty(*c);
}

// Reports one plot by its place in drawing order; each result pointer may be null. Returns 0 if
// there is no such plot.
int GraphGetPlot(int, int id, int index, int* kind, int* rgb, double* x1, double* y1, double* x2, double* y2,
                 double* xs, double* ys, int maxPoints, int* nPoints, int* thick)
{
    Ctrl* c = nullptr;
    if (!plotOf(id, &c) || index < 0 || index >= int(c->graph->plots.size()))
        return 0;
    const PlotEntry& e = c->graph->plots[size_t(index)];
    if (kind) *kind = e.kind;
    if (rgb) *rgb = e.rgb;
    if (thick) *thick = e.thick;
    if (x1) *x1 = e.x1;
    if (y1) *y1 = e.y1;
    if (x2) *x2 = e.x2;
    if (y2) *y2 = e.y2;
    int n = 0;
    if (e.graph) {
        // The loop runs on past maxPoints, so nPoints is the full length: a curve of 500 points
        // with room for 100 fills 100 and reports 500. A rectangle reports 0.
        for (auto it = e.graph->data()->constBegin(); it != e.graph->data()->constEnd(); ++it, ++n)
            if (n < maxPoints) {
                if (xs) xs[n] = it->key;
                if (ys) ys[n] = it->value;
            }
    }
    if (nPoints) *nPoints = n;
    return 1;
}

// Places vertical cursor 1, 2 or 3 and creates its line on first use. The first is a solid blue
// line, the others are dashed and grey.
void GraphSetCursor(int, int id, int cursor, double x, double y)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p || cursor < 1 || cursor > 3)
        return;
    const int i = cursor - 1;
    if (!c->graph->cursorLine[i]) {
        auto* l = new QCPItemStraightLine(p);
        QPen pen(i == 0 ? QColor(0, 0, 160) : QColor(60, 60, 60));
        pen.setWidthF(i == 0 ? 2.0 : 1.5);
        if (i != 0)
            pen.setStyle(Qt::DashLine);
        l->setPen(pen);
        c->graph->cursorLine[i] = l;
    }
    // Two points with the same x make the line vertical, and it runs over the full height whatever
    // their y values are. The y of the cursor is only stored for GraphGetCursor().
    c->graph->cursorLine[i]->point1->setCoords(x, 0.0);
    c->graph->cursorLine[i]->point2->setCoords(x, 1.0);
    c->graph->cursorX[i] = x;
    c->graph->cursorY[i] = y;
    markDirty(*c);
}

void GraphGetCursor(int, int id, int cursor, double* x, double* y)
{
    Ctrl* c = nullptr;
    const bool ok = plotOf(id, &c) && cursor >= 1 && cursor <= 3;
    if (x) *x = ok ? c->graph->cursorX[cursor - 1] : 0.0;
    if (y) *y = ok ? c->graph->cursorY[cursor - 1] : 0.0;
}

void GraphSetXRange(int, int id, double min, double max)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p)
        return;
    // A changed range costs a full replot, so setting the same range again, as a caller may do
    // with every frame, ends here.
    if (p->xAxis->range().lower == min && p->xAxis->range().upper == max)
        return;
    p->xAxis->setRange(min, max);
    markDirty(*c, true);
}

void GraphSetYRange(int, int id, double min, double max)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p)
        return;
    if (p->yAxis->range().lower == min && p->yAxis->range().upper == max)
        return;
    p->yAxis->setRange(min, max);
    markDirty(*c, true);
}

void GraphGetXRange(int, int id, double* min, double* max)
{
    QCustomPlot* p = plotOf(id);
    if (min) *min = p ? p->xAxis->range().lower : 0.0;
    if (max) *max = p ? p->xAxis->range().upper : 0.0;
}

void GraphGetYRange(int, int id, double* min, double* max)
{
    QCustomPlot* p = plotOf(id);
    if (min) *min = p ? p->yAxis->range().lower : 0.0;
    if (max) *max = p ? p->yAxis->range().upper : 0.0;
}

// ---- strip chart ---------------------------------------------------------------------------------

void StripSetup(int, int id, int pointsPerScreen, int traces, const int* rgb)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p || traces < 1 || traces > 16 || pointsPerScreen < 2)
        return;
    GraphState& g = *c->graph;
    bool same = g.points == pointsPerScreen && g.traces == traces && p->graphCount() == traces;
    for (int t = 0; same && t < traces; ++t)
        same = g.traceRgb[t] == rgb[t];
    if (same)
        return;
    p->clearGraphs();
    g.points = pointsPerScreen;
    g.traces = traces;
    for (int t = 0; t < traces; ++t) {
        g.traceRgb[t] = rgb[t];
        QCPGraph* gr = p->addGraph();
        // A width of 0 makes a cosmetic pen, which is one pixel wide at any scale.
        gr->setPen(QPen(toColor(rgb[t]), 0.0));
    }
    // Keys run from 0 to the number of points less one: 200 points give 0 to 199.
    p->xAxis->setRange(0, pointsPerScreen - 1);
    markDirty(*c, true);
}

// Replaces the content of all traces. The data is interleaved, one value per trace for each
// sample, and the trace count must match StripSetup(), or the call is ignored.
void StripPlot(int, int id, const double* data, int n, int traces)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p || traces < 1 || traces != c->graph->traces || p->graphCount() != traces)
        return;
    GraphState& g = *c->graph;
    const int per = n / traces;
    // The newest point sits at the right end of the window.
    const int firstKey = g.points - per;
    if (g.keys.size() != per) {
        g.keys.resize(per);
        g.values.resize(per);
    }
    for (int i = 0; i < per; ++i)
        g.keys[i] = firstKey + i;
    for (int t = 0; t < traces; ++t) {
        // With three traces, sample 2 of trace 1 is data[2 * 3 + 1], the element at index 7.
        for (int i = 0; i < per; ++i)
            g.values[i] = data[i * traces + t];
        p->graph(t)->setData(g.keys, g.values, true);
    }
    markDirty(*c);
}

// Traces count from 1 here. Returns the full number of points even if fewer were copied, so a call
// with null values asks for the length alone.
int StripGetTrace(int, int id, int trace, double* values, int maxPoints)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p || trace < 1 || trace > p->graphCount())
        return 0;
    int n = 0;
    auto d = p->graph(trace - 1)->data();
    for (auto it = d->constBegin(); it != d->constEnd(); ++it, ++n)
        if (n < maxPoints && values)
            values[n] = it->value;
    return n;
}

int StripTraceColor(int, int id, int trace)
{
    Ctrl* c = nullptr;
    if (!plotOf(id, &c) || trace < 1 || trace > c->graph->traces)
        return -1;
    return c->graph->traceRgb[trace - 1];
}

// Draws all waiting graphs at once, without regard to the 16 ms pace.
void UiFlushDrawing()
{
    for (Ctrl& c : g_ctrls)
        if (c.graph && c.graph->dirty && c.w)
            drawNow(c);
}

int UiDrawCount(int, int id)
{
    Ctrl* c = nullptr;
    return plotOf(id, &c) ? c->graph->drawCount : 0;
}

// ---- popups ----------------------------------------------------------------------------------------

int ConfirmPopup(const char* title, const char* message)
{
    if (g_confirm)
        return g_confirm(title, message) ? 1 : 0;
    // No is the default button, so pressing Enter without reading does not confirm; closing the
    // box counts as No too.
    const auto r = QMessageBox::question(nullptr, QString::fromUtf8(title), QString::fromUtf8(message),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return r == QMessageBox::Yes ? 1 : 0;
}

// Returns 1 with the path filled in, 0 if the user cancels, and -1 if the path does not fit. The
// path is written in the local 8-bit encoding.
int FileSelectPopup(const char* startDir, const char* defaultName, const char* filter, const char* title, int mode,
                    const char* confirmText, char* path, int size)
{
    if (g_file)
        return g_file(startDir, defaultName, filter, title, mode, path, size);
    QFileDialog dlg(nullptr, QString::fromUtf8(title), QString::fromLocal8Bit(startDir));
    dlg.setNameFilter(QString::fromLatin1(filter));
    dlg.selectFile(QString::fromLocal8Bit(defaultName));
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);   // the program asks itself
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    if (mode == FILE_LOAD) {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
    }
    if (confirmText && *confirmText)
        dlg.setLabelText(QFileDialog::Accept, QString::fromUtf8(confirmText));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return 0;
    const QByteArray p = dlg.selectedFiles().first().toLocal8Bit();
    // The length must be below size to leave room for the terminator: a path of 10 bytes needs 11.
    // Nothing is cut, because a shortened path would name another file.
    if (!path || size <= p.size())
        return -1;
    std::memcpy(path, p.constData(), size_t(p.size()));
    path[p.size()] = '\0';
    return 1;
}

// Passing null brings the dialogs back.
void SetConfirmAnswerer(ConfirmAnswerer fn) { g_confirm = fn; }
void SetFileAnswerer(FileAnswerer fn) { g_file = fn; }

// ---- keyboard and simulated input ------------------------------------------------------------------

void UiAddShortcut(int panel, const char* keys, int id)
{
    QWidget* pw = panelWidget(panel);
    if (!pw)
        return;
    auto* s = new QShortcut(QKeySequence(QString::fromLatin1(keys)), pw);
    // The key works wherever the focus is within the window. It goes through UiClick(), so a
    // dimmed control does not react to it.
    s->setContext(Qt::WindowShortcut);
    QObject::connect(s, &QShortcut::activated, [panel, id] { UiClick(panel, id); });
}

void UiClick(int, int id)
{
    Ctrl* c = ctrl(id);
    if (!c || !c->w->isEnabled())
        return;
    if (auto* b = qobject_cast<QAbstractButton*>(c->w.data())) {
        b->click();   // pressed, then clicked: press and commit as with the mouse
        return;
    }
    // Controls that are not buttons have no click of their own, so press and commit are dispatched
    // directly, in the order a user would cause them.
    dispatch(id, EV_LEFT_PRESS);
    dispatch(id, EV_COMMIT);
}

void UiRightClick(int, int id) { dispatch(id, EV_RIGHT_CLICK); }
void UiKeyPress(int, int id) { dispatch(id, EV_KEY); }

// Acts as if the user had entered the value. setNumber() is silent, so the two events are raised
// here, in the same order as from the widget itself; a dimmed control ignores the call.
void UiUserSetValue(int, int id, double v)
{
    Ctrl* c = ctrl(id);
    if (!c || !c->w->isEnabled())
        return;
    setNumber(*c, v);
    dispatch(id, EV_VALUE_CHANGED);
    dispatch(id, EV_COMMIT);
}

void UiClosePanel(int panel)
{
    // Takes the same way as the close box: the event filter gives a panel callback the say, and
    // without one the panel simply closes.
    if (QWidget* w = panelWidget(panel))
        w->close();
}
