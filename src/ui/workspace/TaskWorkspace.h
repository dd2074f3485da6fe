#pragma once

#include "store/TaskSkill.h"

#include <QImage>
#include <QList>
#include <QWidget>
#include <optional>

class AppModel;
class Composer;
class ConversationView;
class IssueLine;
class WelcomeView;
class WorkspaceHeader;

// The middle column: the task's header, the welcome or the conversation, the
// warning lines and the composer.
class TaskWorkspace : public QWidget
{
    Q_OBJECT

public:
    // The skill catalog and the mascot the view shows (tests give their own).
    struct Resources
    {
        QList<TaskSkill> catalog;
        std::optional<QImage> mascot;

        // The application's catalog and mascot.
        static Resources bundled();
    };

    explicit TaskWorkspace(AppModel &model, QWidget *parent = nullptr);
    TaskWorkspace(AppModel &model, const Resources &resources, QWidget *parent = nullptr);
    ~TaskWorkspace() override;

    // The mascot of the resource bundle, read once per process; none when it
    // is missing or cannot be decoded.
    static const std::optional<QImage> &mascot();

    WorkspaceHeader *header() const { return m_header; }
    WelcomeView *welcome() const { return m_welcome; }
    ConversationView *conversation() const { return m_conversation; }
    IssueLine *storageLine() const { return m_storageLine; }
    IssueLine *noticeLine() const { return m_noticeLine; }
    Composer *composer() const { return m_composer; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showMainArea();
    void showIssues();
    void addPrompt(const QString &prompt);

    AppModel &m_model;
    WorkspaceHeader *m_header;
    WelcomeView *m_welcome;
    ConversationView *m_conversation;
    IssueLine *m_storageLine;
    IssueLine *m_noticeLine;
    Composer *m_composer;
};
