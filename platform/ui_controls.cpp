// User-interface runtime: the control registry, and the Qt events of panels and controls
// turned into the program's callbacks (a click, a right click, a key, the close box),
// also for the keyboard shortcuts and the simulated input of tests.
#include "platform/ui_private.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <qcustomplot.h>

namespace ui_private {

std::vector<Panel> g_panels(1);
std::vector<Ctrl> g_ctrls;
QObject* g_filter = nullptr;
// A slider the left mouse button was pressed on, while that press is being handled.
static QWidget* g_sliderPress = nullptr;

namespace {
// The button the left mouse button was last pressed on (-1 after a key), and whether the
// commit being served came from that press and its release.
int g_pointerPressed = -1;
int g_commitByPointer = 0;
}  // namespace

void dispatch(int id, int event)
{
    Ctrl* c = ctrl(id);
    if (c && c->cb)
        c->cb(c->panel, id, event, nullptr, 0, 0);
}

namespace {
// A click on the control: by the pointer (the operator's mouse, or a test in its place),
// or by a key (a shortcut).
void clickControl(int id, bool pointer)
{
    Ctrl* c = ctrl(id);
    if (!c || !c->w->isEnabled())
        return;
    if (auto* b = qobject_cast<QAbstractButton*>(c->w.data())) {
        g_pointerPressed = pointer ? id : -1;
        b->click();  // pressed, then clicked: press and commit as with the mouse
        return;
    }
    dispatch(id, EV_LEFT_PRESS);
    dispatch(id, EV_COMMIT);
}
}  // namespace

namespace {

bool modifierAlone(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R: return true;
    default: return false;
    }
}

// Right clicks, left presses on text boxes, key presses, the close box and the
// indicators' painting.
class EventFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        switch (ev->type()) {
        case QEvent::UpdateRequest:
        case QEvent::Close:
        case QEvent::MouseButtonPress:
        case QEvent::ContextMenu:
        case QEvent::KeyPress:
        case QEvent::Paint: break;
        default: return false;  // the rest is no control's business
        }
        if (ev->type() == QEvent::UpdateRequest && obj->isWidgetType() && static_cast<QWidget*>(obj)->isWindow()) {
            // The window is about to repaint what changed (an indicator, say): graphs due
            // for a redraw draw now, so that the frame's values and its graphs go to the
            // screen in one repaint rather than two.
            drawPending();
            return false;
        }
        const QVariant idv = obj->property("qtamCtrl");
        if (ev->type() == QEvent::Close) {
            const QVariant pv = obj->property("qtamPanel");
            if (pv.isValid()) {
                const int panel = pv.toInt();
                if (panel > 0 && panel < int(g_panels.size()) && g_panels[panel].cb) {
                    ev->ignore();
                    g_panels[panel].cb(panel, EV_CLOSE, nullptr, 0, 0);
                    return true;
                }
            }
            return false;
        }
        if (!idv.isValid())
            return false;
        const int id = idv.toInt();
        Ctrl* c = ctrl(id);
        if (!c)
            return false;
        if (ev->type() == QEvent::Paint) {
            if (obj != c->w.data())
                return false;
            if (c->kind == K_RING)
                return paintRing(*c);
            if (c->kind != K_INDICATOR)
                return false;
            paintIndicator(*c);
            return true;
        }
        if (ev->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(ev);
            if (me->button() == Qt::RightButton) {
                dispatch(id, EV_RIGHT_CLICK);
                return true;
            }
            if (me->button() == Qt::LeftButton)
                g_pointerPressed = id;
            if (me->button() == Qt::LeftButton && c->kind == K_SLIDER && obj == c->w.data()) {
                // the slider takes this press next: a click on its groove moves the value
                // (see connectEvents); the mark is gone once the press has been handled
                g_sliderPress = c->w.data();
                QTimer::singleShot(0, [] { g_sliderPress = nullptr; });
            }
            if (me->button() == Qt::LeftButton && (c->kind == K_TEXTBOX || c->kind == K_RING)) {
                dispatch(id, EV_LEFT_PRESS);
                if (c->kind == K_TEXTBOX)
                    dispatch(id, EV_COMMIT);
                if (c->kind == K_RING)
                    dispatch(id, EV_DROP_OPEN);
            }
        } else if (ev->type() == QEvent::ContextMenu) {
            return true;  // the right click is the control's own
        } else if (ev->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(ev)->key();
            g_pointerPressed = -1;  // what the key does (Space on a button) is no click
            // Shift, Ctrl, Alt or Meta alone is half of a combination (Shift + right
            // click, a shortcut), no key press of the control
            if (!modifierAlone(key))
                dispatch(id, EV_KEY);
            if (c->kind == K_RING &&
                (key == Qt::Key_Space || key == Qt::Key_F4 ||
                 ((key == Qt::Key_Down || key == Qt::Key_Up) &&
                  (static_cast<QKeyEvent*>(ev)->modifiers() & Qt::AltModifier))))
                dispatch(id, EV_DROP_OPEN);
        }
        return false;
    }
};

