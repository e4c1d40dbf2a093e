// The viewer window for recordings (see viewer.h).
#include "platform/qt_text.h"
#include "platform/viewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

// Shows one recording at a time in a Qt window: a text header, three curves over a shared
// horizontal axis, and a line of figures for the samples in view. The functions share one state,
// g_v, which holds the widgets, the caller's two callbacks and the few numbers behind the axis.
// ViewerShow builds the window when there is none, stores the numbers, then fills the curves from
// them, in that order. Later changes of range, axis or band end in updateFigures, which hands the
// visible samples and the band to the caller's callback. While the program itself sets fields or
// ranges, a flag holds those updates back.
struct Viewer {
    // Becomes null by itself if the window is destroyed, so testing it also guards the plain
    // pointers below, whose widgets are children of this window.
    QPointer<QWidget> window;
    QPlainTextEdit* header = nullptr;
    QLabel* note = nullptr;
    QLabel* message = nullptr;
    QCustomPlot* plot = nullptr;
    QComboBox* axis = nullptr;
    QLabel* figures = nullptr;
    QCheckBox* bandOn = nullptr;
    QDoubleSpinBox* setPoint = nullptr;
    QDoubleSpinBox* upper = nullptr;
    QDoubleSpinBox* lower = nullptr;
    QPushButton* fromParameters = nullptr;
    ViewerFiguresFn figuresFn = nullptr;
    ViewerBandFn bandFn = nullptr;
    // Number of samples in the curves; 0 after a failed read, whatever count the content carried.
    int n = 0;
    double increment = 0.0;
    // True only while increment is above 0: ViewerShow and ViewerUseTime both enforce this. Time
    // keys therefore rise from sample to sample, and updateFigures can divide by the increment.
    bool useTime = false;
    bool filling = false;  // the fields are being set by the program, not the operator
};
Viewer g_v;

// The x of sample i (0-based): its number (1 ...) or its time (number x increment).
double xOf(int i) { return g_v.useTime ? double(i + 1) * g_v.increment : double(i + 1); }

// Turns the horizontal range into the first and last sample inside it and has the callback write
// the text for them. It reads the range from the plot and the band from the fields, so both must
// be set before the call.
void updateFigures()
{
    if (!g_v.window || !g_v.figuresFn)
        return;
    // An empty recording is passed on as 0 .. -1, a range with no samples.
    int first = 0, last = -1;
    if (g_v.n > 0) {
        const QCPRange r = g_v.plot->xAxis->range();
        const double per = g_v.useTime ? g_v.increment : 1.0;
        // Rounds inwards to samples that lie within the range, then goes from the 1-based number
        // to the 0-based index. A range of 2.3 to 5.7 gives first = 3 - 1 = 2 and last = 5 - 1 =
        // 4, which are samples 3 to 5. The 1e-9 keeps a sample lying exactly on the border when
        // the division is off by a rounding error. Between two samples, as in 2.2 to 2.8, last (1)
        // comes out below first (2).
        first = std::max(0, int(std::ceil(r.lower / per - 1e-9)) - 1);
        last = std::min(g_v.n - 1, int(std::floor(r.upper / per + 1e-9)) - 1);
    }
    ViewerBand band;
    ViewerGetBand(&band);
    char text[1024];
    g_v.figuresFn(first, last, &band, text, int(sizeof text));
    g_v.figures->setText(TextFromC(text));
}

QDoubleSpinBox* bandField(QWidget* parent)
{
    auto* s = new QDoubleSpinBox(parent);
    // Whole pixels from 0 to 1000000. The lower tolerance is therefore entered as a positive
    // amount, and a value set by the program is rounded and limited in the same way: 12.6 becomes
    // 13, -3 becomes 0.
    s->setRange(0, 1000000);
    s->setDecimals(0);
    // Without this, typing 250 would report 2, 25 and 250 in turn and compute the figures for
    // each.
    s->setKeyboardTracking(false);
    QObject::connect(s, &QDoubleSpinBox::valueChanged, [] {
        if (!g_v.filling)
            updateFigures();
    });
    return s;
}

const char* const kNames[3] = {"measurement value", "left edge", "right edge"};

