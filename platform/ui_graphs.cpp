// User-interface runtime: graphs (curves, rectangles, cursors) and the strip chart, and
// their fast painting: redraws coalesced to the screen's pace, the data layer painted
// straight onto the screen over one picture of everything below it.
#include "platform/ui_private.h"

#include <QPainter>
#include <QPixmap>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace ui_private {

QElapsedTimer g_clock;
QTimer* g_drawTimer = nullptr;

namespace {

constexpr int kFrameMs = 16;  // drawing pace of the graphs
bool g_drawPosted = false;    // a drawing of the graphs is waiting in the queue of events

// QCustomPlot draws a layer only into a picture of its own.  The data layer is drawn
// straight onto the screen instead, with the layer's own drawing function, reached
// through this derived name.
struct LayerDraw : QCPLayer {
    static void on(QCPLayer* layer, QCPPainter* painter) { (layer->*(&LayerDraw::draw))(painter); }
};

// The data layer (curves, rectangles, cursors), which lies on top of all others, gets no
// picture of its own: it is drawn straight onto the screen, over one opaque picture of
// everything below it (background, grid, axes, labels) that the plot makes again only
// after a full replot.  A frame then costs its curves and one copy of that picture.
class DataLayer : public QCPAbstractPaintBuffer {
public:
    DataLayer(QCPLayer* layer, const QSize& size, double dpr)
        : QCPAbstractPaintBuffer(size, dpr), mLayer(layer), mScratch(1, 1)
    {}
    // A full replot draws every layer into its picture; this one's goes nowhere.
    QCPPainter* startPainting() override { return new QCPPainter(&mScratch); }
    void draw(QCPPainter* painter) const override
    {
        if (painter && painter->isActive() && mLayer)
            LayerDraw::on(mLayer, painter);
    }
    void clear(const QColor&) override {}

protected:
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
        connect(this, &QCustomPlot::beforeReplot, this, [this] {
            mBaseStale = true;
            mBoundsKnown = false;
        });
    }
    // Whether a picture the next frame needs must be made again.  With the data layer on
    // the screen only the base is a picture: the data layer is drawn afresh in every
    // repaint, so a curve, rectangle or cursor added to it or taken from it (which marks
    // its buffer) asks for no replot.
    bool buffersInvalid()
    {
        if (dataOnScreen())
            return mPaintBuffers.first()->invalidated();
        return hasInvalidatedPaintBuffers();
    }

    // Puts the "main" layer on top, on its own, with everything else in the one
    // picture below it.
    void dataOnTop()
    {
        QCPLayer* dataLayer = layer(QLatin1String("main"));
        dataLayer->setMode(QCPLayer::lmBuffered);
        layer(QLatin1String("overlay"))->setMode(QCPLayer::lmLogical);
        moveLayer(dataLayer, layer(QLatin1String("overlay")), QCustomPlot::limAbove);
        setupPaintBuffers();
        if (mPaintBuffers.size() == 2)
            mPaintBuffers.last() = QSharedPointer<QCPAbstractPaintBuffer>(
                new DataLayer(dataLayer, mPaintBuffers.last()->size(), mPaintBuffers.last()->devicePixelRatio()));
        mTop = mPaintBuffers.size() == 2 ? mPaintBuffers.last().data() : nullptr;
        mBaseStale = true;  // the next replot links the data layer to its place
    }

    // A hidden plot is not drawn: what changed meanwhile is drawn once it is shown, or
    // when its picture is taken while it is hidden.
    void drawWhenSeen() { mUnseenChange = true; }

    // The part of the data area a repaint of the data layer must cover: where its curves,
    // rectangles and cursors were at the last repaint and where they are now.  Anything
    // else on the layer, or a curve with a fill, covers the whole area.
    QRect dataRepaintArea()
    {
        const QRect area = xAxis->axisRect()->rect();
        const QRect now = dataBounds(area);
        const QRect both = mBoundsKnown ? (now | mLastBounds) : area;
        mLastBounds = now;
        mBoundsKnown = true;
        return both & area;
    }

    // Whether the data layer is on top, on the screen, with only the base below it: a
    // frame that changes only the data then needs no more than a repaint.
    bool dataOnScreen() const { return mTop && mPaintBuffers.size() == 2 && mPaintBuffers.last().data() == mTop; }

