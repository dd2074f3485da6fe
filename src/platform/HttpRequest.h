#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <chrono>
#include <optional>
#include <utility>

// Everything that describes one HTTP request before it is sent.
struct HttpRequest
{
    QUrl url;
    QByteArray method = "GET";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The longest silence allowed between received bytes.
    std::chrono::milliseconds timeout { 60000 };
    // Reload from the network, ignoring any locally cached response.
    bool ignoresLocalCache = false;

    // Sets a header field, replacing an earlier value of the same name (case-insensitive).
    void setHeader(const QByteArray &name, const QByteArray &value);
    std::optional<QByteArray> header(const QByteArray &name) const;
};

// The head of an HTTP exchange. statusCode is absent when the answer was not
// an HTTP response at all.
struct HttpResponse
{
    std::optional<int> statusCode;
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
};
