#pragma once

#include "platform/NetworkProxy.h"

#include <QString>

// The proxy chosen in the settings, without its password (which lives in the
// keyring). Host, port and user name are kept whichever mode is chosen, so
// that switching back to a manual proxy finds them again.
struct ProxySetting
{
    using Mode = NetworkProxy::Mode;
    using Kind = NetworkProxy::Kind;

    Mode mode = Mode::system;
    Kind kind = Kind::http;
    QString host;
    int port = 0; // 1 to 65535 once a manual proxy is saved; 0 before
    QString user; // empty: no login

    // The proxy to use with this setting and its password.
    NetworkProxy route(const QString &password) const
    {
        return NetworkProxy { mode, kind, host, quint16(port), user, user.isEmpty() ? QString() : password };
    }

    friend bool operator==(const ProxySetting &, const ProxySetting &) = default;
};
