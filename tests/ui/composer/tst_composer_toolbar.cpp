// The composer's attachments, drops, work-folder menu and skill choice against
// the real model.
#include "ComposerFixture.h"
#include "store/TaskSkill.h"
#include "support/FileManagerStandIn.h"
#include "support/PdfFixture.h"
#include "ui/composer/AttachmentChip.h"
#include "ui/composer/ChipStrip.h"
#include "ui/composer/SkillPicker.h"
#include "ui/style/SurfaceStyle.h"
#include "ui/style/SymbolButton.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {
// A folder as given; a file by that name in the test's own folder, written
// for real since files are read when attached.
QUrl file(const QString &path)
{
    // A trailing slash marks a folder: the path goes into the URL as given and nothing is created
    // on disk, so "/tmp/项目/" need not exist.
    if (path.endsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(path);
    // One folder serves the whole test run and is removed at exit. Calling file() twice with the
    // same name therefore gives the same URL, which the tests rely on when they build expected
    // values.
    static QTemporaryDir folder;
    // Only the last section counts: "/tmp/季度 #2.pdf" becomes "季度 #2.pdf" inside the temporary
    // folder, so two paths that end alike share one file.
    const QString name = path.section(QLatin1Char('/'), -1);
    const QString real = folder.filePath(name);
    QFile out(real);
    // The content is written on the first call only; later calls find the file and leave it
    // untouched.
    if (!out.exists() && out.open(QIODevice::WriteOnly))
        out.write(name.endsWith(QStringLiteral(".pdf"))
                ? PdfFixture::withPages({ QStringLiteral("季度数字") })
                : QByteArray("参考文字"));
    // fromLocalFile encodes the "#" in a name, where parsing the same text as a URL would cut it
    // off as a fragment.
    return QUrl::fromLocalFile(real);
}

QStringList chipNames(const Composer *composer)
{
    // Names come from the remove buttons, so expected values carry the prefix "移除附件 " before the
    // file name.
    QStringList names;
    for (const AttachmentChip *chip : composer->chipStrip()->chips())
        names.append(chip->removeButton()->accessibleName());
    return names;
}

const TaskSkill &skill(const QString &id)
{
    for (const TaskSkill &skill : TaskSkill::catalog()) {
        if (skill.id == id)
            return skill;
    }
    // qFatal ends the process, which is why no return follows the loop; an id that is not in the
    // catalog stops the run instead of failing one row.
    qFatal("no skill %s in the catalog", qPrintable(id));
}
} // namespace

class ComposerToolbarTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other tests. skillPickerOptions() picks entry 3 of the menu, which exists
    // only if the catalog holds at least two skills after the two fixed entries.
    void initTestCase() { QVERIFY(TaskSkill::catalog().size() >= 3); }
    void chipsFollowTheDraftsFiles();
    void wheelMovesOverflowingChips();
    void drops_data();
    void drops();
    void folderMenu_data();
    void folderMenu();
    void folderMenuActions();
    void revealShowsTheFolderInTheFileManager();
    void skillPickerOptions();
    void skillLine_data();
    void skillLine();
    void skillLineFollowsEachKeystroke();
};

