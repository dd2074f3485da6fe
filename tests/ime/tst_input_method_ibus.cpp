// IBus, the other input method of Debian's desktops, in the editor: its
// daemon with the libpinyin engine on the test session's bus and display, keys
// typed through the X server, Qt's own IBus module in between. Space takes
// the first candidate, as a person picks it.
#include "ime/InputMethodTestSupport.h"
#include "ui/composer/ComposerFixture.h"

#include <QDeadlineTimer>
#include <QInputMethodEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

bool daemonUp = false;

} // namespace

class InputMethodIbusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pinyinTypesChinese();
};

void InputMethodIbusTest::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QStringLiteral("xcb"), "needs an X display");
    QVERIFY2(daemonUp, "ibus-daemon did not come up, or has no libpinyin engine");
}

void InputMethodIbusTest::pinyinTypesChinese()
{
    ComposerFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    EditorEvents events;
    f.editor()->installEventFilter(&events);
    QVERIFY(xdotool(
        { QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(f.window.winId()) }));
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.composer->focusEditor();
    QTRY_VERIFY(f.editor()->hasFocus());

    QVERIFY(xdotool({ QStringLiteral("type"), QStringLiteral("nihao") }));
    // The engine shows its best sentence while composing.
    QTRY_VERIFY_WITH_TIMEOUT(!events.preedit.isEmpty(), 20000);
    QVERIFY(f.editor()->hasMarkedText());
    QCOMPARE(f.model->input(), QString());

    QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("space") }));
    QTRY_COMPARE_WITH_TIMEOUT(events.commits, QStringList { QStringLiteral("你好") }, 20000);
    QVERIFY(!f.editor()->hasMarkedText());
    QCOMPARE(f.editor()->toPlainText(), QStringLiteral("你好"));
    QCOMPARE(f.model->input(), QStringLiteral("你好"));
}

// Output of a command, trimmed; empty when it fails.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput().trimmed();
}

int main(int argc, char **argv)
{
    // Before the application exists: the input-method module is chosen at
    // start, and IBus's module looks for the daemon only then, through the
    // configuration folder they share (a fresh one for this run).
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("QT_IM_MODULE", "ibus");
    qputenv("XMODIFIERS", "@im=ibus");
    const bool tools = !QStandardPaths::findExecutable(QStringLiteral("ibus-daemon")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    if (tools) {
        // Its settings in memory, no panel: nothing of the desktop's is needed or touched.
        QProcess::execute(QStringLiteral("ibus-daemon"),
            { QStringLiteral("--daemonize"), QStringLiteral("--replace"), QStringLiteral("--panel=disable"),
                QStringLiteral("--config=/usr/libexec/ibus-memconf") });
        // Up once it has an address ("(null)" before); the engine takes a moment more.
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && !daemonUp) {
            const QByteArray address = run(u"ibus"_qs, { u"address"_qs });
            if (!address.isEmpty() && address != "(null)") {
                run(u"ibus"_qs, { u"engine"_qs, u"libpinyin"_qs });
                daemonUp = run(u"ibus"_qs, { u"engine"_qs }) == "libpinyin";
            }
            if (!daemonUp)
                QThread::msleep(100);
        }
    }
    int status;
    {
        QApplication app(argc, argv);
        InputMethodIbusTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    if (tools)
        run(u"ibus"_qs, { u"exit"_qs });
    return status;
}

#include "tst_input_method_ibus.moc"
