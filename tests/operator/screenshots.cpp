// qtam-screenshots: the main window on the simulated sensor (paced like the real line),
// photographed during RUN, during VIDEO, on the recorder page during a recording, on the
// calibration page after a two-object fit, and the viewer showing that recording, for
// the README.  Run by scripts/screenshots.sh under a virtual X server:
//   qtam-screenshots FOLDER
#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <qcustomplot.h>

#include <cstdio>
#include <string>

#include "app/app.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/viewer.h"
#include "recorder/viewer.h"
#include "sim/sim.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/program_seams.h"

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

// The viewer's window: the visible top-level window that is not the main one.
QWidget* viewerWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != mainWindow() && w->width() > 200)
            return w;
    return nullptr;
}

SimSensor* g_sim = nullptr;
QTemporaryDir* g_dir = nullptr;
std::string g_recording;

void simObject(double px)
{
    if (g_sim)
        SimSetObjectWidth(g_sim, px);
}
int answerYes(const char*, const char*) { return 1; }

void shoot(const char* name, QWidget* w = mainWindow())
{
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

// The calibration: object 1 (500 pixels of the M8, 975 um), then the second object put
// in from the page (1000 pixels, 1950 um), both accepted during the RUN the step starts,
// then the fit; then the viewer on the recording.
void calibrationStep()
{
    SimSetObject(g_sim, 1500, 500, 0);
    UiClick(pPA, TOGGBTN_Calib);
    UiUserSetValue(pCalib, NUMObject1, 975);
    UiUserSetValue(pCalib, NUMObject2, 1950);
    SetValue(pCalib, NUMSimObject, 500);
    QTimer::singleShot(1500, [] { UiClick(pCalib, ButtonAcceptObject1); });
    UiClick(pCalib, CheckStep1);
    UiUserSetValue(pCalib, NUMSimObject, 1000);
    QTimer::singleShot(1500, [] { UiClick(pCalib, ButtonAcceptObject2); });
    UiClick(pCalib, CheckStep2);
    UiClick(pCalib, ButtonDoFit);
    QTimer::singleShot(400, [] {
        shoot("calibration.png");
        OpenRecordViewer(g_recording.c_str());
        QTimer::singleShot(1500, [] {
            shoot("viewer.png", viewerWindow());
            ViewerClose();
            UiQuit();
        });
    });
}

// A recording of 200 samples at 0.05 s, photographed part way.
void recorderStep()
{
    UiClick(pPA, TOGGBTN_Recorder);
    g_recording = g_dir->filePath(QStringLiteral("RECORD.DAT")).toStdString();
    std::snprintf(rec_fname, sizeof rec_fname, "%s", g_recording.c_str());
    SetValue(pRec, TEXTBOXrecfile, rec_fname);
    SetValue(pRec, DROPrs232mode, 0);
    UiUserSetValue(pRec, NUMsample, 200);
    UiUserSetValue(pRec, NUMinctime, 0.05);
    QTimer::singleShot(4000, [] {
        shoot("recorder.png");
        UiClick(pRec, PICBTNStopRecord);
    });
    UiClick(pRec, CBTNStartRecord);
    QTimer::singleShot(300, calibrationStep);
}

int main(int argc, char* argv[])
{
    if (argc > 1)
        g_folder = argv[1];
    SimOptions o;
    o.objectWidth = 900;
    o.objectSpeed = 60;
    SimSensor* sim = g_sim = SimStart(o);
    if (!sim) {
        std::fprintf(stderr, "qtam-screenshots: the simulated sensor did not start\n");
        return 1;
    }
    const std::string device = SimDevicePath(sim);
    PortAddDevice(device.c_str(), 1);
    PortScan();
    startOptions.portDevice = device.c_str();
    startOptions.simObjectWidth = simObject;
    startOptions.simObjectStart = o.objectWidth;
    UiCreateApplication(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    if (StartUp() != 0) {
        SimStop(sim);
        return 1;
    }
    // nothing may wait for an answer on the screen: the recorder asks before it replaces
    SetConfirmAnswerer(answerYes);
    // RUN for a while (the roll graph fills, the statistics line counts), then VIDEO,
    // then the recorder, the calibration and the viewer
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
            });
            UiClick(pPA, BTNVideo);
            QTimer::singleShot(300, recorderStep);
        });
    });
    UiRunLoop();
    ShutDown();
    UiDestroyApplication();
    SimStop(sim);
    return g_ok ? 0 : 1;
}