// The horizontal range of the whole recording.
void fitX()
{
    // A single sample would give a range of no width, so it gets half a unit on both sides: sample
    // 1 is shown from 0.5 to 1.5.
    if (g_v.n > 0)
        g_v.plot->xAxis->setRange(xOf(0) - (g_v.n == 1 ? 0.5 : 0.0), xOf(g_v.n - 1) + (g_v.n == 1 ? 0.5 : 0.0));
    else
        g_v.plot->xAxis->setRange(0, 1);
}

// The vertical range of an axis about the values lo .. hi, with room above and below.
void fitAxis(QCPAxis* axis, double lo, double hi)
{
    // Five percent of the span, but at least 5 pixels, so that a constant curve still gets an axis
    // with some height: 100 .. 100 becomes 95 .. 105, while 0 .. 1000 becomes -50 .. 1050.
    const double room = std::max(5.0, 0.05 * (hi - lo));
    axis->setRange(lo - room, hi + room);
}

// The curves, each straight into its graph's own store (no copy), and the axes fitted to
// them: the value's axis to the value, the edges' axis to the edges.
void fillCurves(const ViewerContent* c)
{
    // With no samples the three arrays are not read, and the graphs are emptied by setting empty
    // data.
    const int n = c->n > 0 ? c->n : 0;
    const int32_t* y[3] = {c->value, c->left, c->right};
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int g = 0; g < 3; ++g) {
        QVector<QCPGraphData> points(n);
        if (n > 0)
            lo[g] = hi[g] = y[g][0];
        for (int i = 0; i < n; ++i) {
            const double v = y[g][i];
            points[i].key = xOf(i);
            points[i].value = v;
            lo[g] = std::min(lo[g], v);
            hi[g] = std::max(hi[g], v);
        }
        // The true says the points are already sorted by key, which holds because xOf rises with
        // i; it spares a sort.
        g_v.plot->graph(g)->data()->set(points, true);
    }

    // A value that is an edge is that edge's curve: it is drawn against the edges' axis
    // (under the edge, where it cannot be seen) and not listed.
    const bool own = c->valueOnEdge == 0;
    g_v.plot->graph(0)->setVisible(own && n > 0);
    g_v.plot->yAxis2->setVisible(own);
    // The legend is built anew for each recording, since whether the value has an entry of its own
    // depends on valueOnEdge.
    g_v.plot->legend->clearItems();
    for (int g = 0; g < 3; ++g) {
        QString name = QLatin1String(kNames[g]);
        // With VIEWER_ON_LEFT alone the left edge reads "left edge = measurement value" and the
        // right edge keeps its plain name. With both bits set the value may be either edge from
        // sample to sample, so both names get "(or measurement value)".
        if (g > 0 && (c->valueOnEdge & (g == 1 ? VIEWER_ON_LEFT : VIEWER_ON_RIGHT)))
            name += c->valueOnEdge == (VIEWER_ON_LEFT | VIEWER_ON_RIGHT) ? QStringLiteral(" (or measurement value)")
                                                                         : QStringLiteral(" = measurement value");
        g_v.plot->graph(g)->setName(name);
        if (g > 0 || own)
            g_v.plot->graph(g)->addToLegend();
    }
    g_v.plot->graph(0)->setValueAxis(own ? g_v.plot->yAxis2 : g_v.plot->yAxis);

    fitX();
    if (n > 0) {
        // Both edges share the left axis, so it spans the lower of the two minima to the higher of
        // the two maxima.
        fitAxis(g_v.plot->yAxis, std::min(lo[1], lo[2]), std::max(hi[1], hi[2]));
        fitAxis(g_v.plot->yAxis2, lo[0], hi[0]);
    } else {
        g_v.plot->yAxis->setRange(0, 1);
        g_v.plot->yAxis2->setRange(0, 1);
    }
}

