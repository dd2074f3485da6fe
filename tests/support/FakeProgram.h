#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// A small program written by a test into a temporary folder of its own and made
// executable, standing in for an external tool. The script can keep notes in
// its folder: "$(dirname "$0")" is folder().
class FakeProgram
{
public:
    // script is the whole file, starting with its "#!" line.
    explicit FakeProgram(const QByteArray &script, const QString &name = QStringLiteral("codex"));

    QString path() const { return m_path; }
    QUrl url() const { return QUrl::fromLocalFile(m_path); }
    QString folder() const { return m_folder.path(); }

    // A file the script wrote into its folder; empty when absent.
    QByteArray note(const QString &name) const;
    bool hasNote(const QString &name) const;

    // Writes an executable file at path (a helper for candidates placed elsewhere).
    static void writeExecutable(const QString &path, const QByteArray &script);

    // Whether a process with this id runs (zombies count as gone).
    static bool isProcessAlive(qint64 pid);

private:
    QTemporaryDir m_folder;
    QString m_path;
};
