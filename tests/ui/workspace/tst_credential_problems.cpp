// Problems that point to their mend: a missing, rejected or insufficient
// credential, as a notice above the composer or as the problem of a task,
// shows "打开配置" beside the text, and the button opens that service's
// sheet. Other problems show none. A notice asking for a credential goes
// once the credential is saved.
#include "services/HttpConventions.h"
#include "store/Credentials.h"
#include "ui/WorkspaceFixture.h"
#include "ui/conversation/ConversationView.h"
#include "ui/workspace/IssueLine.h"

#include <QPushButton>

using namespace WorkspaceTest;

class CredentialProblemsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Credentials::setKeyringServiceForTesting(u"velkin-test-credential-problems"_qs); }
    void cleanupTestCase() { Credentials::remove(Service::workBuddy); }

    void problems_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Service>>("mends");
        for (Service service : { Service::deepSeek, Service::workBuddy }) {
            const QString name = service.rawValue();
            QTest::addRow("%s missing", qPrintable(name))
                << AppModel::missingCredentialText(service) << std::optional(service);
            QTest::addRow("%s 401", qPrintable(name))
                << HttpConventions::statusText(401, service) << std::optional(service);
            QTest::addRow("%s 403", qPrintable(name))
                << HttpConventions::statusText(403, service) << std::optional(service);
            QTest::addRow("%s 429", qPrintable(name))
                << HttpConventions::statusText(429, service) << std::optional<Service>();
        }
        QTest::newRow("other") << u"请先输入任务描述。"_qs << std::optional<Service>();
    }

    void problems()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<Service>, mends);
        QCOMPARE(AppModel::credentialProblemOf(text), mends);

        // As a notice above the composer.
        Workspace workspace;
        workspace.model->setNotice(text);
        QPushButton *button = workspace.view->noticeLine()->actionButton();
        QCOMPARE(button->isVisible(), mends.has_value());
        if (mends) {
            QCOMPARE(button->text(), u"打开配置"_qs);
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(workspace.model->sheet(), std::optional(AppModel::Sheet::configure(*mends)));
        }

        // As the problem a task ended with.
        TaskDocument failed = task(Service::deepSeek, { message(Message::Role::user, u"你好"_qs) });
        failed.problem = text;
        Workspace shown({ failed });
        shown.model->setSelection(failed.id);
        QPushButton *configure = shown.view->conversation()->configureButton();
        QCOMPARE(configure->isVisible(), mends.has_value());
        if (mends) {
            // Beside the resend button, below the problem, inside the conversation.
            QPushButton *resend = shown.view->conversation()->resumeButton();
            QVERIFY(resend->isVisible());
            QCOMPARE(configure->y(), resend->y());
            QVERIFY(configure->x() >= resend->x() + resend->width());
            QTest::mouseClick(configure, Qt::LeftButton);
            QCOMPARE(shown.model->sheet(), std::optional(AppModel::Sheet::configure(*mends)));
        }
    }

    void savedCredentialClearsItsNotice()
    {
        Workspace workspace;
        workspace.model->setNotice(AppModel::missingCredentialText(Service::deepSeek));
        // Another service's credential answers nothing.
        workspace.model->saveConfiguration(Service::workBuddy, u"wb-token"_qs, QString(), QString());
        QVERIFY(workspace.model->notice());
        workspace.model->saveConfiguration(Service::deepSeek, u"sk-answer"_qs, QString(), QString());
        QCOMPARE(workspace.model->notice(), std::nullopt);
        QVERIFY(!workspace.view->noticeLine()->isVisible());
        Credentials::remove(Service::deepSeek);
    }
};

QTEST_MAIN(CredentialProblemsTest)
#include "tst_credential_problems.moc"
