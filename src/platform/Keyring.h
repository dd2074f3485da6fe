#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC).
// An item is identified by two string attributes, service and account; writing
// never adds a second item for a pair. Every call blocks until the keyring answers and
// throws SystemError carrying the Secret Service's own message when it fails.
class Keyring
{
public:
    // The secret of the item, or nullopt when there is none.
    static std::optional<QByteArray> read(const QString &service, const QString &account);

    // Stores the secret, replacing the secret of an existing item in place,
    // whichever collection holds it; only when there is none is an item added to
    // the default collection. label is the name a keyring manager shows for it.
    static void write(
        const QString &service, const QString &account, const QString &label, const QByteArray &secret);

    // Deletes the item; a missing item is not an error.
    static void remove(const QString &service, const QString &account);
};
