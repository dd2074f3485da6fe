// A real Chinese input method in the editor: fcitx5 with its pinyin engine on
// the test session's bus and display, keys typed through the X server.
// Return while pinyin is composing confirms the letters and sends nothing; the
// next Return sends once.
#include "ime/InputMethodTestSupport.h"
#include "ui/composer/ComposerFixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QInputMethodEvent>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {
// Runs a short command and returns what it printed, trimmed.
QString output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return QStringLiteral("<timed out>");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

const char profile[] = R"([Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
)";
} // namespace

class InputMethodTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void returnConfirmsPinyinThenSends();

private:
    QTemporaryDir m_home;
    QProcess m_fcitx;
};

void InputMethodTest::initTestCase()
{
    for (const char *tool : { "fcitx5", "fcitx5-remote", "xdotool" })
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
    QVERIFY2(QGuiApplication::platformName() == QStringLiteral("xcb"), "needs an X display");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY2(
        !QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.fcitx.Fcitx5")),
        "another fcitx5 runs on this bus");

    // A fresh profile every run: fcitx5 keeps what was typed, which would
    // change the candidates of later runs.
    QVERIFY(m_home.isValid());
    QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("config/fcitx5"))));
    QFile file(m_home.filePath(QStringLiteral("config/fcitx5/profile")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(profile);
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    m_fcitx.setProcessEnvironment(environment);
    // Its log goes to a file, shown only when it did not come up.
    m_fcitx.setProcessChannelMode(QProcess::MergedChannels);
    m_fcitx.setStandardOutputFile(m_home.filePath(QStringLiteral("fcitx5.log")));
    m_fcitx.start(QStringLiteral("fcitx5"),
        { QStringLiteral("--disable=wayland,waylandim,ibusfrontend,fcitx4frontend,kimpanel,notificationitem,"
                         "notifications,clipboard") });
    QVERIFY2(m_fcitx.waitForStarted(), qPrintable(m_fcitx.errorString()));
    const bool up = QTest::qWaitFor(
        [] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.fcitx.Fcitx5"));
        },
        20000);
    if (!up) {
        QFile log(m_home.filePath(QStringLiteral("fcitx5.log")));
        if (log.open(QIODevice::ReadOnly))
            qWarning().noquote() << log.readAll();
    }
    QVERIFY2(up, "fcitx5 did not take its name on the session bus");
}

void InputMethodTest::cleanupTestCase()
{
    if (m_fcitx.state() == QProcess::NotRunning)
        return;
    m_fcitx.terminate();
    if (!m_fcitx.waitForFinished(5000))
        m_fcitx.kill();
    m_fcitx.waitForFinished(5000);
}

void InputMethodTest::returnConfirmsPinyinThenSends()
{
    ComposerFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    EditorEvents events;
    f.editor()->installEventFilter(&events);
    const QString window = QString::number(f.window.winId());
    QVERIFY(xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window }));
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.composer->focusEditor();
    QTRY_VERIFY(f.editor()->hasFocus());

    // The editor has an input context in fcitx5; switch it to pinyin.
    const QString remote = QStringLiteral("fcitx5-remote");
    QTRY_COMPARE_WITH_TIMEOUT(output(remote, {}), QStringLiteral("1"), 20000);
    QCOMPARE(QProcess::execute(remote, { QStringLiteral("-o") }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(output(remote, { QStringLiteral("-n") }), QStringLiteral("pinyin"), 20000);

    // The first key loads the language model: wait for its effect, then undo it.
    QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("n") }));
    QTRY_COMPARE_WITH_TIMEOUT(events.preedit, QStringLiteral("n"), 20000);
    QVERIFY(f.editor()->hasMarkedText());
    QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
    QTRY_VERIFY(events.preedit.isEmpty());
    QVERIFY(!f.editor()->hasMarkedText());
    QCOMPARE(f.editor()->toPlainText(), QString());

    QVERIFY(xdotool({ QStringLiteral("type"), QStringLiteral("nihao") }));
    QTRY_COMPARE_WITH_TIMEOUT(events.preedit, QStringLiteral("ni hao"), 20000);
    QVERIFY(f.editor()->hasMarkedText());
    QVERIFY(!f.composer->placeholder()->isVisible());
    QCOMPARE(f.model->input(), QString());

    // Return commits the letters; its press never reaches the editor, only
    // its release, and by then the commit has arrived.
    QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
    QTRY_COMPARE(events.returnReleases, 1);
    QCOMPARE(events.commits, QStringList { QStringLiteral("nihao") });
    QVERIFY(!f.editor()->hasMarkedText());
    QCOMPARE(f.editor()->toPlainText(), QStringLiteral("nihao"));
    QCOMPARE(f.model->input(), QStringLiteral("nihao"));
    QCOMPARE(f.sentTasks(), 0);

    QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
    QTRY_COMPARE(events.returnReleases, 2);
    QCOMPARE(events.returnPresses, 1);
    QCOMPARE(f.sentTasks(), 1);
    QCOMPARE(f.model->data().tasks.first().messages.first().text, QStringLiteral("nihao"));
    QCOMPARE(f.editor()->toPlainText(), QString());
}

int main(int argc, char **argv)
{
    // Before the application exists: the input-method plugin is chosen at start.
    qputenv("QT_IM_MODULE", "fcitx");
    qputenv("XMODIFIERS", "@im=fcitx");
    QApplication app(argc, argv);
    InputMethodTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_input_method.moc"
