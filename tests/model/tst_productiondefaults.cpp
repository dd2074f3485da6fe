// The values the program runs with when nothing overrides them. Every other
// test sets its own keyring item and short durations, so only this one would
// notice a slip in them.
#include "model/AppModel.h"
#include "store/Credentials.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

namespace {
int milliseconds(std::chrono::milliseconds duration)
{
    return int(duration.count());
}
} // namespace

class ProductionDefaultsTest : public QObject
{
    Q_OBJECT

private slots:
    // Renaming it would lose every credential people have stored.
    void keyringItemName()
    {
        QCOMPARE(Credentials::keyringService(), QStringLiteral("app.velkin.desktop.providers"));
    }

    void serviceDurations()
    {
        QTemporaryDir folder;
        const AppModel model(QUrl::fromLocalFile(folder.filePath(QStringLiteral("tasks.json"))));
        const ServiceTimings &timings = model.serviceTimings();
        QCOMPARE(milliseconds(timings.deepSeek.updateInterval), 80);
        QCOMPARE(milliseconds(timings.deepSeek.requestTimeout), 90000);
        QCOMPARE(milliseconds(timings.deepSeek.balanceTimeout), 20000);
        QCOMPARE(timings.deepSeek.retrySeconds, (QList<double> { 2, 6 }));
        QCOMPARE(timings.deepSeek.longestRetryAfter, 60);
        QCOMPARE(milliseconds(timings.deepSeek.second), 1000);
        QCOMPARE(timings.deepSeek.jitter, 0.2);
        QCOMPARE(milliseconds(timings.workBuddy.poll), 2000);
        QCOMPARE(milliseconds(timings.workBuddy.quiet), 8000);
        QCOMPARE(milliseconds(timings.workBuddy.deadline), 240000);
        QCOMPARE(milliseconds(timings.workBuddy.requestTimeout), 90000);
        QCOMPARE(milliseconds(timings.codex.poll), 150);
        QCOMPARE(milliseconds(timings.codex.runLimit), 900000);
        QCOMPARE(milliseconds(timings.codex.checkLimit), 20000);
        QCOMPARE(milliseconds(timings.codex.limitsDeadline), 20000);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ProductionDefaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_productiondefaults.moc"
