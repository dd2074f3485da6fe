/*
 * Stacks the welcome's widgets in one column between two expanding spacers, so spare height is
 * shared above and below them. The constructor takes what it needs from the catalog and the mascot
 * image, and a click on a quick action comes out as quickActionChosen with that skill's example as
 * the prompt. The first-run card arrives later through setFirstRunCard, into a slot kept between
 * the subtitle and the actions.
 */
#include "ui/workspace/WelcomeView.h"

#include "ui/style/AccessibilityHidden.h"
#include "ui/workspace/FirstRunCard.h"
#include "ui/style/Theme.h"
#include "ui/workspace/QuickAction.h"
#include "ui/workspace/WelcomeTitle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr QSize mascotFrame(196, 130);
}

WelcomeView::WelcomeView(
    const QList<TaskSkill> &catalog, const std::optional<QImage> &mascot, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacerItem(new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Expanding));

    if (mascot && !mascot->isNull()) {
        m_mascot = new QLabel(this);
        const qreal ratio = devicePixelRatioF();
        // Scaled in device pixels to stay sharp, then shown at its logical size: a 500 x 500 image
        // at ratio 2 fits the 392 x 260 frame as 260 x 260 and gives a 130 x 130 label.
        QPixmap picture = QPixmap::fromImage(
            mascot->scaled(mascotFrame * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        picture.setDevicePixelRatio(ratio);
        m_mascot->setPixmap(picture);
        m_mascot->setFixedSize((QSizeF(picture.size()) / ratio).toSize());
        AccessibilityHidden::apply(m_mascot);
        column->addWidget(m_mascot, 0, Qt::AlignHCenter);
        column->addSpacing(13);
    }

    m_title = new WelcomeTitle(QStringLiteral("今天想完成什么？"), this);
    column->addWidget(m_title);

    column->addSpacing(10);
    m_subtitle = new QLabel(QStringLiteral("描述你的任务，或从下方开始"), this);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setFont(Theme::font(14));
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    QPalette palette = m_subtitle->palette();
    palette.setColor(QPalette::WindowText, Theme::secondary());
    m_subtitle->setPalette(palette);
    column->addWidget(m_subtitle);

    m_cardSlot = new QVBoxLayout;
    m_cardSlot->setContentsMargins(12, 20, 12, 0);
    column->addLayout(m_cardSlot);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(12, 24, 12, 0);
    actions->setSpacing(9);
    actions->addStretch(1);
    // With fewer skills than quickActionCount, mid returns those there are; with none, the row
    // holds just its stretches.
    for (const TaskSkill &skill : catalog.mid(0, quickActionCount)) {
        auto *action = new QuickAction(skill.title, skill.icon, skill.example, this);
        action->setObjectName(skill.id);
        // The prompt is captured by value, since skill is a reference into a temporary list that
        // ends with the loop.
        connect(action, &QAbstractButton::clicked, this,
            [this, prompt = skill.example] { emit quickActionChosen(prompt); });
        actions->addWidget(action);
        m_actions.append(action);
    }
    actions->addStretch(1);
    column->addLayout(actions);

    column->addSpacerItem(new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void WelcomeView::setFirstRunCard(FirstRunCard *card)
{
    m_card = card;
    m_cardSlot->addWidget(card, 0, Qt::AlignHCenter);
    // Hiding the card frees its height but not the slot's margin, so the top margin drops from 20
    // to 0 with it.
    auto show = [this](bool wanted) {
        m_card->setVisible(wanted);
        m_cardSlot->setContentsMargins(12, wanted ? 20 : 0, 12, 0);
    };
    connect(card, &FirstRunCard::wantedChanged, this, show);
    show(card->isWanted());
}
