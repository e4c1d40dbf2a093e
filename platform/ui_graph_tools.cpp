// User-interface runtime: the operator's tools on the graphs.  Shift + right click opens
// a menu (save as PNG or PDF, copy the picture, save the data as CSV); a label follows
// the mouse pointer over the graph with the value under it.  The plain right click is
// left to the graph's callback (the help text): the tools' filter sees the press before
// the runtime's own filter and takes only the one with Shift held.
#include "platform/graph_tools.h"
#include "platform/path_kind.h"
#include "platform/settings.h"
#include "platform/ui_private.h"
#include "platform/windows_names.h"

#include <QClipboard>
#include <QDateTime>
#include <QFontMetrics>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSaveFile>
#include <qcustomplot.h>

namespace {

using namespace ui_private;

constexpr int kMaxGraphs = 8;
constexpr char kFolderKey[] = "export/folder";
constexpr char kTooltip[] = "Shift + right click: save the graph as PNG or PDF, copy it, or save its data as CSV";

struct GraphTools {
    int id = -1;
    int panel = 0;
    QString stem;
    QString xUnits, yUnits;  // the axis labels of a saved picture
    GraphCsvFn csv = nullptr;
    GraphReadoutFn readout = nullptr;
    QPointer<QLabel> label;
};
GraphTools g_tools[kMaxGraphs];
int g_count = 0;
MenuAnswerer g_menu = nullptr;
GraphExportReporter g_report = nullptr;
GraphTitleFn g_title = nullptr;
QString g_lastTitle;
char g_csv[65536];  // the CSV text of one graph

// clang-format off
const char* const kEntries[GRAPH_MENU_ENTRIES] = {
    "Save picture as PNG ...", "Save picture as PDF ...", "Copy picture to the clipboard", "Save data as CSV ..."};
const char* const kExtension[GRAPH_MENU_ENTRIES] = {".png", ".pdf", "", ".csv"};
const char* const kFilter[GRAPH_MENU_ENTRIES] = {"*.png", "*.pdf", "", "*.csv"};
const char* const kTitle[GRAPH_MENU_ENTRIES] = {"Save the graph as PNG", "Save the graph as PDF", "",
                                                "Save the graph's data as CSV"};
// clang-format on

GraphTools* toolsOf(int id)
{
    for (int i = 0; i < g_count; ++i)
        if (g_tools[i].id == id)
            return &g_tools[i];
    return nullptr;
}

QCustomPlot* plotOf(int id)
{
    Ctrl* c = ctrl(id);
    return c && c->kind == K_GRAPH ? static_cast<QCustomPlot*>(c->w.data()) : nullptr;
}

// A path the operator gave may name a new file or a plain file that may be written,
// nothing else (the rule of every file the program writes, FileWritableOrNew).  A link
// is followed: `path` becomes the file it points at, which is written in place.
bool plainFileOrNew(QString& path)
{
    if (FileWritableOrNew(path.toUtf8().constData()) != WRITE_OK)
        return false;
    const QFileInfo fi(path);
    if (fi.isSymLink())
        path = fi.canonicalFilePath();
    return !path.isEmpty();
}

void report(int entry, const char* path, int ok)
{
    if (g_report)
        g_report(entry, path, ok);
}

// The screen's picture of the plot is laid out for its own size; after a picture of
// another size it is laid out again.
void layOutAgain(QCustomPlot* p) { p->replot(QCustomPlot::rpQueuedReplot); }

// A saved picture carries a title line above the plot and the axis labels with their
// units; the screen's plot gets its own look back afterwards.
struct ExportDress {
    QCPTextElement* title = nullptr;
    QString xLabel, yLabel;
    int addedHeight = 0;  // of the title row and of an axis label the screen has not
};

// A plot keeps at least this much of its height (or its height on the screen, when that is
// less) for its data when a saved picture adds its title and labels: a flat plot such as
// the bar graph grows by them instead of losing its title line.
constexpr int kPlotRoom = 120;

ExportDress dressForExport(QCustomPlot* p, int id)
{
    ExportDress d;
    d.xLabel = p->xAxis->label();
    d.yLabel = p->yAxis->label();
    GraphTools* t = toolsOf(id);
    if (t && !t->xUnits.isEmpty()) {
        if (d.xLabel.isEmpty())
            d.addedHeight += QFontMetrics(p->xAxis->labelFont()).height() + p->xAxis->labelPadding();
        p->xAxis->setLabel(t->xUnits);
    }
    if (t && !t->yUnits.isEmpty())
        p->yAxis->setLabel(t->yUnits);
    char text[300];
    g_lastTitle.clear();
    if (g_title && g_title(id, text, int(sizeof text))) {
        g_lastTitle = TextFromC(text);
        p->plotLayout()->insertRow(0);
        QFont f = p->font();
        f.setPointSize(9);
        f.setBold(true);
        d.title = new QCPTextElement(p, g_lastTitle, f);
        p->plotLayout()->addElement(0, 0, d.title);
        const QMargins m = d.title->margins();
        d.addedHeight += QFontMetrics(f).height() + m.top() + m.bottom();
    }
    return d;
}

void undress(QCustomPlot* p, const ExportDress& d)
{
    if (d.title) {
        p->plotLayout()->remove(d.title);
        p->plotLayout()->simplify();
    }
    p->xAxis->setLabel(d.xLabel);
    p->yAxis->setLabel(d.yLabel);
}

void showReadout(GraphTools& t, QCustomPlot* p, const QPoint& pos)
{
    if (!t.readout)
        return;
    char text[160];
    // the data area, with the pixel on its edges
    const bool inside = p->axisRect() && p->axisRect()->rect().adjusted(-1, -1, 1, 1).contains(pos);
    if (!inside ||
        !t.readout(p->xAxis->pixelToCoord(pos.x()), p->yAxis->pixelToCoord(pos.y()), text, int(sizeof text))) {
        if (t.label)
            t.label->hide();
        return;
    }
    if (!t.label) {
        t.label = new QLabel(p);
        t.label->setAttribute(Qt::WA_TransparentForMouseEvents);
        t.label->setStyleSheet(QStringLiteral(
            "QLabel { background: #fffbe0; color: #1b2733; border: 1px solid #8e9cad; padding: 1px 4px; }"));
        QFont f = t.label->font();
        f.setPointSize(8);
        t.label->setFont(f);
    }
    t.label->setText(TextFromC(text));
    t.label->adjustSize();
    // beside the pointer, kept inside the graph
    int x = pos.x() + 14, y = pos.y() + 14;
    if (x + t.label->width() > p->width())
        x = pos.x() - 8 - t.label->width();
    if (y + t.label->height() > p->height())
        y = pos.y() - 8 - t.label->height();
    t.label->move(std::max(0, x), std::max(0, y));
    t.label->show();
    t.label->raise();
}

int chooseEntry(GraphTools& t, QCustomPlot* p, const QPoint& globalPos)
{
    if (g_menu)
        return g_menu(kEntries, GRAPH_MENU_ENTRIES);
    QMenu menu(p);
    QAction* actions[GRAPH_MENU_ENTRIES];
    for (int i = 0; i < GRAPH_MENU_ENTRIES; ++i) {
        actions[i] = menu.addAction(TextFromC(kEntries[i]));
        if (i == GRAPH_SAVE_CSV && !t.csv)
            actions[i]->setEnabled(false);
    }
    QAction* chosen = menu.exec(globalPos);
    for (int i = 0; i < GRAPH_MENU_ENTRIES; ++i)
        if (chosen == actions[i])
            return i;
    return -1;
}

class ToolsFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        const QVariant idv = obj->property("qtamCtrl");
        if (!idv.isValid())
            return false;
        const int id = idv.toInt();
        GraphTools* t = toolsOf(id);
        QCustomPlot* p = plotOf(id);
        if (!t || !p || obj != p)
            return false;
        switch (ev->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(ev);
            if (me->button() != Qt::RightButton || !(me->modifiers() & Qt::ShiftModifier))
                return false;  // the plain right click is the help's
            if (t->label)
                t->label->hide();
            const int entry = chooseEntry(*t, p, me->globalPosition().toPoint());
            if (entry >= 0 && entry < GRAPH_MENU_ENTRIES)
                GraphMenuAction(t->panel, id, entry);
            return true;
        }
        case QEvent::MouseMove: showReadout(*t, p, static_cast<QMouseEvent*>(ev)->position().toPoint()); return false;
        case QEvent::Leave:
        case QEvent::Hide:
            if (t->label)
                t->label->hide();
            return false;
        default: return false;
        }
    }
};
ToolsFilter* g_filterTools = nullptr;

}  // namespace

