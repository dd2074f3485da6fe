#pragma once

// Shared by the input-method tests: keys through the X server, and what the
// editor receives from the input method and the keyboard.

#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QObject>
#include <QProcess>
#include <QStringList>

inline bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

class EditorEvents : public QObject
{
public:
    QString preedit;
    QStringList commits;
    int returnPresses = 0;
    int returnReleases = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::InputMethod) {
            auto *input = static_cast<QInputMethodEvent *>(event);
            preedit = input->preeditString();
            if (!input->commitString().isEmpty())
                commits.append(input->commitString());
        } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return)
                ++(event->type() == QEvent::KeyPress ? returnPresses : returnReleases);
        }
        return false;
    }
};