    // Everything below the data layer as one opaque picture, made again after a replot.
    const QPixmap& base()
    {
        const double dpr = bufferDevicePixelRatio();
        const QSize px = mViewport.size() * dpr;
        if (mBaseStale || mBase.size() != px) {
            mBase = QPixmap(px);
            mBase.setDevicePixelRatio(dpr);
            mBase.fill(mBackgroundBrush.style() == Qt::SolidPattern ? mBackgroundBrush.color() : QColor(Qt::white));
            QCPPainter p(&mBase);
            if (mBackgroundBrush.style() != Qt::NoBrush && mBackgroundBrush.style() != Qt::SolidPattern)
                p.fillRect(QRect(QPoint(0, 0), mViewport.size()), mBackgroundBrush);
            drawBackground(&p);
            mPaintBuffers.first()->draw(&p);
            mBaseStale = false;
        }
        return mBase;
    }

protected:
    bool event(QEvent* e) override
    {
        // the plot's own replot queued while it is hidden waits until it is seen
        if (e->type() == QEvent::MetaCall && mReplotQueued && !isVisible()) {
            mReplotQueued = false;
            mUnseenChange = true;
            return true;
        }
        return QCustomPlot::event(e);
    }
    void showEvent(QShowEvent* event) override
    {
        QCustomPlot::showEvent(event);
        drawUnseenChange();
    }
    void paintEvent(QPaintEvent* event) override
    {
        drawUnseenChange();  // a picture taken of the hidden plot
        if (!dataOnScreen() || !qFuzzyCompare(bufferDevicePixelRatio(), devicePixelRatioF())) {
            QCustomPlot::paintEvent(event);
            return;
        }
        QCPPainter painter(this);
        if (!painter.isActive())
            return;
        // only the part asked for (a frame asks for the data area alone) is copied
        const QRect r = event->rect();
        const double dpr = bufferDevicePixelRatio();
        painter.drawPixmap(QPointF(r.topLeft()), base(), QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
        mPaintBuffers.last()->draw(&painter);
    }

private:
    QRect dataBounds(const QRect& area)
    {
        constexpr double kPad = 3.0;  // the widest pen's half, and a pixel of rounding
        QRectF box;
        for (QCPLayerable* l : layer(QLatin1String("main"))->children()) {
            if (!l->realVisibility() || qobject_cast<QCPLayout*>(l))
                continue;  // hidden, or a layout (which draws nothing itself)
            if (auto* g = qobject_cast<QCPGraph*>(l)) {
                if (g->brush().style() != Qt::NoBrush || g->channelFillGraph() || !g->scatterStyle().isNone() ||
                    g->lineStyle() != QCPGraph::lsLine)
                    return area;
                bool keys = false, values = false;
                const QCPRange k = g->getKeyRange(keys), v = g->getValueRange(values);
                if (!keys || !values)
                    continue;  // no points: nothing drawn
                box |= QRectF(QPointF(xAxis->coordToPixel(k.lower), yAxis->coordToPixel(v.upper)),
                              QPointF(xAxis->coordToPixel(k.upper), yAxis->coordToPixel(v.lower)))
                           .normalized()
                           .adjusted(-kPad, -kPad, kPad, kPad);
            } else if (auto* r = qobject_cast<QCPItemRect*>(l)) {
                box |= QRectF(r->topLeft->pixelPosition(), r->bottomRight->pixelPosition())
                           .normalized()
                           .adjusted(-kPad, -kPad, kPad, kPad);
            } else if (auto* line = qobject_cast<QCPItemStraightLine*>(l)) {
                const QPointF a = line->point1->pixelPosition(), b = line->point2->pixelPosition();
                if (std::abs(a.x() - b.x()) > 0.5)
                    return area;  // only an upright line stays in its column
                box |= QRectF(a.x() - kPad, area.top(), 2 * kPad, area.height());
            } else {
                return area;
            }
        }
        return box.toAlignedRect() & area;
    }

    void drawUnseenChange()
    {
        if (!mUnseenChange)
            return;
        mUnseenChange = false;
        replot(QCustomPlot::rpQueuedRefresh);
    }

    QPixmap mBase;
    bool mBaseStale = true;
    bool mUnseenChange = false;
    QRect mLastBounds;          // where the data layer was at the last repaint
    bool mBoundsKnown = false;  // false after a whole repaint: the next covers the area
    const QCPAbstractPaintBuffer* mTop = nullptr;
};

void drawNow(Ctrl& c)
{
    auto* plot = qobject_cast<QCustomPlot*>(c.w.data());
    if (!plot || !c.graph)
        return;
    c.graph->dirty = false;
    if (!plot->isVisible()) {
        c.graph->axesChanged = false;  // the whole plot is drawn when it is seen
        static_cast<Plot*>(plot)->drawWhenSeen();
        return;
    }
    c.graph->lastDrawMs = g_clock.elapsed();
    c.graph->drawCount++;
    if (c.graph->axesChanged || static_cast<Plot*>(plot)->buffersInvalid()) {
        c.graph->axesChanged = false;
        plot->replot(QCustomPlot::rpQueuedRefresh);
    } else if (static_cast<Plot*>(plot)->dataOnScreen()) {
        // the data layer is drawn in the repaint, where it was and where it is now,
        // inside the data area (its curves, rectangles and cursors are cut at the edges)
        plot->update(static_cast<Plot*>(plot)->dataRepaintArea());
    } else {
        plot->layer(QLatin1String("main"))->replot();
    }
}

void markDirty(Ctrl& c, bool axes = false)
{
    if (!c.graph)
        return;
    if (axes)
        c.graph->axesChanged = true;
    c.graph->dirty = true;
    if (g_drawTimer && !g_drawTimer->isActive() && !g_drawPosted) {
        const qint64 wait = c.graph->lastDrawMs + kFrameMs - g_clock.elapsed();
        if (wait > 0) {
            g_drawTimer->start(int(wait));
        } else {
            // due now: drawn in the next pass of events, before the window repaints, so
            // that the graphs and the numbers of one frame reach the screen in one repaint
            // (a timer would come after that repaint and ask for another)
            g_drawPosted = true;
            QMetaObject::invokeMethod(
                g_drawTimer,
                [] {
                    g_drawPosted = false;
                    drawPending();
                },
                Qt::QueuedConnection);
        }
    }
}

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

// The strip chart's legend: its named traces side by side in a row above the chart,
// where it covers no line.  No names, no legend and no row.
void applyLegend(QCustomPlot* p, const GraphState& g)
{
    bool any = false;
    for (int t = 0; t < p->graphCount() && t < 16; ++t) {
        QCPGraph* gr = p->graph(t);
        gr->setName(g.traceName[t]);
        if (g.traceName[t].isEmpty())
            gr->removeFromLegend();
        else if (!p->legend->hasItemWithPlottable(gr))
            gr->addToLegend();
        any = any || !g.traceName[t].isEmpty();
    }
    QCPLegend* legend = p->legend;
    const bool placed = legend->layout() == p->plotLayout();
    if (any && !placed) {
        if (legend->layout())
            legend->layout()->take(legend);
        legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
        legend->setWrap(0);
        legend->setBorderPen(Qt::NoPen);
        legend->setBrush(Qt::NoBrush);
        QFont f = p->font();
        f.setPointSize(7);
        legend->setFont(f);
        legend->setIconSize(18, 8);
        legend->setRowSpacing(0);
        legend->setColumnSpacing(10);
        legend->setMargins(QMargins(2, 1, 2, 0));
        p->plotLayout()->insertRow(0);
        p->plotLayout()->addElement(0, 0, legend);
        p->plotLayout()->setRowStretchFactor(0, 0.001);
        legend->setVisible(true);
    }
    // sorted by trace: the legend lists the entries in the order they were added
    legend->clearItems();
    for (int t = 0; t < p->graphCount() && t < 16; ++t)
        if (!g.traceName[t].isEmpty())
            p->graph(t)->addToLegend();
    legend->setVisible(any);
}

}  // namespace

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
    if (next >= 0 && g_drawTimer && !g_drawTimer->isActive())
        g_drawTimer->start(int(next));
}