// Attaching through the panel shows a chip per file and the note; removing
// the last chip hides both.
void ComposerToolbarTest::chipsFollowTheDraftsFiles()
{
    ComposerFixture f;
    // isVisible() is true only inside a shown window, so without this wait the hidden checks below
    // would pass for the wrong reason.
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QVERIFY(!f.composer->chipStrip()->isVisible());
    QVERIFY(!f.composer->attachmentNote()->isVisible());
    QCOMPARE(f.composer->attachButton()->accessibleName(), QStringLiteral("添加参考文件"));
    QCOMPARE(f.composer->attachButton()->toolTip(), QStringLiteral("添加文本或 PDF 文件"));

    // The panel's answer has to be in place before the click, since the click is what asks for it.
    f.panel->answer = { file(QStringLiteral("/tmp/notes.txt")), file(QStringLiteral("/tmp/季度 #2.pdf")) };
    f.composer->attachButton()->click();
    QCOMPARE(f.panel->asked.size(), 1);
    // Reading the files may finish after the click returns, so the comparison is retried while
    // events run. The chips keep the order in which the panel gave the files.
    QTRY_COMPARE(chipNames(f.composer),
        (QStringList { QStringLiteral("移除附件 notes.txt"), QStringLiteral("移除附件 季度 #2.pdf") }));
    QVERIFY(f.composer->chipStrip()->isVisible());
    QVERIFY(f.composer->attachmentNote()->isVisible());
    QCOMPARE(f.composer->attachmentNote()->text(), QStringLiteral("发送时，所选服务会收到附件文字。"));
    // The single label holds the bare file name, without its folder and with the "#" intact.
    const QList<QLabel *> labels = f.composer->chipStrip()->chips().last()->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->text(), QStringLiteral("季度 #2.pdf"));

    // The model drops the file at once; the other URL is built again with file(), which gives the
    // same path.
    f.composer->chipStrip()->chips().first()->removeButton()->click();
    QCOMPARE(f.model->files(), QList<QUrl> { file(QStringLiteral("/tmp/季度 #2.pdf")) });
    QTRY_COMPARE(chipNames(f.composer), QStringList { QStringLiteral("移除附件 季度 #2.pdf") });
    // The chips are fetched anew: the first one is now the PDF, not the chip removed above.
    f.composer->chipStrip()->chips().first()->removeButton()->click();
    QVERIFY(f.model->files().isEmpty());
    QVERIFY(!f.composer->chipStrip()->isVisible());
    QVERIFY(!f.composer->attachmentNote()->isVisible());
}

// Six chips overflow the composer; the ordinary wheel (real turns from the X
// server) moves them sideways and back.
void ComposerToolbarTest::wheelMovesOverflowingChips()
{
    ComposerFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    for (int i = 0; i < 6; ++i)
        f.panel->answer.append(file(QStringLiteral("/tmp/一份相当长的参考资料第%1部分.txt").arg(i)));
    f.composer->attachButton()->click();
    ChipStrip *strip = f.composer->chipStrip();
    // A maximum above zero is the proof that the six long names do not fit; without overflow the
    // wheel would have nothing to move.
    QTRY_VERIFY(strip->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(strip->horizontalScrollBar()->value(), 0);
    // xdotool moves the real pointer, so it needs screen coordinates and not those of the strip.
    const QPoint at = strip->mapToGlobal(strip->rect().center());
    // Returns the exit code of xdotool, so comparing it with 0 also fails when the program is
    // absent or cannot start.
    auto turn = [&](const char *button) {
        return QProcess::execute(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QString::fromLatin1(button) });
    };
    QCOMPARE(turn("5"), 0); // down
    // The turn reaches the window through the event loop some time after xdotool has ended, hence
    // the retry.
    QTRY_VERIFY(strip->horizontalScrollBar()->value() > 0);
    const int moved = strip->horizontalScrollBar()->value();
    QCOMPARE(turn("4"), 0); // up
    // Asks only for movement back, not for 0, because the distance of one wheel step is not fixed
    // here.
    QTRY_VERIFY(strip->horizontalScrollBar()->value() < moved);
}

void ComposerToolbarTest::drops_data()
{
    QTest::addColumn<QList<QUrl>>("urls"); // none: a drag of text only
    QTest::addColumn<bool>("target");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QList<QUrl>>("files");
    const QUrl a = file(QStringLiteral("/tmp/a.txt"));
    const QUrl b = file(QStringLiteral("/tmp/b.md"));
    const QUrl web(QStringLiteral("https://example.com/c.txt"));
    // The web address sits between the two files to show that it is left out while the files keep
    // their order.
    QTest::newRow("files and other items")
        << QList<QUrl> { a, web, b } << true << true << QList<QUrl> { a, b };
    // Here the two flags differ: the composer lights up while the drag is over it, yet the drop
    // itself is refused.
    QTest::newRow("only other items") << QList<QUrl> { web, QUrl(QStringLiteral("mailto:x@example.com")) }
                                      << true << false << QList<QUrl>();
    QTest::newRow("text, no locations") << QList<QUrl>() << false << false << QList<QUrl>();
}

