// Quota refreshes end to end: the DeepSeek balance from a local stand-in, the
// Codex rate limits from a fake codex app-server.
#include "ModelTestSupport.h"

#include <QSignalSpy>
#include <stdexcept>

using namespace ModelTest;
using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

class QuotaRefreshTest : public QObject
{
    Q_OBJECT

    LocalHttpServer m_deepSeek;
    int m_balanceStatus = 200;
    std::chrono::milliseconds m_balanceDelay { 0 };
    QByteArray m_amount = "12.50";

private slots:
    void initTestCase()
    {
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-quotarefresh"));
        m_deepSeek.setHandler([this](const Request &) {
            Reply reply
                = m_balanceStatus == 200 ? balanceReply(m_amount) : Reply::json("{}", m_balanceStatus);
            reply.headDelay = m_balanceDelay;
            return reply;
        });
        useServers(&m_deepSeek, nullptr);
    }
    void init()
    {
        clearCredentials();
        m_balanceStatus = 200;
        m_balanceDelay = 0ms;
        m_amount = "12.50";
    }
    void cleanupTestCase() { clearCredentials(); }

    // WorkBuddy offers no figure, and DeepSeek without a key is not asked.
    void nothingToRefresh()
    {
        Storage storage;
        auto model = storage.model();
        QSignalSpy requests(model.get(), &AppModel::quotaRequestsChanged);
        QSignalSpy problems(model.get(), &AppModel::quotaProblemsChanged);
        // A refresh marks its request at once, before anything is sent.
        AppModelInternals::refreshQuota(*model, Service::workBuddy);
        AppModelInternals::refreshQuota(*model, Service::deepSeek);
        QCOMPARE(requests.count(), 0);
        QCOMPARE(problems.count(), 0);
        QVERIFY(model->quotas().isEmpty());
        QCOMPARE(m_deepSeek.requestCount(), 0);
    }

