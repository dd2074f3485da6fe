#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <optional>

class QGraphicsOpacityEffect;

// The program's button: one class drawing the three kinds of clickable surface
// (accent, bordered, plain) with their hover, pressed and disabled looks.
//
// The label is either painted from a `Label` description, painted by a
// subclass (override paintLabel), or made of child widgets in a layout; the
// surface adds no padding of its own. Child widgets take the foreground colour
// from the palette (WindowText/ButtonText) and are dimmed with the surface.
class SurfaceStyle : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Kind { accent, bordered, plain };
    Q_ENUM(Kind)

    // A simple painted label: optional symbol, optional text, laid out in a row.
    struct Label
    {
        QString symbol;
        qreal symbolSize = 15; // the point size the symbol stands beside
        qreal symbolSlot = 0; // width reserved for the symbol; 0 = its own size
        QString text;
        QFont font;
        qreal spacing = 6;
        QMarginsF padding;
        bool leading = false; // true: content from the left edge, rest flexible; false: centred
    };

    static constexpr qreal cornerRadius = 9;
    static constexpr qreal disabledOpacity = 0.4;
    static constexpr qreal pressedOpacity = 0.76;

    explicit SurfaceStyle(Kind kind, QWidget *parent = nullptr);
    ~SurfaceStyle() override;

    Kind kind() const { return m_kind; }
    bool hovering() const { return m_hovering; }

    void setLabel(const Label &label);
    const Label &label() const { return m_label; }

    // Read by assistive technologies as the button's value ("已展开").
    void setAccessibleValue(const QString &value);
    QString accessibleValue() const { return m_accessibleValue; }

    // The look, shared by every painter of a surface (also the task list rows).
    static QColor fill(Kind kind, bool hovering);
    static QColor foreground(Kind kind);
    static std::optional<QColor> border(Kind kind, bool hovering);
    static qreal opacity(bool enabled, bool pressed);
    // Draws the rounded fill and, for bordered, the border inside the edge.
    static void paintSurface(QPainter &painter, const QRectF &rect, Kind kind, bool hovering);
    // The keyboard focus ring of a surface drawn in `rect` (also the task rows').
    static void paintFocusRing(QPainter &painter, const QRectF &rect, Kind kind);
    // Whether focus arriving for this reason should show the ring: only the
    // keyboard's (Tab, shortcuts) does; window switches keep what was shown.
    static bool showsFocusRing(Qt::FocusReason reason, bool shownBefore);
    // Whether losing focus for this reason (a window switch, a popup) keeps
    // the ring for when focus comes back.
    static bool keepsFocusRing(Qt::FocusReason reason);
    // Draws a Label description in `colour` inside `rect`.
    static void paintLabel(QPainter &painter, const QRectF &rect, const Label &label, const QColor &colour);
    static QSizeF labelSize(const Label &label);

    // The opacity the surface is drawn with right now.
    qreal currentOpacity() const { return opacity(isEnabled(), isDown()); }
    // Whether the focus ring is drawn right now.
    bool showsFocusRing() const { return hasFocus() && m_keyboardFocus; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Paints the label over the surface; the default draws label().
    virtual void paintLabel(QPainter &painter, const QRectF &rect, const QColor &colour);

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void setHovering(bool hovering);
    void updateOpacity();

    Kind m_kind;
    bool m_hovering = false;
    bool m_keyboardFocus = false;
    Label m_label;
    QString m_accessibleValue;
    QGraphicsOpacityEffect *m_dimming = nullptr;
};
