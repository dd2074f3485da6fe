/*
 * Builds requests that carry a bearer token and turns failed statuses into messages for the
 * person, naming the service passed in. validate() lets 200 to 299 through and throws statusText()
 * for other codes; callers with more to say can take that text and extend it. No state is kept
 * between calls.
 */
#include "HttpConventions.h"

#include "platform/Error.h"

using namespace std::chrono_literals;

HttpRequest HttpConventions::authorizedRequest(const QUrl &url, const QString &token)
{
    HttpRequest request;
    request.url = url;
    request.ignoresLocalCache = true;
    request.timeout = 90s;
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("Accept", "application/json");
    request.setHeader("Content-Type", "application/json");
    return request;
}

void HttpConventions::validate(const HttpResponse &response, Service service)
{
    // Tested first, because the status is read without a further check below.
    if (!response.statusCode)
        throw AppError(service.rawValue() + QStringLiteral(" 返回了无法识别的响应。"));
    const int status = *response.statusCode;
    if (status >= 200 && status <= 299)
        return;
    throw AppError(statusText(status, service));
}

QString HttpConventions::statusText(int status, Service service)
{
    const QString name = service.rawValue();
    switch (status) {
    case 401:
        return name + QStringLiteral(" 凭据无效或已过期，请打开配置更新。");
    case 402:
        return name + QStringLiteral(" 账户余额不足。");
    case 403:
        return name + QStringLiteral(" 授权不足，请检查凭据的权限。");
    case 429:
        return name + QStringLiteral(" 请求过于频繁，请稍后再试。");
    default:
        return name + QStringLiteral(" 请求失败（HTTP ") + QString::number(status) + QStringLiteral("）。");
    }
}

QUrl HttpConventions::appendingPathComponent(const QUrl &base, const QString &component)
{
    QUrl url = base;
    QString path = url.path();
    // Adds the slash only where it is missing: `/v1` and `/v1/` both give `/v1/models`, and an
    // empty path gives `/models`.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + component);
    return url;
}
