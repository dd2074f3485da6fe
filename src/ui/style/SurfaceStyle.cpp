/*
 * Implements a button that paints its own surface, label and focus ring. Static helpers turn a
 * kind and a state into colours, sizes and drawing, and paintEvent calls them with the widget's
 * members. Mouse, focus and enabled changes update m_hovering and m_keyboardFocus and request a
 * repaint, while dimming is left to a graphics effect that updateOpacity() creates and removes.
 * The accessibility interface reads its name, value and state from the same widget.
 */
#include "ui/style/SurfaceStyle.h"

#include "ui/style/Symbols.h"
#include "ui/style/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// Exposes the surface as a push button with a name and a value.
class SurfaceAccessible : public QAccessibleWidget
{
public:
    explicit SurfaceAccessible(SurfaceStyle *surface) : QAccessibleWidget(surface, QAccessible::Button)
    {
        // Objects connected to this signal are reported to assistive technologies as controlled by
        // the button.
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text t) const override
    {
        auto *surface = static_cast<SurfaceStyle *>(widget());
        switch (t) {
        case QAccessible::Name: {
            QString name = surface->accessibleName();
            // Falls back from the explicit name to the drawn label, then to the button's own text,
            // so a symbol-only surface needs one of the others to have a name.
            if (name.isEmpty())
                name = surface->label().text.isEmpty() ? surface->text() : surface->label().text;
            return name;
        }
        case QAccessible::Value:
            return surface->accessibleValue();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        auto *surface = static_cast<SurfaceStyle *>(widget());
        state.pressed = surface->isDown();
        if (surface->isCheckable())
            state.checkable = true, state.checked = surface->isChecked();
        return state;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString &action) override
    {
        // click() goes through the button's normal path, so a checkable surface toggles and the
        // usual signals are sent.
        if (action == pressAction() && widget()->isEnabled())
            static_cast<SurfaceStyle *>(widget())->click();
    }
};

QAccessibleInterface *surfaceAccessibleFactory(const QString &className, QObject *object)
{
    // The cast decides: a subclass arrives under its own class name and is still accepted, and a
    // matching name alone is not enough.
    if (className == QLatin1String("SurfaceStyle") || qobject_cast<SurfaceStyle *>(object)) {
        if (auto *surface = qobject_cast<SurfaceStyle *>(object))
            return new SurfaceAccessible(surface);
    }
    return nullptr;
}

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}
} // namespace

SurfaceStyle::SurfaceStyle(Kind kind, QWidget *parent) : QAbstractButton(parent), m_kind(kind)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(surfaceAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    // A mouse click does not take the focus; Tab does.
    setFocusPolicy(Qt::TabFocus);
    // Hover is tracked in m_hovering through the enter and leave events instead, which lets a
    // disabled surface refuse it.
    setAttribute(Qt::WA_Hover, false);
    QPalette palette = this->palette();
    // Child widgets inherit the palette, so text placed inside the surface takes the foreground
    // colour of its kind.
    for (const auto role : { QPalette::WindowText, QPalette::ButtonText, QPalette::Text })
        palette.setColor(role, foreground(kind));
    setPalette(palette);
    connect(this, &QAbstractButton::pressed, this, &SurfaceStyle::updateOpacity);
    connect(this, &QAbstractButton::released, this, &SurfaceStyle::updateOpacity);
    // A parent that is already disabled told the base class only, before this
    // class could listen.
    updateOpacity();
}

SurfaceStyle::~SurfaceStyle() = default;

void SurfaceStyle::setLabel(const Label &label)
{
    m_label = label;
    // sizeHint() is measured from the label, so the layout must ask for it again.
    updateGeometry();
    update();
}

void SurfaceStyle::setAccessibleValue(const QString &value)
{
    // An unchanged value returns early, so assistive technologies hear only real changes.
    if (m_accessibleValue == value)
        return;
    m_accessibleValue = value;
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
}

QColor SurfaceStyle::fill(Kind kind, bool hovering)
{
    switch (kind) {
    case Kind::accent:
        return hovering ? QColor(Qt::white) : Theme::cyan();
    case Kind::bordered:
        return hovering ? Theme::stroke() : Theme::control();
    case Kind::plain:
        return hovering ? Theme::control() : QColor(Qt::transparent);
    }
    return QColor(Qt::transparent);
}

