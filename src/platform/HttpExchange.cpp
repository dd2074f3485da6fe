#include "HttpExchange.h"

#include "Error.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <optional>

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
// decides and the caller sees it; only through a proxy is a 407 the proxy's
// refusal (see throwIfFailed).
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

// The proxy the manager sends a request for this address through, or NoProxy.
static QNetworkProxy proxyFor(const QNetworkAccessManager *manager, const QUrl &url)
{
    QList<QNetworkProxy> proxies;
    if (manager && manager->proxy().type() != QNetworkProxy::DefaultProxy)
        proxies = { manager->proxy() };
    else if (manager && manager->proxyFactory())
        proxies = manager->proxyFactory()->queryProxy(QNetworkProxyQuery(url));
    else
        proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy &proxy : proxies) {
        if (proxy.type() != QNetworkProxy::DefaultProxy)
            return proxy;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

static QString proxyAddress(const QNetworkProxy &proxy)
{
    const QString host = proxy.hostName();
    return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
        + QLatin1Char(':') + QString::number(proxy.port());
}

// A failure on the way through the proxy names the proxy, so that it is not
// taken for the service's. With a proxy the only connection made is to the
// proxy, so a refused or unknown host is the proxy (the service's refusals
// come back from it as statuses or tunnel failures).
static std::optional<QString> proxyFailureText(
    QNetworkReply::NetworkError error, const QNetworkProxy &proxy, const QString &detail)
{
    const QString address = proxyAddress(proxy);
    switch (error) {
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("代理服务器拒绝了登录，请检查代理的用户名和密码。");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral("无法连接代理服务器 ") + address + QStringLiteral("（连接被拒绝）。");
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("找不到代理服务器 ") + proxy.hostName() + QStringLiteral("。");
    // Qt's SOCKS5 client reports its own failures this way.
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("无法通过代理服务器 ") + address + QStringLiteral(" 连接（") + detail
            + QStringLiteral("）。");
    case QNetworkReply::ProxyConnectionClosedError:
        return QStringLiteral("代理服务器 ") + address + QStringLiteral(" 意外断开了连接。");
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("连接代理服务器 ") + address + QStringLiteral(" 超时。");
    default:
        return std::nullopt;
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
    : m_manager(manager)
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
    // Only a proxy refuses a login with 407; without one the status is the
    // service's to explain.
    const QNetworkProxy proxy = proxyFor(m_manager, m_reply->request().url());
    if (proxy.type() != QNetworkProxy::NoProxy) {
        if (const std::optional<QString> text = proxyFailureText(error, proxy, m_reply->errorString()))
            throw SystemError(*text);
    }
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400 && !isBrokenExchange(error))
        return;
    throw SystemError(transportFailureText(error, m_reply->errorString()));
}