// The x of every curve again, after the axis changed between number and time.
void rekey()
{
    for (int g = 0; g < 3; ++g) {
        auto d = g_v.plot->graph(g)->data();
        int i = 0;
        // Keys are rewritten in place without sorting: the points keep their order, and both
        // number and time rise with i.
        for (auto it = d->begin(); it != d->end(); ++it, ++i)
            it->key = xOf(i);
    }
    g_v.plot->xAxis->setLabel(g_v.useTime ? QStringLiteral("time [s]") : QStringLiteral("sample"));
    g_v.filling = true;
    // The old range is in the other unit and would mean nothing now, so the whole recording is
    // shown again and any zoom is given up.
    fitX();
    g_v.filling = false;
    g_v.plot->replot();
    updateFigures();
}

void makeWindow()
{
    auto* w = new QWidget(nullptr, Qt::Window);
    // Closing only hides the window, so the widget pointers stay valid and the band fields keep
    // their contents for the next ViewerShow.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->resize(1000, 720);
    auto* top = new QVBoxLayout(w);

    g_v.message = new QLabel(w);
    g_v.message->setStyleSheet(QStringLiteral("QLabel { color: #ffffff; background: #c62828; padding: 4px; }"));
    g_v.message->setWordWrap(true);
    g_v.message->hide();
    top->addWidget(g_v.message);

    g_v.header = new QPlainTextEdit(w);
    g_v.header->setReadOnly(true);
    g_v.header->setMaximumHeight(120);
    g_v.header->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 8));
    top->addWidget(g_v.header);

    g_v.note = new QLabel(w);
    g_v.note->setStyleSheet(QStringLiteral("QLabel { color: #8a4b00; font-weight: bold; }"));
    g_v.note->hide();
    top->addWidget(g_v.note);

    g_v.plot = new QCustomPlot(w);
    g_v.plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Dragging and zooming leave the vertical ranges as fillCurves fitted them.
    g_v.plot->axisRect()->setRangeDrag(Qt::Horizontal);
    g_v.plot->axisRect()->setRangeZoom(Qt::Horizontal);
    g_v.plot->setNotAntialiasedElements(QCP::aeAll);
    const QColor colours[3] = {QColor(255, 0, 0), QColor(0, 0, 160), QColor(0, 128, 0)};
    for (int g = 0; g < 3; ++g) {
        // the value against the right axis, the edges against the left one
        QCPGraph* gr = g_v.plot->addGraph(g_v.plot->xAxis, g == 0 ? g_v.plot->yAxis2 : g_v.plot->yAxis);
        gr->setPen(QPen(colours[g], 0.0));  // one pixel wide: the fast way for long curves
        gr->setName(QLatin1String(kNames[g]));
    }
    g_v.plot->legend->setVisible(true);
    g_v.plot->yAxis->setLabel(QStringLiteral("edge position [px]"));
    g_v.plot->yAxis2->setVisible(true);
    g_v.plot->yAxis2->setLabel(QStringLiteral("measurement value [px]"));
    g_v.plot->yAxis2->setLabelColor(colours[0]);
    g_v.plot->yAxis2->setTickLabelColor(colours[0]);
    // Dragging, the wheel and ViewerSetRange all arrive here, so none of them has to update the
    // figures itself.
    QObject::connect(g_v.plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), [](const QCPRange&) {
        if (!g_v.filling)
            updateFigures();
    });
    top->addWidget(g_v.plot, 1);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Horizontal axis:"), w));
    g_v.axis = new QComboBox(w);
    g_v.axis->addItem(QStringLiteral("sample number"));
    g_v.axis->addItem(QStringLiteral("time (increment x sample)"));
    // activated comes from the operator's choice only, not from setCurrentIndex, so ViewerUseTime
    // can set the box without being called again. The item's index, 0 or 1, serves directly as its
    // argument.
    QObject::connect(g_v.axis, &QComboBox::activated, [](int i) { ViewerUseTime(i); });
    row->addWidget(g_v.axis);
    row->addSpacing(20);
    g_v.bandOn = new QCheckBox(QStringLiteral("Tolerance band:"), w);
    QObject::connect(g_v.bandOn, &QCheckBox::toggled, [] {
        if (!g_v.filling)
            updateFigures();
    });
    row->addWidget(g_v.bandOn);
    row->addWidget(new QLabel(QStringLiteral("set-point"), w));
    row->addWidget(g_v.setPoint = bandField(w));
    row->addWidget(new QLabel(QStringLiteral("+"), w));
    row->addWidget(g_v.upper = bandField(w));
    row->addWidget(new QLabel(QStringLiteral("-"), w));
    row->addWidget(g_v.lower = bandField(w));
    row->addWidget(new QLabel(QStringLiteral("px"), w));
    g_v.fromParameters = new QPushButton(QStringLiteral("From the parameter set"), w);
    QObject::connect(g_v.fromParameters, &QPushButton::clicked, [] { ViewerBandFromParameters(); });
    row->addWidget(g_v.fromParameters);
    row->addStretch(1);
    top->addLayout(row);

    g_v.figures = new QLabel(w);
    g_v.figures->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    g_v.figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(g_v.figures);

    auto* hint = new QLabel(
        QStringLiteral("Mouse wheel: zoom  -  drag: pan  -  the figures follow the range shown  -  Esc: close"), w);
    hint->setStyleSheet(QStringLiteral("QLabel { color: #6a7886; }"));
    top->addWidget(hint);

    for (const char* keys : {"Esc", "Ctrl+W", "Ctrl+Q"}) {
        auto* s = new QShortcut(QKeySequence(QLatin1String(keys)), w);
        s->setContext(Qt::WindowShortcut);
        QObject::connect(s, &QShortcut::activated, [] { ViewerClose(); });
    }
    w->setObjectName(QStringLiteral("VIEWER"));
    // Set last: until then updateFigures returns early, so it cannot touch widgets that do not
    // exist yet.
    g_v.window = w;
}

}  // namespace

