#pragma once

#include <QString>
#include <QUrl>

// The fixed addresses of the HTTP services. VELKIN_DEEPSEEK_BASE_URL and
// VELKIN_WORKBUDDY_BASE_URL replace them (tests point them at 127.0.0.1); a
// WorkBuddy address given without a path gets the open-API path. Also the two
// web pages the configuration sheet links to, which no override touches.
class Endpoints
{
public:
    static constexpr QStringView workBuddyPath = u"/openapi/v2/localassistant";

    static QUrl deepSeekBaseURL()
    {
        return fromEnvironment("VELKIN_DEEPSEEK_BASE_URL", QStringLiteral("https://api.deepseek.com"));
    }

    static QUrl workBuddyBaseURL()
    {
        QUrl url = fromEnvironment(
            "VELKIN_WORKBUDDY_BASE_URL", QStringLiteral("https://www.codebuddy.cn") + workBuddyPath);
        if (url.path().isEmpty() || url.path() == QLatin1StringView("/"))
            url.setPath(workBuddyPath.toString());
        return url;
    }

    // The service the Codex tool talks to, which the proxy test reaches;
    // VELKIN_CODEX_BASE_URL replaces it.
    static QUrl codexServiceURL()
    {
        return fromEnvironment("VELKIN_CODEX_BASE_URL", QStringLiteral("https://chatgpt.com/backend-api/codex"));
    }

    // Where a DeepSeek API key is made.
    static QUrl deepSeekAPIKeysPage()
    {
        return QUrl(QStringLiteral("https://platform.deepseek.com/api_keys"));
    }

    // How an outside application is registered with WorkBuddy and granted the
    // local assistant's permissions; on the open API's own public host.
    static QUrl workBuddyAuthorisationPage()
    {
        return QUrl(QStringLiteral("https://www.codebuddy.cn/docs/third-party-app"));
    }

private:
    static QUrl fromEnvironment(const char *name, const QString &fallback)
    {
        const QString value = qEnvironmentVariable(name).trimmed();
        return QUrl(value.isEmpty() ? fallback : value);
    }
};
