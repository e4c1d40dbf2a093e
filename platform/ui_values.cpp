// User-interface runtime: control values and attributes, text boxes, rings, the labels
// made at run time, pictures, and the indicators that paint their own value.
#include "platform/ui_private.h"
#include "platform/util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace ui_private {

namespace {

// The value an indicator shows for `v`: rounded to its decimals, within its range.
double indicatorValue(const QDoubleSpinBox* s, double v)
{
    // Rounds first and clamps second, so the result cannot leave the range: with one decimal and a
    // range of 0 to 10, 4.26 gives 4.3 and 12.34 rounds to 12.3 and then becomes 10.
    return qBound(s->minimum(), RoundedToDecimals(v, s->decimals()), s->maximum());
}

// Index of the first entry with this value, or -1 when there is none. Entry i of ringValues
// belongs to item i of the combo box, so the result serves as a combo index too; of two items with
// the same value the earlier one wins.
int ringIndexOf(Ctrl& c, int value)
{
    for (size_t i = 0; i < c.ringValues.size(); ++i)
        if (c.ringValues[i] == value)
            return int(i);
    return -1;
}

void setRingValue(Ctrl& c, int value);

// Fills the style option by hand from the combo box's public getters, because QComboBox's own
// initStyleOption is protected. Measuring and painting both start from this option, so they agree
// on the space the text has.
QStyleOptionComboBox ringStyle(QComboBox* cb)
{
    QStyleOptionComboBox opt;
    opt.initFrom(cb);
    opt.editable = cb->isEditable();
    opt.frame = cb->hasFrame();
    opt.subControls = QStyle::SC_All;
    opt.currentText = cb->currentText();
    // An empty ring has current index -1 and no icon to ask for.
    if (cb->currentIndex() >= 0)
        opt.currentIcon = cb->itemIcon(cb->currentIndex());
    opt.iconSize = cb->iconSize();
    return opt;
}
}  // namespace

// Asks the style for the rectangle of the edit field, which leaves out the arrow and the frame,
// and elides the text to that width less 4 pixels. Text that fits comes back unchanged, so callers
// detect a cut by comparing the result with currentText(). The max keeps the width from going
// negative on a very narrow ring.
QString ringShownText(Ctrl& c)
{
    auto* cb = static_cast<QComboBox*>(c.w.data());
    const QStyleOptionComboBox opt = ringStyle(cb);
    const QRect field = cb->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb);
    return cb->fontMetrics().elidedText(opt.currentText, Qt::ElideMiddle, std::max(0, field.width() - 4));
}

bool paintRing(Ctrl& c)
{
    auto* cb = static_cast<QComboBox*>(c.w.data());
    // An editable combo box shows its text in a line edit of its own, so it is left to paint
    // itself.
    if (cb->isEditable())
        return false;
    const QString shown = ringShownText(c);
    if (shown == cb->currentText())
        return false;
    QStyleOptionComboBox opt = ringStyle(cb);
    opt.currentText = shown;
    QStylePainter p(cb);
    // The frame and arrow go first and the label on top; the label takes its text from opt, which
    // now holds the shortened form while the combo box keeps the whole text.
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
    return true;
}

void ringChanged(Ctrl& c)
{
    auto* cb = static_cast<QComboBox*>(c.w.data());
    // The first call saves the tooltip the ring has at that moment, before the line below can
    // replace it. The property is valid from then on, so a later call cannot save a cut item's
    // text as the form's tooltip.
    if (!cb->property("qtamFormTooltip").isValid())
        cb->setProperty("qtamFormTooltip", cb->toolTip());
    const bool cut = ringShownText(c) != cb->currentText();
    cb->setToolTip(cut ? cb->currentText() : cb->property("qtamFormTooltip").toString());
    cb->update();
}

