#pragma once

#include "HttpRequest.h"
#include "LineSplitter.h"

#include <QByteArray>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class HttpExchange;

// The body of a response as it arrives, line by line (UTF-8 bytes, without
// the terminator). Destroying the stream abandons the transfer.
class HttpLineStream
{
public:
    explicit HttpLineStream(std::unique_ptr<HttpExchange> exchange);
    ~HttpLineStream();

    const HttpResponse &response() const { return m_response; }

    // The next line, or none once the body has ended. Throws CancellationError
    // after a cancel (no further lines) and a transport failure when the
    // connection breaks or falls silent for longer than the timeout.
    QCoro::Task<std::optional<QByteArray>> nextLine();

private:
    void drain();

    std::unique_ptr<HttpExchange> m_exchange;
    HttpResponse m_response;
    LineSplitter m_lines;
    bool m_ended = false;
};