void watch(QWidget* w, int id)
{
    w->setProperty("qtamCtrl", id);
    w->installEventFilter(g_filter);
    for (QWidget* child : w->findChildren<QWidget*>()) {
        child->setProperty("qtamCtrl", id);
        child->installEventFilter(g_filter);
    }
}

void connectEvents(int id, Ctrl& c)
{
    QWidget* w = c.w;
    switch (c.kind) {
    case K_BUTTON: {
        auto* b = static_cast<QAbstractButton*>(w);
        QObject::connect(b, &QAbstractButton::pressed, [id] { dispatch(id, EV_LEFT_PRESS); });
        QObject::connect(b, &QAbstractButton::clicked, [id] {
            const int outer = g_commitByPointer;  // a commit served inside another's
            g_commitByPointer = g_pointerPressed == id;
            g_pointerPressed = -1;
            dispatch(id, EV_COMMIT);
            g_commitByPointer = outer;
        });
        break;
    }
    case K_TOGGLE:
    case K_RADIO:
    case K_CHECK:
    case K_SWITCH: {
        auto* b = static_cast<QAbstractButton*>(w);
        const bool isSwitch = c.kind == K_SWITCH;
        QObject::connect(b, &QAbstractButton::pressed, [id] { dispatch(id, EV_LEFT_PRESS); });
        QObject::connect(b, &QAbstractButton::clicked, [id, b, isSwitch] {
            if (isSwitch)
                updateSwitchText(b);
            dispatch(id, EV_VALUE_CHANGED);
            dispatch(id, EV_COMMIT);
        });
        break;
    }
    case K_RING:
        QObject::connect(static_cast<QComboBox*>(w), &QComboBox::activated, [id] {
            if (Ctrl* cc = ctrl(id))
                ringChanged(*cc);
            dispatch(id, EV_VALUE_CHANGED);
            dispatch(id, EV_COMMIT);
        });
        break;
    case K_SPIN: {
        auto* s = static_cast<QSpinBox*>(w);
        s->setKeyboardTracking(false);
        QObject::connect(s, &QSpinBox::valueChanged, [id] {
            dispatch(id, EV_VALUE_CHANGED);
            dispatch(id, EV_COMMIT);
        });
        break;
    }
    case K_DSPIN: {
        auto* s = static_cast<QDoubleSpinBox*>(w);
        s->setKeyboardTracking(false);
        QObject::connect(s, &QDoubleSpinBox::valueChanged, [id] {
            dispatch(id, EV_VALUE_CHANGED);
            dispatch(id, EV_COMMIT);
        });
        break;
    }
    case K_SLIDER: {
        auto* s = static_cast<QSlider*>(w);
        QObject::connect(s, &QSlider::sliderPressed, [id] {
            g_sliderPress = nullptr;
            dispatch(id, EV_LEFT_PRESS);
        });
        // A left click on the groove moves the value without pressing the handle: it is the
        // left press all the same, before the value changes (once: the held button's
        // repeated steps are no further presses).  An arrow key, a page key or the wheel
        // moves the value and is no press.
        QObject::connect(s, &QAbstractSlider::actionTriggered, [id, s](int) {
            if (s->isSliderDown() || g_sliderPress != s)
                return;
            g_sliderPress = nullptr;
            dispatch(id, EV_LEFT_PRESS);
        });
        QObject::connect(s, &QSlider::valueChanged, [id, s] {
            Ctrl* cc = ctrl(id);
            if (cc && cc->buddy)
                cc->buddy->setText(QString::number(s->value()));
            dispatch(id, EV_VALUE_CHANGED);
            if (!s->isSliderDown())
                dispatch(id, EV_COMMIT);
        });
        QObject::connect(s, &QSlider::sliderReleased, [id] { dispatch(id, EV_COMMIT); });
        break;
    }
    default: break;
    }
}

