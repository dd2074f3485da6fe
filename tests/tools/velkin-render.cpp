// Renders the main window to a PNG, for looking at the interface without a
// display. Developer tool, not installed.
//
//   velkin-render --tasks FILE.json --size 1260x800 --out window.png
//                 [--select N] [--running N] [--search TEXT] [--expand-model] [--scale 2]
//                 [--live TEXT]  (the live reply of the --running task; without it, the waiting row)
//                 [--thinking TEXT]  (its live reasoning, 7 s in; with --live, the answer has begun)
//                 [--note TEXT]  (its waiting row's note, as an automatic retry shows)
//                 [--expand-thinking]  (opens the reasoning of the lowest reply in view)
//                 [--tab-links N]  (focuses the conversation and presses Tab N times)
//                 [--hover-row N]  (the pointer over row N of the conversation: its copy button)
//                 [--find-step N]  (with --search: steps N times to the next match, as F3 does;
//                                   the find bar and the highlights show with --search alone)
//                 [--scrolled-up]  (the conversation at its top: the jump button shows, with
//                                   its dot when --live text is arriving)
//                 [--delete N]   (also writes the delete confirmation to <out>-alert.png)
//                 [--quotas idle|fetching|failed|readings|stale|sparse] [--dashboard FILE.png]
//   composer: [--input TEXT] [--attach FILE,FILE] [--folder DIR] [--skill MODE] [--composer composer.png]
//   velkin-render --grab-screen screen.png   (whole X screen, e.g. under Xvfb)
//   --tasks tests/tools/fixtures/markdown-reply.json --select 0   a reply with every kind of Markdown block
//   --sheet configure:DeepSeek|settings|settings:manual|workspaces   also writes that sheet to <out>-sheet.png
//           (settings:manual: the proxy set by hand, with sample fields: 127.0.0.1:9, user "zhang")
//   [--proxy-test]  (with settings:manual: presses "测试" and waits for its result; nothing listens
//                    on port 9, so the failure line shows)
//   [--configured SERVICE] [--testing SERVICE] [--feedback SERVICE:ok|fail:TEXT]  (card and sheet states)
//   --present SHEET   (same names as --sheet: the window presents it as the application does, a
//                      window-modal child window on the platform in use)
//   --layout   (prints where the window's regions lie and the presented sheet's size, one line
//              each, to compare the same window on two platforms)
//   --stay   (after writing the images, prints "shown" and keeps the windows up until ended, so that
//            a compositor's or X server's own screenshot can be taken)
#include "app/MainWindow.h"
#include "app/VelkinApp.h"
#include "model/AppModel.h"
#include "ui/composer/Composer.h"
#include "ui/conversation/ConversationView.h"
#include "ui/conversation/LatestButton.h"
#include "ui/quota/QuotaDashboard.h"
#include "ui/sheets/Sheets.h"
#include "ui/sidebar/TaskSidebar.h"
#include "ui/style/Theme.h"
#include "ui/workspace/TaskWorkspace.h"
#include "ui/workspace/Workbench.h"

#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

// Marks a task as running, as a run's start does, so the running dot shows.
struct AppModelInternals
{
    static void markRunning(AppModel &model, const QUuid &id)
    {
        model.m_runs.update(
            [&](QHash<QUuid, AppModel::RunHandle> &runs) { runs.insert(id, AppModel::RunHandle()); });
    }

    // Puts the dashboard in one of its reading states, as fetches would.
    static void showQuotas(AppModel &model, const QString &state)
    {
        const Date at = Date::fromDateTime(QDateTime(QDate(2026, 12, 16), QTime(9, 41)));
        auto window = [](const char *id, const char *label, int remaining, int day) {
            return CodexQuotaWindow { QString::fromLatin1(id), QString::fromUtf8(label), remaining,
                Date::fromDateTime(QDateTime(QDate(2026, 12, day), QTime(14, 30))) };
        };
        const bool full = state == QStringLiteral("readings") || state == QStringLiteral("stale");
        // Whatever the window's own first refresh found is replaced.
        model.m_quotas.set({});
        model.m_quotaRequests.set({});
        model.m_quotaProblems.set({});
        if (full || state == QStringLiteral("sparse")) {
            DeepSeekBalance balance;
            balance.isAvailable = full;
            if (full)
                balance.balanceInfos = { { QStringLiteral("CNY"), QStringLiteral("128.40") },
                    { QStringLiteral("USD"), QStringLiteral("3.00") } };
            const QList<CodexQuotaWindow> windows = full
                ? QList { window("primary", "5 小时", 16, 16), window("secondary", "每周", 15, 21),
                      window("spend", "额度", 0, 31) }
                : QList { window("primary", "5 小时", 42, 16) };
            model.m_quotas.set({ { Service::deepSeek, { QuotaSnapshot::Reading::balance(balance), at } },
                { Service::codex, { QuotaSnapshot::Reading::rateLimits(windows), at } } });
        }
        if (state == QStringLiteral("fetching"))
            model.m_quotaRequests.set({ { Service::codex, {} }, { Service::deepSeek, {} } });
        if (state == QStringLiteral("failed") || state == QStringLiteral("stale"))
            model.m_quotaProblems.set({ { Service::deepSeek, QStringLiteral("DeepSeek 请求失败（HTTP 500）。") },
                { Service::codex, QStringLiteral("当前 Codex 账户未返回限额。") } });
    }

