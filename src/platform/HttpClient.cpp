#include "HttpClient.h"

#include "HttpExchange.h"
#include "HttpLineStream.h"
#include "NetworkProxy.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <memory>

// Deletes a manager replaced by another once its last reply is gone.
static void retire(QNetworkAccessManager *manager)
{
    const QList<QNetworkReply *> replies = manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    if (replies.isEmpty()) {
        manager->deleteLater();
        return;
    }
    auto left = std::make_shared<qsizetype>(replies.size());
    for (QNetworkReply *reply : replies) {
        QObject::connect(reply, &QObject::destroyed, manager, [manager, left] {
            if (--*left == 0)
                manager->deleteLater();
        });
    }
}

HttpClient::HttpClient(QNetworkAccessManager *manager) : m_manager(manager)
{ }

HttpClient HttpClient::shared()
{
    static QPointer<QNetworkAccessManager> manager;
    static quint64 generation = 0;
    if (!manager || generation != NetworkProxy::generation()) {
        // With the system's proxy, http_proxy, https_proxy and no_proxy apply
        // as they do to other programs, and so do the desktop's settings.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        // A new proxy gets a new manager: the old one's open connections and
        // remembered proxy logins must not carry over (a changed password
        // would go unnoticed). Requests still in flight finish on the old one.
        if (manager)
            retire(manager);
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setProxy(NetworkProxy::current().qtProxy());
        generation = NetworkProxy::generation();
    }
    return HttpClient(manager);
}

QCoro::Task<HttpClient::WholeResponse> HttpClient::fetchWhole(
    HttpRequest request, Cancellation cancellation) const
{
    HttpExchange exchange(m_manager, request, cancellation);
    while (!exchange.reply()->isFinished() && !exchange.isCancelled())
        co_await exchange.waitForNews();
    exchange.throwIfFailed();
    co_return WholeResponse { exchange.head(), exchange.reply()->readAll() };
}

QCoro::Task<std::unique_ptr<HttpLineStream>> HttpClient::fetchLines(
    HttpRequest request, Cancellation cancellation) const
{
    auto exchange = std::make_unique<HttpExchange>(m_manager, request, cancellation);
    while (!exchange->hasHead() && !exchange->isCancelled())
        co_await exchange->waitForNews();
    if (exchange->isCancelled() || exchange->reply()->isFinished())
        exchange->throwIfFailed();
    co_return std::make_unique<HttpLineStream>(std::move(exchange));
}