namespace {

// Selects the item that carries the value, adding one if needed. It does not block signals itself:
// setNumber holds the blocker while this runs, which keeps addItem and setCurrentIndex silent.
void setRingValue(Ctrl& c, int value)
{
    auto* cb = static_cast<QComboBox*>(c.w.data());
    int i = ringIndexOf(c, value);
    if (i < 0) {
        // A value the ring does not list: keep it, so nothing the sensor holds is lost.
        cb->addItem(QString::number(value));
        // Both lists grow together. With the values 1, 2, 5 and a request for 7, an item "7" is
        // added at index 3 and 7 is stored at ringValues[3].
        c.ringValues.push_back(value);
        i = cb->count() - 1;
    }
    cb->setCurrentIndex(i);
    ringChanged(c);
}

// Reads the number according to the kind of control: a ring gives the value attached to its
// current item, not the index, and a checkable button gives 1 or 0. Kinds without a number, such
// as a text box or a picture, give 0.
double getNumber(Ctrl& c)
{
    QWidget* w = c.w;
    switch (c.kind) {
    case K_SPIN: return static_cast<QSpinBox*>(w)->value();
    case K_DSPIN: return static_cast<QDoubleSpinBox*>(w)->value();
    // setNumber keeps an indicator's value in the Ctrl and does not pass it to the spin box, so
    // the spin box's own value() would not be what is shown.
    case K_INDICATOR: return c.number;
    case K_SLIDER: return static_cast<QSlider*>(w)->value();
    case K_RING: {
        const int i = static_cast<QComboBox*>(w)->currentIndex();
        // The index is -1 while the ring is empty; that reads as 0.
        return (i >= 0 && i < int(c.ringValues.size())) ? c.ringValues[i] : 0;
    }
    case K_TOGGLE:
    case K_RADIO:
    case K_CHECK:
    case K_SWITCH: return static_cast<QAbstractButton*>(w)->isChecked() ? 1 : 0;
    // Text that does not parse as a number gives 0.
    case K_TEXTLINE: return static_cast<QLineEdit*>(w)->text().toDouble();
    case K_PROGRESS: return static_cast<QProgressBar*>(w)->value();
    default: return 0;
    }
}

// Changes one role in a copy of the widget's palette and sets the copy back, so the other roles
// keep their colours. Without a colour group, setColor covers the active, inactive and disabled
// states alike.
void setPaletteColor(QWidget* w, QPalette::ColorRole role, int rgb)
{
    QPalette p = w->palette();
    p.setColor(role, toColor(rgb));
    w->setPalette(p);
}

}  // namespace