void ComposerToolbarTest::drops()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, target);
    QFETCH(bool, accepted);
    QFETCH(QList<QUrl>, files);
    ComposerFixture f;
    QMimeData data;
    // The text is a path on purpose: it must become neither an attachment nor typed input.
    if (urls.isEmpty())
        data.setText(QStringLiteral("/tmp/a.txt"));
    else
        data.setUrls(urls);
    bool whileOver = false;
    QCOMPARE(f.drop(&data, &whileOver), accepted);
    // The highlight seen during the drag is checked apart from the result of the drop, because
    // links that are not files light it up and are still refused.
    QCOMPARE(whileOver, target);
    QVERIFY(!f.composer->dropTarget());
    // The list is compared only once no file is being read; earlier it could still be incomplete.
    QTRY_COMPARE(f.model->filesReading(), 0);
    QCOMPARE(f.model->files(), files);
    QCOMPARE(f.model->input(), QString()); // never pasted as text

    // A drag that leaves without dropping ends the highlight too.
    data.setUrls({ file(QStringLiteral("/tmp/d.txt")) });
    // The event is sent straight to the composer. In the text row the data now holds both the old
    // text and a file URL, and the URL is enough to light the highlight.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.composer, &enter);
    QVERIFY(f.composer->dropTarget());
    QDragLeaveEvent leave;
    QApplication::sendEvent(f.composer, &leave);
    QVERIFY(!f.composer->dropTarget());
}

void ComposerToolbarTest::folderMenu_data()
{
    QTest::addColumn<QString>("folder"); // empty: none
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QStringList>("items");
    const QString longName = QStringLiteral("一个名字非常非常长的工作文件夹用来看截断是否生效的例子");
    // "报表" is in each row because folderMenu() chooses that folder first, and earlier folders stay
    // on offer. "-" stands for a separator.
    QTest::newRow("no folder") << QString() << QStringLiteral("选择文件夹")
                               << QStringLiteral("选择本地工作文件夹")
                               << QStringList { QStringLiteral("选择文件夹…"), QStringLiteral("报表") };
    QTest::newRow("a folder") << QStringLiteral("/tmp/项目/") << QStringLiteral("项目")
                              << QStringLiteral("/tmp/项目")
                              << QStringList { QStringLiteral("选择文件夹…"), QStringLiteral("项目"),
                                     QStringLiteral("报表"), QStringLiteral("-"),
                                     QStringLiteral("在文件管理器中显示"), QStringLiteral("取消选择") };
    QTest::newRow("a name like markup")
        << QStringLiteral("/tmp/<i>R&D/") << QStringLiteral("<i>R&D") << QStringLiteral("/tmp/<i>R&D")
        << QStringList { QStringLiteral("选择文件夹…"), QStringLiteral("<i>R&D"), QStringLiteral("报表"),
               QStringLiteral("-"), QStringLiteral("在文件管理器中显示"), QStringLiteral("取消选择") };
    // The name has 27 characters, the only label here above the 20 that folderMenu() uses to tell
    // long from short.
    QTest::newRow("a long name") << QStringLiteral("/tmp/") + longName + QLatin1Char('/') << longName
                                 << QStringLiteral("/tmp/") + longName
                                 << QStringList { QStringLiteral("选择文件夹…"), longName,
                                        QStringLiteral("报表"), QStringLiteral("-"),
                                        QStringLiteral("在文件管理器中显示"), QStringLiteral("取消选择") };
}

