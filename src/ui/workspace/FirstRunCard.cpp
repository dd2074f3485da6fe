/*
 * Shows a card of buttons that open configuration sheets, and works out whether the card is wanted
 * at all. Model signals lead to refresh(), which combines the configured services with a
 * remembered Codex search and emits wantedChanged when the answer flips. The card does not show or
 * hide itself; its owner does that from isWanted() and the signal. The model is held by reference
 * and must outlive the card.
 */
#include "ui/workspace/FirstRunCard.h"

#include "model/AppModel.h"
#include "services/CodexClient.h"
#include "ui/style/SurfaceStyle.h"
#include "ui/style/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

SurfaceStyle *makeButton(const QString &title, QWidget *parent)
{
    auto *button = new SurfaceStyle(SurfaceStyle::Kind::bordered, parent);
    SurfaceStyle::Label label;
    label.text = title;
    label.font = Theme::font(12, QFont::Medium);
    label.padding = QMarginsF(12, 0, 12, 0);
    button->setLabel(label);
    // The painted title comes from the Label; the button's own text is set as well because
    // FirstRunCard::button() searches by it.
    button->setText(title);
    button->setAccessibleName(title);
    button->setFixedHeight(32);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace

FirstRunCard::FirstRunCard(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("开始之前，先连接一个服务"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Theme::font(13, QFont::Medium));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);

    auto *row = new QHBoxLayout;
    row->setSpacing(9);
    row->addStretch(1);
    struct Choice
    {
        QString title;
        Service service;
    };
    const Choice choices[] = {
        { QStringLiteral("连接 DeepSeek"), Service::deepSeek },
        { QStringLiteral("连接 WorkBuddy"), Service::workBuddy },
        { QStringLiteral("设置 Codex"), Service::codex },
    };
    for (const Choice &choice : choices) {
        SurfaceStyle *button = makeButton(choice.title, this);
        // The service is captured by value, since the array and the loop reference are gone once
        // the constructor returns.
        connect(button, &QAbstractButton::clicked, this,
            [this, service = choice.service] { m_model.setSheet(AppModel::Sheet::configure(service)); });
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    connect(&m_model, &AppModel::configuredChanged, this, &FirstRunCard::refresh);
    connect(&m_model, &AppModel::dataChanged, this, &FirstRunCard::refresh);
    // Nobody can be connected to wantedChanged yet, so an owner has to read isWanted() for the
    // starting state.
    refresh();
}

// Compares the exact title and returns null when no button carries it.
QAbstractButton *FirstRunCard::button(const QString &title) const
{
    for (QAbstractButton *button : findChildren<QAbstractButton *>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

void FirstRunCard::refresh()
{
    // The Codex search looks through PATH: only again when its setting changed.
    const QString path = m_model.data().settings.codexPath;
    // The remembered path starts unset, which differs even from an empty setting, so the first
    // refresh does search.
    if (m_codexPath != path) {
        m_codexPath = path;
        m_codexFound = CodexClient::executable(path).has_value();
    }
    const bool wanted = m_model.configured().isEmpty() && !m_codexFound;
    if (wanted == m_wanted)
        return;
    m_wanted = wanted;
    emit wantedChanged(wanted);
}

void FirstRunCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Half a pixel inward keeps the one-pixel outline inside the widget: a width of 200 runs from
    // 0.5 to 199.5, and the stroke covers whole pixels.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor fill = Theme::control();
    fill.setAlphaF(0.6f);
    painter.fillPath(card, fill);
    painter.setPen(QPen(Theme::stroke(), 1));
    painter.drawPath(card);
}