void GraphToolsInstall(int panel, int id, const char* fileStem, GraphCsvFn csv, GraphReadoutFn readout)
{
    QCustomPlot* p = plotOf(id);
    if (!p)
        return;
    GraphTools* t = toolsOf(id);
    if (!t) {
        if (g_count == kMaxGraphs)
            return;
        t = &g_tools[g_count++];
    }
    t->id = id;
    t->panel = panel;
    t->stem = TextFromC(fileStem);
    t->csv = csv;
    t->readout = readout;
    if (!g_filterTools)
        g_filterTools = new ToolsFilter;
    p->removeEventFilter(g_filterTools);
    p->installEventFilter(g_filterTools);  // the last filter installed sees the events first
    if (readout)
        p->setMouseTracking(true);
    p->setToolTip(TextFromC(kTooltip));
}

void SetGraphExportReporter(GraphExportReporter fn) { g_report = fn; }
void SetGraphTitleSource(GraphTitleFn fn) { g_title = fn; }
void GraphLastTitle(char* text, int size) { CopyText(g_lastTitle, text, size); }

void GraphToolsSetUnits(int, int id, const char* xLabel, const char* yLabel)
{
    if (GraphTools* t = toolsOf(id)) {
        t->xUnits = xLabel ? TextFromC(xLabel) : QString();
        t->yUnits = yLabel ? TextFromC(yLabel) : QString();
    }
}
void SetMenuAnswerer(MenuAnswerer fn) { g_menu = fn; }

