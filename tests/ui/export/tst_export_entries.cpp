// Export reached from the window: the task's menu in the sidebar and the
// header's button open the save panel (answered here, as a person would) and
// the chosen file is written; a failed write shows its problem in the window.
#include "app/MainWindow.h"
#include "model/AppModel.h"
#include "platform/SavePanel.h"
#include "store/LocalData.h"
#include "ui/sidebar/TaskListModel.h"
#include "ui/sidebar/TaskListView.h"
#include "ui/sidebar/TaskSidebar.h"
#include "ui/style/SurfaceStyle.h"
#include "ui/workspace/IssueLine.h"
#include "ui/workspace/TaskWorkspace.h"
#include "ui/workspace/Workbench.h"
#include "ui/workspace/WorkspaceHeader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Answers the save panel with a file and a format, and keeps what it was asked.
class AnsweringSavePanel : public SavePanel
{
public:
    std::optional<Choice> run(const Options &options) override
    {
        asked.append(options);
        if (!answer)
            return std::nullopt;
        return answer;
    }

    std::optional<Choice> answer;
    QList<Options> asked;
};

// A window on a task file holding one task.
struct Window
{
    explicit Window(const QString &title)
    {
        TaskDocument task;
        task.title = title;
        task.model = u"deepseek-chat"_s;
        Message question;
        question.text = u"第一条消息：帮我整理这份清单"_s;
        Message reply;
        reply.role = Message::Role::assistant;
        reply.service = Service::deepSeek;
        reply.text = u"好的，**清单**如下。"_s;
        task.messages = { question, reply };
        id = task.id;
        LocalData data;
        data.tasks = { task };
        data.save(QUrl::fromLocalFile(folder.filePath(u"tasks.json"_s)));
        model = std::make_unique<AppModel>(QUrl::fromLocalFile(folder.filePath(u"tasks.json"_s)));
        model->setSavePanel(panel);
        QDir(folder.path()).mkdir(u"out"_s);
        window = std::make_unique<MainWindow>(*model);
        window->show();
    }

    // Where the answers put their files, apart from the task file.
    QString output(const QString &name) const { return folder.filePath(u"out/"_s + name); }

    QTemporaryDir folder;
    std::shared_ptr<AnsweringSavePanel> panel = std::make_shared<AnsweringSavePanel>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
    QUuid id;
};

// Qt maps a glyph that CJK fonts share between a radical and an ideograph
// (一, 行, 长) back to the radical; this takes the ideograph again.
QString withIdeographs(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF)
            c = QString(c).normalized(QString::NormalizationForm_KC).at(0);
    }
    return text;
}

SavePanel::Choice choice(const QString &path, qsizetype filter)
{
    return { QUrl::fromLocalFile(path), filter };
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ExportEntriesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void fromTheTaskMenu();
    void fromTheHeader();
    void failureIsShown();
};

void ExportEntriesTest::fromTheTaskMenu()
{
    Window w(u"周报 / 第 3 周: 草稿"_s);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.panel->answer = choice(w.output(u"周报.md"_s), 0);

    // A real right-click on the task's row, then a click on "导出…".
    TaskListView *list = w.window->workbench()->sidebar()->taskList();
    const QPoint row = list->entryRect(list->model()->index(0, 0)).center();
    QTest::mouseEvent(QTest::MouseClick, w.window->windowHandle(), Qt::RightButton, {},
        list->viewport()->mapTo(w.window.get(), row));
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QAction *exportAction = menu->actions().first();
    QCOMPARE(exportAction->text(), u"导出…"_s);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(exportAction).center());

    // The panel offered both formats, named after the task in the documents folder.
    QTRY_COMPARE(w.panel->asked.size(), 1);
    const SavePanel::Options &asked = w.panel->asked.first();
    QCOMPARE(asked.filters, QStringList({ u"Markdown (*.md)"_s, u"PDF (*.pdf)"_s }));
    QCOMPARE(asked.location.toLocalFile(),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u"/周报 第 3 周 草稿.md"_s);

    const QString written = QString::fromUtf8(contents(w.output(u"周报.md"_s)));
    QVERIFY2(written.startsWith(u"# 周报 / 第 3 周: 草稿\n"_s), qPrintable(written));
    QVERIFY(written.contains(u"第一条消息：帮我整理这份清单"_s));
    QVERIFY(written.contains(u"好的，**清单**如下。"_s));
}

void ExportEntriesTest::fromTheHeader()
{
    Window w(u"采购清单"_s);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    WorkspaceHeader *header = w.window->workbench()->workspace()->findChild<WorkspaceHeader *>();
    QVERIFY(header);
    QVERIFY(!header->exportButton()->isVisible()); // no task open yet

    w.model->setSelection(w.id);
    QTRY_VERIFY(header->exportButton()->isVisible());
    // PDF chosen, the name typed without an ending: the format's is added.
    w.panel->answer = choice(w.output(u"采购"_s), 1);
    QTest::mouseClick(header->exportButton(), Qt::LeftButton);

    QTRY_COMPARE(w.panel->asked.size(), 1);
    QPdfDocument document;
    QCOMPARE(document.load(w.output(u"采购.pdf"_s)), QPdfDocument::Error::None);
    QCOMPARE(document.pageCount(), 1);
    const QString text = withIdeographs(document.getAllText(0).text());
    QVERIFY2(
        text.contains(u"采购清单"_s) && text.contains(u"第一条消息：帮我整理这份清单"_s), qPrintable(text));
    QVERIFY(!w.model->notice());
}

void ExportEntriesTest::failureIsShown()
{
    Window w(u"采购清单"_s);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.model->setSelection(w.id);
    WorkspaceHeader *header = w.window->workbench()->workspace()->findChild<WorkspaceHeader *>();
    QTRY_VERIFY(header->exportButton()->isVisible());
    // The chosen folder is a file: nothing can be written there.
    QFile blocker(w.output(u"不是文件夹"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    w.panel->answer = choice(w.output(u"不是文件夹/采购.md"_s), 0);
    QTest::mouseClick(header->exportButton(), Qt::LeftButton);

    QTRY_VERIFY(w.model->notice());
    QVERIFY2(w.model->notice()->startsWith(u"无法导出「采购.md」："_s), qPrintable(*w.model->notice()));
    IssueLine *line = w.window->workbench()->workspace()->noticeLine();
    QTRY_VERIFY(line->isVisible());
    QCOMPARE(line->text(), *w.model->notice());
    QCOMPARE(QDir(w.output(QString())).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({ u"不是文件夹"_s }));
}

QTEST_MAIN(ExportEntriesTest)
#include "tst_export_entries.moc"
