// A run and a connection test whose HTTP library throws from inside the call
// that makes a request, as a failing library would: whatever is thrown, not
// only our own errors, they end with their text instead of running forever.
#include "ModelTestSupport.h"

using namespace ModelTest;

class ThrowingRequestsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-throwing"));
        useServers(nullptr, nullptr);
    }
    void init() { clearCredentials(); }
    void cleanupTestCase() { clearCredentials(); }

    void anyExceptionEndsTheWork_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("text");
        QTest::newRow("a standard exception") << true << QStringLiteral("cookie store failed");
        QTest::newRow("anything else") << false << QStringLiteral("发生未知错误。");
    }

    void anyExceptionEndsTheWork()
    {
        QFETCH(bool, standard);
        QFETCH(QString, text);
        Credentials::save(QStringLiteral("sk-throwing"), Service::deepSeek);
        Storage storage;
        auto model = storage.model();
        const ThrowingRequests throwing(standard);

        model->setInput(QStringLiteral("问题"));
        model->send();
        const QUuid id = *model->selection();
        QVERIFY(model->isRunning(id));
        QTRY_VERIFY(!model->isRunning(id));
        QCOMPARE(stored(*model, id)->problem, std::optional<QString>(text));

        model->testConnection(Service::deepSeek);
        QTRY_COMPARE(model->testing(), std::nullopt);
        QCOMPARE(model->feedback().value(Service::deepSeek), (AppModel::Feedback { text, false }));
    }
};

QTEST_GUILESS_MAIN(ThrowingRequestsTest)
#include "tst_throwing_requests.moc"
