#include "platform/InputMethods.h"

#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>

// Which input method the desktop asks for, whether Qt 6 can load it (the
// real plugins of this machine), and what the person is told when it cannot.
class InputMethodsTest : public QObject
{
    Q_OBJECT

    static QStringList installed() { return { QLibraryInfo::path(QLibraryInfo::PluginsPath) }; }

private slots:
    void requested_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("modifiers");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Qt's variable") << u"fcitx"_qs << u"@im=ibus"_qs << u"fcitx"_qs;
        QTest::newRow("X modifiers only") << QString() << u"@im=fcitx"_qs << u"fcitx"_qs;
        QTest::newRow("among other modifiers") << QString() << u"@im=ibus@other=1"_qs << u"ibus"_qs;
        QTest::newRow("spaces") << u" ibus "_qs << QString() << u"ibus"_qs;
        QTest::newRow("none named") << QString() << u"@im=none"_qs << QString();
        QTest::newRow("nothing") << QString() << QString() << QString();
    }
    void requested()
    {
        QFETCH(QString, module);
        QFETCH(QString, modifiers);
        QFETCH(QString, expected);
        QProcessEnvironment environment;
        if (!module.isNull())
            environment.insert(u"QT_IM_MODULE"_qs, module);
        if (!modifiers.isNull())
            environment.insert(u"XMODIFIERS"_qs, modifiers);
        QCOMPARE(InputMethods::requested(environment), expected);
    }

    void availability_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("available");
        // IBus's module ships with Qt; fcitx5's comes with fcitx5-frontend-qt6, installed here.
        QTest::newRow("ibus") << u"ibus"_qs << true;
        QTest::newRow("compose") << u"compose"_qs << true;
        QTest::newRow("fcitx") << u"fcitx"_qs << true;
        QTest::newRow("fcitx5, other case") << u"FCITX5"_qs << true;
        QTest::newRow("none") << u"none"_qs << true;
        QTest::newRow("unknown") << u"velkin-absent"_qs << false;
    }
    void availability()
    {
        QFETCH(QString, name);
        QFETCH(bool, available);
        QCOMPARE(InputMethods::isAvailable(name, installed()), available);
    }

    // A machine without fcitx5's Qt 6 module: no plugin folder has it.
    void missingFcitxIsNamedByItsPackage()
    {
        QTemporaryDir empty;
        QVERIFY(!InputMethods::isAvailable(u"fcitx"_qs, { empty.path() }));
        QCOMPARE(InputMethods::missingNotice(u"fcitx"_qs),
            u"未找到输入法的 Qt 6 支持（fcitx5-frontend-qt6），中文输入可能不可用。"_qs);
        QCOMPARE(InputMethods::missingNotice(u"uim"_qs),
            u"未找到输入法的 Qt 6 支持（uim），中文输入可能不可用。"_qs);
    }

    // At start: a module only XMODIFIERS names is handed to Qt; one that
    // cannot be loaded gives the notice and is left as it was.
    void prepare()
    {
        qunsetenv("QT_IM_MODULE");
        qputenv("XMODIFIERS", "@im=ibus");
        QCOMPARE(InputMethods::prepare(), std::nullopt);
        QCOMPARE(qgetenv("QT_IM_MODULE"), QByteArray("ibus"));

        qputenv("QT_IM_MODULE", "velkin-absent");
        QCOMPARE(InputMethods::prepare(),
            std::optional(u"未找到输入法的 Qt 6 支持（velkin-absent），中文输入可能不可用。"_qs));
        QCOMPARE(qgetenv("QT_IM_MODULE"), QByteArray("velkin-absent"));
    }
};

QTEST_GUILESS_MAIN(InputMethodsTest)
#include "tst_inputmethods.moc"
