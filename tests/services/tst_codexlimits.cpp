#include "platform/Error.h"
#include "platform/ScratchFolder.h"
#include "quota/StrictJson.h"
#include "services/CodexClient.h"
#include "support/AwaitTask.h"
#include "support/ChildProcesses.h"
#include "support/FakeProgram.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

const QString unreadable = QStringLiteral("Codex CLI 无法读取账户余量。");
const QString timedOut = QStringLiteral("读取 Codex 余量超时，请稍后刷新。");
const QString loginMethod = QStringLiteral("当前 Codex 登录方式无法读取订阅限额。");
const QString unavailable = QStringLiteral("Codex 暂时无法返回账户余量。");
const QString cancelled = QStringLiteral("cancelled");

// An app-server stand-in: notes its arguments, folder and pid, runs the prelude,
// then answers each request line it reads with the shell commands given for its id.
QByteArray appServer(const QByteArray &prelude, const QByteArray &answer1, const QByteArray &answer2)
{
    return "#!/bin/sh\n"
           "dir=$(dirname \"$0\")\n"
           "printf '%s\\n' \"$@\" > \"$dir/args\"\n"
           "pwd > \"$dir/pwd\"\n"
           "echo $$ > \"$dir/pid\"\n"
           "echo 'noise on standard error' >&2\n"
        + prelude
        + "\n"
          "while IFS= read -r line; do\n"
          "  printf '%s\\n' \"$line\" >> \"$dir/received\"\n"
          "  case \"$line\" in\n"
          "    *'\"id\":1,'*) "
        + answer1
        + " ;;\n"
          "    *'\"id\":2,'*) "
        + answer2
        + " ;;\n"
          "  esac\n"
          "done\n";
}

QByteArray say(const QByteArray &line)
{
    return "printf '%s\\n' '" + line + "'";
}

const QByteArray initialized = say(R"({"id":1,"result":{"userAgent":"fake"}})");
const QByteArray defaultBucket
    = R"({"primary":{"usedPercent":25,"windowDurationMins":300,"resetsAt":1767225600},)"
      R"("secondary":{"usedPercent":130,"windowDurationMins":10080}})";
const QByteArray codexBucket = R"({"primary":{"usedPercent":10,"windowDurationMins":90},)"
                               R"("individualLimit":{"remainingPercent":140,"resetsAt":1767229200}})";
const QStringList defaultWindows { QStringLiteral("primary|5 小时|75|1767225600"),
    QStringLiteral("secondary|7 天|0|none") };
const QStringList codexWindows { QStringLiteral("primary|90 分钟|90|none"),
    QStringLiteral("spend|个人支出|100|1767229200") };

QByteArray limitsAnswer(const QByteArray &byLimitId)
{
    QByteArray result = R"({"rateLimits":)" + defaultBucket;
    if (!byLimitId.isEmpty())
        result += R"(,"rateLimitsByLimitId":)" + byLimitId;
    return say(R"({"id":2,"result":)" + result + "}}");
}

QStringList describe(const QList<CodexQuotaWindow> &windows)
{
    QStringList lines;
    for (const CodexQuotaWindow &window : windows) {
        const QString resets = window.resetsAt
            ? QString::number(qint64(window.resetsAt->secondsSinceReference + Date::referenceOffset))
            : QStringLiteral("none");
        lines << window.id + QLatin1Char('|') + window.label + QLatin1Char('|')
                + QString::number(window.remaining) + QLatin1Char('|') + resets;
    }
    return lines;
}

struct Outcome
{
    QStringList windows;
    QString error; // empty on success; "cancelled"; "system: ..." for a system error
};

Outcome outcomeOf(QCoro::Task<QList<CodexQuotaWindow>> query)
{
    try {
        return { describe(awaitTask(std::move(query))), {} };
    } catch (const CancellationError &) {
        return { {}, cancelled };
    } catch (const SystemError &error) {
        return { {}, QStringLiteral("system: ") + error.description() };
    } catch (const Error &error) {
        return { {}, error.description() };
    }
}

Outcome limitsOutcome(
    const CodexClient &client, const QUrl &executable, const QUrl &scratch, Cancellation cancellation = {})
{
    return outcomeOf(client.limits(executable, scratch, cancellation));
}

// Where the query has the app-server write its answers.
QString responseFile(const ScratchFolder &scratch)
{
    return scratch.path() + QStringLiteral("/account-response.jsonl");
}

CodexClient::Timing quickTiming()
{
    CodexClient::Timing timing;
    timing.poll = 20ms;
    return timing;
}

} // namespace

class CodexLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void conversation_data()
    {
        QTest::addColumn<QByteArray>("prelude");
        QTest::addColumn<QByteArray>("answer1");
        QTest::addColumn<QByteArray>("answer2");
        QTest::addColumn<QStringList>("windows");
        QTest::addColumn<QString>("error");

        const QByteArray decodingFailure = "system: " + StrictJson::failureText().toUtf8();

        QTest::newRow("log line before the answers")
            << say("2026-01-01 WARN starting app server") << initialized << limitsAnswer({}) << defaultWindows
            << QString();
        QTest::newRow("codex bucket preferred")
            << QByteArray() << initialized
            << limitsAnswer(R"({"other":{"primary":{"usedPercent":99}},"codex":)" + codexBucket + "}")
            << codexWindows << QString();
        QTest::newRow("other buckets only")
            << QByteArray() << initialized << limitsAnswer(R"({"other":)" + codexBucket + "}")
            << defaultWindows << QString();
        QTest::newRow("buckets by id null")
            << QByteArray() << initialized << limitsAnswer("null") << defaultWindows << QString();
        QTest::newRow("empty bucket gives no windows")
            << QByteArray() << initialized << say(R"({"id":2,"result":{"rateLimits":{}}})") << QStringList()
            << QString();
        QTest::newRow("answer split across two writes")
            << QByteArray() << initialized
            << QByteArray(R"(printf '%s' '{"id":2,"result":{"rateLi'; sleep 0.3; )"
                          R"(printf '%s\n' 'mits":)"
                   + defaultBucket + "}}'")
            << defaultWindows << QString();
        QTest::newRow("lines for others skipped")
            << say(R"([1,2])") + "; " + say(R"({"id":"1","result":{}})") + "; "
                + say(R"({"id":3,"result":{}})")
            << say(R"({"id":1})") + "; " + initialized << limitsAnswer({}) << defaultWindows << QString();

        QTest::newRow("rate-limits error mentioning ChatGPT")
            << QByteArray() << initialized
            << say(R"({"id":2,"error":{"code":-32600,"message":"Sign in with ChatGPT to read rate limits"}})")
            << QStringList() << loginMethod;
        QTest::newRow("rate-limits error mentioning authentication, any case")
            << QByteArray() << initialized << say(R"({"id":2,"error":{"message":"AUTHENTICATION required"}})")
            << QStringList() << loginMethod;
        QTest::newRow("other rate-limits error")
            << QByteArray() << initialized << say(R"({"id":2,"error":{"message":"backend unavailable"}})")
            << QStringList() << unavailable;
        QTest::newRow("rate-limits error without message")
            << QByteArray() << initialized << say(R"({"id":2,"error":{}})") << QStringList() << unavailable;
        QTest::newRow("initialize error mentioning authentication")
            << QByteArray() << say(R"({"id":1,"error":{"message":"authentication failed"}})")
            << limitsAnswer({}) << QStringList() << unavailable;
        QTest::newRow("first matching line decides")
            << QByteArray() << initialized
            << say(R"({"id":2,"error":{"message":"busy"}})") + "; " + limitsAnswer({}) << QStringList()
            << unavailable;
        QTest::newRow("result that does not decode")
            << QByteArray() << initialized << say(R"({"id":2,"result":{"rateLimitsByLimitId":{"codex":{}}}})")
            << QStringList() << QString::fromUtf8(decodingFailure);
        QTest::newRow("initialize result that is no object")
            << QByteArray() << say(R"({"id":1,"result":[]})") << limitsAnswer({}) << QStringList()
            << QString::fromUtf8(decodingFailure);

        QTest::newRow("exits at once")
            << QByteArray("exit 0") << initialized << limitsAnswer({}) << QStringList() << unreadable;
        QTest::newRow("exits after initialize")
            << QByteArray() << initialized + "; exit 0" << limitsAnswer({}) << QStringList() << unreadable;
        QTest::newRow("never answers")
            << QByteArray() << QByteArray(":") << QByteArray(":") << QStringList() << timedOut;
        // Neither end-of-input nor terminate ends this one: it has to be killed.
        QTest::newRow("never answers, ignores terminate")
            << QByteArray("trap '' TERM; exec sleep 300") << QByteArray(":") << QByteArray(":")
            << QStringList() << timedOut;
    }

    void conversation()
    {
        QFETCH(QByteArray, prelude);
        QFETCH(QByteArray, answer1);
        QFETCH(QByteArray, answer2);
        QFETCH(QStringList, windows);
        QFETCH(QString, error);
        FakeProgram codex(appServer(prelude, answer1, answer2));
        ScratchFolder scratch;
        // What an earlier query left behind must not count.
        QFile stale(responseFile(scratch));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(R"({"id":1,"error":{"message":"stale"}})"
                    "\n"
                    R"({"id":2,"error":{"message":"stale"}})"
                    "\n");
        stale.close();

        CodexClient::Timing timing = quickTiming();
        timing.limitsDeadline = error == timedOut ? 500ms : 20s;
        const Outcome outcome = limitsOutcome(CodexClient(timing), codex.url(), scratch.url());
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.windows, windows);

        QCOMPARE(codex.note(QStringLiteral("args")), QByteArray("app-server\n--listen\nstdio://\n"));
        QCOMPARE(codex.note(QStringLiteral("pwd")).trimmed(),
            QFile::encodeName(QDir(scratch.path()).canonicalPath()));
        QVERIFY(QFile::exists(responseFile(scratch))); // left for the caller to remove
        // Whatever the outcome, the server does not outlive the query.
        const qint64 pid = codex.note(QStringLiteral("pid")).trimmed().toLongLong();
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!FakeProgram::isProcessAlive(pid), 3000);
    }

    // The three messages, one compact object per line, exactly these members.
    void messagesSent()
    {
        FakeProgram codex(appServer({}, initialized, limitsAnswer({})));
        ScratchFolder scratch;
        QCOMPARE(limitsOutcome(CodexClient(quickTiming()), codex.url(), scratch.url()).error, QString());
        const QList<QByteArray> lines = codex.note(QStringLiteral("received")).split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.last(), QByteArray());
        const auto object = [](const QByteArray &json) { return QJsonDocument::fromJson(json).object(); };
        QCOMPARE(object(lines[0]),
            object(R"({"id":1,"method":"initialize","params":{"clientInfo":)"
                   R"({"name":"velkin","title":"Velkin","version":"0.1.3"}}})"));
        QCOMPARE(object(lines[1]), object(R"({"method":"initialized"})"));
        QCOMPARE(object(lines[2]), object(R"({"id":2,"method":"account/rateLimits/read"})"));
        for (int index = 0; index < 3; ++index)
            QVERIFY(!lines[index].contains(' ')); // not pretty-printed
    }

    void oversizedOutputCountsAsTimeOut()
    {
        // A megabyte of output without a single answer; the deadline is far away.
        FakeProgram codex(appServer("head -c 1100000 /dev/zero | tr '\\0' x", initialized, limitsAnswer({})));
        ScratchFolder scratch;
        CodexClient::Timing timing = quickTiming();
        timing.limitsDeadline = 120s;
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(limitsOutcome(CodexClient(timing), codex.url(), scratch.url()).error, timedOut);
        QVERIFY(elapsed.elapsed() < 60'000);
    }

    void cancellation_data()
    {
        QTest::addColumn<bool>("beforeStart");
        QTest::newRow("before the start") << true;
        QTest::newRow("while waiting for an answer") << false;
    }

    void cancellation()
    {
        QFETCH(bool, beforeStart);
        FakeProgram codex(appServer({}, ":", ":"));
        ScratchFolder scratch;
        Cancellation cancellation;
        if (beforeStart) {
            cancellation.cancel();
        } else {
            auto *timer = new QTimer(this);
            timer->setInterval(5);
            connect(timer, &QTimer::timeout, this, [&codex, cancellation, timer] {
                if (codex.hasNote(QStringLiteral("received"))) {
                    timer->stop();
                    cancellation.cancel();
                }
            });
            timer->start();
        }
        const CodexClient client(quickTiming());
        const QSet<qint64> before = childProcesses();
        // Runs at once up to its first wait, where a start would have forked.
        QCoro::Task<QList<CodexQuotaWindow>> query = client.limits(codex.url(), scratch.url(), cancellation);
        if (beforeStart)
            QCOMPARE(childrenStartedSince(before), QSet<qint64>());
        QCOMPARE(outcomeOf(std::move(query)).error, cancelled);
        if (beforeStart) {
            QVERIFY(!codex.hasNote(QStringLiteral("pid")));
        } else {
            const qint64 pid = codex.note(QStringLiteral("pid")).trimmed().toLongLong();
            QTRY_VERIFY_WITH_TIMEOUT(!FakeProgram::isProcessAlive(pid), 3000);
        }
    }

    void startFailure()
    {
        ScratchFolder scratch;
        const Outcome outcome = limitsOutcome(CodexClient(quickTiming()),
            QUrl::fromLocalFile(scratch.path() + QStringLiteral("/missing")), scratch.url());
        QVERIFY2(outcome.error.startsWith(QStringLiteral("system: ")), qPrintable(outcome.error));
    }
};

QTEST_GUILESS_MAIN(CodexLimitsTest)
#include "tst_codexlimits.moc"