void ViewerShow(const ViewerContent* c, ViewerFiguresFn figures, ViewerBandFn fromParameters)
{
    if (!g_v.window)
        makeWindow();
    g_v.figuresFn = figures;
    g_v.bandFn = fromParameters;
    // A null message counts as success, like an empty one.
    const bool failed = c->message && *c->message;
    g_v.n = failed ? 0 : c->n;
    g_v.increment = c->increment;
    // The operator's choice of axis carries over to the next recording if that one has an
    // increment; otherwise the axis falls back to sample numbers. This must be settled before
    // fillCurves, which takes its keys from xOf.
    g_v.useTime = g_v.useTime && c->increment > 0.0;
    g_v.window->setWindowTitle(TextFromC(c->title));
    g_v.header->setPlainText(failed ? QString() : TextFromC(c->header));
    g_v.note->setText(failed ? QString() : TextFromC(c->note));
    g_v.note->setVisible(!failed && c->note && *c->note);
    g_v.message->setText(TextFromC(c->message));
    g_v.message->setVisible(failed);
    // the time axis needs an increment; the band of the parameter set needs one
    g_v.axis->setEnabled(c->increment > 0.0);
    g_v.axis->setCurrentIndex(g_v.useTime ? 1 : 0);
    g_v.fromParameters->setEnabled(fromParameters != nullptr);
    g_v.fromParameters->setToolTip(fromParameters ? QString()
                                                  : QStringLiteral("The viewer runs alone: there is no parameter set"));
    // A copy with the corrected count, so that after a failure no curve is drawn even if the
    // content states samples.
    ViewerContent shown = *c;
    shown.n = g_v.n;
    g_v.filling = true;  // the figures once, below, not at every range the filling sets
    fillCurves(&shown);
    g_v.filling = false;
    g_v.plot->xAxis->setLabel(g_v.useTime ? QStringLiteral("time [s]") : QStringLiteral("sample"));
    g_v.plot->replot();
    updateFigures();
    g_v.window->show();
    g_v.window->raise();
}

// A minimised window still counts as shown in Qt, so minimising does not end ViewerRunUntilClosed.
int ViewerIsShown() { return g_v.window && g_v.window->isVisible() ? 1 : 0; }

void ViewerClose()
{
    if (g_v.window)
        g_v.window->close();
}