Kind kindOf(QWidget* w)
{
    if (qobject_cast<QCustomPlot*>(w))
        return K_GRAPH;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (qobject_cast<QRadioButton*>(w))
            return K_RADIO;
        if (qobject_cast<QCheckBox*>(w))
            return K_CHECK;
        if (b->isCheckable())
            return b->property("onText").isValid() ? K_SWITCH : K_TOGGLE;
        return K_BUTTON;
    }
    if (qobject_cast<QComboBox*>(w))
        return K_RING;
    if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
        return d->isReadOnly() ? K_INDICATOR : K_DSPIN;
    if (qobject_cast<QSpinBox*>(w))
        return K_SPIN;
    if (qobject_cast<QSlider*>(w))
        return K_SLIDER;
    if (qobject_cast<QPlainTextEdit*>(w))
        return K_TEXTBOX;
    if (qobject_cast<QLineEdit*>(w))
        return K_TEXTLINE;
    if (qobject_cast<QLabel*>(w))
        return K_PICTURE;
    if (qobject_cast<QProgressBar*>(w))
        return K_PROGRESS;
    if (qobject_cast<QFrame*>(w))
        return K_DECO;
    return K_NONE;
}

}  // namespace

QObject* newEventFilter() { return new EventFilter; }

}  // namespace ui_private

using namespace ui_private;

// ---- the control registry ------------------------------------------------------------------

int UiBindControl(int panel, int id, const char* name)
{
    QWidget* pw = panelWidget(panel);
    if (!pw || id < 0)
        return -1;
    QWidget* w = pw->findChild<QWidget*>(TextFromC(name));
    if (!w)
        return -1;
    // A control of a child page must not be found through the main panel.
    for (QWidget* up = w->parentWidget(); up && up != pw; up = up->parentWidget())
        if (up->property("qtamPanel").isValid())
            return -1;
    const Kind kind = kindOf(w);
    if (kind == K_NONE)
        return -1;
    if (id >= int(g_ctrls.size()))
        g_ctrls.resize(size_t(id) + 1);
    Ctrl& c = g_ctrls[id];
    c = Ctrl();
    c.w = w;
    c.panel = panel;
    c.kind = kind;
    c.name = TextFromC(name);
    if (kind == K_RING) {
        auto* cb = static_cast<QComboBox*>(w);
        const QStringList vals = cb->property("values").toString().split(',', Qt::SkipEmptyParts);
        for (int i = 0; i < cb->count(); ++i)
            c.ringValues.push_back(i < vals.size() ? vals[i].trimmed().toInt() : i);
    }
    if (kind == K_SLIDER)
        c.buddy = pw->findChild<QLabel*>(c.name + QLatin1String("Value"));
    if (kind == K_SWITCH)
        updateSwitchText(static_cast<QAbstractButton*>(w));
    if (kind == K_GRAPH)
        c.graph = new GraphState;
    if (kind == K_INDICATOR) {
        auto* s = static_cast<QDoubleSpinBox*>(w);
        c.number = s->value();
        if (auto* edit = s->findChild<QLineEdit*>())
            edit->hide();
        s->ensurePolished();  // the style sheet's polish would take the next line back
        s->setAttribute(Qt::WA_OpaquePaintEvent);
        s->setFocusPolicy(Qt::NoFocus);
    }
    if (kind == K_SLIDER && c.buddy)
        c.buddy->setText(QString::number(static_cast<QSlider*>(w)->value()));
    watch(w, id);
    connectEvents(id, c);
    return 0;
}

int UiControlPanel(int id)
{
    Ctrl* c = ctrl(id);
    return c ? c->panel : 0;
}