// An indicator paints its value itself, over its whole area: a value that changes with
// every frame costs one fill and one line of text, and nothing below it is repainted.
void paintIndicator(Ctrl& c)
{
    auto* s = static_cast<QDoubleSpinBox*>(c.w.data());
    // The attribute promises Qt that each paint covers the whole rectangle, so Qt need not draw
    // what lies behind first. The first fillRect below must therefore go on covering all of r.
    if (!s->testAttribute(Qt::WA_OpaquePaintEvent))
        s->setAttribute(Qt::WA_OpaquePaintEvent);  // polished again by a new style sheet
    QPainter p(s);
    const QRect r = s->rect();
    const QPalette& pal = s->palette();
    // an indicator is read-only and looks it: a flat grey-blue box, lighter edged than
    // the white fields the operator types into (unless the program gives it a colour)
    // (the one-pixel edge as a fill of the whole area under the fill of its inside: the
    // same pixels as an outline drawn with a pen, at a fraction of the cost)
    p.fillRect(r, QColor(0xc4, 0xcc, 0xd6));
    // c.bg is -1 until the program sets a colour, so 0 (black) counts as set. SetTextBgColor puts
    // the colour into the Base role, which is read back here.
    p.fillRect(r.adjusted(1, 1, -1, -1), c.bg >= 0 ? pal.color(QPalette::Base) : toColor(kReadOnlyFill));
    p.setPen(pal.color(s->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.setFont(s->font());
    // An alignment without a horizontal part falls back to the right.
    const Qt::Alignment h = s->alignment() & Qt::AlignHorizontal_Mask;
    // textFromValue formats with the spin box's decimals, the same ones indicatorValue rounded to,
    // so the text agrees with the stored number.
    p.drawText(r.adjusted(5, 0, -6, 0), int(h ? h : Qt::AlignRight) | Qt::AlignVCenter,
               s->prefix() + s->textFromValue(c.number) + s->suffix());
}

// The texts are dynamic properties set by SetSwitchTexts. A switch without them gives an invalid
// QVariant and keeps the caption it has.
void updateSwitchText(QAbstractButton* b)
{
    const QVariant t = b->property(b->isChecked() ? "onText" : "offText");
    if (t.isValid())
        b->setText(t.toString());
}

// An indicator takes a path of its own, since its number lives in the Ctrl. The other kinds are
// set through their widget with its signals blocked, so a change made by the program is not
// announced like one made by the operator.
void setNumber(Ctrl& c, double v)
{
    QWidget* w = c.w;
    if (c.kind == K_INDICATOR) {
        const double shown = indicatorValue(static_cast<QDoubleSpinBox*>(w), v);
        // Compares what would be shown, not what was passed: with one decimal, 12.31 followed by
        // 12.34 is 12.3 both times and costs no repaint.
        if (shown != c.number) {
            c.number = shown;
            w->update();
        }
        return;
    }
    if ((c.kind == K_SPIN || c.kind == K_DSPIN || c.kind == K_SLIDER) && getNumber(c) == v)
        return;  // nothing to repaint
    // Stays in force to the end of the function, so it also covers the item setRingValue may add.
    const QSignalBlocker block(w);
    switch (c.kind) {
    case K_SPIN: static_cast<QSpinBox*>(w)->setValue(int(v)); break;
    case K_DSPIN: static_cast<QDoubleSpinBox*>(w)->setValue(v); break;
    case K_SLIDER:
        static_cast<QSlider*>(w)->setValue(int(v));
        // The label takes the value back from the slider, not from v, because the slider clamps to
        // its range: 150 on a slider of 0 to 100 must show 100.
        if (c.buddy)
            c.buddy->setText(QString::number(static_cast<QSlider*>(w)->value()));
        break;
    case K_RING: setRingValue(c, int(v)); break;
    case K_TOGGLE:
    case K_RADIO:
    case K_CHECK:
    case K_SWITCH: {
        auto* b = static_cast<QAbstractButton*>(w);
        b->setChecked(v != 0);
        // Must follow setChecked, since the text is chosen by the checked state; with signals
        // blocked, no toggled handler could do it instead.
        if (c.kind == K_SWITCH)
            updateSwitchText(b);
        break;
    }
    case K_TEXTLINE: static_cast<QLineEdit*>(w)->setText(QString::number(v)); break;
    case K_TEXTBOX: static_cast<QPlainTextEdit*>(w)->setPlainText(QString::number(v)); break;
    case K_PROGRESS: static_cast<QProgressBar*>(w)->setValue(int(v)); break;
    default: break;
    }
}

}  // namespace ui_private

using namespace ui_private;

// ---- control values ----------------------------------------------------------------------------

void SetValue(int, int id, int v)
{
    // The panel argument is unused, as ids index one registry for all panels. ctrl() gives null
    // for an id out of range and for a widget already destroyed, so such calls do nothing.
    if (Ctrl* c = ctrl(id))
        setNumber(*c, v);
}

void SetValue(int, int id, unsigned v)
{
    // A double holds every 32-bit unsigned value exactly, so 4000000000 arrives as a positive
    // number, where a detour through int could not hold it.
    if (Ctrl* c = ctrl(id))
        setNumber(*c, double(v));
}

void SetValue(int, int id, double v)
{
    if (Ctrl* c = ctrl(id))
        setNumber(*c, v);
}

void SetValue(int, int id, const char* text)
{
    Ctrl* c = ctrl(id);
    if (!c)
        return;
    const QString s = TextFromC(text);
    switch (c->kind) {
    case K_TEXTLINE: static_cast<QLineEdit*>(c->w.data())->setText(s); break;
    case K_TEXTBOX: static_cast<QPlainTextEdit*>(c->w.data())->setPlainText(s); break;
    case K_PICTURE: static_cast<QLabel*>(c->w.data())->setText(s); break;
    case K_BUTTON: static_cast<QAbstractButton*>(c->w.data())->setText(s); break;
    // Other kinds take the text as a number: "12.5" sets 12.5, and text that does not parse sets
    // 0. A switch therefore reads "1" as on, although GetText returns its caption.
    default: setNumber(*c, s.toDouble()); break;
    }
}

int GetInt(int, int id)
{
    Ctrl* c = ctrl(id);
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2. A missing control
    // reads as 0, the same as a real zero.
    return c ? int(getNumber(*c)) : 0;
}

double GetDouble(int, int id)
{
    Ctrl* c = ctrl(id);
    return c ? getNumber(*c) : 0.0;
}

void GetText(int, int id, char* buf, int size)
{
    Ctrl* c = ctrl(id);
    // Stays empty when there is no such control, so the caller's buffer still receives a result.
    QString s;
    if (c) {
        switch (c->kind) {
        case K_TEXTLINE: s = static_cast<QLineEdit*>(c->w.data())->text(); break;
        case K_TEXTBOX: s = static_cast<QPlainTextEdit*>(c->w.data())->toPlainText(); break;
        case K_PICTURE: s = static_cast<QLabel*>(c->w.data())->text(); break;
        case K_BUTTON:
        case K_SWITCH:
        case K_TOGGLE: s = static_cast<QAbstractButton*>(c->w.data())->text(); break;
        case K_RING: s = static_cast<QComboBox*>(c->w.data())->currentText(); break;
        default: s = QString::number(getNumber(*c)); break;
        }
    }
    CopyText(s, buf, size);
}

void GetValue(int panel, int id, int* v)
{
    // A null pointer means the caller does not want the value; nothing is read then.
    if (v)
        *v = GetInt(panel, id);
}
void GetValue(int panel, int id, uint16_t* v)
{
    // The cast keeps the low 16 bits: -1 becomes 65535 and 70000 becomes 4464.
    if (v)
        *v = static_cast<uint16_t>(GetInt(panel, id));
}
void GetValue(int panel, int id, double* v)
{
    if (v)
        *v = GetDouble(panel, id);
}

// ---- attributes ----------------------------------------------------------------------------------

void SetDimmed(int, int id, int dimmed)
{
    if (Ctrl* c = ctrl(id))
        c->w->setEnabled(!dimmed);
}

int IsDimmed(int, int id)
{
    Ctrl* c = ctrl(id);
    // isEnabled() is also false when a parent is disabled, so a control can read as dimmed without
    // a SetDimmed call of its own.
    return c && !c->w->isEnabled() ? 1 : 0;
}

void SetVisible(int, int id, int visible)
{
    if (Ctrl* c = ctrl(id)) {
        c->w->setVisible(visible != 0);
        // A text box shown again goes to the top of its siblings, so controls that share its area
        // do not cover it.
        if (visible && c->kind == K_TEXTBOX)
            c->w->raise();
    }
}

int IsVisible(int, int id)
{
    Ctrl* c = ctrl(id);
    // isHidden() reflects the control's own state, where isVisible() would also need its parents
    // on screen. A control on a panel that is not shown can thus still count as visible.
    return c && !c->w->isHidden() ? 1 : 0;
}

void SetCtrlPos(int, int id, int left, int top)
{
    if (Ctrl* c = ctrl(id))
        c->w->move(left, top);
}

void GetCtrlRect(int, int id, int* top, int* left, int* height, int* width)
{
    Ctrl* c = ctrl(id);
    // An empty QRect has position and size 0, so a missing control yields four zeros. Each output
    // pointer may be null.
    const QRect r = c ? c->w->geometry() : QRect();
    if (top)
        *top = r.y();
    if (left)
        *left = r.x();
    if (height)
        *height = r.height();
    if (width)
        *width = r.width();
}

void SetCtrlMark(int, int id, int rgb)
{
    Ctrl* c = ctrl(id);
    // Nothing is redone for an unchanged colour. Unmarked is -1, so removing a mark that was never
    // set also ends here.
    if (!c || c->markRgb == rgb)
        return;
    c->markRgb = rgb;
    QWidget* w = c->w;
    if (rgb < 0) {
        // The frame is hidden, not deleted, and the next mark uses it again.
        if (c->mark)
            c->mark->hide();
        return;
    }
    if (!c->mark) {
        // The frame is a sibling of the control, not its child, because a child would be clipped
        // to the control's rectangle and the mark lies outside it. The shared parent owns it.
        c->mark = new QFrame(w->parentWidget());
        // Clicks on the rim pass through to whatever lies under the frame.
        c->mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        c->mark->setFocusPolicy(Qt::NoFocus);
    }
    c->mark->setStyleSheet(
        QStringLiteral("QFrame { border: 2px solid %1; border-radius: 3px; background: transparent; }")
            .arg(toColor(rgb).name()));
    // Three pixels on each side leave one pixel of air inside the 2-pixel border: a control of 80
    // x 20 at (100, 50) gets a frame of 86 x 26 at (97, 47).
    c->mark->setGeometry(w->geometry().adjusted(-3, -3, 3, 3));
    // Under the control, so the frame cannot cover its contents.
    c->mark->stackUnder(w);
    c->mark->setVisible(!w->isHidden());  // a control hidden for this sensor shows no mark
}

int GetCtrlMark(int, int id)
{
    Ctrl* c = ctrl(id);
    return c ? c->markRgb : -1;
}

void SetTextBgColor(int, int id, int rgb)
{
    Ctrl* c = ctrl(id);
    if (!c || c->bg == rgb)
        return;
    // Besides stopping repeated calls, a stored colour of 0 or more makes paintIndicator use the
    // palette instead of the read-only fill.
    c->bg = rgb;
    // Entry fields fill themselves with Base and plain widgets with Window, so both are set. The
    // children follow because some controls are built of several widgets, such as a spin box with
    // its inner line edit.
    setPaletteColor(c->w, QPalette::Base, rgb);
    setPaletteColor(c->w, QPalette::Window, rgb);
    for (QWidget* child : c->w->findChildren<QWidget*>()) {
        setPaletteColor(child, QPalette::Base, rgb);
        setPaletteColor(child, QPalette::Window, rgb);
    }
    // A plain widget does not paint its Window colour unless this is on.
    c->w->setAutoFillBackground(true);
}

int GetTextBgColor(int, int id)
{
    Ctrl* c = ctrl(id);
    if (!c)
        return 0;
    if (c->bg >= 0)
        return c->bg;
    // An indicator without a colour of its own is painted with kReadOnlyFill, which its palette
    // does not contain, so the palette would give the wrong answer here.
    return c->kind == K_INDICATOR ? kReadOnlyFill : fromColor(c->w->palette().color(QPalette::Base));
}

void SetTextColor(int, int id, int rgb)
{
    Ctrl* c = ctrl(id);
    if (!c || c->fg == rgb)
        return;
    c->fg = rgb;
    setPaletteColor(c->w, QPalette::Text, rgb);
    setPaletteColor(c->w, QPalette::WindowText, rgb);
    for (QWidget* child : c->w->findChildren<QWidget*>())
        setPaletteColor(child, QPalette::Text, rgb);
}

int GetTextColor(int, int id)
{
    Ctrl* c = ctrl(id);
    if (!c)
        return 0;
    return c->fg >= 0 ? c->fg : fromColor(c->w->palette().color(QPalette::Text));
}

void SetTextBold(int, int id, int bold)
{
    Ctrl* c = ctrl(id);
    // c->bold is -1 until the first call, so that call always sets the font; after that, any
    // nonzero argument compares as 1.
    if (!c || c->bold == (bold ? 1 : 0))
        return;
    c->bold = bold ? 1 : 0;
    QFont f = c->w->font();
    f.setBold(bold != 0);
    c->w->setFont(f);
}

int GetTextBold(int, int id)
{
    Ctrl* c = ctrl(id);
    // Asks the font itself, not c->bold, so a control that was bold from the start reports 1 too.
    return c && c->w->font().bold() ? 1 : 0;
}

void SetPrecision(int, int id, int decimals)
{
    Ctrl* c = ctrl(id);
    if (c && (c->kind == K_INDICATOR || c->kind == K_DSPIN)) {
        // Fewer decimals can round the spin box's value, which would emit valueChanged.
        const QSignalBlocker block(c->w.data());
        auto* s = static_cast<QDoubleSpinBox*>(c->w.data());
        s->setDecimals(decimals);
        if (c->kind == K_INDICATOR) {
            // The stored number is rounded again to match the new decimals: 1.26 cut to one
            // decimal becomes 1.3. Going back to two shows 1.30 until the next value arrives.
            c->number = indicatorValue(s, c->number);
            s->update();
        }
    }
}

int GetPrecision(int, int id)
{
    Ctrl* c = ctrl(id);
    if (c && (c->kind == K_INDICATOR || c->kind == K_DSPIN))
        return static_cast<QDoubleSpinBox*>(c->w.data())->decimals();
    return 0;
}

void SetDecoColor(int, int id, int rgb)
{
    Ctrl* c = ctrl(id);
    if (!c)
        return;
    c->deco = rgb;
    setPaletteColor(c->w, QPalette::Window, rgb);
    c->w->setAutoFillBackground(true);
}

int GetDecoColor(int, int id)
{
    Ctrl* c = ctrl(id);
    if (!c)
        return 0;
    return c->deco >= 0 ? c->deco : fromColor(c->w->palette().color(QPalette::Window));
}

void SetSwitchTexts(int, int id, const char* onText, const char* offText)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_SWITCH)
        return;
    auto* b = static_cast<QAbstractButton*>(c->w.data());
    b->setProperty("onText", TextFromC(onText));
    b->setProperty("offText", TextFromC(offText));
    // Shows the new text at once instead of at the next change of state.
    updateSwitchText(b);
}