QWidget* newPlot(QWidget* parent, const QString& name)
{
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

}  // namespace ui_private

using namespace ui_private;

// ---- graphs ---------------------------------------------------------------------------------------

void GraphSetLabels(int, int id, const char* xLabel, const char* yLabel)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p)
        return;
    p->xAxis->setLabel(TextFromC(xLabel));
    p->yAxis->setLabel(TextFromC(yLabel));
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
            e.graph->data()->clear();
            c->graph->freeGraphs.push_back(e.graph);
        }
        if (e.rect) {
            e.rect->setVisible(false);
            c->graph->freeRects.push_back(e.rect);
        }
    }
    c->graph->plots.clear();
    markDirty(*c);
}

int GraphPlotCount(int, int id)
{
    Ctrl* c = nullptr;
    return plotOf(id, &c) ? int(c->graph->plots.size()) : 0;
}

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
    g->setPen(QPen(toColor(rgb), thick ? 2.5 : 1.0));  // solid again, whatever it was
    g->setData(xs, ys, true);
    PlotEntry e;
    e.kind = 1;
    e.rgb = rgb;
    e.thick = thick;
    e.graph = g;
    c->graph->plots.push_back(e);
    markDirty(*c);
}

void GraphSetPlotLook(int, int id, int index, int rgb, int dashed)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p || index < 0 || index >= int(c->graph->plots.size()))
        return;
    PlotEntry& e = c->graph->plots[size_t(index)];
    if (e.kind != 1 || !e.graph)
        return;
    QPen pen(toColor(rgb), e.thick ? 2.5 : 1.0);
    pen.setStyle(dashed ? Qt::DashLine : Qt::SolidLine);
    if (pen == e.graph->pen())
        return;
    e.rgb = rgb;
    e.graph->setPen(pen);
    markDirty(*c);
}

