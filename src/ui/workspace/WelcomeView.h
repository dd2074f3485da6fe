#pragma once

#include "store/TaskSkill.h"

#include <QImage>
#include <QList>
#include <QWidget>
#include <optional>

class FirstRunCard;
class QLabel;
class QVBoxLayout;
class QuickAction;
class WelcomeTitle;

// Shown in the workspace when no task is selected: the mascot (when there is
// one), the question, the subtitle and the quick actions of the first three
// skills.
class WelcomeView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int quickActionCount = 3;

    WelcomeView(
        const QList<TaskSkill> &catalog, const std::optional<QImage> &mascot, QWidget *parent = nullptr);

    // None when there is no mascot: then nothing takes its place.
    QLabel *mascotView() const { return m_mascot; }
    WelcomeTitle *title() const { return m_title; }
    QLabel *subtitle() const { return m_subtitle; }
    const QList<QuickAction *> &quickActions() const { return m_actions; }
    // Puts the card under the subtitle, seen while it is wanted.
    void setFirstRunCard(FirstRunCard *card);
    FirstRunCard *firstRunCard() const { return m_card; }

signals:
    void quickActionChosen(const QString &prompt);

private:
    QLabel *m_mascot = nullptr;
    WelcomeTitle *m_title;
    QLabel *m_subtitle;
    QList<QuickAction *> m_actions;
    QVBoxLayout *m_cardSlot;
    FirstRunCard *m_card = nullptr;
};