    void anyExceptionEndsTheRefresh_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("problem");
        QTest::newRow("a standard exception") << true << QStringLiteral("listener failed");
        QTest::newRow("anything else") << false << QStringLiteral("发生未知错误。");
    }

    // Whatever is thrown on the way, not only our own errors, the refresh ends
    // with a problem instead of spinning forever.
    void anyExceptionEndsTheRefresh()
    {
        QFETCH(bool, standard);
        QFETCH(QString, problem);
        Credentials::save(QStringLiteral("sk-quota"), Service::deepSeek);
        Storage storage;
        auto model = storage.model();
        bool thrown = false;
        connect(model.get(), &AppModel::quotasChanged, this, [&thrown, standard] {
            if (std::exchange(thrown, true))
                return;
            if (standard)
                throw std::runtime_error("listener failed");
            throw 42;
        });
        AppModelInternals::refreshQuota(*model, Service::deepSeek);
        QVERIFY(model->quotaRequests().contains(Service::deepSeek));
        QTRY_VERIFY(thrown);
        QTRY_VERIFY(model->quotaRequests().isEmpty());
        QCOMPARE(model->quotaProblems().value(Service::deepSeek), problem);
    }

    // Asking twice while the first refreshes are running starts one of each.
    void oneRefreshPerService()
    {
        Credentials::save(QStringLiteral("sk-quota"), Service::deepSeek);
        FakeProgram codex(codexScript());
        Storage storage;
        LocalData data;
        data.settings.codexPath = codex.path();
        storage.write(data);
        auto model = storage.model();
        const int before = m_deepSeek.requestCount();
        m_balanceDelay = 100ms;

        model->refreshQuotas();
        model->refreshQuotas();
        QCOMPARE(model->quotaRequests().size(), 2);
        QTRY_VERIFY(model->quotaRequests().isEmpty());
        QCOMPARE(m_deepSeek.requestCount(), before + 1);
        QCOMPARE(m_deepSeek.requests().last().header("authorization"), QByteArray("Bearer sk-quota"));
        QCOMPARE(startsOf(codex, "app-server"), 1);

        const QuotaSnapshot deepSeek = model->quotas().value(Service::deepSeek);
        const DeepSeekBalance *balance = deepSeek.reading.balanceValue();
        QVERIFY(balance);
        QCOMPARE(balance->balanceInfos.first().totalBalance, QStringLiteral("12.50"));
        const QuotaSnapshot codexQuota = model->quotas().value(Service::codex);
        const QList<CodexQuotaWindow> *windows = codexQuota.reading.rateLimitsValue();
        QVERIFY(windows);
        QCOMPARE(windows->size(), 1);
        QVERIFY(model->quotaProblems().isEmpty());
        // The app-server ran in a scratch folder that is gone now.
        const QString scratch = notedScratch(codex, QStringLiteral("appserver-scratch"));
        QVERIFY(QFileInfo(scratch).fileName().startsWith(QStringLiteral("Velkin-")));
        QVERIFY(!QFileInfo::exists(scratch));
    }

    void failureKeepsTheOldSnapshot_data()
    {
        QTest::addColumn<QString>("serviceName");
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("problem");
        QTest::newRow("DeepSeek server error") << QStringLiteral("DeepSeek") << QStringLiteral("status 500")
                                               << QStringLiteral("DeepSeek 请求失败（HTTP 500）。");
        QTest::newRow("DeepSeek key refused")
            << QStringLiteral("DeepSeek") << QStringLiteral("status 401")
            << QStringLiteral("DeepSeek 凭据无效或已过期，请打开配置更新。");
        QTest::newRow("Codex not found")
            << QStringLiteral("Codex") << QStringLiteral("no tool") << codexMissing;
        QTest::newRow("Codex without windows") << QStringLiteral("Codex") << QStringLiteral("no windows")
                                               << QStringLiteral("当前 Codex 账户未返回限额。");
    }

    // A failed refresh records its problem beside the older snapshot; the next
    // success replaces the snapshot and clears the problem.
    void failureKeepsTheOldSnapshot()
    {
        QFETCH(QString, serviceName);
        QFETCH(QString, breakage);
        QFETCH(QString, problem);
        const Service service = *Service::fromRawValue(serviceName);
        Credentials::save(QStringLiteral("sk-quota"), Service::deepSeek);
        FakeProgram codex(codexScript());
        QTemporaryDir elsewhere;
        const QString hidden = elsewhere.filePath(QStringLiteral("codex"));
        Storage storage;
        LocalData data;
        data.settings.codexPath = codex.path();
        storage.write(data);
        auto model = storage.model();

        AppModelInternals::refreshQuota(*model, service);
        QTRY_VERIFY(model->quotaRequests().isEmpty());
        QVERIFY(model->quotas().contains(service));
        const QuotaSnapshot first = model->quotas().value(service);

        if (breakage.startsWith(QStringLiteral("status ")))
            m_balanceStatus = breakage.mid(7).toInt();
        else if (breakage == QStringLiteral("no tool"))
            QVERIFY(QFile::rename(codex.path(), hidden));
        else
            writeNote(codex, QStringLiteral("limits"), "{}");
        AppModelInternals::refreshQuota(*model, service);
        QTRY_VERIFY(model->quotaRequests().isEmpty());
        QCOMPARE(model->quotaProblems().value(service), problem);
        QCOMPARE(model->quotas().value(service), first);

        m_balanceStatus = 200;
        m_amount = "7.00";
        if (breakage == QStringLiteral("no tool"))
            QVERIFY(QFile::rename(hidden, codex.path()));
        writeNote(codex, QStringLiteral("limits"),
            R"({"primary":{"usedPercent":10,"windowDurationMins":300},"secondary":{"usedPercent":50,"windowDurationMins":10080}})");
        AppModelInternals::refreshQuota(*model, service);
        QTRY_VERIFY(model->quotaRequests().isEmpty());
        QVERIFY(!model->quotaProblems().contains(service));
        QVERIFY(!(model->quotas().value(service) == first));
    }

    // Invalidating a running Codex refresh ends its app-server at once and
    // drops the result silently; a newer refresh keeps its own entry.
    void invalidatingCodexDuringARefresh()
    {
        FakeProgram codex(codexScript());
        writeNote(codex, QStringLiteral("limits-mode"), "hang");
        Storage storage;
        LocalData data;
        data.settings.codexPath = codex.path();
        storage.write(data);
        auto model = storage.model();

        AppModelInternals::refreshQuota(*model, Service::codex);
        QTRY_VERIFY(codex.hasNote(QStringLiteral("appserver-ready")));
        const qint64 pid = codex.note(QStringLiteral("appserver-pid")).trimmed().toLongLong();
        const QString firstScratch = notedScratch(codex, QStringLiteral("appserver-scratch"));
        QFile::remove(QDir(codex.folder()).filePath(QStringLiteral("appserver-ready")));
        AppModelInternals::invalidateQuota(*model, Service::codex);
        QVERIFY(model->quotaRequests().isEmpty());
        // A refresh asked for right away is not disturbed by the old one ending.
        AppModelInternals::refreshQuota(*model, Service::codex);
        QVERIFY(model->quotaRequests().contains(Service::codex));
        QTRY_VERIFY(!FakeProgram::isProcessAlive(pid));
        // The scratch folder goes as the old refresh runs on to its end, with
        // nothing left to wait for: once it is gone, that refresh is over.
        QTRY_VERIFY(!QFileInfo::exists(firstScratch));
        QVERIFY(model->quotaRequests().contains(Service::codex));
        QVERIFY(model->quotaProblems().isEmpty());
        QVERIFY(model->quotas().isEmpty());
        QTRY_VERIFY(codex.hasNote(QStringLiteral("appserver-ready")));

        const QString scratch = notedScratch(codex, QStringLiteral("appserver-scratch"));
        QVERIFY(scratch != firstScratch);
        AppModelInternals::invalidateQuota(*model, Service::codex);
        QTRY_VERIFY(!QFileInfo::exists(scratch));
        QVERIFY(model->quotaProblems().isEmpty());
        QVERIFY(model->quotaRequests().isEmpty());
    }

    // Invalidating DeepSeek drops the snapshot and problem and abandons the request.
    void invalidatingDeepSeekDuringARefresh()
    {
        Credentials::save(QStringLiteral("sk-quota"), Service::deepSeek);
        Storage storage;
        auto model = storage.model();
        AppModelInternals::refreshQuota(*model, Service::deepSeek);
        QTRY_VERIFY(model->quotaRequests().isEmpty());
        m_balanceStatus = 500;
        AppModelInternals::refreshQuota(*model, Service::deepSeek);
        QTRY_VERIFY(model->quotaRequests().isEmpty());
        QVERIFY(model->quotas().contains(Service::deepSeek)
            && model->quotaProblems().contains(Service::deepSeek));

        m_balanceStatus = 200;
        m_balanceDelay = 3s;
        const int abandoned = m_deepSeek.abandonedCount();
        const int before = m_deepSeek.requestCount();
        const EndedExchanges ended;
        AppModelInternals::refreshQuota(*model, Service::deepSeek);
        QTRY_COMPARE(m_deepSeek.requestCount(), before + 1);
        AppModelInternals::invalidateQuota(*model, Service::deepSeek);
        QVERIFY(model->quotaRequests().isEmpty());
        QVERIFY(model->quotas().isEmpty());
        QVERIFY(model->quotaProblems().isEmpty());
        QTRY_COMPARE(m_deepSeek.abandonedCount(), abandoned + 1);
        QTRY_COMPARE(ended.count(), 1); // the abandoned refresh has run to its end
        QVERIFY(model->quotas().isEmpty());
        QVERIFY(model->quotaProblems().isEmpty());
    }
};

QTEST_GUILESS_MAIN(QuotaRefreshTest)
#include "tst_quotarefresh.moc"