    static void setLive(AppModel &model, const QUuid &id, const QString &text)
    {
        model.m_liveReplies.update([&](QHash<QUuid, QString> &replies) { replies.insert(id, text); });
    }

    static void setThinking(AppModel &model, const QUuid &id, const QString &reasoning, bool answering)
    {
        LiveThinking thinking { reasoning, std::chrono::steady_clock::now() - std::chrono::seconds(7) };
        if (answering)
            thinking.thought = std::chrono::milliseconds(7400);
        model.m_liveThinking.update([&](auto &all) { all.insert(id, thinking); });
    }
    static void setNote(AppModel &model, const QUuid &id, const QString &note)
    {
        model.m_runNotes.update([&](auto &all) { all.insert(id, note); });
    }

    // Shows states that otherwise need the keyring or a live server.
    static void markConfigured(AppModel &model, Service service)
    {
        model.m_configured.update([&](QSet<Service> &configured) { configured.insert(service); });
    }
    static void markTesting(AppModel &model, Service service) { model.m_testing.set(service); }
    static void setFeedback(AppModel &model, Service service, AppModel::Feedback feedback)
    {
        model.m_feedback.update([&](auto &all) { all.insert(service, feedback); });
    }
};

namespace {
AppModel::Sheet sheetNamed(const QString &name)
{
    const auto target = Service::fromRawValue(name.section(QLatin1Char(':'), 1));
    return name.startsWith(QStringLiteral("configure")) && target ? AppModel::Sheet::configure(*target)
        : name.startsWith(QStringLiteral("settings"))             ? AppModel::Sheet::settings()
                                                                  : AppModel::Sheet::workspaces();
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}
} // namespace

