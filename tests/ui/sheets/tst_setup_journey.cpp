// Setting up DeepSeek through the real window against a local stand-in, as a
// person would: the service settings menu, a typed key and Return, the
// connection test, the balance in the dashboard, and removing the key again.
#include "app/MainWindow.h"
#include "model/AppModel.h"
#include "store/Credentials.h"
#include "support/LocalHttpServer.h"
#include "ui/TaskFileFixture.h"
#include "ui/quota/QuotaCard.h"
#include "ui/quota/QuotaDashboard.h"
#include "ui/quota/QuotaDial.h"
#include "ui/sidebar/SidebarEntry.h"
#include "ui/sidebar/TaskSidebar.h"
#include "ui/style/ProgressSpinner.h"
#include "ui/style/Theme.h"
#include "ui/workspace/Workbench.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {
template<typename T> T *named(const QWidget *root, const QString &name)
{
    for (T *widget : root->findChildren<T *>()) {
        if (widget->accessibleName() == name && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Opens the configuration sheet of a service from the "服务设置" menu.
QDialog *openSettings(MainWindow &window, const QString &service)
{
    auto *settings = named<QPushButton>(&window, QStringLiteral("服务设置"));
    if (!settings || !settings->menu())
        return nullptr;
    for (QAction *action : settings->menu()->actions()) {
        if (action->text() == service)
            action->trigger();
    }
    QDialog *sheet = window.workbench()->sheetDialog();
    return sheet && QTest::qWaitForWindowExposed(sheet) ? sheet : nullptr;
}

QLineEdit *fieldWithPlaceholder(const QWidget *sheet, const QString &placeholder)
{
    for (QLineEdit *field : sheet->findChildren<QLineEdit *>()) {
        if (field->placeholderText() == placeholder)
            return field;
    }
    return nullptr;
}
} // namespace

class SetupJourneyTest : public QObject
{
    Q_OBJECT

    LocalHttpServer m_deepSeek;
    const QStringList m_models { QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-pro"),
        QStringLiteral("deepseek-reasoner") };

private slots:
    void initTestCase()
    {
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-setupjourney"));
        Credentials::remove(Service::deepSeek);
        m_deepSeek.setHandler([this](const LocalHttpServer::Request &request) {
            if (request.url().path().endsWith(QStringLiteral("/models"))) {
                QJsonArray data;
                for (const QString &id : m_models)
                    data.append(QJsonObject { { QStringLiteral("id"), id } });
                LocalHttpServer::Reply reply = LocalHttpServer::Reply::json(QJsonDocument(
                    QJsonObject { { QStringLiteral("object"), QStringLiteral("list") },
                        { QStringLiteral("data"), data } }).toJson(QJsonDocument::Compact));
                // Slow enough for the spinner to be seen.
                reply.headDelay = 300ms;
                return reply;
            }
            return LocalHttpServer::Reply::json(
                R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":"42.00","granted_balance":"0.00","topped_up_balance":"42.00"}]})");
        });
        qputenv("VELKIN_DEEPSEEK_BASE_URL", m_deepSeek.url().toEncoded());
    }
    void cleanupTestCase() { Credentials::remove(Service::deepSeek); }

    void setUpDeepSeek();
};

void SetupJourneyTest::setUpDeepSeek()
{
    TaskFileFixture file({});
    AppModel model(file.url());
    MainWindow window(model);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QuotaCard *card = window.workbench()->dashboard()->card(Service::deepSeek);
    QVERIFY(!card->state().snapshot);

    // The model section of the sidebar, then the DeepSeek sheet from its menu.
    QTest::mouseClick(window.workbench()->sidebar()->modelConfigurationEntry(), Qt::LeftButton);
    QDialog *sheet = openSettings(window, QStringLiteral("DeepSeek"));
    QVERIFY(sheet);
    QLineEdit *key = fieldWithPlaceholder(sheet, QStringLiteral("API Key"));
    QVERIFY(key);
    key->setFocus();
    QTest::keyClicks(key, QStringLiteral("sk-journey"));
    QTest::keyClick(key, Qt::Key_Return);
    QTRY_VERIFY(!window.workbench()->sheetDialog());
    QVERIFY(model.configured().contains(Service::deepSeek));

    // Saving fetches the balance: the stand-in's figure shows in the dashboard.
    QTRY_VERIFY(card->state().snapshot.has_value());
    QuotaDial *dial = card->findChild<QuotaDial *>();
    QCOMPARE(dial->content().value, QStringLiteral("¥42.00"));
    QCOMPARE(dial->content().accent, Theme::cyan());

    // The connection test: a spinner in the disabled button, then the count of
    // the stand-in's models in cyan.
    auto *test = named<QPushButton>(&window, QStringLiteral("测试连接"));
    QVERIFY(test);
    QTest::mouseClick(test, Qt::LeftButton);
    QVERIFY(!test->isEnabled());
    QVERIFY(test->findChild<ProgressSpinner *>()->isVisible());
    QLabel *feedback = window.findChild<QLabel *>(QStringLiteral("feedback"));
    QVERIFY(feedback);
    const QString success = QStringLiteral("连接成功，已获取 3 个模型。");
    QTRY_COMPARE(feedback->text(), success);
    QVERIFY(feedback->isVisible());
    QCOMPARE(feedback->palette().color(QPalette::WindowText), Theme::cyan());
    QVERIFY(test->isEnabled());
    QVERIFY(!test->findChild<ProgressSpinner *>()->isVisible());

    // Removing the stored key: the placeholder goes back to asking for one.
    sheet = openSettings(window, QStringLiteral("DeepSeek"));
    QVERIFY(sheet);
    key = fieldWithPlaceholder(sheet, QStringLiteral("已保存，输入新凭据可替换"));
    QVERIFY(key);
    QVERIFY(key->text().isEmpty());
    auto *remove = named<QPushButton>(sheet, QStringLiteral("移除已保存的凭据"));
    if (!remove) {
        for (QPushButton *button : sheet->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("移除已保存的凭据"))
                remove = button;
    }
    QVERIFY(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(key->placeholderText(), QStringLiteral("API Key"));
    QVERIFY(!remove->isVisible());
    QVERIFY(!model.configured().contains(Service::deepSeek));
    // Without a key the dashboard forgets the balance.
    QTRY_VERIFY(!card->state().snapshot);
    sheet->reject();
}

QTEST_MAIN(SetupJourneyTest)
#include "tst_setup_journey.moc"
