#pragma once

#include "Cancellation.h"
#include "HttpRequest.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkReply;
class HttpLineStream;

// Performs HTTP requests on the main thread's event loop. Every status reaches
// the caller; only transport failures throw (an Error whose description is
// shown to the user as it is). Cancelling the Cancellation aborts the request
// and ends the await with CancellationError.
class HttpClient
{
public:
    struct WholeResponse
    {
        HttpResponse response;
        QByteArray body;
    };

    explicit HttpClient(QNetworkAccessManager *manager);

    // The one session of the process, created on first use (main thread only).
    static HttpClient shared();

    // Sends the request and returns once the whole body has arrived.
    QCoro::Task<WholeResponse> fetchWhole(HttpRequest request, Cancellation cancellation) const;

    // Sends the request and returns once the response head has arrived; the
    // body is then read line by line from the stream.
    QCoro::Task<std::unique_ptr<HttpLineStream>> fetchLines(
        HttpRequest request, Cancellation cancellation) const;

    QNetworkAccessManager *manager() const { return m_manager; }

private:
    QPointer<QNetworkAccessManager> m_manager;
};
