// CodexClient against the real Codex command-line tool, installed at a pinned
// version by scripts/install-codex-cli.sh. Each test gives the tool a CODEX_HOME
// of its own under the build folder (the tool refuses one under /tmp), so no
// one's real login is used. Without the tool the tests skip and say why.

#include "platform/Error.h"
#include "platform/ScratchFolder.h"
#include "services/CodexClient.h"
#include "support/AwaitTask.h"
#include "support/FakeProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

const QString notLoggedIn = QStringLiteral("Codex CLI 尚未登录。请在终端运行 codex login，再测试连接。");
const QString loginMethod = QStringLiteral("当前 Codex 登录方式无法读取订阅限额。");
const QString cancelled = QStringLiteral("cancelled");

QString buildFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
}

// Where scripts/test.sh says the tool is, or where the install script puts it.
QString realCodexPath()
{
    const QString configured = qEnvironmentVariable("VELKIN_REAL_CODEX");
    if (!configured.isEmpty())
        return configured;
    return buildFolder() + QStringLiteral("/codex-cli/node_modules/.bin/codex");
}

// The real durations, but a quicker poll; each one bounds a test.
CodexClient::Timing realTiming()
{
    CodexClient::Timing timing;
    timing.poll = 50ms;
    timing.runLimit = 60s;
    return timing;
}

// A folder under the build folder, outside /tmp.
QTemporaryDir buildTemporaryDir(const QString &name)
{
    return QTemporaryDir(buildFolder() + QLatin1Char('/') + name + QStringLiteral("-XXXXXX"));
}

// The tool's state folder for one test, given to it through the environment the
// client passes on to its children.
class CodexHome
{
public:
    CodexHome() : m_folder(buildTemporaryDir(QStringLiteral("codex-home")))
    {
        if (!m_folder.isValid())
            throw std::runtime_error("cannot create a CODEX_HOME");
        qputenv("CODEX_HOME", QFile::encodeName(path()));
    }
    ~CodexHome() { qunsetenv("CODEX_HOME"); }
    QString path() const { return m_folder.path(); }

    // Stores an API key the way a user logs in with one; nothing is sent anywhere.
    bool logInWithApiKey(const QString &codex) const
    {
        QProcess login;
        login.start(codex, { QStringLiteral("login"), QStringLiteral("--with-api-key") });
        login.write("sk-velkin-test-not-a-real-key\n");
        login.closeWriteChannel();
        return login.waitForFinished(60'000) && login.exitStatus() == QProcess::NormalExit
            && login.exitCode() == 0;
    }

private:
    QTemporaryDir m_folder;
};

template<typename T> QString outcome(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
        return QStringLiteral("success");
    } catch (const CancellationError &) {
        return cancelled;
    } catch (const Error &error) {
        return error.description();
    }
}

// Live processes whose environment holds this exact variable: the tool and
// everything it started.
QList<qint64> processesWith(const QByteArray &variable)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == QCoreApplication::applicationPid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(variable) && FakeProgram::isProcessAlive(pid))
            found << pid;
    }
    return found;
}

} // namespace

class CodexRealTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_codex = realCodexPath();
        if (!QFileInfo(m_codex).isExecutable())
            QSKIP(
                qPrintable(QStringLiteral("Codex CLI not installed at %1: scripts/install-codex-cli.sh could "
                                          "not fetch @openai/codex from the npm registry")
                               .arg(m_codex)));
        // A key in the environment would count as a login.
        qunsetenv("OPENAI_API_KEY");
        qunsetenv("CODEX_API_KEY");
        // The tool reaches out to its own services at start; send all of that to
        // a closed port on this machine so the tests never talk to the outside.
        const QByteArray deadProxy = "http://127.0.0.1:9";
        for (const char *name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
            qputenv(name, deadProxy);
        qunsetenv("NO_PROXY");
        qunsetenv("no_proxy");
    }

    void check_data()
    {
        QTest::addColumn<bool>("apiKey");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not logged in") << false << notLoggedIn;
        QTest::newRow("API key stored") << true << QStringLiteral("success");
    }

    void check()
    {
        QFETCH(bool, apiKey);
        QFETCH(QString, expected);
        CodexHome home;
        if (apiKey)
            QVERIFY(home.logInWithApiKey(m_codex));
        ScratchFolder scratch;
        QCOMPARE(
            outcome(CodexClient(realTiming()).check(QUrl::fromLocalFile(m_codex), scratch.url())), expected);
    }

    // Neither login can read subscription limits: the app-server says so to the
    // rate-limit read, after answering initialize.
    void limits_data()
    {
        QTest::addColumn<bool>("apiKey");
        QTest::addColumn<QString>("serverSays");
        QTest::newRow("not logged in") << false << QStringLiteral("authentication");
        QTest::newRow("API key stored") << true << QStringLiteral("chatgpt");
    }

    void limits()
    {
        QFETCH(bool, apiKey);
        QFETCH(QString, serverSays);
        CodexHome home;
        if (apiKey)
            QVERIFY(home.logInWithApiKey(m_codex));
        ScratchFolder scratch;
        QCOMPARE(outcome(CodexClient(realTiming()).limits(QUrl::fromLocalFile(m_codex), scratch.url())),
            loginMethod);

        // The whole handshake took place: our initialize was answered, and the
        // rate-limit read got the error the message was chosen from.
        QFile responses(scratch.path() + QStringLiteral("/account-response.jsonl"));
        QVERIFY(responses.open(QIODevice::ReadOnly));
        QString userAgent;
        QString error;
        for (const QByteArray &line : responses.readAll().split('\n')) {
            const QJsonObject answer = QJsonDocument::fromJson(line).object();
            if (answer.value(QLatin1StringView("id")).toInt() == 1)
                userAgent = answer.value(QLatin1StringView("result"))
                                .toObject()
                                .value(QLatin1StringView("userAgent"))
                                .toString();
            if (answer.value(QLatin1StringView("id")).toInt() == 2)
                error = answer.value(QLatin1StringView("error"))
                            .toObject()
                            .value(QLatin1StringView("message"))
                            .toString();
        }
        QVERIFY2(userAgent.startsWith(QLatin1StringView("velkin/")), qPrintable(userAgent));
        QVERIFY2(error.toLower().contains(serverSays), qPrintable(error));
    }

    void replyWithoutLogin()
    {
        CodexHome home;
        QTemporaryDir work = buildTemporaryDir(QStringLiteral("codex-work"));
        QVERIFY(work.isValid());
        ScratchFolder scratch;
        Message request;
        request.text = QStringLiteral("列出这个文件夹里的文件。");
        const QString result
            = outcome(CodexClient(realTiming())
                          .reply({ request }, CodexClient::defaultModel, QUrl::fromLocalFile(m_codex),
                              QUrl::fromLocalFile(work.path() + QLatin1Char('/')), scratch.url()));
        static const QRegularExpression exitMessage(QStringLiteral(
            "^Codex CLI 执行失败（退出码 [1-9][0-9]*）。请检查登录、网络、模型和工作文件夹。$"));
        QVERIFY2(exitMessage.match(result).hasMatch(), qPrintable(result));
        // The prompt went in through the scratch folder, where the caller removes it.
        QVERIFY(QFile::exists(scratch.path() + QStringLiteral("/prompt.txt")));
    }

    // A stop while the tool starts up (a node launcher and the tool it runs)
    // leaves none of their processes behind.
    void stopLeavesNoProcess()
    {
        CodexHome home;
        QTemporaryDir work = buildTemporaryDir(QStringLiteral("codex-work"));
        QVERIFY(work.isValid());
        ScratchFolder scratch;
        Message request;
        request.text = QStringLiteral("你好");
        // Stop once the launcher has started the tool itself.
        const QByteArray variable = "CODEX_HOME=" + QFile::encodeName(home.path());
        Cancellation cancellation;
        qsizetype runningAtStop = 0;
        QTimer watch;
        watch.setInterval(20ms);
        connect(&watch, &QTimer::timeout, this, [&]() {
            runningAtStop = processesWith(variable).size();
            if (runningAtStop >= 2) {
                watch.stop();
                cancellation.cancel();
            }
        });
        watch.start();
        QCOMPARE(outcome(CodexClient(realTiming())
                             .reply({ request }, CodexClient::defaultModel, QUrl::fromLocalFile(m_codex),
                                 QUrl::fromLocalFile(work.path() + QLatin1Char('/')), scratch.url(),
                                 cancellation)),
            cancelled);
        QVERIFY(runningAtStop >= 2);
        // Killed processes may take a moment to be reaped by whoever waits for them.
        QTRY_VERIFY_WITH_TIMEOUT(processesWith(variable).isEmpty(), 5000);
    }

private:
    QString m_codex;
};

QTEST_GUILESS_MAIN(CodexRealTest)
#include "tst_codexreal.moc"
