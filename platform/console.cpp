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
#include <cstdlib>
#include <io.h>
#include <string>
#include <vector>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {
QTimer* g_ticker = nullptr;
void (*g_tick)() = nullptr;

#ifdef _WIN32
std::vector<std::string> g_args;  // the command line's arguments in UTF-8
std::vector<char*> g_argv;
UINT g_consoleCodePage = 0;  // the console's own output code page, given back at exit

void restoreConsoleCodePage()
{
    if (g_consoleCodePage)
        SetConsoleOutputCP(g_consoleCodePage);
}
#endif

void onQtMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    TraceText("QT", text.toUtf8().constData());
}
}  // namespace

void RouteQtMessagesToTrace() { qInstallMessageHandler(onQtMessage); }

void UseUtf8CommandLine(int* argc, char*** argv)
{
#ifdef _WIN32
    // The arguments main is given are in the machine's ANSI code page: a path with a
    // letter outside it ("Prüfstand" on a machine set to another language) would be
    // lost.  The wide command line holds every letter.
    int n = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
        g_args.clear();
        for (int i = 0; i < n; ++i)
            g_args.push_back(QString::fromWCharArray(wide[i]).toStdString());
        LocalFree(wide);
        g_argv.clear();
        for (std::string& a : g_args)
            g_argv.push_back(a.data());
        g_argv.push_back(nullptr);
        *argc = n;
        *argv = g_argv.data();
    }
    // The console shows the program's UTF-8 lines ("µm", a path) as they are.
    if (!g_consoleCodePage && (g_consoleCodePage = GetConsoleOutputCP()) != 0) {
        SetConsoleOutputCP(CP_UTF8);
        std::atexit(restoreConsoleCodePage);
    }
#else
    (void)argc;
    (void)argv;
#endif
}

void LeaveOwnConsole()
{
#ifdef _WIN32
    // Started from the desktop, the program gets a console window of its own beside its
    // window; started from a command prompt, it shares the prompt's console, which
    // stays.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) == 1)
        FreeConsole();
#endif
}

void UseNoDisplay()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // without a window nothing of the desktop's event loop is needed: Qt's own loop over
    // the port and the timers wakes the program with less work for each reply
    qputenv("QT_NO_GLIB", "1");
}

int DisplayAvailable()
{
#if defined(_WIN32) || defined(__APPLE__)
    return 1;
#else
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
            !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        ? 1
        : 0;
#endif
}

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