void GetSwitchTexts(int, int id, char* onText, char* offText, int size)
{
    Ctrl* c = ctrl(id);
    // A control that is missing or has no such texts yields empty strings.
    CopyText(c ? c->w->property("onText").toString() : QString(), onText, size);
    CopyText(c ? c->w->property("offText").toString() : QString(), offText, size);
}

void SetActiveCtrl(int, int id)
{
    if (Ctrl* c = ctrl(id))
        c->w->setFocus(Qt::OtherFocusReason);
}

int GetActiveCtrl(int panel)
{
    QWidget* pw = panelWidget(panel);
    if (!pw)
        return -1;
    QWidget* top = pw->window();
    // The widget that has the focus within this window, or would get it when the window becomes
    // active. The panel serves just to find the window, so the id returned may belong to another
    // panel in it.
    QWidget* f = top->focusWidget();
    // The focus may sit on an inner part of a control, so the search climbs to the first widget
    // that carries a control id. The failure value is -1 because ctrl() accepts 0 as an id.
    for (; f; f = f->parentWidget()) {
        const QVariant v = f->property("qtamCtrl");
        if (v.isValid())
            return v.toInt();
    }
    return -1;
}

void SetTooltip(int, int id, const char* text)
{
    if (Ctrl* c = ctrl(id))
        c->w->setToolTip(TextFromC(text));
}