int GraphSavePicture(int, int id, int entry, const char* path, int width, int height)
{
    QCustomPlot* p = plotOf(id);
    QString file = TextFromC(path);
    if (!p || file.isEmpty() || !plainFileOrNew(file))
        return 0;
    const int w = width > 0 ? width : p->width();
    int h = height > 0 ? height : p->height();
    bool ok = false;
    const int onScreen = p->axisRect() ? p->axisRect()->outerRect().height() : h;
    const ExportDress dress = dressForExport(p, id);
    const int room = onScreen < kPlotRoom ? onScreen : kPlotRoom;
    if (h - dress.addedHeight < room)
        h = room + dress.addedHeight;
    if (entry == GRAPH_SAVE_PDF) {
        // vector: lines keep their widths at any zoom of the reader
        ok = p->savePdf(file, w, h, QCP::epNoCosmetic, QStringLiteral("Q-TAM-VM-Vuroz 3.03"),
                        toolsOf(id) ? toolsOf(id)->stem : QString());
    } else if (entry == GRAPH_SAVE_PNG) {
        // twice the screen's pixels: sharp in a report or on a screen of high density
        const QPixmap pm = p->toPixmap(w, h, double(GRAPH_PNG_SCALE));
        QSaveFile f(file);
        ok = f.open(QIODevice::WriteOnly) && pm.save(&f, "PNG") && f.commit();
    }
    undress(p, dress);
    layOutAgain(p);
    return ok ? 1 : 0;
}