// The menu's label, tooltip and items with and without a folder; a long name
// is cut at 185 points.
void ComposerToolbarTest::folderMenu()
{
    QFETCH(QString, folder);
    QFETCH(QString, label);
    QFETCH(QString, toolTip);
    QFETCH(QStringList, items);
    ComposerFixture f;
    // Chosen first and then replaced or cleared, so that the menu has an earlier folder to list.
    f.model->setFolder(file(QStringLiteral("/tmp/报表/")));
    f.model->setFolder(folder.isEmpty() ? std::nullopt : std::optional<QUrl>(file(folder)));
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));

    FolderMenu *menu = f.composer->folderMenu();
    QCOMPARE(menu->label().text, label);
    QCOMPARE(menu->label().symbol, QStringLiteral("folder"));
    // What a tooltip shows: markup read as markup, anything else as it is.
    QTextDocument shown;
    // Shown as markup, a raw "<i>" would vanish from the plain text, so the comparison below fails
    // unless the tooltip protects the name.
    if (Qt::mightBeRichText(menu->toolTip()))
        shown.setHtml(menu->toolTip());
    else
        shown.setPlainText(menu->toolTip());
    QCOMPARE(shown.toPlainText(), toolTip);
    // "&" in a folder name is no shortcut letter on the button either.
    QVERIFY2(menu->shortcut().isEmpty(), qPrintable(menu->shortcut().toString()));
    QStringList enabled;
    QCOMPARE(f.menuItems(&enabled), items);
    // The pattern drops the entries that start with "-", so every real item has to be enabled and
    // the separator must not be counted.
    QCOMPARE(enabled, items.filter(QRegularExpression(QStringLiteral("^[^-]"))));
    // The width the label would take uncut. The button gets that width or the maximum, whichever
    // is smaller, and only the long name may exceed the maximum.
    const int natural = qCeil(SurfaceStyle::labelSize(menu->label()).width());
    QCOMPARE(menu->width(), qMin(natural, FolderMenu::maximumWidth));
    QCOMPARE(natural > FolderMenu::maximumWidth, label.size() > 20);
}

// Choosing, switching and clearing through the menu's items.
void ComposerToolbarTest::folderMenuActions()
{
    ComposerFixture f;
    const QUrl chosen = file(QStringLiteral("/tmp/选好的/"));
    f.panel->answer = { chosen };
    f.chooseMenuItem(QStringLiteral("选择文件夹…"));
    QCOMPARE(f.panel->asked.size(), 1);
    QVERIFY(f.panel->asked.first().canChooseDirectories);
    QCOMPARE(f.model->folder(), std::optional<QUrl>(chosen));
    QCOMPARE(f.composer->folderMenu()->label().text, QStringLiteral("选好的"));

    // Clearing the choice keeps the folder in the menu, which is what lets the next step choose it
    // again by name without the panel.
    f.chooseMenuItem(QStringLiteral("取消选择"));
    QCOMPARE(f.model->folder(), std::nullopt);
    QCOMPARE(f.composer->folderMenu()->label().text, QStringLiteral("选择文件夹"));
    f.chooseMenuItem(QStringLiteral("选好的"));
    QCOMPARE(f.model->folder(), std::optional<QUrl>(chosen));
}

void ComposerToolbarTest::revealShowsTheFolderInTheFileManager()
{
    FileManagerStandIn standIn;
    // Checked first, so that a failed registration shows here and not later as a missing call.
    QVERIFY(standIn.isRegistered());
    ComposerFixture f;
    const QUrl folder = file(QStringLiteral("/tmp/项目/"));
    f.model->setFolder(folder);
    f.chooseMenuItem(QStringLiteral("在文件管理器中显示"));
    QTRY_COMPARE(standIn.calls().size(), 1);
    QCOMPARE(standIn.calls().first().uris, QStringList { QString::fromUtf8(folder.toEncoded()) });
}

