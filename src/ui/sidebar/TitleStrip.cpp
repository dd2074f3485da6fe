/*
 * Draws the window's title strip and turns mouse input on it into window actions. The constructor
 * builds three round buttons and watches them through an event filter, which shows or hides their
 * glyphs together. A left press first offers the drag to the platform; when that is refused,
 * m_manualMove and m_pressOffset carry the drag through the move events until the button is
 * released. The zoom button and a double click share toggleZoom().
 */
#include "ui/sidebar/TitleStrip.h"

#include "ui/style/Theme.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace {
// One of the three round window buttons; its glyph shows while the pointer is
// over the group, as window buttons usually do.
class WindowButton : public QAbstractButton
{
public:
    enum Glyph { close, minimise, zoom };

    WindowButton(Glyph glyph, const QString &name, QWidget *parent) : QAbstractButton(parent), m_glyph(glyph)
    {
        setFixedSize(14, 14);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(name);
        setToolTip(name);
    }

    void setGlyphShown(bool shown)
    {
        m_glyphShown = shown;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by one pixel a side: the 14-pixel button holds a 12-pixel circle, with room for
        // its antialiased edge.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? Theme::secondary() : Theme::strongStroke());
        painter.drawEllipse(circle);
        if (!m_glyphShown)
            return;
        painter.setPen(QPen(Theme::canvas(), 1.3, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = circle.center();
        const qreal r = 2.8;
        switch (m_glyph) {
        case close:
            painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
            painter.drawLine(c + QPointF(r, -r), c + QPointF(-r, r));
            break;
        case minimise:
            painter.drawLine(c + QPointF(-r - 0.5, 0), c + QPointF(r + 0.5, 0));
            break;
        case zoom:
            painter.drawLine(c + QPointF(-r - 0.5, 0), c + QPointF(r + 0.5, 0));
            painter.drawLine(c + QPointF(0, -r - 0.5), c + QPointF(0, r + 0.5));
            break;
        }
    }

private:
    Glyph m_glyph;
    bool m_glyphShown = false;
};
} // namespace

TitleStrip::TitleStrip(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(stripHeight);
    auto *close = new WindowButton(WindowButton::close, QStringLiteral("关闭"), this);
    auto *minimise = new WindowButton(WindowButton::minimise, QStringLiteral("最小化"), this);
    auto *zoom = new WindowButton(WindowButton::zoom, QStringLiteral("缩放"), this);
    m_close = close;
    m_minimise = minimise;
    m_zoom = zoom;
    int x = 13;
    // Each top is (42 - 14) / 2 = 14; the left edges come to 13, 33 and 53.
    for (auto *button : { m_close, m_minimise, m_zoom }) {
        button->move(x, (stripHeight - button->height()) / 2);
        button->installEventFilter(this);
        x += button->width() + 6;
    }
    // window() is looked up at click time, so the strip can be put into its window after
    // construction.
    connect(m_close, &QAbstractButton::clicked, this, [this] { window()->close(); });
    connect(m_minimise, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_zoom, &QAbstractButton::clicked, this, [this] { toggleZoom(window()); });
}

void TitleStrip::toggleZoom(QWidget *window)
{
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

bool TitleStrip::eventFilter(QObject *watched, QEvent *event)
{
    // The events are only observed: the base class's result is returned below, so the buttons
    // still receive their own Enter and Leave.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        const bool shown = event->type() == QEvent::Enter;
        // The members have the base type because WindowButton is local to this file. The cast
        // relies on the constructor storing nothing else in them.
        for (auto *button : { m_close, m_minimise, m_zoom })
            static_cast<WindowButton *>(button)->setGlyphShown(shown);
    }
    return QWidget::eventFilter(watched, event);
}

void TitleStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::header());
    painter.setPen(Theme::label());
    painter.setFont(Theme::font(13, QFont::DemiBold));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("维尔金"));
}

void TitleStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The handle is null until the window has a native counterpart; that counts as a refusal and
    // selects the manual move.
    QWindow *handle = window()->windowHandle();
    m_manualMove = !(handle && handle->startSystemMove());
    // Without a window manager that moves windows, follow the pointer ourselves.
    m_pressOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    event->accept();
}

void TitleStrip::mouseMoveEvent(QMouseEvent *event)
{
    // move() places the frame, which is why the offset is measured from frameGeometry(). A press
    // at (500, 110) on a frame at (400, 100) stores (100, 10); with the pointer at (520, 140) the
    // frame goes to (420, 130).
    if (m_manualMove && (event->buttons() & Qt::LeftButton) && !window()->isMaximized())
        window()->move(event->globalPosition().toPoint() - m_pressOffset);
    event->accept();
}

void TitleStrip::mouseReleaseEvent(QMouseEvent *event)
{
    m_manualMove = false;
    event->accept();
}

void TitleStrip::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        toggleZoom(window());
    event->accept();
}
