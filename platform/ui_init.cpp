// User-interface runtime: the application object, the runtime's start, the form
// resource and the panels loaded from it, and the event loop with its waits.
#include "platform/ui_private.h"
#include "platform/util.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QUiLoader>

#include <algorithm>

using namespace ui_private;

namespace {

QApplication* g_app = nullptr;  // the application, when this runtime made it
QTimer* g_guard = nullptr;
double g_guardDue = 0;  // when the guard, while it runs, wakes the wait (Seconds)
bool g_quit = false;
bool g_formsUnseen = false;  // the panels loaded from now on are never shown

// A form without its looks: style sheets and the roles they style controls by, palettes,
// fonts and icons, which only change how a control is drawn (never its value, its range
// or its text), and which are most of the work of loading a form.  A property of these
// holds no other property.
QByteArray formWithoutLooks(QByteArray xml)
{
    static const char* const kLooks[] = {"styleSheet", "role", "palette", "font", "icon"};
    static const QByteArray kEnd = QByteArrayLiteral("</property>");
    for (const char* look : kLooks) {
        const QByteArray start = QByteArrayLiteral("<property name=\"") + look + '"';
        for (qsizetype at = xml.indexOf(start); at >= 0; at = xml.indexOf(start, at)) {
            const qsizetype end = xml.indexOf(kEnd, at);
            if (end < 0)
                break;
            xml.remove(at, end + kEnd.size() - at);
        }
    }
    return xml;
}

class FormLoader : public QUiLoader {
public:
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        if (className == QLatin1String("QCustomPlot"))
            return newPlot(parent, name);
        return QUiLoader::createWidget(className, parent, name);
    }
};

}  // namespace

// ---- the application --------------------------------------------------------------------------

int UiCreateApplication(int& argc, char** argv)
{
    if (QCoreApplication::instance())
        return qobject_cast<QApplication*>(QCoreApplication::instance()) ? 1 : 0;
    g_app = new QApplication(argc, argv);
    return 1;
}

void UiDestroyApplication()
{
    delete g_app;
    g_app = nullptr;
}

// ---- start-up, resource and panels -----------------------------------------------------------

int UiInit()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    if (!g_clock.isValid())
        g_clock.start();
    if (!g_filter) {
        g_filter = newEventFilter();
        g_guard = new QTimer;
        g_guard->setSingleShot(true);
        g_guard->setTimerType(Qt::PreciseTimer);
        QObject::connect(g_guard, &QTimer::timeout, [] {});
        g_drawTimer = new QTimer;
        g_drawTimer->setSingleShot(true);
        QObject::connect(g_drawTimer, &QTimer::timeout, [] { drawPending(); });
    }
    g_quit = false;
    return 1;
}

int UiLoadResource(const char* path)
{
    if (!path || !QFileInfo::exists(TextFromC(path)))
        return 0;
    if (!QResource::registerResource(TextFromC(path)))
        return 0;
    return 1;
}

void UiUnloadResource(const char* path)
{
    if (path)
        QResource::unregisterResource(TextFromC(path));
}

int UiLoadPanel(int parent, const char* form)
{
    if (!g_filter)
        return -1;
    QFile f(QStringLiteral(":/") + TextFromC(form));
    if (!f.open(QIODevice::ReadOnly))
        return -2;
    QWidget* parentW = nullptr;
    if (parent > 0) {
        parentW = panelWidget(parent);
        if (!parentW)
            return -3;
    }
    // The forms hold Qt's own widgets and the graphs made above: the designer's widget
    // plug-ins (and the libraries they pull in, Qt Quick among them) are never needed.
    // The loader loads every plug-in of the library paths as it is made, so it is made
    // with none.
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths(QStringList());
    FormLoader loader;
    QCoreApplication::setLibraryPaths(libraryPaths);
    QWidget* w = nullptr;
    if (g_formsUnseen) {
        QBuffer plain;
        plain.setData(formWithoutLooks(f.readAll()));
        plain.open(QIODevice::ReadOnly);
        w = loader.load(&plain, parentW);
    } else {
        w = loader.load(&f, parentW);
    }
    if (!w)
        return -4;
    const QRect geo = w->geometry();
    if (parentW) {
        // the loader made the page a child of its panel already (a second setParent
        // would restyle every control of the page again)
        if (w->parentWidget() != parentW || w->isWindow())
            w->setParent(parentW);
        w->setGeometry(0, 0, geo.width(), geo.height());
        w->hide();
    } else {
        w->setWindowFlags(Qt::Window);
        w->setFixedSize(geo.size());
    }
    Panel p;
    p.w = w;
    p.parent = parent;
    g_panels.push_back(p);
    const int handle = int(g_panels.size()) - 1;
    w->setProperty("qtamPanel", handle);
    w->installEventFilter(g_filter);
    return handle;
}

void UiFormsUnseen(int unseen) { g_formsUnseen = unseen != 0; }

void UiDropStyleRequests() { QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest); }

void UiDiscardPanel(int panel)
{
    QWidget* w = panelWidget(panel);
    if (!w)
        return;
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
    if (top)
        *top = w ? w->y() : 0;
    if (left)
        *left = w ? w->x() : 0;
}

void UiSetActivePanel(int panel)
{
    if (QWidget* w = panelWidget(panel)) {
        if (w->isWindow())
            w->activateWindow();
    }
}

void UiInstallPanelCallback(int panel, PanelCallback cb)
{
    if (panelWidget(panel))
        g_panels[panel].cb = cb;
}

void UiSetPanelTitle(int panel, const char* title)
{
    if (QWidget* w = panelWidget(panel))
        w->setWindowTitle(TextFromC(title));
}
// ---- event loop and waiting --------------------------------------------------------------------

int UiRunLoop()
{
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

void WaitEvents(double maxSeconds)
{
    if (maxSeconds <= 0.0 || !g_guard) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // The guard already running wakes this wait in time when it is due no later than the
    // wait's end (a wait may always end early): it is not set again for every wait, which
    // would take it out of the timers and put it back each time a reply comes.
    const double now = Seconds();
    if (!g_guard->isActive() || g_guardDue > now + maxSeconds) {
        const int ms = std::max(1, int(maxSeconds * 1000.0 + 0.5));
        g_guard->start(ms);
        g_guardDue = now + ms / 1000.0;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
