// The interface font: the desktop's family, then the font system's choice for
// Chinese, so that Han text takes Simplified Chinese forms whatever the
// locale (in the C locale the font system's own fallback picks a Japanese
// face), and a window's first frame is painted after its start-up work.
#include "app/FirstFrame.h"
#include "app/VelkinApp.h"
#include "platform/ChineseFont.h"
#include "ui/style/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

namespace {

class PaintCounter : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// Zero-delay timers fire in the order they were started.
void runZeroTimersStartedSoFar()
{
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    QTRY_VERIFY(fired);
}

} // namespace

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

    void firstFrameCallsBackAfterThePaintOnce()
    {
        PaintCounter window;
        window.resize(200, 100);
        window.show();
        int calls = 0;
        int paintsBefore = -1;
        FirstFrame::whenPainted(&window, [&] {
            ++calls;
            paintsBefore = window.paints;
        });
        QTRY_COMPARE(calls, 1);
        QVERIFY(paintsBefore >= 1);

        window.hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.repaint();
        runZeroTimersStartedSoFar();
        QCOMPARE(calls, 1);
    }
};

QTEST_MAIN(LookTest)
#include "tst_look.moc"
