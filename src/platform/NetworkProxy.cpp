/*
 * Holds one process-wide proxy setting and translates it into two forms: a QNetworkProxy for Qt
 * and environment variables for a child process. setCurrent() replaces the setting and raises a
 * counter, so a reader that remembers generation() can tell when what it built from current() is
 * outdated.
 */
#include "NetworkProxy.h"

#include <QUrl>
#include <array>

namespace {

struct State
{
    NetworkProxy proxy;
    quint64 generation = 0;
};

State &state()
{
    static State instance;
    return instance;
}

const std::array<QString, 6> &proxyVariables()
{
    static const std::array<QString, 6> names { QStringLiteral("http_proxy"), QStringLiteral("https_proxy"),
        QStringLiteral("all_proxy"), QStringLiteral("HTTP_PROXY"), QStringLiteral("HTTPS_PROXY"),
        QStringLiteral("ALL_PROXY") };
    return names;
}

} // namespace

QNetworkProxy NetworkProxy::qtProxy() const
{
    switch (mode) {
    case Mode::system:
        return QNetworkProxy(QNetworkProxy::DefaultProxy);
    case Mode::none:
        return QNetworkProxy(QNetworkProxy::NoProxy);
    case Mode::manual:
        break;
    }
    // Only manual mode gets here. A password without a user is dropped, as in childEnvironment().
    return QNetworkProxy(kind == Kind::socks5 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, host,
        port, user, user.isEmpty() ? QString() : password);
}

QProcessEnvironment NetworkProxy::childEnvironment(QProcessEnvironment environment) const
{
    if (mode == Mode::system)
        return environment;
    for (const QString &name : proxyVariables())
        environment.remove(name);
    if (mode == Mode::none)
        return environment;
    // socks5h: the proxy resolves the names, as Qt's SOCKS5 proxy does for us.
    QString url = kind == Kind::socks5 ? QStringLiteral("socks5h://") : QStringLiteral("http://");
    // Encoding keeps the separators unambiguous: user "a@b" with password "p:q" becomes
    // "a%40b:p%3Aq@".
    if (!user.isEmpty()) {
        url += QString::fromLatin1(QUrl::toPercentEncoding(user));
        if (!password.isEmpty())
            url += QLatin1Char(':') + QString::fromLatin1(QUrl::toPercentEncoding(password));
        url += QLatin1Char('@');
    }
    url += address();
    for (const QString &name : proxyVariables())
        environment.insert(name, url);
    return environment;
}

QString NetworkProxy::address() const
{
    // An IPv6 address is bracketed, as in a URL.
    const QString name = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    // Host "::1" with port 1080 gives "[::1]:1080"; unbracketed, the port would read as part of
    // the address.
    return name + QLatin1Char(':') + QString::number(port);
}

// The reference is to the shared state, so a later setCurrent() changes what it shows; copy it to
// keep a snapshot.
const NetworkProxy &NetworkProxy::current()
{
    return state().proxy;
}

void NetworkProxy::setCurrent(NetworkProxy proxy)
{
    State &s = state();
    // Setting an equal proxy leaves the generation alone, so readers see no change.
    if (s.proxy == proxy)
        return;
    s.proxy = std::move(proxy);
    ++s.generation;
}

quint64 NetworkProxy::generation()
{
    return state().generation;
}