void ViewerRunUntilClosed()
{
    // Sleeps until an event comes (the two-argument processEvents would not: it drops
    // WaitForMoreEvents and spins); closing the window is such an event.
    while (ViewerIsShown())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void ViewerSetRange(double from, double to)
{
    // Setting the range does not repaint the plot by itself; the curves follow at the next replot,
    // for example through ViewerRedrawNow.
    if (g_v.window)
        g_v.plot->xAxis->setRange(from, to);  // the figures follow through rangeChanged
}

void ViewerGetRange(double* from, double* to)
{
    const bool ok = bool(g_v.window);
    if (from)
        *from = ok ? g_v.plot->xAxis->range().lower : 0.0;
    if (to)
        *to = ok ? g_v.plot->xAxis->range().upper : 0.0;
}

void ViewerUseTime(int on)
{
    if (!g_v.window)
        return;
    g_v.useTime = on && g_v.increment > 0.0;
    g_v.axis->setCurrentIndex(g_v.useTime ? 1 : 0);
    rekey();
}

void ViewerSetBand(const ViewerBand* b)
{
    if (!g_v.window || !b)
        return;
    // Up to four widgets change here; the flag turns their signals into the one update below, made
    // when the whole band is in place.
    g_v.filling = true;
    g_v.bandOn->setChecked(b->on != 0);
    g_v.setPoint->setValue(b->setPoint);
    g_v.upper->setValue(b->upper);
    g_v.lower->setValue(b->lower);
    g_v.filling = false;
    updateFigures();
}

void ViewerBandFromParameters()
{
    ViewerBand b;
    // When the callback reports no band, the fields stay as they are. A band that is taken over is
    // also switched on, whatever the callback put into on.
    if (g_v.bandFn && g_v.bandFn(&b)) {
        b.on = 1;
        ViewerSetBand(&b);
    }
}

// Returns what the fields hold, after their rounding and limits; without a window the band is off
// and all zero.
void ViewerGetBand(ViewerBand* b)
{
    const bool ok = bool(g_v.window);
    b->on = ok && g_v.bandOn->isChecked() ? 1 : 0;
    b->setPoint = ok ? g_v.setPoint->value() : 0.0;
    b->upper = ok ? g_v.upper->value() : 0.0;
    b->lower = ok ? g_v.lower->value() : 0.0;
}

void ViewerTexts(char* header, int hsize, char* figures, int fsize, char* message, int msize)
{
    const bool ok = bool(g_v.window);
    QString area = ok ? g_v.header->toPlainText() : QString();
    // isHidden tells whether the label itself was hidden, so the note and the message can still be
    // read after the window is closed; isVisible would be false then.
    if (ok && !g_v.note->isHidden())
        area += QLatin1Char('\n') + g_v.note->text();
    CopyText(area, header, hsize);
    CopyText(ok ? g_v.figures->text() : QString(), figures, fsize);
    CopyText(ok && !g_v.message->isHidden() ? g_v.message->text() : QString(), message, msize);
}

// Curves are numbered as in kNames: 0 the value, 1 the left edge, 2 the right edge.
int ViewerCurvePoints(int curve)
{
    if (!g_v.window || curve < 0 || curve > 2)
        return 0;
    return g_v.plot->graph(curve)->dataCount();
}

int ViewerCurveShown(int curve, char* name, int size, double* axisFrom, double* axisTo)
{
    const bool ok = g_v.window && curve >= 0 && curve <= 2;
    QCPGraph* g = ok ? g_v.plot->graph(curve) : nullptr;
    // The name is given only for a curve listed in the legend. A value drawn as an edge thus
    // yields an empty name and a result of 0, with the range of the left axis, to which fillCurves
    // moved it.
    const bool listed = g && g_v.plot->legend->hasItemWithPlottable(g);
    CopyText(listed ? g->name() : QString(), name, size);
    if (axisFrom)
        *axisFrom = g ? g->valueAxis()->range().lower : 0.0;
    if (axisTo)
        *axisTo = g ? g->valueAxis()->range().upper : 0.0;
    return g && g->visible() && g->valueAxis()->visible() ? 1 : 0;
}

int ViewerButtonEnabled() { return g_v.window && g_v.fromParameters->isEnabled() ? 1 : 0; }

void ViewerRedrawNow()
{
    // Repaints before returning instead of queuing the paint for the event loop.
    if (g_v.window)
        g_v.plot->replot(QCustomPlot::rpImmediateRefresh);
}
