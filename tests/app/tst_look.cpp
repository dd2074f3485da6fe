// The interface font: the desktop's family, then the font system's choice for
// Chinese, so that Han text takes Simplified Chinese forms whatever the
// locale (in the C locale the font system's own fallback picks a Japanese
// face).
#include "app/VelkinApp.h"
#include "platform/ChineseFont.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

class LookTest : public QObject
{
    Q_OBJECT

private slots:
    void chineseFamilyFollowsTheDesktopFamily()
    {
        const QString desktop = QFontInfo(QGuiApplication::font()).family();
        const QString chinese = ChineseFont::preferredFamily();
        QVERIFY(!chinese.isEmpty()); // the tests run with fonts-noto-cjk
        QVERIFY(QFontDatabase::writingSystems(chinese).contains(QFontDatabase::SimplifiedChinese));

        VelkinApp::applyLook();
        QCOMPARE(QApplication::font().families(), (QStringList { desktop, chinese }));
        QCOMPARE(QApplication::font().pixelSize(), 13);

        for (const QFont::Weight weight : { QFont::Normal, QFont::Bold }) {
            QTextLayout layout(QStringLiteral("维尔金 Velkin"), Theme::font(13, weight));
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            QStringList families;
            for (const QGlyphRun &run : layout.glyphRuns())
                families.append(run.rawFont().familyName());
            QVERIFY2(families.contains(chinese), qPrintable(families.join(u", ")));
            QVERIFY2(families.contains(desktop), qPrintable(families.join(u", ")));
        }
    }
};

QTEST_MAIN(LookTest)
#include "tst_look.moc"
