/*
 * Turns the bytes of a running exchange into lines, waiting for news only when the splitter has no
 * line to give.
 */
#include "HttpLineStream.h"

#include "Error.h"
#include "HttpExchange.h"

#include <QNetworkReply>

HttpLineStream::HttpLineStream(std::unique_ptr<HttpExchange> exchange)
    : m_exchange(std::move(exchange)), m_response(m_exchange->head())
{ }

HttpLineStream::~HttpLineStream() = default;

void HttpLineStream::drain()
{
    QNetworkReply *reply = m_exchange->reply();
    if (reply->bytesAvailable() > 0)
        m_lines.append(reply->readAll());
}

QCoro::Task<std::optional<QByteArray>> HttpLineStream::nextLine()
{
    for (;;) {
        // Tested before the buffer, so a cancel also withholds lines that have already arrived.
        if (m_exchange->isCancelled())
            throw CancellationError();
        if (m_ended)
            co_return std::nullopt;
        drain();
        if (auto line = m_lines.takeLine())
            co_return line;
        if (m_exchange->reply()->isFinished()) {
            drain();
            if (auto line = m_lines.takeLine())
                co_return line;
            // Lines received before a broken connection are handed out first; the failure surfaces
            // once none are left.
            m_exchange->throwIfFailed();
            // Later calls return none instead of calling finish again.
            m_ended = true;
            co_return m_lines.finish();
        }
        co_await m_exchange->waitForNews();
    }
}
