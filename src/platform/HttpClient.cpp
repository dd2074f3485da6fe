#include "HttpClient.h"

#include "HttpExchange.h"
#include "HttpLineStream.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>

HttpClient::HttpClient(QNetworkAccessManager *manager) : m_manager(manager)
{ }

HttpClient HttpClient::shared()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        // http_proxy, https_proxy and no_proxy apply as they do to other programs.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        manager = new QNetworkAccessManager(QCoreApplication::instance());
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