// ---- text boxes and rings --------------------------------------------------------------------

void TextBoxSetLine(int, int id, int line, const char* text)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_TEXTBOX || line < 0)
        return;
    auto* t = static_cast<QPlainTextEdit*>(c->w.data());
    QStringList lines = t->toPlainText().split('\n');
    while (lines.size() <= line)
        lines.append(QString());
    lines[line] = TextFromC(text);
    // Replaces the whole document, which also resets the cursor and the undo history.
    t->setPlainText(lines.join('\n'));
}

void TextBoxGetLine(int, int id, int line, char* buf, int size)
{
    Ctrl* c = ctrl(id);
    QString s;
    if (c && c->kind == K_TEXTBOX) {
        const QStringList lines = static_cast<QPlainTextEdit*>(c->w.data())->toPlainText().split('\n');
        if (line >= 0 && line < lines.size())
            s = lines[line];
    }
    CopyText(s, buf, size);
}

int RingShownText(int, int id, char* text, int size)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_RING) {
        CopyText(QString(), text, size);
        return 0;
    }
    const QString shown = ringShownText(*c);
    CopyText(shown, text, size);
    // 1 tells the caller that the text is a shortened form of the current item.
    return shown != static_cast<QComboBox*>(c->w.data())->currentText() ? 1 : 0;
}