QColor SurfaceStyle::foreground(Kind kind)
{
    return kind == Kind::accent ? Theme::canvas() : Theme::label();
}

std::optional<QColor> SurfaceStyle::border(Kind kind, bool hovering)
{
    if (kind != Kind::bordered)
        return std::nullopt;
    return hovering ? Theme::strongStroke() : Theme::stroke();
}

qreal SurfaceStyle::opacity(bool enabled, bool pressed)
{
    // Disabled takes precedence over pressed.
    if (!enabled)
        return disabledOpacity;
    return pressed ? pressedOpacity : 1.0;
}

void SurfaceStyle::paintSurface(QPainter &painter, const QRectF &rect, Kind kind, bool hovering)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor background = fill(kind, hovering);
    if (background.alpha() > 0)
        painter.fillPath(roundedPath(rect, cornerRadius), background);
    if (const auto line = border(kind, hovering)) {
        // A 1-pixel line kept inside the shape: inset by half its width.
        painter.setPen(QPen(*line, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedPath(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));
    }
    painter.restore();
}

void SurfaceStyle::paintFocusRing(QPainter &painter, const QRectF &rect, Kind kind)
{
    // Two points wide inside the edge; on the accent fill the accent would not show.
    constexpr qreal width = 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kind == Kind::accent ? Theme::canvas() : Theme::cyan(), width));
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so a ring 2 wide is inset by 1 to stay inside the rectangle. The
    // corner radius shrinks by the same amount, keeping the curves concentric.
    const qreal inset = width / 2;
    painter.drawPath(roundedPath(rect.adjusted(inset, inset, -inset, -inset), cornerRadius - inset));
    painter.restore();
}

bool SurfaceStyle::showsFocusRing(Qt::FocusReason reason, bool shownBefore)
{
    // Keyboard reasons turn the ring on. Anything else, such as a click or a plain setFocus(), can
    // only preserve a ring that was already there.
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    default:
        return shownBefore && keepsFocusRing(reason);
    }
}

bool SurfaceStyle::keepsFocusRing(Qt::FocusReason reason)
{
    // Switching windows or opening a popup takes the focus only for a while. focusOutEvent leaves
    // m_keyboardFocus set for these reasons, so the ring comes back when the focus returns.
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

// Measures what paintLabel() lays out, so the two must change together. With side paddings of 8, a
// symbol box of 16, no slot, a spacing of 6 and text 40 wide, the width is 16 + 16 + 6 + 40 = 78.
// Spacing counts only when both symbol and text are present.
QSizeF SurfaceStyle::labelSize(const Label &label)
{
    qreal width = label.padding.left() + label.padding.right();
    qreal height = 0;
    const qreal symbolBox = Symbols::boxFor(label.symbolSize);
    if (!label.symbol.isEmpty()) {
        // A positive slot replaces the box width, so labels with symbols of different sizes can
        // start their text at the same place.
        width += label.symbolSlot > 0 ? label.symbolSlot : symbolBox;
        height = symbolBox;
    }
    if (!label.text.isEmpty()) {
        const QFontMetricsF metrics(label.font);
        if (!label.symbol.isEmpty())
            width += label.spacing;
        width += metrics.horizontalAdvance(label.text);
        height = qMax(height, metrics.height());
    }
    return { width, height + label.padding.top() + label.padding.bottom() };
}

void SurfaceStyle::paintLabel(QPainter &painter, const QRectF &rect, const Label &label, const QColor &colour)
{
    const QRectF inner = rect.marginsRemoved(label.padding);
    const QSizeF natural = labelSize(label);
    const qreal contentWidth = natural.width() - label.padding.left() - label.padding.right();
    // Content wider than the inner rectangle starts at its left edge rather than at a negative
    // offset, so the overflow falls at the end, where the text is elided.
    qreal x
        = label.leading ? inner.left() : inner.left() + qMax<qreal>(0, (inner.width() - contentWidth) / 2);
    if (!label.symbol.isEmpty()) {
        const qreal box = Symbols::boxFor(label.symbolSize);
        const qreal slot = label.symbolSlot > 0 ? label.symbolSlot : box;
        // The symbol is centred in its slot: a box of 16 in a slot of 24 starts 4 to the right.
        Symbols::paint(painter, QRectF(x + (slot - box) / 2, inner.center().y() - box / 2, box, box),
            label.symbol, colour);
        x += slot + (label.text.isEmpty() ? 0 : label.spacing);
    }
    if (!label.text.isEmpty()) {
        painter.save();
        painter.setFont(label.font);
        painter.setPen(colour);
        // When the symbol has used up the room, the width stops at 0 instead of going negative.
        const QRectF textRect(x, inner.top(), qMax<qreal>(0, inner.right() - x), inner.height());
        const QString shown
            = QFontMetricsF(label.font).elidedText(label.text, Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        painter.restore();
    }
}

void SurfaceStyle::paintLabel(QPainter &painter, const QRectF &rect, const QColor &colour)
{
    paintLabel(painter, rect, m_label, colour);
}

void SurfaceStyle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Dimming comes from the opacity effect so child widgets dim along.
    paintSurface(painter, QRectF(rect()), m_kind, m_hovering);
    paintLabel(painter, QRectF(rect()), foreground(m_kind));
    if (showsFocusRing())
        paintFocusRing(painter, QRectF(rect()), m_kind);
}

void SurfaceStyle::enterEvent(QEnterEvent *event)
{
    // Entering a disabled surface leaves the hover state off.
    setHovering(isEnabled());
    QAbstractButton::enterEvent(event);
}

void SurfaceStyle::leaveEvent(QEvent *event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void SurfaceStyle::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // A disabled surface never shows hover colours.
        if (!isEnabled())
            setHovering(false);
        updateOpacity();
    }
    QAbstractButton::changeEvent(event);
}