void ComposerToolbarTest::skillPickerOptions()
{
    ComposerFixture f;
    SkillPicker *picker = f.composer->skillPicker();
    QCOMPARE(picker->accessibleName(), QStringLiteral("技能"));
    QCOMPARE(picker->toolTip(), QStringLiteral("自动匹配或手动选择任务技能"));
    QStringList texts { QStringLiteral("自动匹配技能"), QStringLiteral("不使用技能") };
    QStringList values { QStringLiteral("auto"), QStringLiteral("off") };
    // The skills follow the two fixed entries in catalog order; the comparison below covers order
    // and count as well as wording.
    for (const TaskSkill &skill : TaskSkill::catalog()) {
        texts.append(skill.title);
        values.append(skill.id);
    }
    QStringList shownTexts, shownValues;
    for (int i = 0; i < picker->count(); ++i) {
        shownTexts.append(picker->itemText(i));
        shownValues.append(picker->itemData(i).toString());
    }
    QCOMPARE(shownTexts, texts);
    QCOMPARE(shownValues, values);
    QCOMPARE(picker->currentText(), QStringLiteral("自动匹配技能"));

    // Both ways: a choice goes to the draft, the draft's mode shows.
    picker->activated(3);
    // The signal is emitted by hand, as if the user had picked the entry. Entries 0 and 1 are
    // "auto" and "off", so 3 is the second skill of the catalog.
    QCOMPARE(f.model->skillMode(), values[3]);
    f.model->setSkillMode(QStringLiteral("off"));
    QCOMPARE(picker->currentText(), QStringLiteral("不使用技能"));
}

void ComposerToolbarTest::skillLine_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("skillID"); // empty: no line
    QTest::newRow("auto, matching text")
        << QStringLiteral("auto") << QStringLiteral("帮我写本周周报") << QStringLiteral("report");
    QTest::newRow("auto, no match") << QStringLiteral("auto") << QStringLiteral("你好") << QString();
    // The text alone would match "report", as in the first row; the choice made by hand wins.
    QTest::newRow("chosen by hand") << QStringLiteral("translate") << QStringLiteral("帮我写本周周报")
                                    << QStringLiteral("translate");
    QTest::newRow("chosen, empty text")
        << QStringLiteral("translate") << QString() << QStringLiteral("translate");
    QTest::newRow("no skill") << QStringLiteral("off") << QStringLiteral("帮我写本周周报") << QString();
}

void ComposerToolbarTest::skillLine()
{
    QFETCH(QString, mode);
    QFETCH(QString, text);
    QFETCH(QString, skillID);
    ComposerFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.model->setInput(text);
    f.model->setSkillMode(mode);
    QCOMPARE(f.composer->skillLine()->isVisible(), !skillID.isEmpty());
    // Leaves before skill() is called, since an empty id would end the whole run there.
    if (skillID.isEmpty())
        return;
    QCOMPARE(f.composer->skillLineText()->text(), QStringLiteral("本次使用 ") + skill(skillID).title);
    QCOMPARE(f.composer->skillLine()->toolTip(), skill(skillID).summary);
}

// In automatic mode the line comes and goes as the words are typed.
void ComposerToolbarTest::skillLineFollowsEachKeystroke()
{
    ComposerFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QStringList shown;
    for (const QChar c : QStringLiteral("写周报")) {
        // Chinese characters have no key code of their own, so each goes in as the text of an
        // unknown key.
        QTest::sendKeyEvent(QTest::Click, f.editor(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        shown.append(f.composer->skillLine()->isVisible() ? f.composer->skillLineText()->text() : QString());
    }
    QTest::keyClick(f.editor(), Qt::Key_Backspace);
    shown.append(f.composer->skillLine()->isVisible() ? f.composer->skillLineText()->text() : QString());
    const QString report = QStringLiteral("本次使用 ") + skill(QStringLiteral("report")).title;
    // One entry for each step: after "写", after "写周", after "写周报", and after Backspace brings back
    // "写周". Only the third matches, and an empty string means the line was hidden.
    QCOMPARE(shown, (QStringList { QString(), QString(), report, QString() }));
}

QTEST_MAIN(ComposerToolbarTest)
#include "tst_composer_toolbar.moc"