void RingClear(int, int id)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_RING)
        return;
    const QSignalBlocker block(c->w.data());
    static_cast<QComboBox*>(c->w.data())->clear();
    // Cleared together with the items, or old values would be matched to the items added next.
    c->ringValues.clear();
    // With no text left nothing is cut, so this puts the form's tooltip back.
    ringChanged(*c);
}

void RingAddItem(int, int id, const char* label, int value)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_RING)
        return;
    // Qt selects the first item added to an empty combo box by itself; the blocker keeps that
    // change from being signalled, and ringChanged below brings the tooltip up to date with it.
    const QSignalBlocker block(c->w.data());
    static_cast<QComboBox*>(c->w.data())->addItem(TextFromC(label));
    c->ringValues.push_back(value);
    ringChanged(*c);
}

void RingReplaceItem(int, int id, int index, const char* label, int value)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_RING || index < 0 || index >= int(c->ringValues.size()))
        return;
    const QSignalBlocker block(c->w.data());
    static_cast<QComboBox*>(c->w.data())->setItemText(index, TextFromC(label));
    c->ringValues[size_t(index)] = value;
    // The replaced item may be the current one, whose new label may need cutting or no longer need
    // it.
    ringChanged(*c);
}

int RingCount(int, int id)
{
    Ctrl* c = ctrl(id);
    return c && c->kind == K_RING ? int(c->ringValues.size()) : 0;
}

