#include "ui/composer/ChipStrip.h"

#include "ui/composer/AttachmentChip.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QWheelEvent>

ChipStrip::ChipStrip(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    updateGeometry();
}

QSize ChipStrip::sizeHint() const
{
    return { 0, m_row->sizeHint().height() };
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
