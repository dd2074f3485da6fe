#pragma once

#include <QString>

// Small POSIX file-system facilities that Qt does not offer in the form we need.
namespace FileSystem {

// Creates the folder and any missing parents, each new one with mode 0700 given
// at creation (never widened by a later chmod). Folders that exist are accepted
// as they are. Throws SystemError naming the failure.
void createPrivateDirectories(const QString &path);

} // namespace FileSystem