void SurfaceStyle::focusInEvent(QFocusEvent *event)
{
    // The previous flag is passed in, because a returning window or popup focus has to know
    // whether the ring was showing.
    m_keyboardFocus = showsFocusRing(event->reason(), m_keyboardFocus);
    QAbstractButton::focusInEvent(event);
    update();
}

void SurfaceStyle::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter press a focused button as Space does; the toolkit
    // leaves them to a dialog's default button.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one is masked out; with any other
    // modifier the key goes to the base class.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && isEnabled()) {
        // Repeats from a held key are accepted without another click, so one long press acts once
        // and the repeats do not travel on to the dialog.
        if (!event->isAutoRepeat())
            animateClick();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SurfaceStyle::focusOutEvent(QFocusEvent *event)
{
    if (!keepsFocusRing(event->reason()))
        m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

bool SurfaceStyle::hitButton(const QPoint &pos) const
{
    // The whole rectangle counts, including the corners outside the rounded shape.
    return rect().contains(pos);
}

QSize SurfaceStyle::sizeHint() const
{
    // With a layout installed, the child widgets decide the size and m_label is not measured.
    if (layout())
        return layout()->sizeHint();
    const QSizeF size = labelSize(m_label);
    // Rounded up, so that a lost fraction of a pixel does not elide the text.
    return { qCeil(size.width()), qCeil(size.height()) };
}

QSize SurfaceStyle::minimumSizeHint() const
{
    if (layout())
        return layout()->minimumSize();
    // Lets a layout squeeze the surface below its natural width; paintLabel() then elides the
    // text.
    return { 0, 0 };
}

void SurfaceStyle::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    update();
}

void SurfaceStyle::updateOpacity()
{
    const qreal value = currentOpacity();
    // At full opacity the effect is removed rather than set to 1.0, which spares the widget the
    // offscreen rendering an effect brings.
    if (value >= 1.0) {
        if (m_dimming) {
            setGraphicsEffect(nullptr); // deletes the effect
            // The pointer must be cleared along with the effect, or the next dimming would call
            // setOpacity() on a deleted object.
            m_dimming = nullptr;
        }
        return;
    }
    // One effect is reused while the surface moves between pressed and disabled; the widget owns
    // it once it is set.
    if (!m_dimming) {
        m_dimming = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_dimming);
    }
    m_dimming->setOpacity(value);
}
