/*
 * Lays out a warning symbol, a wrapping message and an optional button in one row. New text goes
 * to the label, its accessible name and then an announcement, while a click on the button is
 * passed on as actionClicked. The owner decides when the line is visible.
 */
#include "ui/workspace/IssueLine.h"

#include "ui/style/Announcement.h"
#include "ui/style/SymbolView.h"
#include "ui/style/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

IssueLine::IssueLine(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(22, 6, 22, 0);
    row->setSpacing(5);
    auto *symbol = new SymbolView(QStringLiteral("exclamationmark.circle"), 12, this);
    symbol->setColour(Theme::error());
    row->addWidget(symbol, 0, Qt::AlignTop);
    m_text = new QLabel(this);
    // Messages are shown literally, so angle brackets in them are not read as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(Theme::font(12));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, Theme::error());
    m_text->setPalette(palette);
    row->addWidget(m_text, 1);
    Announcement::markAlert(m_text);
    m_action = new QPushButton(this);
    m_action->setFont(Theme::font(12));
    // Stays hidden until setAction() gets a title that is not empty.
    m_action->hide();
    connect(m_action, &QPushButton::clicked, this, &IssueLine::actionClicked);
    row->addWidget(m_action, 0, Qt::AlignVCenter);
}

void IssueLine::setAction(const QString &title)
{
    m_action->setText(title);
    m_action->setVisible(!title.isEmpty());
}

void IssueLine::setText(const QString &text)
{
    // Repeating the current text stops here, so a refresh that changes nothing is not announced
    // again.
    if (text == m_text->text())
        return;
    m_text->setText(text);
    m_text->setAccessibleName(text);
    Announcement::announce(m_text);
}

QString IssueLine::text() const
{
    return m_text->text();
}
