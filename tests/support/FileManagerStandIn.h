#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

// A file manager on the session bus for tests: owns the name
// org.freedesktop.FileManager1 on a connection of its own and records every
// ShowItems call. It answers at once, or never (to test a caller's timeout).
class FileManagerStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    enum class Answer { reply, never };

    explicit FileManagerStandIn(Answer answer = Answer::reply);
    ~FileManagerStandIn() override;

    // Whether it owns the name (false when another process already does).
    bool isRegistered() const { return m_registered; }

    struct Call
    {
        QStringList uris;
        QString startupId;
    };
    const QList<Call> &calls() const { return m_calls; }

public slots:
    void ShowItems(const QStringList &uris, const QString &startupId, const QDBusMessage &message);

private:
    Answer m_answer;
    QDBusConnection m_bus;
    bool m_registered = false;
    QList<Call> m_calls;
};
