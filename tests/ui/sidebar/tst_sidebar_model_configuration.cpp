// The sidebar's model card on a real task file: the pickers for a selected
// task and for new tasks, the locks while the selected task runs, the service
// settings menu, and the connection test against a slow local DeepSeek.
#include "model/ModelTestSupport.h"
#include "support/Announcements.h"
#include "ui/SheetTestSupport.h"
#include "ui/sidebar/SidebarModelConfiguration.h"
#include "ui/style/ProgressSpinner.h"
#include "ui/style/Theme.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QLayout>
#include <QAccessible>
#include <QMenu>
#include <QTimer>
#include <QPushButton>

using namespace ModelTest;
using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

namespace {
// Exercises the SidebarModelConfiguration card on an AppModel read from a task file, with local
// servers in place of the DeepSeek and WorkBuddy services. Card stores the given LocalData, makes
// the model and shows the view; a test then picks options, clicks or selects tasks and compares
// the widgets with the model. The test class shares its servers, reply delay and reply status
// between tests, and init() resets the latter two and the credentials each time. The view refers
// to the model, so the members are declared in the order that destroys the view first.
struct Card
{
    explicit Card(const LocalData &data = LocalData())
    {
        storage.write(data);
        model = storage.model();
        view = std::make_unique<SidebarModelConfiguration>(*model);
        // The view stands alone without a parent layout, so its size is given by hand.
        view->resize(215, view->sizeHint().height());
        view->show();
    }

    QComboBox *servicePicker() const { return findNamed<QComboBox>(view.get(), QStringLiteral("服务")); }
    QComboBox *modelPicker() const { return findNamed<QComboBox>(view.get(), QStringLiteral("模型")); }
    QPushButton *settings() const { return findNamed<QPushButton>(view.get(), QStringLiteral("服务设置")); }
    QPushButton *test() const { return findNamed<QPushButton>(view.get(), QStringLiteral("测试连接")); }
    // The spinner is a lasting child that is shown and hidden; it is looked up without a null
    // check, so it must exist while idle too.
    bool spinning() const { return view->findChild<ProgressSpinner *>()->isVisible(); }
    QLabel *feedback() const { return view->findChild<QLabel *>(QStringLiteral("feedback")); }
    static QStringList options(const QComboBox *picker)
    {
        QStringList texts;
        for (int i = 0; i < picker->count(); ++i)
            texts.append(picker->itemText(i));
        return texts;
    }
    // Picks an option with the keyboard, as a person would.
    static void pick(QComboBox *picker, const QString &text)
    {
        const int target = picker->findText(text);
        // A failed QVERIFY in a helper is recorded but leaves just the helper: the calling test
        // goes on.
        QVERIFY(target >= 0);
        picker->setFocus();
        // One key press moves one row, and every row on the way is really chosen. From Codex (2)
        // to WorkBuddy (0) takes two presses of Up and passes through DeepSeek (1), so the model
        // sees that choice as well.
        while (picker->currentIndex() != target) {
            const int before = picker->currentIndex();
            QTest::keyClick(picker, before < target ? Qt::Key_Down : Qt::Key_Up);
            // Ends the loop when a press has no effect, for example on a locked picker, which
            // would otherwise spin for ever.
            QVERIFY(picker->currentIndex() != before);
        }
    }

    Storage storage;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SidebarModelConfiguration> view;
};
} // namespace

class SidebarModelConfigurationTest : public QObject
{
    Q_OBJECT

