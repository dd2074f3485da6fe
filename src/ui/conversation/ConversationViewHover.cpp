/*
 * Maps pointer positions to message rows, and lets the reader copy a message or see when it was
 * sent. Pointer tests go through messageRowAt(), and both the hit areas and the drawn label derive
 * from rowRect(), so they move with the scroll position. m_hoveredRow ties the parts together:
 * setHoveredRow() keeps it, paintMessageCopy() draws the copy label for that row alone, and
 * copyMessageAt() accepts a click only there.
 */
#include "ui/conversation/ConversationView.h"
#include "ui/style/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

// --- What the pointer over a bubble offers ---------------------------------------
// A copy button at the bubble's top right, and the time it was sent as the
// tooltip of its speaker line.

namespace {

const QString copyLabel = QStringLiteral("复制");
const QString copiedLabel = QStringLiteral("已复制");

} // namespace

int ConversationView::messageRowAt(const QPoint &point) const
{
    // rowAt() clamps to a row even for points in a gap or past the end, so the rectangle test is
    // what rejects them.
    const int row = rowAt(point.y() + m_top);
    if (row < 0 || m_rows[size_t(row)] != RowKind::message || !rowRect(row).contains(point))
        return -1;
    return row;
}

QRect ConversationView::messageCopyRect(int row) const
{
    const QRect bubble = rowRect(row);
    const QFontMetrics metrics(MessageRow::detailFont());
    // Measured from the longer label, so the button keeps its size when the text switches to it.
    // The 12 is 6 on each side; paintMessageCopy() takes the right-hand 6 off again, which ends
    // the text at the bubble's padding.
    const int width = metrics.horizontalAdvance(copiedLabel) + 12;
    const int height = QFontMetrics(MessageRow::speakerFont()).height() + 6;
    return { bubble.right() - MessageRow::padding + 6 - width, bubble.top() + MessageRow::padding - 3, width,
        height };
}

QRect ConversationView::speakerLineRect(int row) const
{
    const QRect bubble = rowRect(row);
    const int height = QFontMetrics(MessageRow::speakerFont()).height();
    return { bubble.left() + MessageRow::padding, bubble.top() + MessageRow::padding,
        messageCopyRect(row).left() - bubble.left() - MessageRow::padding, height };
}

void ConversationView::setHoveredRow(int row)
{
    if (row == m_hoveredRow)
        return;
    for (int changed : { m_hoveredRow, row }) {
        // Either row may be -1, and the old one may be past the end if rows were removed since.
        if (changed >= 0 && changed < rowCount())
            viewport()->update(messageCopyRect(changed));
    }
    m_hoveredRow = row;
}

bool ConversationView::copyMessageAt(const QPoint &point)
{
    const int row = messageRowAt(point);
    if (row < 0 || row != m_hoveredRow || !messageCopyRect(row).contains(point))
        return false;
    // As stored: a reply's Markdown source, a request as typed.
    QApplication::clipboard()->setText(m_messages[row].text);
    // Kept by id, not by row, so the label stays with the message if rows shift.
    m_copiedMessage = m_messages[row].id;
    m_copiedFeedback.start();
    viewport()->update(messageCopyRect(row));
    return true;
}

void ConversationView::paintMessageCopy(QPainter &painter) const
{
    if (m_hoveredRow < 0 || m_hoveredRow >= messageCount()
        || m_rows[size_t(m_hoveredRow)] != RowKind::message)
        return;
    const QRect button = messageCopyRect(m_hoveredRow);
    const bool copied = m_copiedMessage == m_messages[m_hoveredRow].id;
    const QString label = copied ? copiedLabel : copyLabel;
    painter.save();
    painter.setFont(MessageRow::detailFont());
    painter.setPen(copied ? Theme::secondary() : Theme::cyan());
    painter.drawText(button.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, label);
    painter.restore();
}

QString ConversationView::sentTimeText(const QDateTime &sent, const QDateTime &now)
{
    const QDateTime local = sent.toLocalTime();
    // Both dates are compared in local time: at UTC+8, 23:30 UTC counts as 07:30 the next day.
    if (local.date() == now.toLocalTime().date())
        return QStringLiteral("今天 ") + local.toString(QStringLiteral("HH:mm"));
    return QLocale().toString(local, QLocale::ShortFormat);
}

bool ConversationView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        const auto *help = static_cast<QHelpEvent *>(event);
        const int row = messageRowAt(help->pos());
        if (row >= 0 && speakerLineRect(row).contains(help->pos())) {
            const QDateTime sent = m_messages[row].createdAt.toDateTime();
            QToolTip::showText(help->globalPos(), sentTimeText(sent, QDateTime::currentDateTime()),
                viewport(), speakerLineRect(row));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    case QEvent::Leave:
        setHoveredRow(-1);
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
