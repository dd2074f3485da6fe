// The provider configuration sheet against a real keyring that refuses:
// its login collection is locked and cannot be unlocked without a display,
// so saving and removing fail as they do for a person who dismisses the
// unlock prompt. The sheet says why, keeps what was typed and its buttons,
// and a later attempt that succeeds takes the error away.
#include "model/ModelTestSupport.h"
#include "support/PrivateKeyring.h"
#include "ui/SheetTestSupport.h"
#include "ui/sheets/ProviderConfiguration.h"

#include <QLineEdit>
#include <QPushButton>

using namespace ModelTest;

namespace {
// Both tests follow one path: open the sheet while the keyring is unlocked, lock it, try the
// action and check that nothing changed, then unlock and repeat the same click on the same sheet.
// The keyring must be started before credentials are touched, and each test unlocks it again for
// the next. Nothing is cleared in between; the tests use different services instead.
const QString removeTitle = QStringLiteral("移除已保存的凭据");
// Ends at the opening bracket because only this prefix is compared; the detail after it is left
// open.
const QString accessError = QStringLiteral("无法访问系统密钥环（");

QLineEdit *tokenOf(const QWidget *dialog)
{
    for (QLineEdit *field : dialog->findChildren<QLineEdit *>()) {
        if (field->echoMode() == QLineEdit::Password)
            return field;
    }
    return nullptr;
}
} // namespace

class ProviderConfigurationKeyringTest : public QObject
{
    Q_OBJECT

    PrivateKeyring m_keyring;

private slots:
    void initTestCase()
    {
        // Start, lock and unlock report failure as text, and an empty string means success.
        const QString started = m_keyring.start();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-refusing-keyring"));
        useServers(nullptr, nullptr);
    }

    void failedRemovalKeepsTheCredentialThenSucceeds()
    {
        // Stored before the lock and before the model is loaded, so the sheet opens with a
        // credential to remove.
        Credentials::save(QStringLiteral("sk-kept"), Service::deepSeek);
        Storage storage;
        storage.write(LocalData());
        std::unique_ptr<AppModel> model = storage.model();
        ProviderConfiguration sheet(*model, Service::deepSeek);
        sheet.show();
        QLabel *issue = sheet.findChild<QLabel *>(QStringLiteral("issue"));
        QAbstractButton *remove = findButton(&sheet, removeTitle);
        QVERIFY(issue && remove && remove->isVisible());

        QVERIFY(m_keyring.lock().isEmpty());
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(issue->isVisible());
        QVERIFY2(issue->text().startsWith(accessError), qPrintable(issue->text()));
        QVERIFY(!issue->text().contains(u"sk-"));
        // Nothing went: the credential, the button and the sheet stay.
        QVERIFY(sheet.isVisible());
        QVERIFY(remove->isVisible() && remove->isEnabled());
        // The keyring cannot be read while locked, so the model and the widgets are checked first
        // and the credential itself after the unlock.
        QVERIFY(model->configured().contains(Service::deepSeek));
        QCOMPARE(tokenOf(&sheet)->placeholderText(), QStringLiteral("已保存，输入新凭据可替换"));

        QVERIFY(m_keyring.unlock().isEmpty());
        // Shows that the failed removal really left the secret in place, so the next click has
        // something to remove.
        QCOMPARE(Credentials::read(Service::deepSeek), QStringLiteral("sk-kept"));
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(!issue->isVisible());
        QCOMPARE(issue->text(), QString());
        QVERIFY(!remove->isVisible());
        QCOMPARE(Credentials::read(Service::deepSeek), std::nullopt);
        QVERIFY(!model->configured().contains(Service::deepSeek));
    }

    void failedSaveKeepsTheSheetThenSucceeds()
    {
        Storage storage;
        storage.write(LocalData());
        std::unique_ptr<AppModel> model = storage.model();
        ProviderConfiguration sheet(*model, Service::workBuddy);
        sheet.show();
        QLabel *issue = sheet.findChild<QLabel *>(QStringLiteral("issue"));
        QAbstractButton *save = findButton(&sheet, QStringLiteral("保存"));
        QLineEdit *token = tokenOf(&sheet);
        QVERIFY(issue && save && token);

        // Locked only after the sheet has opened, so the save is the step that meets the refusal.
        QVERIFY(m_keyring.lock().isEmpty());
        QTest::keyClicks(token, QStringLiteral("wb-token"));
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(sheet.isVisible());
        QVERIFY(issue->isVisible());
        QVERIFY2(issue->text().startsWith(accessError), qPrintable(issue->text()));
        QVERIFY(!issue->text().contains(u"wb-token"));
        QCOMPARE(token->text(), QStringLiteral("wb-token"));
        QVERIFY(save->isEnabled());
        // A failed save must not make the sheet behave as if a credential were stored.
        QVERIFY(!findButton(&sheet, removeTitle)->isVisible());
        QVERIFY(!model->configured().contains(Service::workBuddy));

        QVERIFY(m_keyring.unlock().isEmpty());
        // Nothing is typed again: the second attempt saves the text the field kept from the first.
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QVERIFY(!sheet.isVisible());
        // The sheet is a local object and outlives its closing, so the emptied field can still be
        // inspected.
        QCOMPARE(token->text(), QString());
        QCOMPARE(Credentials::read(Service::workBuddy), QStringLiteral("wb-token"));
        QVERIFY(model->configured().contains(Service::workBuddy));
    }
};

QTEST_MAIN(ProviderConfigurationKeyringTest)
#include "tst_provider_configuration_keyring.moc"
