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
#include <QVBoxLayout>
#include <QWidget>
#include <qcustomplot.h>

#include <cmath>

namespace {

struct Viewer {
    QPointer<QWidget> window;
    QPlainTextEdit* header = nullptr;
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
    int n = 0;
    double increment = 0.0;
    bool useTime = false;
    bool filling = false;  // the fields are being set by the program, not the operator
};
Viewer g_v;

// The x of sample i (0-based): its number (1 ...) or its time (number x increment).
double xOf(int i) { return g_v.useTime ? double(i + 1) * g_v.increment : double(i + 1); }

void updateFigures()
{
    if (!g_v.window || !g_v.figuresFn)
        return;
    int first = 0, last = -1;
    if (g_v.n > 0) {
        const QCPRange r = g_v.plot->xAxis->range();
        const double per = g_v.useTime ? g_v.increment : 1.0;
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
    s->setRange(0, 1000000);
    s->setDecimals(0);
    s->setKeyboardTracking(false);
    QObject::connect(s, &QDoubleSpinBox::valueChanged, [] {
        if (!g_v.filling)
            updateFigures();
    });
    return s;
}

void fillCurves(const ViewerContent* c)
{
    const int n = c->n > 0 ? c->n : 0;
    QVector<double> x(n), value(n), left(n), right(n);
    for (int i = 0; i < n; ++i) {
        x[i] = xOf(i);
        value[i] = c->value[i];
        left[i] = c->left[i];
        right[i] = c->right[i];
    }
    g_v.plot->graph(0)->setData(x, value, true);
    g_v.plot->graph(1)->setData(x, left, true);
    g_v.plot->graph(2)->setData(x, right, true);
}

// The x of every curve again, after the axis changed between number and time.
void rekey()
{
    for (int g = 0; g < 3; ++g) {
        auto d = g_v.plot->graph(g)->data();
        int i = 0;
        for (auto it = d->begin(); it != d->end(); ++it, ++i)
            it->key = xOf(i);
    }
    g_v.plot->xAxis->setLabel(g_v.useTime ? QStringLiteral("time [s]") : QStringLiteral("sample"));
    g_v.plot->xAxis->rescale();
    g_v.plot->replot();
    updateFigures();
}

void makeWindow()
{
    auto* w = new QWidget(nullptr, Qt::Window);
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

    g_v.plot = new QCustomPlot(w);
    g_v.plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    g_v.plot->axisRect()->setRangeDrag(Qt::Horizontal);
    g_v.plot->axisRect()->setRangeZoom(Qt::Horizontal);
    g_v.plot->setNotAntialiasedElements(QCP::aeAll);
    const QColor colours[3] = {QColor(255, 0, 0), QColor(0, 0, 160), QColor(0, 128, 0)};
    const char* names[3] = {"measurement value", "left edge", "right edge"};
    for (int g = 0; g < 3; ++g) {
        QCPGraph* gr = g_v.plot->addGraph();
        gr->setPen(QPen(colours[g], 0.0));  // one pixel wide: the fast way for long curves
        gr->setName(QLatin1String(names[g]));
    }
    g_v.plot->legend->setVisible(true);
    g_v.plot->yAxis->setLabel(QStringLiteral("pixels"));
    QObject::connect(g_v.plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                     [](const QCPRange&) { updateFigures(); });
    top->addWidget(g_v.plot, 1);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Horizontal axis:"), w));
    g_v.axis = new QComboBox(w);
    g_v.axis->addItem(QStringLiteral("sample number"));
    g_v.axis->addItem(QStringLiteral("time (increment x sample)"));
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

    auto* hint =
        new QLabel(QStringLiteral("Mouse wheel: zoom  -  drag: pan  -  the figures follow the range shown"), w);
    hint->setStyleSheet(QStringLiteral("QLabel { color: #6a7886; }"));
    top->addWidget(hint);
    g_v.window = w;
}

}  // namespace

void ViewerShow(const ViewerContent* c, ViewerFiguresFn figures, ViewerBandFn fromParameters)
{
    if (!g_v.window)
        makeWindow();
    g_v.figuresFn = figures;
    g_v.bandFn = fromParameters;
    g_v.n = c->message && *c->message ? 0 : c->n;
    g_v.increment = c->increment;
    g_v.useTime = g_v.useTime && c->increment > 0.0;
    g_v.window->setWindowTitle(TextFromC(c->title));
    g_v.header->setPlainText(g_v.n || !(c->message && *c->message) ? TextFromC(c->header) : QString());
    g_v.message->setText(TextFromC(c->message));
    g_v.message->setVisible(c->message && *c->message);
    // the time axis needs an increment
    g_v.axis->setEnabled(c->increment > 0.0);
    g_v.axis->setCurrentIndex(g_v.useTime ? 1 : 0);
    ViewerContent shown = *c;
    shown.n = g_v.n;
    fillCurves(&shown);
    g_v.plot->xAxis->setLabel(g_v.useTime ? QStringLiteral("time [s]") : QStringLiteral("sample"));
    if (g_v.n > 0) {
        g_v.plot->rescaleAxes();
        const QCPRange y = g_v.plot->yAxis->range();
        g_v.plot->yAxis->setRange(y.lower - 5, y.upper + 5);
    } else {
        g_v.plot->xAxis->setRange(0, 1);
        g_v.plot->yAxis->setRange(0, 1);
    }
    g_v.plot->replot();
    updateFigures();
    g_v.window->show();
    g_v.window->raise();
}

int ViewerIsShown() { return g_v.window && g_v.window->isVisible() ? 1 : 0; }

void ViewerClose()
{
    if (g_v.window)
        g_v.window->close();
}

void ViewerRunUntilClosed()
{
    while (ViewerIsShown())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 200);
}

void ViewerSetRange(double from, double to)
{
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
    if (g_v.bandFn && g_v.bandFn(&b)) {
        b.on = 1;
        ViewerSetBand(&b);
    }
}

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
    CopyText(ok ? g_v.header->toPlainText() : QString(), header, hsize);
    CopyText(ok ? g_v.figures->text() : QString(), figures, fsize);
    CopyText(ok && !g_v.message->isHidden() ? g_v.message->text() : QString(), message, msize);
}

int ViewerCurvePoints(int curve)
{
    if (!g_v.window || curve < 0 || curve > 2)
        return 0;
    return g_v.plot->graph(curve)->dataCount();
}

void ViewerRedrawNow()
{
    if (g_v.window)
        g_v.plot->replot(QCustomPlot::rpImmediateRefresh);
}
