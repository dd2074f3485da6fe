/*
 * Shows the place among the matches in a rounded bar, with a button for each direction. The bar
 * keeps no matches and does no searching: its owner pushes the state in with setPosition or
 * setSearching, and both rewrite the label, switch the buttons and fit the size. A click only
 * emits stepped; the label stays as it is until the owner answers with a new position.
 */
#include "ui/conversation/FindBar.h"

#include "ui/style/SymbolButton.h"
#include "ui/style/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal countSize = 12;
constexpr qreal symbolSize = 11;
} // namespace

FindBar::FindBar(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("任务内查找"));
    // Leaves the corners outside the rounded shape see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 5, 7, 5);
    layout->setSpacing(6);
    m_count = new QLabel(this);
    m_count->setFont(Theme::font(countSize));
    QPalette palette = m_count->palette();
    palette.setColor(QPalette::WindowText, Theme::secondary());
    m_count->setPalette(palette);
    layout->addWidget(m_count);
    layout->addSpacing(2);
    m_previous = new SymbolButton(QStringLiteral("chevron.up"), symbolSize, Theme::label(), this);
    m_previous->setAccessibleName(QStringLiteral("上一个匹配"));
    m_previous->setToolTip(QStringLiteral("上一个匹配（Shift+F3）"));
    m_next = new SymbolButton(QStringLiteral("chevron.down"), symbolSize, Theme::label(), this);
    m_next->setAccessibleName(QStringLiteral("下一个匹配"));
    m_next->setToolTip(QStringLiteral("下一个匹配（F3）"));
    for (SymbolButton *button : { m_previous, m_next }) {
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
    }
    connect(m_previous, &SymbolButton::clicked, this, [this] { emit stepped(false); });
    connect(m_next, &SymbolButton::clicked, this, [this] { emit stepped(true); });
    // Starts in the state without matches; it has to come last because it uses the label and both
    // buttons.
    setPosition(-1, 0);
}

void FindBar::setPosition(int current, int count)
{
    // Positions count from 0 but are shown from 1: current 2 of 7 reads 3 / 7.
    m_count->setText(
        count == 0 ? QStringLiteral("无匹配") : QStringLiteral("%1 / %2").arg(current + 1).arg(count));
    m_count->setAccessibleName(
        count == 0 ? m_count->text() : QStringLiteral("第 %1 个，共 %2 个").arg(current + 1).arg(count));
    m_previous->setEnabled(count > 0);
    m_next->setEnabled(count > 0);
    // The label's width changes with its digits, so the bar is fitted again after each new text.
    resize(sizeHint());
}

void FindBar::setSearching()
{
    m_count->setText(QStringLiteral("查找中…"));
    m_count->setAccessibleName(m_count->text());
    // Both buttons stay off until setPosition brings a count above 0.
    m_previous->setEnabled(false);
    m_next->setEnabled(false);
    resize(sizeHint());
}

QString FindBar::countText() const
{
    return m_count->text();
}

void FindBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half pixel inset puts the 1 pixel outline on pixel centres. A bar 40 high gives a box of
    // 39 and a radius of 19.5, so the ends are half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(shape, Theme::control());
    painter.setPen(QPen(Theme::strongStroke(), 1));
    painter.drawPath(shape);
}
