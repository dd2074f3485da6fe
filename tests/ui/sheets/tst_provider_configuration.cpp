// The provider configuration sheet against the real test keyring and a real
// task file: what it shows of a stored credential, removal, refused saves,
// Return, the Codex file chooser and the typed secret after closing.
#include "model/ModelTestSupport.h"
#include "support/Announcements.h"
#include "ui/SheetTestSupport.h"
#include "ui/sheets/ProviderConfiguration.h"
#include "ui/style/Theme.h"

#include <QLineEdit>
#include <QPushButton>

using namespace ModelTest;

namespace {
// Drives the configuration dialog with synthetic clicks and keys, then compares the widgets with
// the model's data and with the keyring as read back. A test first stores what the dialog should
// find, then builds a Sheet, which writes the task file, loads a model from it and opens the
// dialog on that model. The keyring outlives a Sheet, so it is the state the tests share: it is
// pointed at a test service name once and emptied before each test function or data row. The
// placeholder texts here also serve as the names by which fields are looked up.
const QString storedPlaceholder = QStringLiteral("已保存，输入新凭据可替换");
const QString pathPlaceholder = QStringLiteral("CLI 路径（留空为自动检测）");
const QString modelPlaceholder = QStringLiteral("自定义模型 ID（可选）");

struct Sheet
{
    // The order matters: the model is loaded from the written file, and the panel is installed
    // before the dialog can ask for one. The panel is shared with the model, so a test can still
    // change its answer while the dialog is open.
    explicit Sheet(Service service, const LocalData &data = LocalData())
    {
        storage.write(data);
        model = storage.model();
        model->setOpenPanel(panel);
        dialog = std::make_unique<ProviderConfiguration>(*model, service);
        dialog->show();
    }

    // The masked field, whatever its placeholder says now.
    QLineEdit *token() const
    {
        // The echo mode identifies the field because its placeholder changes once a credential is
        // stored or removed. The Codex sheet has no masked field, and there this returns null.
        for (QLineEdit *field : dialog->findChildren<QLineEdit *>()) {
            if (field->echoMode() == QLineEdit::Password)
                return field;
        }
        return nullptr;
    }
    QLineEdit *field(const QString &name) const { return findNamed<QLineEdit>(dialog.get(), name); }
    QAbstractButton *button(const QString &text) const { return findButton(dialog.get(), text); }
    QLabel *issue() const { return dialog->findChild<QLabel *>(QStringLiteral("issue")); }

    // Members are destroyed in reverse order, so the dialog goes before the model it was given by
    // reference. Keep the dialog below the model.
    Storage storage;
    std::shared_ptr<AnsweringOpenPanel> panel = std::make_shared<AnsweringOpenPanel>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ProviderConfiguration> dialog;
};
} // namespace

class ProviderConfigurationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt Test runs this before the first init(), so the clearing there already works on the
        // test name and not on a person's own credentials.
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-sheet"));
        useServers(nullptr, nullptr);
    }
    // Runs before each data row too, so a credential saved by a "stored" row cannot leak into the
    // "none" row after it.
    void init() { clearCredentials(); }
    void cleanupTestCase() { clearCredentials(); }

    // A stored credential shows only as the placeholder and the removal button.
    void credentialField_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("placeholder");
        // The column holds a Service and Qt Test checks the streamed type against it, hence the
        // explicit wrapping.
        QTest::newRow("DeepSeek stored") << Service(Service::deepSeek) << true << storedPlaceholder;
        QTest::newRow("DeepSeek none") << Service(Service::deepSeek) << false << QStringLiteral("API Key");
        QTest::newRow("WorkBuddy stored") << Service(Service::workBuddy) << true << storedPlaceholder;
        QTest::newRow("WorkBuddy none")
            << Service(Service::workBuddy) << false << QStringLiteral("Access Token");
    }
    void credentialField()
    {
        QFETCH(Service, service);
        QFETCH(bool, stored);
        QFETCH(QString, placeholder);
        if (stored)
            Credentials::save(QStringLiteral("sk-stored-secret"), service);
        // The credential has to be in the keyring by now, since the checks below are about how the
        // sheet looks when it opens.
        Sheet sheet(service);
        QLineEdit *token = sheet.token();
        QVERIFY(token);
        // Empty in the stored rows as well: that a credential exists is told by the placeholder
        // and the accessible name, never by text in the field.
        QCOMPARE(token->text(), QString());
        QCOMPARE(token->placeholderText(), placeholder);
        QCOMPARE(token->accessibleName(), placeholder);
        QAbstractButton *remove = sheet.button(QStringLiteral("移除已保存的凭据"));
        QVERIFY(remove);
        // The button exists in both cases and is only hidden when nothing is stored. isVisible()
        // also needs the dialog itself to be shown, which the Sheet constructor has done.
        QCOMPARE(remove->isVisible(), stored);
        QVERIFY(!sheet.issue()->isVisible());
        QCOMPARE(sheet.dialog->width(), 485);
        QCOMPARE(sheet.dialog->windowTitle(), QStringLiteral("配置 ") + service.rawValue());
        // The sheet shows a stored secret nowhere: no field is filled with it.
        const QList<QLineEdit *> fields = sheet.dialog->findChildren<QLineEdit *>();
        // Without this check an empty list would let the loop below pass without having looked at
        // anything.
        QVERIFY(!fields.isEmpty());
        for (const QLineEdit *field : fields)
            QVERIFY(!field->text().contains(QStringLiteral("sk-stored-secret")));
    }

    // Removal takes effect at once and survives a cancel; the field follows live.
    void removeThenCancel()
    {
        Credentials::save(QStringLiteral("sk-remove"), Service::deepSeek);
        Sheet sheet(Service::deepSeek);
        QVERIFY(sheet.model->configured().contains(Service::deepSeek));
        QTest::mouseClick(sheet.button(QStringLiteral("移除已保存的凭据")), Qt::LeftButton);
        // Read while the sheet is still open, which proves that removal does not wait for a save.
        QCOMPARE(Credentials::read(Service::deepSeek), std::nullopt);
        QCOMPARE(sheet.token()->placeholderText(), QStringLiteral("API Key"));
        QVERIFY(!sheet.button(QStringLiteral("移除已保存的凭据"))->isVisible());
        QVERIFY(sheet.dialog->isVisible());

        QTest::mouseClick(sheet.button(QStringLiteral("取消")), Qt::LeftButton);
        QCOMPARE(sheet.dialog->result(), int(QDialog::Rejected));
        QVERIFY(!sheet.dialog->isVisible());
        // Read a second time because cancelling must not put the removed credential back.
        QCOMPARE(Credentials::read(Service::deepSeek), std::nullopt);
        QVERIFY(!sheet.model->configured().contains(Service::deepSeek));
    }

    // A refused save keeps the sheet and everything typed, with the reason
    // in the error colour above the buttons.
    void refusedSave_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("issue");
        // Only a space inside the text is refused; returnSaves() shows that spaces around it are
        // trimmed.
        QTest::newRow("inner space") << Service(Service::deepSeek) << QStringLiteral("sk-a b")
                                     << QStringLiteral("凭据中不能包含空格或换行。");
        // The typed value is a marker. The temporary folder's path is known only at run time, so
        // the test swaps in the real path.
        QTest::newRow("not a program") << Service(Service::codex) << QStringLiteral("<plain file>")
                                       << QStringLiteral("请选择可运行的 Codex CLI 文件。");
    }
    void refusedSave()
    {
        QFETCH(Service, service);
        QFETCH(QString, typed);
        QFETCH(QString, issue);
        // Declared outside the block because its destructor deletes the folder, and the file must
        // still exist when the save examines it.
        QTemporaryDir folder;
        if (typed == QStringLiteral("<plain file>")) {
            typed = folder.filePath(QStringLiteral("codex"));
            // Leaving the block closes the file, so its content is on disk before the sheet is
            // built.
            QFile plain(typed);
            QVERIFY(plain.open(QIODevice::WriteOnly));
            plain.write("#!/bin/sh\n"); // a script, but not executable
        }
        Sheet sheet(service);
        QLineEdit *field = service == Service::codex ? sheet.field(pathPlaceholder) : sheet.token();
        QTest::keyClicks(field, typed);
        if (service == Service::codex)
            QTest::keyClicks(sheet.field(modelPlaceholder), QStringLiteral("gpt-new"));
        QAbstractButton *save = sheet.button(QStringLiteral("保存"));
        // Created just before the click, so typing and opening the sheet add nothing to the list
        // and the refusal must be the single announcement.
        const Announcements heard;
        QVERIFY(heard.listening());
        QTest::mouseClick(save, Qt::LeftButton);

        QVERIFY(sheet.dialog->isVisible());
        // QDialog::Rejected is 0 too, so this only rules out acceptance; the visibility check
        // above is what shows the sheet did not close.
        QCOMPARE(sheet.dialog->result(), 0);
        QCOMPARE(sheet.issue()->text(), issue);
        QCOMPARE(heard.texts(), QStringList { issue });
        QCOMPARE(heard.alerts.first().role, QAccessible::AlertMessage);
        QVERIFY(sheet.issue()->isVisible());
        QCOMPARE(sheet.issue()->palette().color(QPalette::WindowText), Theme::error());
        QVERIFY(sheet.issue()->geometry().bottom() < save->geometry().top());
        QVERIFY(sheet.issue()->geometry().bottom() <= sheet.dialog->height() - 26);
        QCOMPARE(field->text(), typed);
        if (service == Service::codex) {
            QCOMPARE(sheet.field(modelPlaceholder)->text(), QStringLiteral("gpt-new"));
            // The model ID was acceptable by itself, yet it must not be stored when the path is
            // refused: the two settings are saved together or not at all.
            QCOMPARE(sheet.model->data().settings.codexModel, QString());
        } else {
            QCOMPARE(Credentials::read(service), std::nullopt);
        }
    }

    // Return in any field saves, and a save that succeeds closes the sheet.
    void returnSaves_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<QString>("fieldName");
        // An empty field name stands for the masked field, which is found by its echo mode instead
        // of by name.
        QTest::newRow("DeepSeek key") << Service(Service::deepSeek) << QString();
        QTest::newRow("WorkBuddy token") << Service(Service::workBuddy) << QString();
        QTest::newRow("Codex path") << Service(Service::codex) << pathPlaceholder;
        QTest::newRow("Codex model") << Service(Service::codex) << modelPlaceholder;
    }
    void returnSaves()
    {
        QFETCH(Service, service);
        QFETCH(QString, fieldName);
        FakeProgram codex(codexScript());
        Sheet sheet(service);
        if (service == Service::codex) {
            // Both Codex fields are filled in both Codex rows, so the rows differ only in where
            // Return is pressed.
            QTest::keyClicks(sheet.field(pathPlaceholder), codex.path());
            QTest::keyClicks(sheet.field(modelPlaceholder), QStringLiteral("gpt-return"));
        } else {
            // Two spaces before and one after: "  sk-return " must reach the keyring as
            // "sk-return".
            QTest::keyClicks(sheet.token(), QStringLiteral("  sk-return "));
        }
        QLineEdit *field = fieldName.isEmpty() ? sheet.token() : sheet.field(fieldName);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);

        QCOMPARE(sheet.dialog->result(), int(QDialog::Accepted));
        QVERIFY(!sheet.dialog->isVisible());
        if (service == Service::codex) {
            QCOMPARE(sheet.model->data().settings.codexPath, codex.path());
            QCOMPARE(sheet.model->data().settings.codexModel, QStringLiteral("gpt-return"));
        } else {
            QCOMPARE(Credentials::read(service), std::optional<QString>(QStringLiteral("sk-return")));
            QVERIFY(sheet.model->configured().contains(service));
        }
    }

    // The Codex sheet starts from the stored settings; the chooser asks for one
    // file and only a confirmed choice replaces the path.
    void codexPathAndChooser()
    {
        FakeProgram codex(codexScript());
        LocalData data;
        // The stored, typed and chosen paths all differ, so each comparison below tells which of
        // them the field is showing.
        data.settings.codexPath = QStringLiteral("/opt/codex/bin/codex");
        data.settings.codexModel = QStringLiteral("gpt-stored");
        Sheet sheet(Service::codex, data);
        QLineEdit *path = sheet.field(pathPlaceholder);
        QCOMPARE(path->text(), QStringLiteral("/opt/codex/bin/codex"));
        QCOMPARE(sheet.field(modelPlaceholder)->text(), QStringLiteral("gpt-stored"));
        QVERIFY(!sheet.token());
        // A null result, unlike the hidden button of the other services: the Codex sheet has no
        // removal button at all.
        QVERIFY(!sheet.button(QStringLiteral("移除已保存的凭据")));

        path->clear();
        QTest::keyClicks(path, QStringLiteral("/typed/codex"));
        // The panel has no answer yet, which counts as a dismissed chooser, so the typed path must
        // survive.
        QTest::mouseClick(sheet.button(QStringLiteral("选择…")), Qt::LeftButton);
        QCOMPARE(sheet.panel->asked.size(), 1);
        const OpenPanel::Options asked = sheet.panel->asked.first();
        QCOMPARE(asked.title, QStringLiteral("选择 Codex CLI"));
        QVERIFY(asked.canChooseFiles);
        QVERIFY(!asked.canChooseDirectories);
        QVERIFY(!asked.allowsMultipleSelection);
        QCOMPARE(path->text(), QStringLiteral("/typed/codex"));
        QVERIFY(sheet.dialog->isVisible());

        sheet.panel->answer = { codex.url() };
        QTest::mouseClick(sheet.button(QStringLiteral("选择…")), Qt::LeftButton);
        QCOMPARE(path->text(), codex.path());
        // Choosing a file only fills the field. The model keeps the old path until the sheet is
        // saved.
        QCOMPARE(sheet.model->data().settings.codexPath, QStringLiteral("/opt/codex/bin/codex"));
    }

    // Closing by any way leaves no typed secret in the field.
    void closingDropsTheTypedSecret_data()
    {
        QTest::addColumn<int>("key");
        // The value doubles as a switch: a nonzero key is pressed to close the sheet, and 0 takes
        // the route through a refused save and the cancel button.
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("refused then cancelled") << 0;
    }
    void closingDropsTheTypedSecret()
    {
        QFETCH(int, key);
        Sheet sheet(Service::deepSeek);
        // The pointer can still be read after closing, because the dialog is owned by the Sheet
        // and closing only hides it.
        QLineEdit *token = sheet.token();
        // The second route needs the inner space: "sk typed" is refused and leaves the sheet open,
        // while a valid key would be saved and close it.
        QTest::keyClicks(token, key ? QStringLiteral("sk-typed") : QStringLiteral("sk typed"));
        if (key) {
            QTest::keyClick(token, Qt::Key(key));
        } else {
            QTest::mouseClick(sheet.button(QStringLiteral("保存")), Qt::LeftButton);
            QVERIFY(sheet.issue()->isVisible());
            QCOMPARE(token->text(), QStringLiteral("sk typed"));
            QTest::mouseClick(sheet.button(QStringLiteral("取消")), Qt::LeftButton);
        }
        QVERIFY(!sheet.dialog->isVisible());
        QCOMPARE(token->text(), QString());
        QCOMPARE(Credentials::read(Service::deepSeek), std::nullopt);
    }
};

// QTEST_MAIN supplies the application object the widgets need. The moc output is included below it
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(ProviderConfigurationTest)
#include "tst_provider_configuration.moc"
