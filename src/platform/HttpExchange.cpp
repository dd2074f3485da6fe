#include "HttpExchange.h"

#include "Error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

static QNetworkRequest networkRequest(const HttpRequest &request)
{
    QNetworkRequest result(request.url);
    for (const auto &[name, value] : request.headers)
        result.setRawHeader(name, value);
    result.setTransferTimeout(int(request.timeout.count()));
    result.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
        request.ignoresLocalCache ? QNetworkRequest::AlwaysNetwork : QNetworkRequest::PreferNetwork);
    result.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return result;
}

// Failures of the exchange itself, which can also strike after the head has
// arrived (a connection lost mid-body). Every other error on a reply that
// carries a status of 400 or more is Qt's name for that status (400 and 418
// come as ProtocolInvalidOperationError, 407 as a proxy error), so the status
// decides and the caller sees it.
static bool isBrokenExchange(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return false;
    default:
        return error < QNetworkReply::ContentAccessDenied
            || (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure);
    }
}

static QString transportFailureText(QNetworkReply::NetworkError error, const QString &detail)
{
    switch (error) {
    case QNetworkReply::OperationCanceledError: // the inactivity timeout, since a cancel is told apart
                                                // earlier
    case QNetworkReply::TimeoutError:
        return QStringLiteral("请求超时。");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("无法连接服务器（连接被拒绝）。");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("未能找到使用指定主机名的服务器。");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("网络连接已中断。");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("发生了 SSL 错误，无法建立与该服务器的安全连接。");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("似乎已断开与互联网的连接。");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("无法通过代理服务器连接（") + detail + QStringLiteral("）。");
    default:
        return QStringLiteral("网络请求失败（") + detail + QStringLiteral("）。");
    }
}

void HttpWakeup::poke()
{
    if (!m_waiter || m_resumePosted)
        return;
    m_resumePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resumePosted = false;
            if (auto waiter = std::exchange(m_waiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

HttpExchange::HttpExchange(
    QNetworkAccessManager *manager, const HttpRequest &request, Cancellation cancellation)
{
    cancellation.throwIfCancelled();
    const QNetworkRequest prepared = networkRequest(request);
    if (request.method == "GET" && request.body.isEmpty())
        m_reply = manager->get(prepared);
    else if (request.method == "POST")
        m_reply = manager->post(prepared, request.body);
    else
        m_reply = manager->sendCustomRequest(prepared, request.method, request.body);
    m_wakeup = new HttpWakeup;
    m_wakeup->setParent(m_reply);
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_wakeup, &HttpWakeup::poke);
    QObject::connect(m_reply, &QNetworkReply::readyRead, m_wakeup, &HttpWakeup::poke);
    QObject::connect(m_reply, &QNetworkReply::finished, m_wakeup, &HttpWakeup::poke);
    m_subscription = cancellation.onCancel([this] {
        m_cancelled = true;
        if (m_reply->error() == QNetworkReply::NoError)
            m_reply->abort();
        m_wakeup->poke();
    });
}

HttpExchange::~HttpExchange()
{
    QObject::disconnect(m_reply, nullptr, m_wakeup, nullptr);
    m_wakeup->forget();
    // Stop an abandoned transfer. A reply that already failed with an HTTP
    // status must not be aborted again; deleting it ends the transfer too.
    // Deletion waits for the event loop: this may run inside one of the
    // reply's own signals.
    if (!m_reply->isFinished() && m_reply->error() == QNetworkReply::NoError)
        m_reply->abort();
    m_reply->deleteLater();
}

bool HttpExchange::hasHead() const
{
    return m_reply->isFinished() || m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        || m_reply->bytesAvailable() > 0;
}

HttpResponse HttpExchange::head() const
{
    HttpResponse response;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        response.statusCode = status.toInt();
    response.url = m_reply->url();
    response.headers = m_reply->rawHeaderPairs();
    return response;
}

QCoro::Task<> HttpExchange::waitForNews()
{
    if (m_reply->isFinished() || m_cancelled)
        co_return;
    co_await HttpWakeup::Awaiter { m_wakeup };
}

void HttpExchange::throwIfFailed() const
{
    if (m_cancelled)
        throw CancellationError();
    const QNetworkReply::NetworkError error = m_reply->error();
    if (error == QNetworkReply::NoError)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400 && !isBrokenExchange(error))
        return;
    throw SystemError(transportFailureText(error, m_reply->errorString()));
}
