#pragma once

// Shared by the sheet and card tests: an open panel the test answers, and
// ways to find a sheet's controls as a person would, by what they show.

#include "platform/OpenPanel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

// Answers every run with the locations given, and notes what it was asked.
class AnsweringOpenPanel : public OpenPanel
{
public:
    QList<QUrl> answer; // empty: the person cancels
    QList<Options> asked;

    QList<QUrl> run(const Options &options) override
    {
        asked.append(options);
        return answer;
    }
};

template<typename T> T *findNamed(const QWidget *root, const QString &accessibleName)
{
    const QList<T *> all = root->findChildren<T *>();
    for (T *widget : all) {
        if (widget->accessibleName() == accessibleName)
            return widget;
    }
    return nullptr;
}

inline QAbstractButton *findButton(const QWidget *root, const QString &text)
{
    const QList<QAbstractButton *> all = root->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : all) {
        if (button->text() == text || button->accessibleName() == text)
            return button;
    }
    return nullptr;
}

// The texts of the labels a person can see, top to bottom.
inline QStringList visibleTexts(const QWidget *root)
{
    QList<QLabel *> labels;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            labels.append(label);
    }
    std::sort(labels.begin(), labels.end(), [root](const QLabel *a, const QLabel *b) {
        return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y();
    });
    QStringList texts;
    for (const QLabel *label : labels)
        texts.append(label->text());
    return texts;
}
