/*
 * Lays out an icon, the file's name and a remove button in a row over a rounded fill. A click on
 * the button only emits removeRequested() with the stored URL; the chip neither deletes itself nor
 * touches the file, so the receiver must do the removal.
 */
#include "ui/composer/AttachmentChip.h"

#include "ui/style/SymbolButton.h"
#include "ui/style/SymbolView.h"
#include "ui/style/Theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

AttachmentChip::AttachmentChip(const QUrl &location, QWidget *parent) : QWidget(parent), m_location(location)
{
    // Only the last path segment is shown: /docs/notes.txt becomes notes.txt.
    const QString name = QFileInfo(location.path()).fileName();
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Theme::label());
    setPalette(palette);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(7, 5, 7, 5);
    row->setSpacing(5);
    auto *icon = new SymbolView(QStringLiteral("doc.text"), 11, this);
    row->addWidget(icon);
    auto *label = new QLabel(this);
    // Keeps a name containing markup, such as <b>, from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(name);
    label->setFont(Theme::font(11));
    row->addWidget(label);
    m_remove = new SymbolButton(QStringLiteral("xmark.circle.fill"), 11, Theme::secondary(), this);
    m_remove->setAccessibleName(QStringLiteral("移除附件 ") + name);
    connect(m_remove, &QAbstractButton::clicked, this, [this] { emit removeRequested(m_location); });
    row->addWidget(m_remove);
    // Holds the chip at its size hint, so a layout won't stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AttachmentChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, Theme::stroke());
}
