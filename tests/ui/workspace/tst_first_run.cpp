// The first screen of a newcomer with nothing set up: a card under the
// welcome's subtitle whose buttons open each service's configuration sheet,
// gone as soon as any one service can be used.
#include "store/Credentials.h"
#include "support/FakeProgram.h"
#include "ui/WorkspaceFixture.h"
#include "ui/workspace/FirstRunCard.h"
#include "ui/workspace/WelcomeView.h"

#include <QAbstractButton>
#include <QTemporaryDir>

using namespace WorkspaceTest;

class FirstRunTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    static void clear()
    {
        Credentials::remove(Service::deepSeek);
        Credentials::remove(Service::workBuddy);
    }

private slots:
    void initTestCase()
    {
        Credentials::setKeyringServiceForTesting(u"velkin-test-first-run"_qs);
        // No Codex CLI of this machine's may count: an empty home and PATH.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("PATH", QFile::encodeName(m_home.path() + u"/bin"_qs));
    }
    void init() { clear(); }
    void cleanupTestCase() { clear(); }

    void buttonsOpenTheirSheet_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<Service>("service");
        QTest::newRow("DeepSeek") << u"连接 DeepSeek"_qs << Service(Service::deepSeek);
        QTest::newRow("WorkBuddy") << u"连接 WorkBuddy"_qs << Service(Service::workBuddy);
        QTest::newRow("Codex") << u"设置 Codex"_qs << Service(Service::codex);
    }
    void buttonsOpenTheirSheet()
    {
        QFETCH(QString, title);
        QFETCH(Service, service);
        Workspace workspace;
        FirstRunCard *card = workspace.view->welcome()->firstRunCard();
        QVERIFY(card && card->isVisible());
        QTest::mouseClick(card->button(title), Qt::LeftButton);
        QVERIFY(workspace.model->sheet());
        QCOMPARE(*workspace.model->sheet(), AppModel::Sheet::configure(service));
    }

    // Each way of setting up a service takes the card away.
    void goneOnceAServiceIsSetUp_data()
    {
        QTest::addColumn<Service>("service");
        QTest::newRow("DeepSeek key") << Service(Service::deepSeek);
        QTest::newRow("WorkBuddy token") << Service(Service::workBuddy);
        QTest::newRow("Codex CLI chosen") << Service(Service::codex);
    }
    void goneOnceAServiceIsSetUp()
    {
        QFETCH(Service, service);
        const FakeProgram codex("#!/bin/sh\nexit 0\n");
        Workspace workspace;
        FirstRunCard *card = workspace.view->welcome()->firstRunCard();
        QVERIFY(card->isVisible());
        if (service == Service(Service::codex))
            workspace.model->saveConfiguration(service, QString(), codex.path(), QString());
        else
            workspace.model->saveConfiguration(service, u"sk-first-run"_qs, QString(), QString());
        QVERIFY(!card->isVisible());
        // And it stays away for the next start.
        Workspace again;
        if (service != Service(Service::codex))
            QVERIFY(!again.view->welcome()->firstRunCard()->isVisible());
    }

    // A Codex CLI found on PATH counts as set up from the start.
    void notShownWithACodexOnThePath()
    {
        QVERIFY(QDir(m_home.path()).mkpath(u"bin"_qs));
        FakeProgram::writeExecutable(m_home.path() + u"/bin/codex"_qs, "#!/bin/sh\nexit 0\n");
        Workspace workspace;
        QVERIFY(!workspace.view->welcome()->firstRunCard()->isVisible());
        QFile::remove(m_home.path() + u"/bin/codex"_qs);
    }
};

QTEST_MAIN(FirstRunTest)
#include "tst_first_run.moc"