int GraphPlotDashed(int, int id, int index)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p || index < 0 || index >= int(c->graph->plots.size()) || !c->graph->plots[size_t(index)].graph)
        return 0;
    return c->graph->plots[size_t(index)].graph->pen().style() == Qt::DashLine ? 1 : 0;
}

namespace {
// The cursors are drawn above every rectangle: each comes last in its layer again.
void raiseCursors(GraphState& g)
{
    for (QCPItemStraightLine* l : g.cursorLine)
        if (l)
            l->setLayer(l->layer());
}
}  // namespace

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
    raiseCursors(*c->graph);
    markDirty(*c);
}

int GraphCursorsOnTop(int, int id)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p)
        return 0;
    // the drawing order of the layer: nothing visible that is no cursor after a cursor
    bool cursorSeen = false;
    for (QCPLayerable* l : p->layer(QLatin1String("main"))->children()) {
        bool isCursor = false;
        for (QCPItemStraightLine* cl : c->graph->cursorLine)
            isCursor = isCursor || l == cl;
        if (isCursor)
            cursorSeen = true;
        else if (cursorSeen && l->visible() && qobject_cast<QCPItemRect*>(l))
            return 0;
    }
    return 1;
}

int GraphGetPlot(int, int id, int index, int* kind, int* rgb, double* x1, double* y1, double* x2, double* y2,
                 double* xs, double* ys, int maxPoints, int* nPoints, int* thick)
{
    Ctrl* c = nullptr;
    if (!plotOf(id, &c) || index < 0 || index >= int(c->graph->plots.size()))
        return 0;
    const PlotEntry& e = c->graph->plots[size_t(index)];
    if (kind)
        *kind = e.kind;
    if (rgb)
        *rgb = e.rgb;
    if (thick)
        *thick = e.thick;
    if (x1)
        *x1 = e.x1;
    if (y1)
        *y1 = e.y1;
    if (x2)
        *x2 = e.x2;
    if (y2)
        *y2 = e.y2;
    int n = 0;
    if (e.graph) {
        for (auto it = e.graph->data()->constBegin(); it != e.graph->data()->constEnd(); ++it, ++n)
            if (n < maxPoints) {
                if (xs)
                    xs[n] = it->key;
                if (ys)
                    ys[n] = it->value;
            }
    }
    if (nPoints)
        *nPoints = n;
    return 1;
}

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
    if (x)
        *x = ok ? c->graph->cursorX[cursor - 1] : 0.0;
    if (y)
        *y = ok ? c->graph->cursorY[cursor - 1] : 0.0;
}

void GraphSetXRange(int, int id, double min, double max)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p)
        return;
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
    if (min)
        *min = p ? p->xAxis->range().lower : 0.0;
    if (max)
        *max = p ? p->xAxis->range().upper : 0.0;
}

void GraphGetYRange(int, int id, double* min, double* max)
{
    QCustomPlot* p = plotOf(id);
    if (min)
        *min = p ? p->yAxis->range().lower : 0.0;
    if (max)
        *max = p ? p->yAxis->range().upper : 0.0;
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
        gr->setPen(QPen(toColor(rgb[t]), 0.0));
    }
    applyLegend(p, g);
    p->xAxis->setRange(0, pointsPerScreen - 1);
    markDirty(*c, true);
}

void StripSetLegend(int, int id, const char* const* names, int traces)
{
    Ctrl* c = nullptr;
    QCustomPlot* p = plotOf(id, &c);
    if (!p || traces < 1 || traces > 16)
        return;
    GraphState& g = *c->graph;
    bool same = true;
    for (int t = 0; t < 16; ++t) {
        const QString name = t < traces && names[t] ? TextFromC(names[t]) : QString();
        same = same && g.traceName[t] == name;
        g.traceName[t] = name;
    }
    if (same)
        return;
    applyLegend(p, g);
    markDirty(*c, true);
}

void StripGetLegend(int, int id, char* text, int size)
{
    QCustomPlot* p = plotOf(id);
    QString shown;
    if (p && p->legend->visible())
        for (int i = 0; i < p->legend->itemCount(); ++i)
            if (auto* item = qobject_cast<QCPPlottableLegendItem*>(p->legend->item(i)))
                shown += (shown.isEmpty() ? QString() : QStringLiteral(" | ")) + item->plottable()->name();
    CopyText(shown, text, size);
}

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
        for (int i = 0; i < per; ++i)
            g.values[i] = data[i * traces + t];
        p->graph(t)->setData(g.keys, g.values, true);
    }
    markDirty(*c);
}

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
