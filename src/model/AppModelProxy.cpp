// The network proxy: saving the setting and its password, putting it in
// effect for the services, and the test that reaches a service through it.
#include "AppModel.h"
#include "platform/Error.h"
#include "platform/HttpClient.h"
#include "services/Endpoints.h"
#include "store/Credentials.h"

#include <QNetworkAccessManager>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

// Long enough for a slow proxy, short enough to be waited for in the sheet.
constexpr std::chrono::milliseconds proxyTestTimeout = 15s;

QUrl serviceURL(Service service)
{
    switch (service) {
    case Service::workBuddy:
        return Endpoints::workBuddyBaseURL();
    case Service::deepSeek:
        return Endpoints::deepSeekBaseURL();
    case Service::codex:
        break;
    }
    return Endpoints::codexServiceURL();
}

} // namespace

std::optional<QString> AppModel::proxyProblem(const ProxySetting &setting)
{
    if (setting.mode != ProxySetting::Mode::manual)
        return std::nullopt;
    if (setting.host.trimmed().isEmpty())
        return QStringLiteral("请填写代理服务器的地址。");
    QUrl check;
    check.setHost(setting.host.trimmed(), QUrl::StrictMode);
    if (check.host().isEmpty() || setting.host.trimmed().contains(QLatin1Char(' ')))
        return QStringLiteral("代理服务器地址无效：只填写主机名或 IP 地址，不含协议、端口和路径。");
    if (setting.port < 1 || setting.port > 65535)
        return QStringLiteral("代理端口应为 1 到 65535 之间的数字。");
    return std::nullopt;
}

void AppModel::saveProxy(const ProxySetting &setting, const QString &password)
{
    if (const std::optional<QString> problem = proxyProblem(setting))
        throw AppError(*problem);
    ProxySetting saved = setting;
    saved.host = setting.host.trimmed();
    saved.user = setting.user.trimmed();
    // The keyring is asked only when the login changes: the sheet saves on
    // every close, and without a keyring it must still close.
    if (saved.user.isEmpty() && !m_data.get().settings.proxy.user.isEmpty())
        Credentials::removeProxyPassword();
    else if (!saved.user.isEmpty() && !password.isEmpty())
        Credentials::saveProxyPassword(password);
    if (saved == m_data.get().settings.proxy && password.isEmpty())
        return;
    if (saved != m_data.get().settings.proxy) {
        m_data.update([&](LocalData &data) { data.settings.proxy = saved; });
        save();
    }
    // The next request reads the setting and its password afresh.
    m_appliedProxy.reset();
}

bool AppModel::hasProxyPassword() const
{
    return Credentials::readProxyPassword().has_value();
}

void AppModel::applyProxy()
{
    const ProxySetting &setting = m_data.get().settings.proxy;
    if (m_appliedProxy == setting)
        return;
    QString password;
    if (setting.mode == ProxySetting::Mode::manual && !setting.user.isEmpty())
        password = Credentials::readProxyPassword().value_or(QString());
    NetworkProxy::setCurrent(setting.route(password));
    m_appliedProxy = setting;
}

void AppModel::testProxy(const ProxySetting &setting, const QString &password, Service service)
{
    if (const std::optional<QString> problem = proxyProblem(setting))
        throw AppError(*problem);
    ProxySetting tested = setting;
    tested.host = setting.host.trimmed();
    tested.user = setting.user.trimmed();
    QString secret = password;
    if (secret.isEmpty() && !tested.user.isEmpty())
        secret = Credentials::readProxyPassword().value_or(QString());
    m_proxyTestID = QUuid::createUuid();
    m_proxyFeedback.set(std::nullopt);
    m_proxyTesting.set(true);
    checkProxy(tested.route(secret), service, m_proxyTestID);
}

QCoro::Task<> AppModel::checkProxy(NetworkProxy proxy, Service service, QUuid testID)
{
    const auto working = m_lifetime.working();
    const std::shared_ptr<bool> alive = m_lifetime.alive;
    const Cancellation cancellation = m_lifetime.shutdown;
    // A manager of its own: the proxy being tried is not yet the one in effect.
    auto *manager = new QNetworkAccessManager(this);
    manager->setProxy(proxy.qtProxy());
    HttpRequest request;
    request.url = serviceURL(service);
    request.timeout = proxyTestTimeout;
    request.ignoresLocalCache = true;
    Feedback feedback;
    try {
        const HttpClient::WholeResponse result
            = co_await HttpClient(manager).fetchWhole(request, cancellation);
        const int status = result.response.statusCode.value_or(0);
        // Any answer of the service will do; a gateway error is the proxy
        // saying it could not reach it.
        if (status >= 502 && status <= 504)
            feedback = { QStringLiteral("代理服务器无法连接到 ") + service.rawValue()
                    + QStringLiteral("（HTTP ") + QString::number(status) + QStringLiteral("）。"),
                false };
        else if (proxy.mode == NetworkProxy::Mode::manual)
            feedback
                = { QStringLiteral("已通过代理连接到 ") + service.rawValue() + QStringLiteral("。"), true };
        else
            feedback = { QStringLiteral("已连接到 ") + service.rawValue() + QStringLiteral("。"), true };
    } catch (const Error &error) {
        feedback = { error.description(), false };
    } catch (...) {
        feedback = { QStringLiteral("发生未知错误。"), false };
    }
    // Secrets do not outlive the test.
    proxy.password.fill(QChar(u'\0'));
    if (!*alive)
        co_return;
    manager->deleteLater();
    if (testID != m_proxyTestID)
        co_return;
    m_proxyFeedback.set(feedback);
    m_proxyTesting.set(false);
}
