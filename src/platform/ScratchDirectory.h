#pragma once

#include <QUrl>

// Makes a fresh private folder in the temporary directory for one invocation of
// the Codex tool: "Velkin-" followed by a new upper-case UUID, mode 0700 from the
// moment it exists. The caller removes it when the invocation ends. Throws
// SystemError when the folder cannot be created.
QUrl makeScratchDirectory();
