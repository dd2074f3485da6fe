/*
 * Checks the rules shared by the HTTP services: how a request is set up, which statuses are errors
 * and in what words, how paths are joined, and where the base addresses come from. The functions
 * are called directly and no connection is made. The one state outside the tests is the process
 * environment, which the last test sets and then clears.
 */
#include "platform/Error.h"
#include "services/Endpoints.h"
#include "services/HttpConventions.h"

#include <QTest>

using namespace std::chrono_literals;

class HttpConventionsTest : public QObject
{
    Q_OBJECT

private slots:
    void requestSettings()
    {
        const QUrl url(QStringLiteral("http://127.0.0.1:9/a/b?x=1"));
        // The key has blanks at both ends and characters outside ASCII. It must go into the header
        // unchanged, as UTF-8, which is why two spaces follow "Bearer" below.
        const HttpRequest request = HttpConventions::authorizedRequest(url, QStringLiteral(" sk-密钥 "));
        QCOMPARE(request.url, url);
        QCOMPARE(request.method, QByteArray("GET"));
        QVERIFY(request.body.isEmpty());
        QCOMPARE(request.timeout, 90s);
        QVERIFY(request.ignoresLocalCache);
        // The count makes sure that no header is set beyond the three compared here.
        QCOMPARE(request.headers.size(), 3);
        QCOMPARE(request.header("authorization"), QByteArray("Bearer  sk-密钥 "));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }

    void statusMessages_data()
    {
        QTest::addColumn<std::optional<int>>("status");
        // The service travels through the table as an int and is turned back into a Service in
        // statusMessages().
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("message"); // empty: passes
        const auto row
            = [](const char *name, std::optional<int> status, Service service, const char *message) {
                  QTest::newRow(name) << status << int(Service::Case(service)) << QString::fromUtf8(message);
              };
        // The statuses from 200 to 299 pass. The rows for 199 and 300 sit just outside, to catch a
        // limit that is off by one.
        row("200", 200, Service::deepSeek, "");
        row("204", 204, Service::deepSeek, "");
        row("299", 299, Service::workBuddy, "");
        row("199", 199, Service::deepSeek, "DeepSeek 请求失败（HTTP 199）。");
        row("300", 300, Service::deepSeek, "DeepSeek 请求失败（HTTP 300）。");
        row("400", 400, Service::workBuddy, "WorkBuddy 请求失败（HTTP 400）。");
        row("401", 401, Service::deepSeek, "DeepSeek 凭据无效或已过期，请打开配置更新。");
        row("402", 402, Service::deepSeek, "DeepSeek 账户余额不足。");
        row("403", 403, Service::workBuddy, "WorkBuddy 授权不足，请检查凭据的权限。");
        row("404", 404, Service::deepSeek, "DeepSeek 请求失败（HTTP 404）。");
        row("429", 429, Service::workBuddy, "WorkBuddy 请求过于频繁，请稍后再试。");
        row("500", 500, Service::deepSeek, "DeepSeek 请求失败（HTTP 500）。");
        row("503", 503, Service::codex, "Codex 请求失败（HTTP 503）。");
        // A response without a status is not treated as a success or as status 0; it has its own
        // message.
        row("not http", std::nullopt, Service::deepSeek, "DeepSeek 返回了无法识别的响应。");
    }
    // validate() returns or throws, and both are checked: returning fails a row that has a
    // message, and throwing fails a row that has none.
    void statusMessages()
    {
        QFETCH(std::optional<int>, status);
        QFETCH(int, service);
        QFETCH(QString, message);
        HttpResponse response;
        response.statusCode = status;
        try {
            HttpConventions::validate(response, Service(Service::Case(service)));
            QVERIFY2(message.isEmpty(), "passed");
        } catch (const AppError &error) {
            QCOMPARE(error.message(), message);
        }
    }

    // The slash inside "user/balance" stays a separator and is not escaped.
    void pathComponents()
    {
        const QUrl root(QStringLiteral("https://host"));
        QCOMPARE(HttpConventions::appendingPathComponent(root, QStringLiteral("user/balance")),
            QUrl(QStringLiteral("https://host/user/balance")));
        // The last part of the base must be kept. Resolving "message" as a relative link would
        // replace "localassistant".
        const QUrl base(QStringLiteral("http://127.0.0.1:8/openapi/v2/localassistant"));
        QCOMPARE(HttpConventions::appendingPathComponent(base, QStringLiteral("message")).toString(),
            QStringLiteral("http://127.0.0.1:8/openapi/v2/localassistant/message"));
        // A base that already ends in a slash must not lead to two in a row.
        const QUrl slash(QStringLiteral("http://127.0.0.1:8/api/"));
        QCOMPARE(HttpConventions::appendingPathComponent(slash, QStringLiteral("models")).toString(),
            QStringLiteral("http://127.0.0.1:8/api/models"));
    }

    // The variables are set and changed within one process, so the addresses must be worked out
    // anew on each call, not remembered.
    void environmentOverridesTheAddresses()
    {
        qputenv("VELKIN_DEEPSEEK_BASE_URL", "http://127.0.0.1:5000");
        qputenv("VELKIN_WORKBUDDY_BASE_URL", "http://127.0.0.1:6000");
        QCOMPARE(Endpoints::deepSeekBaseURL(), QUrl(QStringLiteral("http://127.0.0.1:5000")));
        // An override without a path still gets the usual one; the next override brings its own
        // path, which is kept as it is.
        QCOMPARE(Endpoints::workBuddyBaseURL(),
            QUrl(QStringLiteral("http://127.0.0.1:6000/openapi/v2/localassistant")));
        qputenv("VELKIN_WORKBUDDY_BASE_URL", "http://127.0.0.1:6000/custom");
        QCOMPARE(Endpoints::workBuddyBaseURL().path(), QStringLiteral("/custom"));
        // Both must be cleared before the built-in addresses can be checked.
        qunsetenv("VELKIN_DEEPSEEK_BASE_URL");
        qunsetenv("VELKIN_WORKBUDDY_BASE_URL");
        QCOMPARE(Endpoints::deepSeekBaseURL().scheme(), QStringLiteral("https"));
        QVERIFY(
            Endpoints::workBuddyBaseURL().path().endsWith(QLatin1StringView("/openapi/v2/localassistant")));
    }
};

// No GUI is needed, so the main() made here creates a plain core application.
QTEST_GUILESS_MAIN(HttpConventionsTest)
#include "tst_httpconventions.moc"
