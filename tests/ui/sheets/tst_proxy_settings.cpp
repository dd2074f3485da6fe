// The proxy part of the settings sheet on a real task file and keyring: the
// three choices, the manual fields and their refusals, saving on "完成", the
// stored password never shown, and "测试" through a real proxy on 127.0.0.1.
#include "model/ModelTestSupport.h"
#include "platform/NetworkProxy.h"
#include "support/LocalProxyServer.h"
#include "ui/SheetTestSupport.h"
#include "ui/sheets/WorkspaceSettings.h"
#include "ui/style/Theme.h"

#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace ModelTest;

namespace {

const QString hostName = QStringLiteral("代理服务器地址");
const QString portName = QStringLiteral("端口");
const QString userName = QStringLiteral("用户名（可选）");
const QString passwordName = QStringLiteral("密码（可选）");
const QString storedName = QStringLiteral("已保存，输入新密码可替换");

struct Sheet
{
    explicit Sheet(const LocalData &data = LocalData())
    {
        storage.write(data);
        model = storage.model();
        open();
    }

    void open()
    {
        dialog = std::make_unique<WorkspaceSettings>(*model, AppModel::Sheet::settings());
        dialog->show();
    }

    QComboBox *mode() const { return findNamed<QComboBox>(dialog.get(), QStringLiteral("网络代理")); }
    QComboBox *kind() const { return findNamed<QComboBox>(dialog.get(), QStringLiteral("代理类型")); }
    QLineEdit *field(const QString &name) const { return findNamed<QLineEdit>(dialog.get(), name); }
    QAbstractButton *button(const QString &text) const { return findButton(dialog.get(), text); }
    QLabel *issue() const { return dialog->findChild<QLabel *>(QStringLiteral("issue")); }
    QLabel *feedback() const { return dialog->findChild<QLabel *>(QStringLiteral("feedback")); }

    // Chooses 手动 and types the server.
    void typeManual(const QString &host, const QString &port, const QString &user = QString(),
        const QString &password = QString())
    {
        mode()->setCurrentIndex(2);
        QTest::keyClicks(field(hostName), host);
        QTest::keyClicks(field(portName), port);
        QTest::keyClicks(field(userName), user);
        QTest::keyClicks(field(passwordName), password);
    }

    Storage storage;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<WorkspaceSettings> dialog;
};

} // namespace

class ProxySettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-proxy-sheet"));
        useServers(nullptr, nullptr);
    }
    void init() { Credentials::removeProxyPassword(); }
    void cleanup() { NetworkProxy::setCurrent(NetworkProxy()); }
    void cleanupTestCase() { Credentials::removeProxyPassword(); }

    // The system's proxy is the default; 手动 shows the server's fields and
    // the sheet grows to hold them, in Tab order.
    void manualShowsTheServerFields()
    {
        Sheet sheet;
        QCOMPARE(sheet.mode()->currentText(), QStringLiteral("跟随系统"));
        QCOMPARE(sheet.mode()->count(), 3);
        QCOMPARE(sheet.mode()->itemText(1), QStringLiteral("不使用"));
        QCOMPARE(sheet.mode()->itemText(2), QStringLiteral("手动"));
        QVERIFY(!sheet.field(hostName)->isVisible());
        QVERIFY(!sheet.button(QStringLiteral("测试"))->isVisible());
        const int closedHeight = sheet.dialog->height();

        sheet.mode()->setCurrentIndex(2);
        QVERIFY(sheet.dialog->height() > closedHeight);
        QCOMPARE(sheet.kind()->currentText(), QStringLiteral("HTTP"));
        QCOMPARE(sheet.kind()->itemText(1), QStringLiteral("SOCKS5"));
        QCOMPARE(sheet.field(passwordName)->echoMode(), QLineEdit::Password);
        QVERIFY(sheet.field(passwordName)->inputMethodHints() & Qt::ImhSensitiveData);

        // Every control is reached by Tab, in the order the sheet shows them.
        sheet.dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet.dialog.get()));
        sheet.mode()->setFocus();
        const QList<QWidget *> expected { sheet.kind(), sheet.field(hostName), sheet.field(portName),
            sheet.field(userName), sheet.field(passwordName), sheet.button(QStringLiteral("测试")),
            sheet.button(QStringLiteral("完成")), sheet.mode() };
        for (QWidget *next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // However the layouts happened to settle since, hiding the fields
        // takes the sheet back: a relayout here leaves the sheet's record of
        // the block's manual height in place, as a busy machine's timing does.
        sheet.dialog->layout()->invalidate();
        QVERIFY(sheet.dialog->sizeHint().height() > closedHeight);
        sheet.mode()->setCurrentIndex(1);
        QCOMPARE(sheet.dialog->height(), closedHeight);
    }

    // Bad input is explained in the sheet, which stays open with everything typed.
    void badInputKeepsTheSheetOpen_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("issue");
        QTest::newRow("no host") << QString() << QStringLiteral("3128")
                                 << QStringLiteral("请填写代理服务器的地址。");
        QTest::newRow("port not a number") << QStringLiteral("proxy.corp") << QStringLiteral("31a8")
                                           << QStringLiteral("代理端口应为 1 到 65535 之间的数字。");
        QTest::newRow("port too large") << QStringLiteral("proxy.corp") << QStringLiteral("65536")
                                        << QStringLiteral("代理端口应为 1 到 65535 之间的数字。");
        QTest::newRow("no port") << QStringLiteral("proxy.corp") << QString()
                                 << QStringLiteral("代理端口应为 1 到 65535 之间的数字。");
        QTest::newRow("host with scheme")
            << QStringLiteral("http://proxy.corp") << QStringLiteral("3128")
            << QStringLiteral("代理服务器地址无效：只填写主机名或 IP 地址，不含协议、端口和路径。");
    }
    void badInputKeepsTheSheetOpen()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, issue);
        Sheet sheet;
        sheet.typeManual(host, port, QStringLiteral("ops"), QStringLiteral("pw"));
        const int height = sheet.dialog->height();
        QTest::keyClick(sheet.field(portName), Qt::Key_Return); // the default button: 完成
        QVERIFY(sheet.dialog->isVisible());
        QCOMPARE(sheet.issue()->text(), issue);
        QVERIFY(sheet.issue()->isVisible());
        QVERIFY(sheet.dialog->height() > height);
        QCOMPARE(sheet.field(hostName)->text(), host);
        QCOMPARE(sheet.field(portName)->text(), port);
        QCOMPARE(sheet.field(passwordName)->text(), QStringLiteral("pw"));
        QCOMPARE(sheet.model->data().settings.proxy, ProxySetting());
        QCOMPARE(Credentials::readProxyPassword(), std::nullopt);
        // "测试" refuses it the same way.
        sheet.issue()->clear();
        sheet.button(QStringLiteral("测试"))->click();
        QCOMPARE(sheet.issue()->text(), issue);
        QVERIFY(!sheet.model->proxyTesting());
    }

    // "完成" saves the setting to the file and the password to the keyring;
    // the sheet opened again shows the server but never the password.
    void doneSavesAndTheSheetShowsItAgain()
    {
        Sheet sheet;
        sheet.typeManual(QStringLiteral(" proxy.corp "), QStringLiteral("1080"), QStringLiteral("ops"),
            QStringLiteral("s3cret"));
        sheet.kind()->setCurrentIndex(1);
        sheet.button(QStringLiteral("完成"))->click();
        QCOMPARE(sheet.dialog->result(), int(QDialog::Accepted));
        const ProxySetting saved { ProxySetting::Mode::manual, ProxySetting::Kind::socks5,
            QStringLiteral("proxy.corp"), 1080, QStringLiteral("ops") };
        QCOMPARE(sheet.model->data().settings.proxy, saved);
        QCOMPARE(Credentials::readProxyPassword(), QStringLiteral("s3cret"));
        QCOMPARE(sheet.storage.model()->data().settings.proxy, saved);

        sheet.open();
        QCOMPARE(sheet.mode()->currentText(), QStringLiteral("手动"));
        QCOMPARE(sheet.kind()->currentText(), QStringLiteral("SOCKS5"));
        QCOMPARE(sheet.field(hostName)->text(), QStringLiteral("proxy.corp"));
        QCOMPARE(sheet.field(portName)->text(), QStringLiteral("1080"));
        QCOMPARE(sheet.field(userName)->text(), QStringLiteral("ops"));
        QLineEdit *password = sheet.field(storedName);
        QVERIFY(password);
        QVERIFY(password->text().isEmpty());
        // Closing without a new password keeps the stored one; 不使用 keeps the server.
        sheet.mode()->setCurrentIndex(1);
        sheet.button(QStringLiteral("完成"))->click();
        QCOMPARE(sheet.model->data().settings.proxy.mode, ProxySetting::Mode::none);
        QCOMPARE(sheet.model->data().settings.proxy.host, QStringLiteral("proxy.corp"));
        QCOMPARE(Credentials::readProxyPassword(), QStringLiteral("s3cret"));
    }

    // "测试" reaches the selected service through the proxy as typed and shows
    // the outcome in the feedback line, without saving anything.
    void testShowsItsOutcome_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("feedback");
        QTest::addColumn<bool>("success");
        QTest::newRow("right password")
            << QStringLiteral("s3cret") << QStringLiteral("已通过代理连接到 DeepSeek。") << true;
        QTest::newRow("wrong password")
            << QStringLiteral("wrong") << QStringLiteral("代理服务器拒绝了登录，请检查代理的用户名和密码。")
            << false;
    }
    void testShowsItsOutcome()
    {
        QFETCH(QString, password);
        QFETCH(QString, feedback);
        QFETCH(bool, success);
        LocalHttpServer deepSeek;
        deepSeek.setHandler(
            [](const LocalHttpServer::Request &) { return LocalHttpServer::Reply::json("{}", 404); });
        useServers(&deepSeek, nullptr);
        LocalProxyServer proxy(LocalProxyServer::Kind::http);
        proxy.requireLogin("ops", "s3cret");
        LocalData data;
        data.defaultService = Service::deepSeek;
        Sheet sheet(data);
        QVERIFY(visibleTexts(sheet.dialog.get()).contains(QStringLiteral("网络代理")));
        sheet.typeManual(
            QStringLiteral("127.0.0.1"), QString::number(proxy.port()), QStringLiteral("ops"), password);
        QVERIFY(visibleTexts(sheet.dialog.get()).contains(QStringLiteral("通过代理连接 DeepSeek")));
        QVERIFY(!sheet.feedback()->isVisible());

        QAbstractButton *test = sheet.button(QStringLiteral("测试"));
        test->click();
        QVERIFY(!test->isEnabled());
        QTRY_VERIFY(test->isEnabled());
        QCOMPARE(test->text(), QStringLiteral("测试"));
        QVERIFY(sheet.feedback()->isVisible());
        QCOMPARE(sheet.feedback()->text(), feedback);
        QCOMPARE(sheet.feedback()->palette().color(QPalette::WindowText),
            success ? Theme::cyan() : Theme::error());
        QCOMPARE(deepSeek.requestCount(), success ? 1 : 0);
        QCOMPARE(sheet.model->data().settings.proxy, ProxySetting());
        QCOMPARE(Credentials::readProxyPassword(), std::nullopt);
        useServers(nullptr, nullptr);

        // A sheet opened later does not show an old outcome.
        sheet.dialog->reject();
        sheet.open();
        sheet.mode()->setCurrentIndex(2);
        QVERIFY(!sheet.feedback()->isVisible());
    }
};

QTEST_MAIN(ProxySettingsTest)
#include "tst_proxy_settings.moc"