const char* UiControlName(int id)
{
    static QByteArray name;
    Ctrl* c = ctrl(id);
    name = c ? c->name.toUtf8() : QByteArray();
    return name.constData();
}

void UiInstallCallback(int panel, int id, CtrlCallback cb)
{
    Ctrl* c = ctrl(id);
    if (c && c->panel == panel)
        c->cb = cb;
}

// ---- keyboard and simulated input ------------------------------------------------------------------

void UiAddShortcut(int panel, const char* keys, int id)
{
    QWidget* pw = panelWidget(panel);
    if (!pw)
        return;
    auto* s = new QShortcut(QKeySequence(TextFromC(keys)), pw);
    s->setContext(Qt::WindowShortcut);
    QObject::connect(s, &QShortcut::activated, [id] { clickControl(id, false); });
}

void UiClick(int, int id) { clickControl(id, true); }

int CommitByPointer() { return g_commitByPointer; }

void UiClickGroove(int, int id)
{
    Ctrl* c = ctrl(id);
    auto* s = c ? qobject_cast<QSlider*>(c->w.data()) : nullptr;
    if (!s || !s->isEnabled())
        return;
    // on the groove, halfway between the handle and the groove's far end
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.subControls = QStyle::SC_All;
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.tickPosition = s->tickPosition();
    opt.tickInterval = s->tickInterval();
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    opt.upsideDown = s->invertedAppearance() != (s->orientation() == Qt::Vertical);
    const QRect groove = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, s);
    const QRect handle = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
    QPointF at = groove.center();
    if (s->orientation() == Qt::Horizontal)
        at.setX(handle.center().x() < groove.center().x() ? (handle.right() + groove.right()) / 2.0
                                                          : (handle.left() + groove.left()) / 2.0);
    else
        at.setY(handle.center().y() < groove.center().y() ? (handle.bottom() + groove.bottom()) / 2.0
                                                          : (handle.top() + groove.top()) / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, s->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, s->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(s, &release);
}

void UiRightClick(int, int id) { dispatch(id, EV_RIGHT_CLICK); }
void UiKeyPress(int, int id, int key)
{
    // a real key event on the control, so that it takes the way the operator's key takes
    Ctrl* c = ctrl(id);
    if (!c || !c->w)
        return;
    int qtKey = Qt::Key_A;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    switch (key) {
    case UI_KEY_SHIFT: qtKey = Qt::Key_Shift, mods = Qt::ShiftModifier; break;
    case UI_KEY_CONTROL: qtKey = Qt::Key_Control, mods = Qt::ControlModifier; break;
    case UI_KEY_ALT: qtKey = Qt::Key_Alt, mods = Qt::AltModifier; break;
    case UI_KEY_META: qtKey = Qt::Key_Meta, mods = Qt::MetaModifier; break;
    case UI_KEY_RIGHT: qtKey = Qt::Key_Right; break;
    case UI_KEY_PAGE_UP: qtKey = Qt::Key_PageUp; break;
    default: break;
    }
    QKeyEvent press(QEvent::KeyPress, qtKey, mods);
    QCoreApplication::sendEvent(c->w.data(), &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, mods);
    QCoreApplication::sendEvent(c->w.data(), &release);
}

void UiWheel(int, int id)
{
    Ctrl* c = ctrl(id);
    if (!c || !c->w)
        return;
    QWidget* w = c->w.data();
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, QWheelEvent::DefaultDeltasPerStep), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &wheel);
}

void UiOpenDrop(int, int id)
{
    Ctrl* c = ctrl(id);
    auto* cb = c ? qobject_cast<QComboBox*>(c->w.data()) : nullptr;
    if (!cb || !cb->isEnabled())
        return;
    const QPointF at(cb->width() / 2.0, cb->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, cb->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(cb, &press);
    if (ctrl(id))
        cb->hidePopup();
}

void UiUserSetValue(int, int id, double v)
{
    Ctrl* c = ctrl(id);
    if (!c || !c->w->isEnabled())
        return;
    setNumber(*c, v);
    dispatch(id, EV_VALUE_CHANGED);
    dispatch(id, EV_COMMIT);
}

void UiClosePanel(int panel)
{
    if (QWidget* w = panelWidget(panel))
        w->close();
}
