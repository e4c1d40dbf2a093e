// The program without its window: the offscreen platform, the terminal test of the
// standard error stream, and the ticker that drives a command's progress line.
#include "platform/console.h"

#include <QCoreApplication>
#include <QMessageLogContext>
#include <QString>
#include <QTimer>

#include <cstdio>

#include "platform/util.h"
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
QTimer* g_ticker = nullptr;
void (*g_tick)() = nullptr;

void onQtMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    TraceText("QT", text.toUtf8().constData());
}
}  // namespace

void RouteQtMessagesToTrace() { qInstallMessageHandler(onQtMessage); }

void UseNoDisplay() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

int ErrorStreamIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) ? 1 : 0;
#else
    return isatty(fileno(stderr)) ? 1 : 0;
#endif
}

void StartTicker(double seconds, void (*fn)())
{
    StopTicker();
    if (!fn || !QCoreApplication::instance())
        return;
    g_tick = fn;
    g_ticker = new QTimer;
    g_ticker->setTimerType(Qt::CoarseTimer);
    QObject::connect(g_ticker, &QTimer::timeout, [] {
        if (g_tick)
            g_tick();
    });
    g_ticker->start(int(seconds * 1000.0 + 0.5));
}

void StopTicker()
{
    delete g_ticker;
    g_ticker = nullptr;
    g_tick = nullptr;
}
