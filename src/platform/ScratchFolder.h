#pragma once

#include "ScratchDirectory.h"

#include <QDir>
#include <QUrl>

// A fresh scratch folder for one Codex invocation, removed when the scope that
// made it ends, however it ends. Throws SystemError when it cannot be made.
class ScratchFolder
{
public:
    ScratchFolder() : m_url(makeScratchDirectory()) { }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    // A folder left behind helps nobody, and nothing better can be done about it.
    ~ScratchFolder() { QDir(m_url.toLocalFile()).removeRecursively(); }

    const QUrl &url() const { return m_url; }
    // The folder's local path, without the trailing slash of its URL.
    QString path() const { return QDir::cleanPath(m_url.toLocalFile()); }

private:
    QUrl m_url;
};