int main(int argc, char **argv)
{
    bool grabScreen = false;
    for (int i = 1; i < argc; ++i)
        grabScreen = grabScreen || QByteArray(argv[i]) == "--grab-screen";
    if (!grabScreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(
        { QStringLiteral("tasks"), QStringLiteral("Task file to show."), QStringLiteral("file") });
    parser.addOption({ QStringLiteral("size"), QStringLiteral("Window size, WxH."), QStringLiteral("size"),
        QStringLiteral("1260x800") });
    parser.addOption({ QStringLiteral("out"), QStringLiteral("PNG to write."), QStringLiteral("file") });
    parser.addOption(
        { QStringLiteral("select"), QStringLiteral("Select the Nth listed task."), QStringLiteral("n") });
    parser.addOption({ QStringLiteral("search"), QStringLiteral("Open the search with this text."),
        QStringLiteral("text") });
    parser.addOption({ QStringLiteral("delete"),
        QStringLiteral("Also render the delete alert of the Nth task."), QStringLiteral("n") });
    parser.addOption({ QStringLiteral("running"), QStringLiteral("Show the Nth listed task as running."),
        QStringLiteral("n") });
    parser.addOption({ QStringLiteral("live"), QStringLiteral("Live reply text of the running task."),
        QStringLiteral("text") });
    parser.addOption({ QStringLiteral("thinking"), QStringLiteral("Live reasoning of the running task."),
        QStringLiteral("text") });
    parser.addOption({ QStringLiteral("note"), QStringLiteral("Waiting note of the running task."),
        QStringLiteral("text") });
    parser.addOption({ QStringLiteral("expand-thinking"),
        QStringLiteral("Open the reasoning of the lowest reply in view.") });
    parser.addOption({ QStringLiteral("tab-links"),
        QStringLiteral("Focus the conversation and press Tab this many times."), QStringLiteral("count") });
    parser.addOption({ QStringLiteral("hover-row"), QStringLiteral("Move the pointer over this row."),
        QStringLiteral("row") });
    parser.addOption({ QStringLiteral("find-step"),
        QStringLiteral("Step to the next place the search text is found, N times."), QStringLiteral("n") });
    parser.addOption({ QStringLiteral("scrolled-up"), QStringLiteral("Scroll the conversation to its top.") });
    parser.addOption({ QStringLiteral("expand-model"), QStringLiteral("Expand the model configuration.") });
    parser.addOption({ QStringLiteral("quotas"), QStringLiteral("Dashboard state to show."), QStringLiteral("state") });
    parser.addOption({ QStringLiteral("dashboard"), QStringLiteral("Also write the dashboard alone to this PNG."),
        QStringLiteral("file") });
    parser.addOption({ QStringLiteral("scale"), QStringLiteral("Device pixel ratio of the image."),
        QStringLiteral("ratio"), QStringLiteral("1") });
    parser.addOption({ QStringLiteral("proxy-test"), QStringLiteral("See the file's header.") });
    parser.addOption({ QStringLiteral("stay"), QStringLiteral("See the file's header.") });
    parser.addOption({ QStringLiteral("layout"), QStringLiteral("See the file's header.") });
    for (const char *name : { "sheet", "present", "configured", "testing", "feedback" })
        parser.addOption({ QString::fromLatin1(name), QStringLiteral("See the file's header."), QStringLiteral("value") });
    parser.addOption({ QStringLiteral("grab-screen"), QStringLiteral("Grab the whole screen to this PNG."),
        QStringLiteral("file") });
    for (const char *name : { "input", "attach", "folder", "skill", "composer" })
        parser.addOption({ QString::fromLatin1(name),
            QStringLiteral("Composer: draft text, files, folder, skill mode; --composer writes its PNG."),
            QStringLiteral("value") });
    parser.process(app);

    if (parser.isSet(QStringLiteral("grab-screen"))) {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        return shot.save(parser.value(QStringLiteral("grab-screen"))) ? 0 : 1;
    }
    if (!parser.isSet(QStringLiteral("out"))) {
        std::fputs("velkin-render: --out is required\n", stderr);
        return 2;
    }

    VelkinApp::applyLook();
    std::optional<QUrl> storage;
    if (parser.isSet(QStringLiteral("tasks")))
        storage
            = QUrl::fromLocalFile(QDir::current().absoluteFilePath(parser.value(QStringLiteral("tasks"))));
    else
        storage = QUrl::fromLocalFile(
            QDir::temp().absoluteFilePath(QStringLiteral("velkin-render-none/tasks.json")));
    AppModel model(storage);

    const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    const QSize windowSize(size.value(0).toInt(), size.value(1).toInt());
    MainWindow window(model);
    window.resize(windowSize);
    window.show();
    settle();

    if (parser.isSet(QStringLiteral("search"))) {
        model.setSearchVisible(true);
        model.setQuery(parser.value(QStringLiteral("search")));
    }
    if (parser.isSet(QStringLiteral("select"))) {
        const QList<TaskDocument> tasks = model.tasks();
        const int n = parser.value(QStringLiteral("select")).toInt();
        if (n >= 0 && n < tasks.size())
            model.setSelection(tasks.at(n).id);
    }
    if (parser.isSet(QStringLiteral("running"))) {
        const QList<TaskDocument> tasks = model.tasks();
        const int n = parser.value(QStringLiteral("running")).toInt();
        if (n >= 0 && n < tasks.size())
            AppModelInternals::markRunning(model, tasks.at(n).id);
        if (n >= 0 && n < tasks.size() && parser.isSet(QStringLiteral("live")))
            AppModelInternals::setLive(model, tasks.at(n).id, parser.value(QStringLiteral("live")));
        if (n >= 0 && n < tasks.size() && parser.isSet(QStringLiteral("thinking")))
            AppModelInternals::setThinking(model, tasks.at(n).id, parser.value(QStringLiteral("thinking")),
                parser.isSet(QStringLiteral("live")));
        if (n >= 0 && n < tasks.size() && parser.isSet(QStringLiteral("note")))
            AppModelInternals::setNote(model, tasks.at(n).id, parser.value(QStringLiteral("note")));
    }
    if (parser.isSet(QStringLiteral("quotas")))
        AppModelInternals::showQuotas(model, parser.value(QStringLiteral("quotas")));
    const auto local
        = [](const QString &path) { return QUrl::fromLocalFile(QDir::current().absoluteFilePath(path)); };
    if (parser.isSet(QStringLiteral("folder")))
        model.setFolder(local(parser.value(QStringLiteral("folder")) + QLatin1Char('/')));
    if (parser.isSet(QStringLiteral("attach"))) {
        QList<QUrl> files;
        for (const QString &path : parser.value(QStringLiteral("attach")).split(QLatin1Char(',')))
            files.append(local(path));
        model.addFiles(files);
        // Read on a worker thread; the picture shows them read (or refused).
        while (model.filesReading() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (parser.isSet(QStringLiteral("skill")))
        model.setSkillMode(parser.value(QStringLiteral("skill")));
    if (parser.isSet(QStringLiteral("input")))
        model.setInput(parser.value(QStringLiteral("input")));
    const auto service = [&](const QString &option) {
        return Service::fromRawValue(parser.value(option).section(QLatin1Char(':'), 0, 0));
    };
    if (const auto configured = service(QStringLiteral("configured")))
        AppModelInternals::markConfigured(model, *configured);
    if (const auto testing = service(QStringLiteral("testing")))
        AppModelInternals::markTesting(model, *testing);
    if (const auto tested = service(QStringLiteral("feedback"))) {
        const QString value = parser.value(QStringLiteral("feedback"));
        AppModelInternals::setFeedback(model, *tested,
            { value.section(QLatin1Char(':'), 2), value.section(QLatin1Char(':'), 1, 1) == QStringLiteral("ok") });
    }
    if (parser.isSet(QStringLiteral("expand-thinking"))) {
        settle();
        // Through the keyboard, as a person would.
        if (auto *conversation = window.findChild<ConversationView *>()) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(conversation, &enter);
        }
    }
    if (parser.isSet(QStringLiteral("tab-links"))) {
        settle();
        if (auto *conversation = window.findChild<ConversationView *>()) {
            window.activateWindow();
            conversation->setFocus(Qt::TabFocusReason);
            for (int i = parser.value(QStringLiteral("tab-links")).toInt(); i > 0; --i) {
                QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                QCoreApplication::sendEvent(conversation, &tab);
            }
        }
    }
    if (parser.isSet(QStringLiteral("hover-row"))) {
        settle();
        if (auto *conversation = window.findChild<ConversationView *>()) {
            const int row = parser.value(QStringLiteral("hover-row")).toInt();
            if (row >= 0 && row < conversation->rowCount()) {
                const QPointF at = conversation->rowRect(row).center();
                QMouseEvent move(QEvent::MouseMove, at, conversation->viewport()->mapToGlobal(at), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(conversation->viewport(), &move);
            }
        }
    }
    if (parser.isSet(QStringLiteral("find-step"))) {
        settle();
        if (auto *conversation = window.findChild<ConversationView *>()) {
            for (int i = parser.value(QStringLiteral("find-step")).toInt(); i > 0; --i)
                conversation->stepMatch(true);
        }
    }
    if (parser.isSet(QStringLiteral("scrolled-up"))) {
        settle();
        if (auto *conversation = window.findChild<ConversationView *>()) {
            conversation->verticalScrollBar()->setValue(0);
            if (parser.isSet(QStringLiteral("live")))
                conversation->latestButton()->setArriving(true);
        }
    }
    if (parser.isSet(QStringLiteral("expand-model"))) {
        // Through the entry itself, as a click would.
        const auto entries = window.findChildren<QAbstractButton *>();
        for (QAbstractButton *entry : entries)
            if (entry->text() == QStringLiteral("模型配置"))
                entry->click();
    }
    settle();

    const qreal scale = parser.value(QStringLiteral("scale")).toDouble();
    QImage image(window.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::black);
    window.render(&image);
    if (!image.save(parser.value(QStringLiteral("out")))) {
        std::fputs("velkin-render: cannot write the image\n", stderr);
        return 1;
    }

    if (parser.isSet(QStringLiteral("dashboard"))) {
        QuotaDashboard *dashboard = window.workbench()->dashboard();
        QImage shot(dashboard->size() * scale, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(scale);
        dashboard->render(&shot);
        if (!shot.save(parser.value(QStringLiteral("dashboard"))))
            return 1;
    }

    // The composer alone, on the workspace it sits on.
    if (parser.isSet(QStringLiteral("composer"))) {
        Composer *composer = window.findChild<Composer *>();
        // Until the workspace holds one: a composer on the workspace's background.
        QWidget standIn;
        if (!composer || !composer->isVisible()) {
            standIn.setPalette(QPalette(Theme::canvas()));
            standIn.setAutoFillBackground(true);
            auto *layout = new QVBoxLayout(&standIn);
            layout->setContentsMargins(21, 12, 21, 21);
            composer = new Composer(model, &standIn);
            layout->addWidget(composer);
            standIn.resize(window.workbench()->workspace()->width(), composer->sizeHint().height() + 33);
            standIn.show();
            settle();
        }
        QWidget *workspace = composer->parentWidget();
        QImage shot(workspace->size() * scale, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(scale);
        workspace->render(&shot);
        const QRect area = composer->geometry().adjusted(-8, -8, 8, 8);
        const QImage part = shot.copy(QRect(area.topLeft() * scale, area.size() * scale));
        if (!part.save(parser.value(QStringLiteral("composer"))))
            return 1;
    }

    // A sheet on its own, beside the window image.
    if (parser.isSet(QStringLiteral("sheet"))) {
        const QString name = parser.value(QStringLiteral("sheet"));
        QDialog *dialog = makeSheet(model, sheetNamed(name), &window);
        dialog->show();
        settle();
        if (name == QStringLiteral("settings:manual")) {
            for (QComboBox *picker : dialog->findChildren<QComboBox *>()) {
                if (picker->accessibleName() == QStringLiteral("网络代理"))
                    picker->setCurrentIndex(2);
            }
            const QList<std::pair<QString, QString>> fields { { QStringLiteral("代理服务器地址"),
                                                                  QStringLiteral("127.0.0.1") },
                { QStringLiteral("端口"), QStringLiteral("9") },
                { QStringLiteral("用户名（可选）"), QStringLiteral("zhang") },
                { QStringLiteral("密码（可选）"), QStringLiteral("secret") } };
            for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
                for (const auto &[field, text] : fields) {
                    if (edit->accessibleName() == field)
                        edit->setText(text);
                }
            }
            settle();
            if (parser.isSet(QStringLiteral("proxy-test"))) {
                for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
                    if (button->text() == QStringLiteral("测试"))
                        button->click();
                }
                QElapsedTimer waited;
                waited.start();
                while (model.proxyTesting() && waited.elapsed() < 20000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                settle();
            }
        }
        QString path = parser.value(QStringLiteral("out"));
        path.insert(path.lastIndexOf(QLatin1Char('.')), QStringLiteral("-sheet"));
        if (!dialog->grab().save(path))
            return 1;
    }

    // The delete confirmation of the Nth listed task, beside the window image.
    if (parser.isSet(QStringLiteral("delete"))) {
        const QList<TaskDocument> tasks = model.tasks();
        const int n = parser.value(QStringLiteral("delete")).toInt();
        if (n < 0 || n >= tasks.size())
            return 2;
        TaskSidebar *sidebar = window.workbench()->sidebar();
        sidebar->confirmDeletion(tasks.at(n));
        settle();
        QString path = parser.value(QStringLiteral("out"));
        path.insert(path.lastIndexOf(QLatin1Char('.')), QStringLiteral("-alert"));
        if (!sidebar->deleteAlert() || !sidebar->deleteAlert()->grab().save(path))
            return 1;
    }

    if (parser.isSet(QStringLiteral("present"))) {
        model.setSheet(sheetNamed(parser.value(QStringLiteral("present"))));
        settle();
    }
    if (parser.isSet(QStringLiteral("layout"))) {
        Workbench *workbench = window.workbench();
        const QList<std::pair<const char *, QWidget *>> regions { { "window", &window },
            { "sidebar", workbench->sidebar() }, { "workspace", workbench->workspace() },
            { "dashboard", workbench->dashboard() },
            { "conversation", workbench->workspace()->conversation() },
            { "composer", workbench->workspace()->composer() }, { "sheet", workbench->sheetDialog() } };
        for (const auto &[name, widget] : regions) {
            if (!widget || !widget->isVisible())
                continue;
            // Sheets are windows of their own, placed by the compositor: their size alone.
            const QPoint at = widget->isWindow() ? QPoint() : widget->mapTo(&window, QPoint());
            std::printf("%s %d,%d %dx%d\n", name, at.x(), at.y(), widget->width(), widget->height());
        }
        std::fflush(stdout);
    }
    if (parser.isSet(QStringLiteral("stay"))) {
        std::puts("shown");
        std::fflush(stdout);
        return app.exec();
    }
    return 0;
}
