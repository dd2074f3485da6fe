#pragma once

#include <QString>
#include <QUrl>
#include <chrono>

// Makes a fresh private folder in the temporary directory for one invocation of
// the Codex tool: "Velkin-" followed by a new upper-case UUID, mode 0700 from the
// moment it exists. The caller removes it when the invocation ends. Throws
// SystemError when the folder cannot be created.
QUrl makeScratchDirectory();

// Marks the scratch folder as this process's for as long as the returned
// descriptor stays open: an exclusive lock on a hidden file inside it, which
// the system drops however the process ends. -1 when the file cannot be made;
// the folder then only looks abandoned to a later start.
int holdScratchDirectory(const QUrl &folder);

// Removes what a process killed during an invocation left in `temporary`: only
// folders named exactly like ours, owned by this user with mode 0700, unchanged
// for longer than `untouchedFor` and held by no live process. Symbolic links
// are never followed, neither to the folders nor inside them. Failures are
// ignored: nothing better can be done about them at start.
void removeStaleScratchDirectories(const QString &temporary, std::chrono::seconds untouchedFor);
