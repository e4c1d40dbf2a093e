// qtam-screenshots: the main window on the simulated sensor (paced like the real line),
// photographed during RUN and during VIDEO, for the README.  Run by
// scripts/screenshots.sh under a virtual X server:  qtam-screenshots FOLDER
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <qcustomplot.h>

#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/controls.h"
#include "app/globals.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "sim/sim.h"

namespace {
std::string g_folder = "docs";
bool g_ok = true;

QWidget* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QLatin1String("Q-TAM-VM-Vuroz 3.03"))
            return w;
    return nullptr;
}

void shoot(const char* name)
{
    QWidget* w = mainWindow();
    UiFlushDrawing();
    const std::string path = g_folder + "/" + name;
    if (!w || !w->grab().save(QString::fromStdString(path), "PNG")) {
        std::fprintf(stderr, "qtam-screenshots: %s not saved\n", path.c_str());
        g_ok = false;
        return;
    }
    std::printf("%s\n", path.c_str());
}

// The pointer over a graph, at a share of its width, so that its read-out shows.
void pointAt(const char* graph, double share)
{
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String(graph))
            if (auto* p = qobject_cast<QCustomPlot*>(w)) {
                const QRect r = p->axisRect()->rect();
                const QPoint at(r.left() + int(share * r.width()), r.center().y());
                QMouseEvent ev(QEvent::MouseMove, QPointF(at), QPointF(p->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                               Qt::NoModifier);
                QCoreApplication::sendEvent(p, &ev);
            }
}
}  // namespace

int main(int argc, char* argv[])
{
    if (argc > 1)
        g_folder = argv[1];
    SimOptions o;
    o.objectWidth = 900;
    o.objectSpeed = 60;
    SimSensor* sim = SimStart(o);
    if (!sim) {
        std::fprintf(stderr, "qtam-screenshots: the simulated sensor did not start\n");
        return 1;
    }
    const std::string device = SimDevicePath(sim);
    PortAddDevice(device.c_str(), 1);
    PortScan();
    startOptions.portDevice = device.c_str();
    UiCreateApplication(argc, argv);
    if (StartUp() != 0) {
        SimStop(sim);
        return 1;
    }
    // RUN for a while (the roll graph fills, the statistics line counts), then VIDEO
    QTimer::singleShot(800, [] {
        QTimer::singleShot(6000, [] {
            pointAt("GRAPHRaw", 0.8);
            shoot("run.png");
            UiClick(pPA, BTNStop);
        });
        UiClick(pPA, BTNRun);
        QTimer::singleShot(300, [] {
            QTimer::singleShot(4000, [] {
                pointAt("GRAPHVideo", 0.45);
                shoot("video.png");
                UiClick(pPA, BTNStop);
                UiQuit();
            });
            UiClick(pPA, BTNVideo);
        });
    });
    UiRunLoop();
    ShutDown();
    UiDestroyApplication();
    SimStop(sim);
    return g_ok ? 0 : 1;
}
