#pragma once

#include "Service.h"

#include <QString>
#include <optional>

// The services' credentials (DeepSeek API key, WorkBuddy access token), one
// keyring item per service, read from the keyring each time they are needed and
// never kept or written anywhere else; and the manual proxy's password, which
// the network layer holds while that proxy is in effect. Every operation blocks
// on the keyring and throws AppError when the keyring cannot be used.
class Credentials
{
public:
    // The stored credential, or nullopt when the service has none.
    static std::optional<QString> read(Service service);
    // Stores the text as the service's credential, replacing an earlier one.
    static void save(const QString &credential, Service service);
    // Deletes the service's credential; nothing stored is not an error.
    static void remove(Service service);

    // The password of the manual proxy's login: an item of its own beside the
    // services' ones, handled the same way.
    static std::optional<QString> readProxyPassword();
    static void saveProxyPassword(const QString &password);
    static void removeProxyPassword();

    // The keyring's service attribute shared by all items of the application.
    static QString keyringService();
    // Lets a test keep its items apart from a person's real ones.
    static void setKeyringServiceForTesting(const QString &name);
};
