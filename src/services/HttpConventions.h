#pragma once

#include "platform/HttpRequest.h"
#include "store/Service.h"

#include <QString>
#include <QUrl>

// The shape every request to the HTTP services shares, and the one screening
// of every response before its body is looked at.
class HttpConventions
{
public:
    // GET, 90 s of allowed silence, local cache ignored, bearer token exactly
    // as given, JSON in both directions.
    static HttpRequest authorizedRequest(const QUrl &url, const QString &token);

    // Returns for a 2xx status; otherwise throws AppError with a message that
    // starts with the service's name. Never reads the body.
    static void validate(const HttpResponse &response, Service service);
    // The message validate() throws for a status that is not 2xx.
    static QString statusText(int status, Service service);

    // The base address with one more path component; a "/" is inserted as needed.
    static QUrl appendingPathComponent(const QUrl &base, const QString &component);
};
