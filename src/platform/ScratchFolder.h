#pragma once

#include "ScratchDirectory.h"

#include <QDir>
#include <QUrl>
#include <unistd.h>

// A fresh scratch folder for one Codex invocation, held by this process and
// removed when the scope that made it ends, however it ends. Throws
// SystemError when it cannot be made.
class ScratchFolder
{
public:
    ScratchFolder() : m_url(makeScratchDirectory()), m_hold(holdScratchDirectory(m_url)) { }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    // A folder left behind helps nobody, and nothing better can be done about it.
    ~ScratchFolder()
    {
        QDir(m_url.toLocalFile()).removeRecursively();
        if (m_hold >= 0)
            ::close(m_hold);
    }

    const QUrl &url() const { return m_url; }
    // The folder's local path, without the trailing slash of its URL.
    QString path() const { return QDir::cleanPath(m_url.toLocalFile()); }

private:
    QUrl m_url;
    int m_hold;
};
