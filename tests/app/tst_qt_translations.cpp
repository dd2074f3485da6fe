/*
 * Checks the Chinese texts that QtTranslations::install gives Qt's own widgets, and that a failed
 * install leaves them English. The tests build real fields, dialogs and button boxes after the
 * install and compare the texts they show, partly through the helpers. Translators are
 * application-wide state, so cleanup takes them away between tests and data rows; the
 * missing-folder test depends on that.
 */
#include "app/QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTranslator>
#include <QTreeView>
#include <functional>
#include <memory>

namespace {

// A text field's standard context menu entries, without their shortcuts.
using MenuOf = std::function<QStringList()>;

// Keeps the text before the tab: "&Copy\tCtrl+C" becomes "&Copy", and an entry without a tab stays
// whole. The menu is the caller's to delete; declared after the field, it is destroyed first.
template<typename Field> QStringList entries()
{
    Field field;
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    }
    return texts;
}

// Finds the label by the object name Qt gives it; when there is none, the empty result fails the
// caller's comparison instead of crashing the test.
QString labelText(const QFileDialog &dialog, const char *name)
{
    const auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QString();
}

QStringList columnTitles(const QFileDialog &dialog)
{
    QStringList titles;
    if (const auto *tree = dialog.findChild<QTreeView *>()) {
        for (int column = 0; column < tree->model()->columnCount(); ++column)
            titles << tree->model()->headerData(column, Qt::Horizontal).toString();
    }
    return titles;
}

} // namespace

class QtTranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The texts must be Chinese even when the process's locale is not.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Runs after each test and each data row, failed ones included. Removal reaches translators at
    // any depth under qApp, but only direct children are deleted, since a nested one goes with its
    // parent and must not be deleted twice.
    void cleanup()
    {
        for (QTranslator *translator : qApp->findChildren<QTranslator *>())
            QCoreApplication::removeTranslator(translator);
        qDeleteAll(qApp->findChildren<QTranslator *>(Qt::FindDirectChildrenOnly));
    }

    void textFieldMenus_data()
    {
        QTest::addColumn<MenuOf>("menuOf");

        // Every kind of text field the windows use: key and search fields,
        // the composer's editor, read-only texts.
        QTest::newRow("line edit") << MenuOf(entries<QLineEdit>);
        QTest::newRow("text edit") << MenuOf(entries<QTextEdit>);
        QTest::newRow("plain text edit") << MenuOf(entries<QPlainTextEdit>);
    }

    void textFieldMenus()
    {
        QFETCH(MenuOf, menuOf);
        QVERIFY(QtTranslations::install(*qApp));

        // The row holds a function rather than a finished list, so the menu is built here, with
        // the translators already in place.
        const QStringList texts = menuOf();
        // Further entries and the order are left open; a failure prints the texts that were found.
        for (const char *text : { "撤消(&U)", "重做(&R)", "剪切(&T)", "复制(&C)", "粘贴(&P)", "全选" })
            QVERIFY2(texts.contains(QString::fromUtf8(text)), qPrintable(texts.join(QLatin1Char(' '))));
    }

    void filePanelAndStandardButtons()
    {
        QVERIFY(QtTranslations::install(*qApp));

        QFileDialog dialog;
        // The labels and the tree view are child widgets of Qt's own dialog; a native one would
        // leave nothing to find.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(labelText(dialog, "lookInLabel"), QStringLiteral("查找范围："));
        QCOMPARE(labelText(dialog, "fileNameLabel"), QStringLiteral("文件名称(&N)："));
        QCOMPARE(labelText(dialog, "fileTypeLabel"), QStringLiteral("文件类型："));
        QCOMPARE(columnTitles(dialog),
            (QStringList { QStringLiteral("名称"), QStringLiteral("体积"), QStringLiteral("类型"),
                QStringLiteral("修改日期") }));
        // The Type column's words for a folder and for anything else.
        QCOMPARE(QFileIconProvider().type(QFileInfo(QDir::tempPath())), QStringLiteral("文件夹"));
        QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Unknown"), QStringLiteral("未知"));

        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    }

    void missingFolderKeepsEnglish()
    {
        QTemporaryDir empty;
        // A path inside a fresh temporary folder, so nothing can exist there.
        const QString missing = empty.path() + QStringLiteral("/absent");
        QVERIFY(!QtTranslations::install(*qApp, missing));
        // Besides returning false, a failed install must leave no translator behind.
        QVERIFY(qApp->findChildren<QTranslator *>().isEmpty());

        QVERIFY(entries<QLineEdit>().contains(QStringLiteral("&Copy")));
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(labelText(dialog, "lookInLabel"), QStringLiteral("Look in:"));
        QDialogButtonBox buttons(QDialogButtonBox::Ok);
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
    }
};

// Creates the QApplication that the widgets and qApp need.
QTEST_MAIN(QtTranslationsTest)
#include "tst_qt_translations.moc"
