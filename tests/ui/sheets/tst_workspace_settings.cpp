// The settings and workspaces sheets on a real task file: what each shows,
// the folder rows and their check mark, choosing, and the locks while the
// selected task runs (a fake codex that waits).
#include "model/ModelTestSupport.h"
#include "ui/SheetTestSupport.h"
#include "ui/sheets/WorkspaceSettings.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

using namespace ModelTest;

namespace {
// Exercises the WorkspaceSettings dialog on an AppModel read from a task file that the test itself
// fills. A test builds LocalData, Sheet stores it, makes the model and shows the dialog, and the
// test then acts through the model or with clicks and keys. Results are read from both ends: the
// buttons, texts and result code of the dialog, and the folder held by the model and its stored
// task. The rows are made again when the model changes, so they are looked up afresh after a step
// that may change them.
const QString chooseText = QStringLiteral("选择文件夹…");

// Members are destroyed in reverse order, so the dialog goes before the model it refers to, and
// the model before the storage.
struct Sheet
{
    explicit Sheet(AppModel::Sheet kind, const LocalData &data = LocalData())
    {
        // Written before the model is made, so that the model starts from this data.
        storage.write(data);
        model = storage.model();
        model->setOpenPanel(panel);
        open(kind);
    }

    void open(AppModel::Sheet kind)
    {
        // A sheet opened earlier is destroyed here, once the new one has been built on the same
        // model.
        dialog = std::make_unique<WorkspaceSettings>(*model, kind);
        dialog->show();
    }

    // The folder rows, top to bottom, by their tooltip (the full path).
    QList<QAbstractButton *> rows() const
    {
        QList<QAbstractButton *> rows;
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
            // The two buttons under the list carry no tooltip, which keeps them out. isVisibleTo()
            // asks about the row within the dialog, so it still holds when the dialog itself is
            // closed.
            if (!button->toolTip().isEmpty() && button->isVisibleTo(dialog.get()))
                rows.append(button);
        }
        // findChildren() gives no order on screen. y() is relative to the parent, so this sort
        // relies on the rows sharing one.
        std::sort(rows.begin(), rows.end(),
            [](const QAbstractButton *a, const QAbstractButton *b) { return a->y() < b->y(); });
        return rows;
    }
    static bool checked(const QAbstractButton *row)
    {
        // The mark counts by being there, not by being visible: a row that merely hid it would
        // still read as checked.
        return row->findChild<QWidget *>(QStringLiteral("checkmark")) != nullptr;
    }
    QAbstractButton *button(const QString &text) const { return findButton(dialog.get(), text); }

    Storage storage;
    // Shared with the model, so a test can change the answer after the model has been given the
    // panel.
    std::shared_ptr<AnsweringOpenPanel> panel = std::make_shared<AnsweringOpenPanel>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<WorkspaceSettings> dialog;
};

QUrl folderURL(const QString &path)
{
    return QUrl::fromLocalFile(path + QLatin1Char('/'));
}

// Three remembered folders and one Codex task working in the second.
LocalData threeFolders(const QString &base)
{
    LocalData data;
    for (const QString &name :
        { QStringLiteral("alpha"), QStringLiteral("项目二"), QStringLiteral("gamma") }) {
        // The folders really exist on disk, inside a temporary directory that the caller keeps
        // alive.
        QDir(base).mkpath(name);
        data.folders.append(folderURL(base + QLatin1Char('/') + name));
    }
    TaskDocument task = ModelTest::task(Service::codex, Service(Service::codex).defaultModel());
    // Index 1 is 项目二, so the middle row is the one to be checked once this task is selected.
    task.folder = data.folders[1];
    data.tasks.append(task);
    return data;
}
} // namespace

class WorkspaceSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useServers(nullptr, nullptr); }

    // The storage note and the proxy row (see tst_proxy_settings), no folders.
    void settingsShowsTheStorageNoteAndTheProxy()
    {
        Sheet sheet(AppModel::Sheet::settings());
        QCOMPARE(visibleTexts(sheet.dialog.get()),
            QStringList({ QStringLiteral("设置"),
                QStringLiteral("任务历史保存在本机。DeepSeek 和 WorkBuddy 凭据保存在系统密钥环。"),
                QStringLiteral("网络代理") }));
        QList<QAbstractButton *> buttons;
        for (QAbstractButton *button : sheet.dialog->findChildren<QAbstractButton *>()) {
            if (button->isVisibleTo(sheet.dialog.get()))
                buttons.append(button);
        }
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("完成"));
        QVERIFY(!sheet.dialog->findChild<QScrollArea *>());
        QCOMPARE(sheet.dialog->width(), 435);
        // Done is the default: Return closes the sheet.
        QTest::keyClick(sheet.dialog.get(), Qt::Key_Return);
        QCOMPARE(sheet.dialog->result(), int(QDialog::Accepted));
    }

    void workspacesWithoutFolders()
    {
        Sheet sheet(AppModel::Sheet::workspaces());
        QCOMPARE(visibleTexts(sheet.dialog.get()),
            QStringList({ QStringLiteral("工作空间"), QStringLiteral("还没有选过工作文件夹。"),
                QStringLiteral("Codex 会在所选目录工作。为 DeepSeek 或 WorkBuddy "
                               "提供资料时，可在输入框内添加参考文件。") }));
        QVERIFY(sheet.rows().isEmpty());
        QVERIFY(sheet.button(chooseText)->isEnabled());
        QVERIFY(sheet.button(QStringLiteral("完成")));
    }

    // Only the selected task's folder is checked; another row sets it and closes.
    void checkMarkAndChoosingARow()
    {
        QTemporaryDir base;
        const LocalData data = threeFolders(base.path());
        Sheet sheet(AppModel::Sheet::workspaces(), data);
        // The sheet is already open here, so the check mark has to follow a selection made later.
        sheet.model->setSelection(data.tasks.first().id);
        const QList<QAbstractButton *> rows = sheet.rows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0]->toolTip(), base.path() + QStringLiteral("/alpha"));
        QCOMPARE(rows[1]->toolTip(), base.path() + QStringLiteral("/项目二"));
        QCOMPARE(rows[1]->text(), QStringLiteral("项目二"));
        QCOMPARE(QList<bool>({ Sheet::checked(rows[0]), Sheet::checked(rows[1]), Sheet::checked(rows[2]) }),
            QList<bool>({ false, true, false }));
        QVERIFY(!visibleTexts(sheet.dialog.get()).contains(QStringLiteral("还没有选过工作文件夹。")));

        QTest::mouseClick(rows[2], Qt::LeftButton);
        QCOMPARE(sheet.model->folder(), std::optional<QUrl>(data.folders[2]));
        // The choice must reach the selected task itself, not just the folder the model reports.
        QCOMPARE(stored(*sheet.model, data.tasks.first().id)->folder, std::optional<QUrl>(data.folders[2]));
        QCOMPARE(sheet.dialog->result(), int(QDialog::Accepted));
        QVERIFY(!sheet.dialog->isVisible());
    }

    // Choosing a new folder keeps the sheet open and lists it, checked, first.
    void chooseFolderStaysOpen()
    {
        QTemporaryDir base;
        const LocalData data = threeFolders(base.path());
        Sheet sheet(AppModel::Sheet::workspaces(), data);
        sheet.model->setSelection(data.tasks.first().id);
        QDir(base.path()).mkpath(QStringLiteral("新的"));
        // The answer is set before the click, because the panel is asked during it.
        sheet.panel->answer = { folderURL(base.path() + QStringLiteral("/新的")) };
        QTest::mouseClick(sheet.button(chooseText), Qt::LeftButton);

        QVERIFY(sheet.dialog->isVisible());
        // A result of 0 means the dialog was never accepted; choosing an existing row gives
        // Accepted instead.
        QCOMPARE(sheet.dialog->result(), 0);
        QTRY_COMPARE(sheet.rows().size(), 4);
        const QList<QAbstractButton *> rows = sheet.rows();
        QCOMPARE(rows[0]->toolTip(), base.path() + QStringLiteral("/新的"));
        QVERIFY(Sheet::checked(rows[0]));
        // With the new folder in front, 项目二 moves from index 1 to 2 and must have lost its mark.
        QVERIFY(!Sheet::checked(rows[2]));

        // A cancelled choice changes nothing.
        sheet.panel->answer.clear();
        QTest::mouseClick(sheet.button(chooseText), Qt::LeftButton);
        QCOMPARE(sheet.rows().size(), 4);
        QVERIFY(sheet.dialog->isVisible());
    }

    // Tab follows the screen: the rows top to bottom, then choosing, then done,
    // although the rows are made after the buttons (and again on each change).
    void tabFollowsTheScreen()
    {
        QTemporaryDir base;
        Sheet sheet(AppModel::Sheet::workspaces(), threeFolders(base.path()));
        const QList<QAbstractButton *> rows = sheet.rows();
        QCOMPARE(rows.size(), 3);
        // The first row stands at the end again: five Tabs make six stops, and the last one proves
        // that the focus wraps round.
        const QList<QWidget *> expected { rows[0], rows[1], rows[2], sheet.button(chooseText),
            sheet.button(QStringLiteral("完成")), rows[0] };
        rows[0]->setFocus(Qt::TabFocusReason);
        QList<QWidget *> visited { sheet.dialog->focusWidget() };
        for (int i = 1; i < expected.size(); ++i) {
            // The dialog's own focusWidget() is asked, which works even if the window is not the
            // active one.
            QTest::keyClick(sheet.dialog->focusWidget(), Qt::Key_Tab);
            visited.append(sheet.dialog->focusWidget());
        }
        QCOMPARE(visited, expected);
    }

    // Folder names and paths are outside text: "&" is no shortcut letter and
    // markup in a path is shown as typed.
    void folderNamesAreShownAsWritten()
    {
        QTemporaryDir base;
        LocalData data;
        const QString path = base.path() + QStringLiteral("/<b>R&D");
        QVERIFY(QDir().mkpath(path));
        data.folders.append(folderURL(path));
        Sheet sheet(AppModel::Sheet::workspaces(), data);
        const QList<QAbstractButton *> rows = sheet.rows();
        QCOMPARE(rows.size(), 1);
        // An unescaped "&D" in the button text would give the row the shortcut Alt+D.
        QVERIFY2(rows[0]->shortcut().isEmpty(), qPrintable(rows[0]->shortcut().toString()));
        QCOMPARE(rows[0]->accessibleName(), QStringLiteral("<b>R&D"));
        QTextDocument shown;
        // The tooltip is read as rich text, as Qt would show it. An unescaped path would lose its
        // "<b>" here and no longer equal the real one.
        shown.setHtml(rows[0]->toolTip());
        QCOMPARE(shown.toPlainText(), path);
    }

    // The list grows with its rows up to 220 points, then scrolls.
    void listScrollsBeyondItsLimit()
    {
        QTemporaryDir base;
        LocalData data;
        for (int i = 0; i < 12; ++i)
            data.folders.append(folderURL(base.path() + QStringLiteral("/f%1").arg(i)));
        Sheet sheet(AppModel::Sheet::workspaces(), data);
        auto *scroll = sheet.dialog->findChild<QScrollArea *>();
        QCOMPARE(scroll->height(), 220);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // Leaves at most 400 for what surrounds the list, so twelve rows cannot stretch the sheet.
        QVERIFY(sheet.dialog->height() <= 220 + 400);

        // The first sheet has its own storage, so the shortened list affects just the second.
        data.folders.resize(2);
        Sheet small(AppModel::Sheet::workspaces(), data);
        auto *shortList = small.dialog->findChild<QScrollArea *>();
        QVERIFY(shortList->height() < 220);
        QCOMPARE(shortList->verticalScrollBar()->maximum(), 0);
    }

    // While the selected task runs, nothing here may change its folder.
    void lockedWhileTheSelectedTaskRuns()
    {
        FakeProgram codex(codexScript());
        // The notes steer the fake program and must be in place before the model starts it.
        writeNote(codex, QStringLiteral("exec-mode"), "hang");
        writeNote(codex, QStringLiteral("limits-mode"), "hang");
        QTemporaryDir base;
        LocalData data = threeFolders(base.path());
        // The running task has to come from send(), so the prepared one is dropped and its folders
        // are kept.
        data.tasks.clear();
        data.defaultService = Service::codex;
        data.settings.codexPath = codex.path();
        Sheet sheet(AppModel::Sheet::workspaces(), data);
        sheet.model->setFolder(data.folders[0]);
        sheet.model->setInput(QStringLiteral("整理目录"));
        sheet.model->send();
        QVERIFY(sheet.model->selection());
        const QUuid id = *sheet.model->selection();
        QVERIFY(sheet.model->isRunning(id));
        // isRunning() is true before the program has got anywhere; this waits until it has really
        // started and hangs.
        QTRY_VERIFY(codex.hasNote(QStringLiteral("exec-ready")));

        QCOMPARE(sheet.rows().size(), 3);
        for (QAbstractButton *row : sheet.rows())
            QVERIFY(!row->isEnabled());
        QVERIFY(!sheet.button(chooseText)->isEnabled());
        QVERIFY(sheet.button(QStringLiteral("完成"))->isEnabled());
        // A click that got through would set gamma and close the sheet, so both the folder and the
        // visibility are checked.
        QTest::mouseClick(sheet.rows()[2], Qt::LeftButton);
        QCOMPARE(sheet.model->folder(), std::optional<QUrl>(data.folders[0]));
        QVERIFY(sheet.dialog->isVisible());

        // Another task selected: its folder may change even while the first runs.
        sheet.model->setSelection(std::nullopt);
        QVERIFY(sheet.button(chooseText)->isEnabled());
        // Selected again because stop() is given no id, and the rows below are judged for this
        // task.
        sheet.model->setSelection(id);

        sheet.model->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.model->isRunning(id), 10000);
        QCOMPARE(sheet.rows().size(), 3);
        for (QAbstractButton *row : sheet.rows())
            QVERIFY(row->isEnabled());
        QVERIFY(sheet.button(chooseText)->isEnabled());
    }
};

QTEST_MAIN(WorkspaceSettingsTest)
#include "tst_workspace_settings.moc"
