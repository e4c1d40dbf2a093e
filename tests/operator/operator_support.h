// Shared by the operator tests: the widgets behind the controls, mouse events sent
// through the same filters as real ones, the menu's answerer, and CSV reading.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <qcustomplot.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graph_tools.h"

template <typename T>
T* WidgetNamed(const char* name)
{
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String(name))
            if (auto* t = qobject_cast<T*>(w))
                return t;
    return nullptr;
}

// A mouse event at `pos` of `w`, as the window system would deliver it.
inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent ev(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button,
                   type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button), mods);
    QCoreApplication::sendEvent(w, &ev);
}

// The menu's answers, queued by the test; every time the menu opens is counted.
inline std::deque<int>& MenuAnswers()
{
    static std::deque<int> q;
    return q;
}
inline int& MenuOpened()
{
    static int n = 0;
    return n;
}
inline int AnswerMenu(const char* const*, int)
{
    ++MenuOpened();
    if (MenuAnswers().empty())
        return -1;
    const int a = MenuAnswers().front();
    MenuAnswers().pop_front();
    return a;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The rows of a CSV text (CR LF or LF line ends), each cut at the commas.
inline std::vector<std::vector<std::string>> CsvRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> cells;
        std::stringstream ls(line);
        std::string cell;
        while (std::getline(ls, cell, ','))
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}
