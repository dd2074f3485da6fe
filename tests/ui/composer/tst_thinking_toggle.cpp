// The "深度思考" switch: where it shows, what it shows and what a click changes.
#include "ui/WorkspaceFixture.h"
#include "ui/composer/ThinkingToggle.h"

#include <QTest>

using namespace WorkspaceTest;

class ThinkingToggleTest : public QObject
{
    Q_OBJECT

private slots:
    void followsTheTaskAndTheNewTaskChoice()
    {
        TaskDocument quiet = task(Service::deepSeek, { message(Message::Role::user, QStringLiteral("问")) });
        quiet.thinking = false;
        const TaskDocument codex = task(Service::codex, {});
        Workspace w({ quiet, codex });
        auto *toggle = w.view->findChild<ThinkingToggle *>();
        QVERIFY(toggle);
        QCOMPARE(toggle->accessibleName(), QStringLiteral("深度思考"));

        // A new DeepSeek task: on unless chosen otherwise; a click is remembered.
        QVERIFY(toggle->isVisible() && toggle->isEnabled() && toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!toggle->isChecked());
        QCOMPARE(w.model->data().settings.deepSeekThinking, std::optional<bool>(false));
        QCOMPARE(toggle->accessibleValue(), QStringLiteral("已关闭"));

        // Not offered for another service.
        w.model->setSelection(codex.id);
        QVERIFY(!toggle->isVisible());

        // A task shows its own choice, and a click changes only what the task keeps.
        w.model->setSelection(quiet.id);
        QVERIFY(toggle->isVisible() && !toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->isChecked());
        QCOMPARE(w.model->task()->thinking, std::optional<bool>(true));

        // Locked while the task runs.
        AppModelInternals::setRunning(*w.model, quiet.id, true);
        QVERIFY(!toggle->isEnabled());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(w.model->task()->thinking, std::optional<bool>(true));
        AppModelInternals::setRunning(*w.model, quiet.id, false);
        QVERIFY(toggle->isEnabled());
    }
};

QTEST_MAIN(ThinkingToggleTest)
#include "tst_thinking_toggle.moc"