void RingGetItem(int, int id, int index, char* label, int size, int* value)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_RING || index < 0 || index >= int(c->ringValues.size())) {
        // A bad index still fills the outputs, with an empty label and 0, so the caller does not
        // read stale data.
        CopyText(QString(), label, size);
        if (value)
            *value = 0;
        return;
    }
    CopyText(static_cast<QComboBox*>(c->w.data())->itemText(index), label, size);
    if (value)
        *value = c->ringValues[size_t(index)];
}

void CreateTextMsg(int panel, const char* text, int left, int top, int pixelSize, int textRgb, int bgRgb)
{
    QWidget* pw = panelWidget(panel);
    if (!pw)
        return;
    auto* l = new QLabel(TextFromC(text), pw);
    QFont f = QApplication::font();
    // QFont needs a pixel size above zero.
    f.setPixelSize(std::max(1, pixelSize));
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, toColor(textRgb));
    p.setColor(QPalette::Window, toColor(bgRgb));
    l->setPalette(p);
    l->setAutoFillBackground(true);
    // The arguments are kept as given, for TextMsgGet to report: a pixelSize of 0 is drawn as 1
    // but reads back as 0.
    l->setProperty("qtamTextRgb", textRgb);
    l->setProperty("qtamBgRgb", bgRgb);
    l->setProperty("qtamPixelSize", pixelSize);
    // After the font and text are set, since the size is computed from them.
    l->adjustSize();
    l->move(left, top);
    // A child made after its parent is on screen stays hidden until it is shown.
    l->show();
    // The panel widget owns the label; the list holds QPointers, which turn null if the label is
    // destroyed.
    g_panels[panel].msgs.push_back(l);
}

int TextMsgCount(int panel) { return panelWidget(panel) ? int(g_panels[panel].msgs.size()) : 0; }

void TextMsgGet(int panel, int index, char* text, int size, int* left, int* top, int* pixelSize, int* textRgb,
                int* bgRgb)
{
    QLabel* l = nullptr;
    // l stays null for a bad panel or index and for a destroyed label; the outputs below then
    // become an empty text and zeros.
    if (panelWidget(panel) && index >= 0 && index < int(g_panels[panel].msgs.size()))
        l = g_panels[panel].msgs[size_t(index)];
    CopyText(l ? l->text() : QString(), text, size);
    if (left)
        *left = l ? l->x() : 0;
    if (top)
        *top = l ? l->y() : 0;
    if (pixelSize)
        *pixelSize = l ? l->property("qtamPixelSize").toInt() : 0;
    if (textRgb)
        *textRgb = l ? l->property("qtamTextRgb").toInt() : 0;
    if (bgRgb)
        *bgRgb = l ? l->property("qtamBgRgb").toInt() : 0;
}

// ---- pictures ------------------------------------------------------------------------------------

int PictureLoad(int, int id, const char* file)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_PICTURE || !file)
        return 0;
    QString path = TextFromC(file);
    // A relative name is tried from the current directory first and then from the program's
    // folder; an absolute path is used as it is.
    if (QFileInfo(path).isRelative() && !QFileInfo::exists(path))
        path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + path;
    QPixmap pm(path);
    auto* l = static_cast<QLabel*>(c->w.data());
    if (pm.isNull()) {
        // A failed load also removes the earlier picture, so the label does not go on showing an
        // image that does not belong to this file.
        l->clear();
        return 0;
    }
    l->setPixmap(pm);
    // The label takes the size of the image, whatever size it had before.
    l->resize(pm.size());
    return 1;
}

int PictureHasImage(int, int id)
{
    Ctrl* c = ctrl(id);
    if (!c || c->kind != K_PICTURE)
        return 0;
    const QPixmap pm = static_cast<QLabel*>(c->w.data())->pixmap();
    return pm.isNull() ? 0 : 1;
}