int GraphCopyPicture(int, int id)
{
    QCustomPlot* p = plotOf(id);
    QClipboard* cb = QGuiApplication::clipboard();
    if (!p || !cb)
        return 0;
    cb->setImage(p->toPixmap(p->width(), p->height()).toImage());
    layOutAgain(p);
    return 1;
}

int GraphSaveCsv(int, int id, const char* path)
{
    GraphTools* t = toolsOf(id);
    QString file = TextFromC(path);
    if (!t || !t->csv || file.isEmpty() || !plainFileOrNew(file))
        return 0;
    const int n = t->csv(g_csv, int(sizeof g_csv));
    if (n < 0)
        return 0;
    QSaveFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(g_csv, n) == n && f.commit() ? 1 : 0;
}

void GraphExportFolder(char* buf, int size)
{
    // a folder kept in the settings that is too long for `buf` is not cut to another
    // one: the dialog starts in the current folder then (or nowhere, if that is too long)
    if (!SettingText(kFolderKey, QDir::currentPath().toUtf8().constData(), buf, size) ||
        !QFileInfo(TextFromC(buf)).isDir())
        if (!CopyText(QDir::currentPath(), buf, size))
            buf[0] = '\0';
}

int GraphMenuAction(int panel, int id, int entry)
{
    GraphTools* t = toolsOf(id);
    if (!t || entry < 0 || entry >= GRAPH_MENU_ENTRIES)
        return -1;
    if (entry == GRAPH_COPY) {
        const int ok = GraphCopyPicture(panel, id);
        report(entry, "", ok);
        return ok ? 1 : -1;
    }
    if (entry == GRAPH_SAVE_CSV && !t->csv)
        return -1;
    char folder[1024], path[1024];
    GraphExportFolder(folder, sizeof folder);
    // the graph and the moment in the proposed name: two exports do not overwrite each other
    const QString moment = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QByteArray name = (t->stem + QLatin1Char('_') + moment + QLatin1String(kExtension[entry])).toUtf8();
    const int chosen =
        FileSelectPopup(folder, name.constData(), kFilter[entry], kTitle[entry], FILE_SAVE, "Save", path, sizeof path);
    if (chosen < 0)
        report(entry, "", 0);  // a path too long for the program: said, nothing written
    if (chosen <= 0)
        return chosen;  // cancelled, or no path
    QString file = TextFromC(path);
    // a name given without its extension gets it (a folder's name stays as it is)
    if (!QFileInfo(file).isDir() && !file.endsWith(QLatin1Char('/')) && QFileInfo(file).suffix().isEmpty())
        file += QLatin1String(kExtension[entry]);
    const QByteArray file8 = file.toUtf8();
    const QFileInfo fi(file);
    bool device = fi.exists() && !fi.isFile();
#ifdef _WIN32
    device = device || WindowsDevicePath(file8.constData());  // "NUL.png", "COM3.csv"
#endif
    if (device) {
        report(entry, file8.constData(), 0);  // a folder or a device is never written
        return -1;
    }
    if (fi.exists() && !ConfirmPopup("Save graph", "The file exists already - overwrite it ?"))
        return 0;
    SetSettingText(kFolderKey, fi.absolutePath().toUtf8().constData());
    const int ok = entry == GRAPH_SAVE_CSV ? GraphSaveCsv(panel, id, file8.constData())
                                           : GraphSavePicture(panel, id, entry, file8.constData(), 0, 0);
    report(entry, file8.constData(), ok);
    return ok ? 1 : -1;
}

int GraphReadoutShown(int, int id, char* text, int size)
{
    GraphTools* t = toolsOf(id);
    if (!t || !t->label || !t->label->isVisible()) {
        CopyOut(QByteArray(), text, size);
        return 0;
    }
    CopyText(t->label->text(), text, size);
    return 1;
}