    LocalHttpServer m_deepSeek;
    LocalHttpServer m_workBuddy;
    // The server handler reads this and m_status when a request arrives, so a test must set them
    // before it causes the request.
    std::chrono::milliseconds m_delay { 0 };
    int m_status = 200;

private slots:
    void initTestCase()
    {
        // Comes before any credential is cleared or saved, so the tests work under their own
        // keyring name and leave the user's keys alone.
        Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-card"));
        m_deepSeek.setHandler([this](const Request &request) {
            // The status applies to the model list alone. With 401 that request gets an empty
            // object, while other paths still get a balance.
            Reply reply = request.url().path().endsWith(QStringLiteral("/models"))
                ? (m_status == 200
                        ? modelsReply({ QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-pro") })
                        : Reply::json("{}", m_status))
                : balanceReply();
            // The delay holds back both kinds of reply.
            reply.headDelay = m_delay;
            return reply;
        });
        m_workBuddy.setHandler([](const Request &) { return onlineReply(); });
        useServers(&m_deepSeek, &m_workBuddy);
    }
    // Runs before every test and before every data row, so a key or delay from one connectionTest
    // row does not reach the next.
    void init()
    {
        clearCredentials();
        m_delay = std::chrono::milliseconds(0);
        m_status = 200;
    }
    void cleanupTestCase() { clearCredentials(); }

    // Control-coloured rounded card with a one-point stroke inside its edge.
    void cardLook()
    {
        Card card;
        const QImage image = card.view->grab().toImage();
        // The middle of the edge is sampled because the corners are rounded and would show what
        // lies behind the card.
        const int middle = image.width() / 2;
        QCOMPARE(image.pixel(middle, 0), Theme::stroke().rgb());
        QCOMPARE(image.pixel(middle, image.height() - 1), Theme::stroke().rgb());
        // Five pixels in lies between the stroke at the edge and the content, which starts at the
        // margin of 10, so the bare card colour shows.
        QCOMPARE(image.pixel(5, image.height() / 2 + 3), Theme::control().rgb());
        QCOMPARE(card.view->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
    }

    // Without a selection the card shows and changes what new tasks get.
    void newTaskPickers()
    {
        LocalData data;
        data.defaultService = Service::codex;
        data.settings.codexModel = QStringLiteral("gpt-custom");
        data.models.insert(Service::codex, QStringLiteral("gpt-custom"));
        Card card(data);
        QCOMPARE(Card::options(card.servicePicker()),
            QStringList(
                { QStringLiteral("WorkBuddy"), QStringLiteral("DeepSeek"), QStringLiteral("Codex") }));
        QCOMPARE(card.servicePicker()->currentText(), QStringLiteral("Codex"));
        QCOMPARE(Card::options(card.modelPicker()),
            QStringList({ QStringLiteral("CLI 默认模型"), QStringLiteral("gpt-custom") }));
        QCOMPARE(card.modelPicker()->currentText(), QStringLiteral("gpt-custom"));

        // The current entry is the second of two, so this is a single press of Up.
        Card::pick(card.modelPicker(), QStringLiteral("CLI 默认模型"));
        QCOMPARE(card.model->model(), QStringLiteral("CLI 默认模型"));
        Card::pick(card.servicePicker(), QStringLiteral("WorkBuddy"));
        QCOMPARE(card.model->data().defaultService, Service(Service::workBuddy));
        QCOMPARE(card.servicePicker()->currentText(), QStringLiteral("WorkBuddy"));
        // Changing the service must also refill the model picker: the Codex entries are gone.
        QCOMPARE(Card::options(card.modelPicker()), QStringList { QStringLiteral("WorkBuddy 默认模型") });
    }

    // With a task selected the card follows that task, not the default.
    void selectedTaskPickers()
    {
        LocalData data;
        data.defaultService = Service::codex;
        // Two models are needed so that the picker has somewhere to move from deepseek-pro.
        data.settings.deepSeekModels = { QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-pro") };
        data.tasks.append(task(Service::deepSeek, QStringLiteral("deepseek-pro")));
        Card card(data);
        card.model->setSelection(data.tasks.first().id);
        QCOMPARE(card.servicePicker()->currentText(), QStringLiteral("DeepSeek"));
        QCOMPARE(card.modelPicker()->currentText(), QStringLiteral("deepseek-pro"));
        Card::pick(card.modelPicker(), QStringLiteral("deepseek-flash"));
        // The choice is written to the selected task, which is read back from the model by its id.
        QCOMPARE(stored(*card.model, data.tasks.first().id)->model, QStringLiteral("deepseek-flash"));
        card.model->setSelection(std::nullopt);
        // The default is still Codex: selecting a DeepSeek task changed what the card shows, not
        // what new tasks get.
        QCOMPARE(card.servicePicker()->currentText(), QStringLiteral("Codex"));
    }

    // A wheel over a closed picker changes nothing (no choice, no write): it
    // goes on to what the picker sits in, which scrolls.
    void wheelPassesOverThePickers()
    {
        LocalData data;
        data.settings.deepSeekModels = { QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-pro") };
        data.tasks.append(task(Service::deepSeek, QStringLiteral("deepseek-flash")));
        Card card(data);
        card.model->setSelection(data.tasks.first().id);
        QFile file(card.storage.url().toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Read after the selection is made, so the comparison at the end covers the wheel turns.
        const QByteArray before = file.readAll();
        file.close();

        // Counts the wheel events that reach the card and returns false, so they are passed on
        // unchanged.
        struct WheelSeen : QObject
        {
            int count = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                count += event->type() == QEvent::Wheel;
                return false;
            }
        } parentSaw;
        card.view->installEventFilter(&parentSaw);
        // The pointer is moved on the real screen, so the window has to be there before its
        // positions are used.
        QVERIFY(QTest::qWaitForWindowExposed(card.view.get()));
        // Real wheel turns from the X server: only those travel on to the parent.
        for (QComboBox *picker : { card.servicePicker(), card.modelPicker() }) {
            const QPoint at = picker->mapToGlobal(picker->rect().center());
            // X reports a wheel turn as a button: 4 is up, 5 is down. The odd number of turns
            // matters: a picker that obeyed would go from deepseek-flash to deepseek-pro, back,
            // and to deepseek-pro again, leaving a change to find.
            for (const char *button : { "5", "4", "5" }) {
                const int seen = parentSaw.count;
                // Waits for xdotool to end and gives its exit code; if the tool cannot be started
                // the code is negative and the test fails here.
                QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                             { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                 QStringLiteral("click"), QString::fromLatin1(button) }),
                    0);
                // The event arrives through the X server after xdotool has ended. Waiting for each
                // one keeps the turns apart.
                QTRY_COMPARE(parentSaw.count, seen + 1);
            }
        }
        // Two pickers with three turns each.
        QCOMPARE(parentSaw.count, 6);
        QCOMPARE(card.servicePicker()->currentText(), QStringLiteral("DeepSeek"));
        QCOMPARE(card.modelPicker()->currentText(), QStringLiteral("deepseek-flash"));
        // The local name hides the helper of the same name, hence the qualified call.
        const std::optional<TaskDocument> stored = ModelTest::stored(*card.model, data.tasks.first().id);
        QCOMPARE(stored->service, Service(Service::deepSeek));
        QCOMPARE(stored->model, QStringLiteral("deepseek-flash"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte, so even a rewrite that altered another field would show.
        QCOMPARE(file.readAll(), before);
    }

    // While the selected task runs the pickers are locked; the menu and the test are not.
    void lockedWhileTheSelectedTaskRuns()
    {
        FakeProgram codex(codexScript());
        // Set before send(), since the fake program is steered by these notes once it runs.
        writeNote(codex, QStringLiteral("exec-mode"), "hang");
        writeNote(codex, QStringLiteral("limits-mode"), "hang");
        QTemporaryDir work;
        LocalData data;
        data.defaultService = Service::codex;
        data.settings.codexPath = codex.path();
        Card card(data);
        card.model->setFolder(QUrl::fromLocalFile(work.path() + QLatin1Char('/')));
        card.model->setInput(QStringLiteral("整理目录"));
        card.model->send();
        // No task was selected before, so this is the one that send() made and selected.
        const QUuid id = *card.model->selection();
        QVERIFY(card.model->isRunning(id));
        // Waits until the program is really hanging, so that the task cannot finish during the
        // checks below.
        QTRY_VERIFY(codex.hasNote(QStringLiteral("exec-ready")));

        QVERIFY(!card.servicePicker()->isEnabled());
        QVERIFY(!card.modelPicker()->isEnabled());
        QVERIFY(card.settings()->isEnabled());
        QVERIFY(card.test()->isEnabled());
        // The lock belongs to the selection: with no task selected the pickers are free although
        // the program still runs.
        card.model->setSelection(std::nullopt);
        QVERIFY(card.servicePicker()->isEnabled());
        card.model->setSelection(id);
        QVERIFY(!card.servicePicker()->isEnabled());

        card.model->stop();
        // Stopping ends a real process, so it gets 10 seconds instead of the usual limit.
        QTRY_VERIFY_WITH_TIMEOUT(!card.model->isRunning(id), 10000);
        QVERIFY(card.servicePicker()->isEnabled());
        QVERIFY(card.modelPicker()->isEnabled());
    }

    // The menu lists the services in order; each opens that service's sheet.
    void serviceSettingsMenu()
    {
        Card card;
        QMenu *menu = card.settings()->menu();
        QVERIFY(menu);
        QStringList names;
        for (const QAction *action : menu->actions())
            names.append(action->text());
        QCOMPARE(names,
            QStringList(
                { QStringLiteral("WorkBuddy"), QStringLiteral("DeepSeek"), QStringLiteral("Codex") }));
        // trigger() acts without opening the menu, whose own event loop would block the test.
        menu->actions()[1]->trigger();
        QCOMPARE(card.model->sheet(), std::optional(AppModel::Sheet::configure(Service::deepSeek)));
        // The first sheet is still set at this point; the second request has to replace it.
        menu->actions()[2]->trigger();
        QCOMPARE(card.model->sheet(), std::optional(AppModel::Sheet::configure(Service::codex)));
    }

    // From the keyboard, Return opens the menu as Space does; a screen reader
    // finds the button's popup and, once open, one named item per service;
    // the keys pick one.
    void serviceSettingsMenuByKeyboardAndScreenReader_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void serviceSettingsMenuByKeyboardAndScreenReader()
    {
        QFETCH(int, key);
        // Switched on before the card is made, so its widgets are created with accessibility
        // active.
        QAccessible::setActive(true);
        Card card;
        QPushButton *settings = card.settings();
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(settings);
        QVERIFY(button && button->state().hasPopup);
        QStringList spoken;
        QList<QAccessible::Role> roles;
        bool opened = false;
        // The menu runs its own event loop: what happens inside it is checked from a timer.
        QTimer inside;
        // Repeats every 20 ms, because a single shot could fire before the menu is up.
        inside.setInterval(20);
        connect(&inside, &QTimer::timeout, this, [&] {
            QMenu *menu = settings->menu();
            // Once opened is set, later ticks do nothing, so the items are not noted twice and no
            // further keys are sent.
            if (opened || !menu->isVisible())
                return;
            opened = true;
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(menu);
            // Without an accessible list the loop is skipped, and the comparison of spoken fails
            // later instead of crashing inside the menu.
            for (int i = 0; list && i < list->childCount(); ++i) {
                spoken.append(list->child(i)->text(QAccessible::Name));
                roles.append(list->child(i)->role());
            }
            // The first Down reaches WorkBuddy and the second DeepSeek, which Return then picks.
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        inside.start();
        settings->setFocus();
        // May not return until the menu has closed, so the timer has to be running already.
        QTest::keyClick(settings, Qt::Key(key));
        QTRY_VERIFY(opened);
        QTRY_COMPARE(card.model->sheet(), std::optional(AppModel::Sheet::configure(Service::deepSeek)));
        QCOMPARE(spoken, QStringList({ u"WorkBuddy"_qs, u"DeepSeek"_qs, u"Codex"_qs }));
        QCOMPARE(roles, QList<QAccessible::Role>(3, QAccessible::MenuItem));
    }

    // A slow test shows the spinner for its own service only; the result shows
    // in cyan or in the error colour under the card.
    void connectionTest_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        // The 2 in the text is the number of models that the server lists.
        QTest::newRow("passes") << 200 << QStringLiteral("连接成功，已获取 2 个模型。") << Theme::cyan();
        QTest::newRow("refused") << 401 << QStringLiteral("DeepSeek 凭据无效或已过期，请打开配置更新。")
                                 << Theme::error();
    }
    void connectionTest()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        // Both services get a key, so that the card can switch between them without either one
        // lacking a credential.
        Credentials::save(QStringLiteral("sk-card"), Service::deepSeek);
        Credentials::save(QStringLiteral("wb-card"), Service::workBuddy);
        m_status = status;
        // Long enough for the picker changes below to happen while the test is still under way; a
        // quick reply would end it before the spinner could be checked again.
        m_delay = std::chrono::milliseconds(1500);
        LocalData data;
        data.defaultService = Service::deepSeek;
        Card card(data);
        QVERIFY(!card.feedback()->isVisible());
        QVERIFY(!card.spinning());

        // The server is shared by the data rows and has counted earlier requests, so the check is
        // made on the difference.
        const int before = requestsTo(m_deepSeek, QStringLiteral("/models"));
        QWidget *focused = card.view->window()->focusWidget();
        QTest::mouseClick(card.test(), Qt::LeftButton);
        // The model names the service under test as soon as the click is handled, long before the
        // reply.
        QCOMPARE(card.model->testing(), std::optional<Service>(Service::deepSeek));
        QVERIFY(card.spinning());
        QVERIFY(!card.test()->isEnabled());
        // A click takes no focus, so the button going disabled pushes no
        // keyboard focus (and ring) on to the next control.
        QCOMPARE(card.view->window()->focusWidget(), focused);
        QCOMPARE(card.test()->accessibleName(), QStringLiteral("测试连接"));

        // Another service's button is free while DeepSeek is being tested.
        Card::pick(card.servicePicker(), QStringLiteral("WorkBuddy"));
        QVERIFY(!card.spinning());
        QVERIFY(card.test()->isEnabled());
        QCOMPARE(card.test()->text(), QStringLiteral("测试连接"));
        Card::pick(card.servicePicker(), QStringLiteral("DeepSeek"));
        QVERIFY(card.spinning());
        QCOMPARE(card.model->testing(), std::optional<Service>(Service::deepSeek));

        // Made after the picker changes and before the reply, so that it hears the result and not
        // what the picking announced.
        const Announcements heard;
        QVERIFY(heard.listening());
        QTRY_VERIFY_WITH_TIMEOUT(card.feedback()->isVisible(), 10000);
        // The result is announced to a screen reader, which is not looking at it.
        QCOMPARE(heard.texts(), QStringList { text });
        QCOMPARE(heard.alerts.first().role, QAccessible::AlertMessage);
        // Switching away and back while waiting must not have sent a second request.
        QCOMPARE(requestsTo(m_deepSeek, QStringLiteral("/models")), before + 1);
        QCOMPARE(card.feedback()->text(), text);
        // The colour is read from the label's palette, so it must be set there and not just by a
        // style sheet.
        QCOMPARE(card.feedback()->palette().color(QPalette::WindowText), colour);
        QCOMPARE(card.feedback()->font().pixelSize(), 11);
        QVERIFY(!card.spinning());
        QVERIFY(card.test()->isEnabled());

        // The result belongs to DeepSeek: another service shows none.
        Card::pick(card.servicePicker(), QStringLiteral("WorkBuddy"));
        QVERIFY(!card.feedback()->isVisible());
    }
};

QTEST_MAIN(SidebarModelConfigurationTest)
#include "tst_sidebar_model_configuration.moc"
