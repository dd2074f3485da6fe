#pragma once

#include <QNetworkProxy>
#include <QProcessEnvironment>
#include <QString>

// The proxy every request of the services and the Codex child go through, as
// chosen in the settings: the environment's and the desktop's (the default),
// none at all, or one server given by hand with an optional login. The one in
// effect is process-wide; HttpClient::shared() and the Codex runner read it.
struct NetworkProxy
{
    enum class Mode { system, none, manual };
    enum class Kind { http, socks5 };

    Mode mode = Mode::system;
    Kind kind = Kind::http;
    QString host;
    quint16 port = 0;
    QString user; // empty: no login
    QString password;

    // What a QNetworkAccessManager is given: DefaultProxy for the system's
    // (Qt's system lookup), NoProxy, or the server with its login.
    QNetworkProxy qtProxy() const;

    // The child's environment with this proxy: unchanged for the system's;
    // without any http_proxy, https_proxy or all_proxy (either case) for
    // none; every one of them naming the server for a manual proxy, the
    // login percent-encoded in the URL.
    QProcessEnvironment childEnvironment(QProcessEnvironment environment) const;

    // host:port, as messages name the server.
    QString address() const;

    friend bool operator==(const NetworkProxy &, const NetworkProxy &) = default;

    // The proxy in effect for the whole process; the system's until set.
    static const NetworkProxy &current();
    static void setCurrent(NetworkProxy proxy);
    // Changes with every setCurrent that changes the proxy.
    static quint64 generation();
};
