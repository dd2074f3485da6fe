// The window as a screen reader meets it: no unnamed decorations on its way,
// and warning lines announced when they appear. A program of its own, since it
// listens as assistive technology does from its start.
#include "app/MainWindow.h"
#include "model/AppModel.h"
#include "support/Announcements.h"
#include "ui/TaskFileFixture.h"

#include <QAccessible>
#include <QTest>
#include <functional>

namespace {
struct Window
{
    explicit Window(const QStringList &titles = {}) : file(titles), model(file.url()), view(model)
    {
        view.show();
    }

    TaskFileFixture file;
    AppModel model;
    MainWindow view;
};
} // namespace

class WorkbenchAccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void screenReadersMeetNoUnnamedDecoration();
    void warningLinesAreAnnounced();
};

// What a screen reader walks: every element it can land on says what it is.
// Decorations (symbols, separator lines, the logo) are hidden from it instead
// of showing up as unnamed elements.
void WorkbenchAccessibilityTest::screenReadersMeetNoUnnamedDecoration()
{
    Window window({ QStringLiteral("一"), QStringLiteral("二") });
    window.model.setSelection(window.model.tasks().first().id);
    window.model.setNotice(QStringLiteral("请先填写"));
    QVERIFY(QTest::qWaitForWindowExposed(&window.view));
    QStringList unnamed;
    std::function<void(QAccessibleInterface *, const QString &)> walk
        = [&](QAccessibleInterface *node, const QString &path) {
              if (!node || node->state().invisible)
                  return;
              const QString here = path + QLatin1Char('/')
                  + (node->object() ? QString::fromLatin1(node->object()->metaObject()->className())
                                    : QStringLiteral("?"));
              const int children = node->childCount();
              const QAccessible::Role role = node->role();
              const bool decorative = role == QAccessible::Client || role == QAccessible::Graphic
                  || role == QAccessible::NoRole || role == QAccessible::Separator;
              // The text editor's own viewport belongs to the toolkit's text field.
              const bool viewport
                  = node->object() && node->object()->objectName() == QLatin1String("qt_scrollarea_viewport");
              if (children == 0 && decorative && !viewport && node->text(QAccessible::Name).isEmpty())
                  unnamed.append(here);
              for (int i = 0; i < children; ++i)
                  walk(node->child(i), here);
          };
    walk(QAccessible::queryAccessibleInterface(&window.view), QString());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
}

// A notice or storage problem appears where the reader is not: it is announced
// once when it appears or changes, not again when nothing changed.
void WorkbenchAccessibilityTest::warningLinesAreAnnounced()
{
    Window window({ QStringLiteral("一") });
    QVERIFY(QTest::qWaitForWindowExposed(&window.view));
    const Announcements heard;
    QVERIFY(heard.listening());
    window.model.setNotice(QStringLiteral("请先在左侧「模型配置」中填写 DeepSeek 的凭据。"));
    window.model.setNotice(QStringLiteral("请先在左侧「模型配置」中填写 DeepSeek 的凭据。"));
    window.model.setNotice(QStringLiteral("另一条提示"));
    window.model.setNotice(std::nullopt);
    QCOMPARE(heard.texts(),
        (QStringList { QStringLiteral("请先在左侧「模型配置」中填写 DeepSeek 的凭据。"),
            QStringLiteral("另一条提示") }));
    for (const Announcements::Alert &alert : heard.alerts)
        QCOMPARE(alert.role, QAccessible::AlertMessage);
}

QTEST_MAIN(WorkbenchAccessibilityTest)
#include "tst_workbench_accessibility.moc"
