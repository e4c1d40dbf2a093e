// Panel size and stacking order for the context help.  The panels and controls carry
// their handle and id as the properties "qtamPanel" and "qtamCtrl" (set in ui.cpp).
#include "platform/help_boxes.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace {
QWidget* widgetWith(const char* property, int value)
{
    const auto all = QApplication::allWidgets();
    for (QWidget* w : all) {
        const QVariant v = w->property(property);
        if (!v.isValid() || v.toInt() != value)
            continue;
        // a control's inner widgets carry its id too: the outermost one is the control
        const QWidget* up = w->parentWidget();
        const QVariant pv = up ? up->property(property) : QVariant();
        if (!pv.isValid() || pv.toInt() != value)
            return w;
    }
    return nullptr;
}
}  // namespace

void UiGetPanelSize(int panel, int* height, int* width)
{
    QWidget* w = panel > 0 ? widgetWith("qtamPanel", panel) : nullptr;
    if (height)
        *height = w ? w->height() : 0;
    if (width)
        *width = w ? w->width() : 0;
}

void UiRaiseControl(int, int id)
{
    if (QWidget* w = widgetWith("qtamCtrl", id))
        w->raise();
}
