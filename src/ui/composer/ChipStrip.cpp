#include "ui/composer/ChipStrip.h"

#include "ui/composer/AttachmentChip.h"
#include "ui/style/ScrollIndicator.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QWheelEvent>

ChipStrip::ChipStrip(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Chips past the right edge show as the thin indicator of every scrolling area.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollIndicator::apply(horizontalScrollBar());
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    m_row = new QWidget(this);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(5, 0, 5, 0);
    m_layout->setSpacing(6);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_row);
    // The composer's colour shows through (setWidget turns filling on).
    m_row->setAutoFillBackground(false);
}

void ChipStrip::setFiles(const QList<QUrl> &files)
{
    QList<QUrl> shown;
    for (const AttachmentChip *chip : std::as_const(m_chips))
        shown.append(chip->location());
    if (shown == files)
        return;
    // Later, not now: the remove button of a chip may still be delivering its click.
    for (AttachmentChip *chip : std::as_const(m_chips)) {
        m_layout->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    for (const QUrl &file : files) {
        auto *chip = new AttachmentChip(file, m_row);
        connect(chip, &AttachmentChip::removeRequested, this, &ChipStrip::removeRequested);
        m_layout->addWidget(chip);
        m_chips.append(chip);
    }
    m_row->adjustSize();
    m_overflows = overflows();
    updateGeometry();
    // Again once the composer has laid out: whether the row overflows, and so
    // the strip's height, is known only at the strip's width then.
    QMetaObject::invokeMethod(this, &QWidget::updateGeometry, Qt::QueuedConnection);
}

bool ChipStrip::overflows() const
{
    return m_row->sizeHint().width() > width();
}

QSize ChipStrip::sizeHint() const
{
    // Room below the chips for the indicator, so that it never covers them.
    return { 0, m_row->sizeHint().height() + (overflows() ? horizontalScrollBar()->sizeHint().height() : 0) };
}

void ChipStrip::resizeEvent(QResizeEvent *event)
{
    const bool overflowed = m_overflows;
    QScrollArea::resizeEvent(event);
    m_overflows = overflows();
    // Later: the composer's layout is still placing its children now, and
    // would take the old height again.
    if (m_overflows != overflowed)
        QMetaObject::invokeMethod(this, &QWidget::updateGeometry, Qt::QueuedConnection);
}

QSize ChipStrip::minimumSizeHint() const
{
    return sizeHint();
}

void ChipStrip::wheelEvent(QWheelEvent *event)
{
    // The strip scrolls only sideways, and an ordinary wheel only turns up and
    // down: either way round moves the chips. Nothing to scroll, the event
    // goes on to the composer.
    QScrollBar *bar = horizontalScrollBar();
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const int pixelStep = pixels.x() ? pixels.x() : pixels.y();
    const int angleStep = angle.x() ? angle.x() : angle.y();
    if (bar->maximum() == bar->minimum() || (pixelStep == 0 && angleStep == 0)) {
        event->ignore();
        return;
    }
    const int by = pixelStep ? pixelStep : angleStep * bar->singleStep() * QApplication::wheelScrollLines() / 120;
    bar->setValue(bar->value() - by);
    event->accept();
}
