// The repeated call through a QTimer, and the host name through QSysInfo.
#include "platform/repeat.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTimer>

#include "platform/qt_text.h"

namespace {
QTimer* g_timer = nullptr;
void (*g_fn)() = nullptr;
}  // namespace

void RepeatStart(double seconds, void (*fn)())
{
    // Stops before the checks below, so a start with a null `fn` still ends the earlier call.
    RepeatStop();
    if (!fn || !QCoreApplication::instance())
        return;
    g_fn = fn;
    g_timer = new QTimer;
    g_timer->setTimerType(Qt::CoarseTimer);
    QObject::connect(g_timer, &QTimer::timeout, [] {
        if (g_fn)
            g_fn();
    });
    // Rounded to the nearest millisecond: 0.0126 s gives 13, and anything under 0.0005 s gives 0.
    g_timer->start(int(seconds * 1000.0 + 0.5));
}

void RepeatStop()
{
    delete g_timer;
    g_timer = nullptr;
    g_fn = nullptr;
}

int HostName(char* out, int size)
{
    if (CopyText(QSysInfo::machineHostName(), out, size))
        return 1;
    // A name too long was already copied in part, so the cut text is cleared here.
    if (out && size > 0)
        out[0] = '\0';
    return 0;
}
