/*
 * Checks the value records behind the quota display, without network or files: how Codex
 * rate-limit windows become labelled percentages, how DeepSeek balances become display text, and
 * how both are decoded from JSON. The tests either build records in place or pass literal JSON to
 * a decode() function, then compare what the conversions give. No state is shared between the test
 * functions, so they can run singly or in another order. Slots ending in _data supply the rows
 * that the slot of the same name fetches by column name.
 */
#include "platform/Error.h"
#include "quota/CodexRateLimits.h"
#include "quota/DeepSeekBalance.h"
#include "quota/QuotaSnapshot.h"

#include <QTest>

using Window = CodexRateLimits::Bucket::Window;

class QuotaRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    // The label uses the largest unit that divides the minutes evenly: 10080 / 1440 gives 7 days
    // and 300 / 60 gives 5 hours, while 90 is no whole number of hours and stays in minutes. Zero,
    // negative and absent durations take the caller's fallback.
    void windowLabels_data()
    {
        QTest::addColumn<std::optional<qint64>>("minutes");
        QTest::addColumn<QString>("label");
        QTest::newRow("hours") << std::optional<qint64>(300) << QStringLiteral("5 小时");
        QTest::newRow("week") << std::optional<qint64>(10080) << QStringLiteral("7 天");
        QTest::newRow("day") << std::optional<qint64>(1440) << QStringLiteral("1 天");
        QTest::newRow("one hour") << std::optional<qint64>(60) << QStringLiteral("1 小时");
        QTest::newRow("minutes") << std::optional<qint64>(90) << QStringLiteral("90 分钟");
        QTest::newRow("one minute") << std::optional<qint64>(1) << QStringLiteral("1 分钟");
        QTest::newRow("zero") << std::optional<qint64>(0) << QStringLiteral("后备");
        QTest::newRow("negative") << std::optional<qint64>(-5) << QStringLiteral("后备");
        QTest::newRow("absent") << std::optional<qint64>() << QStringLiteral("后备");
    }
    void windowLabels()
    {
        QFETCH(std::optional<qint64>, minutes);
        QFETCH(QString, label);
        // The first argument of quota() is the id, passed through unchanged; the second is the
        // fallback label, which shows only when the duration gives none.
        const CodexQuotaWindow quota
            = Window { 25, minutes, std::nullopt }.quota(QStringLiteral("x"), QStringLiteral("后备"));
        QCOMPARE(quota.label, label);
        QCOMPARE(quota.id, QStringLiteral("x"));
        QVERIFY(!quota.resetsAt);
    }

    // Remaining is 100 minus used, held within 0 to 100: -10 used would give 110 and becomes 100,
    // 130 used would give -30 and becomes 0.
    void remainingIsClamped_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<int>("remaining");
        QTest::newRow("quarter used") << qint64(25) << 75;
        QTest::newRow("negative use") << qint64(-10) << 100;
        QTest::newRow("over 100") << qint64(130) << 0;
        QTest::newRow("all used") << qint64(100) << 0;
        QTest::newRow("none used") << qint64(0) << 100;
    }
    void remainingIsClamped()
    {
        QFETCH(qint64, used);
        QFETCH(int, remaining);
        const Window window{used, 60, 0};
        QCOMPARE(window.quota(QStringLiteral("primary"), QString()).remaining, remaining);
    }

    void bucketFiguresInFixedOrder()
    {
        CodexRateLimits::Bucket bucket;
        // Absent limits are left out of the list, so an empty bucket gives an empty list rather
        // than entries at zero.
        QVERIFY(bucket.windows().isEmpty());

        // With no duration, the window falls back to the bucket's own label for the secondary
        // limit.
        bucket.secondary = Window { 40, std::nullopt, 1700000000.5 };
        QList<CodexQuotaWindow> windows = bucket.windows();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows[0].id, QStringLiteral("secondary"));
        QCOMPARE(windows[0].label, QStringLiteral("次要限额"));
        QCOMPARE(windows[0].remaining, 60);
        // Reset times are seconds since the epoch and may have a fraction: 1700000000.5 must
        // arrive as 1700000000500 ms, not cut to a whole second.
        QCOMPARE(windows[0].resetsAt->toDateTime().toMSecsSinceEpoch(), 1700000000500);

        // A spend limit carries the percentage remaining, not used, so 140 is clamped to 100
        // without being subtracted. It is set before primary to show that the order comes from
        // windows() and not from assignment.
        bucket.individualLimit = CodexRateLimits::Bucket::SpendLimit { 140, 1700000100 };
        bucket.primary = Window { 10, 300, std::nullopt };
        windows = bucket.windows();
        QCOMPARE(windows.size(), 3);
        QCOMPARE(windows[0].id, QStringLiteral("primary"));
        QCOMPARE(windows[0].label, QStringLiteral("5 小时"));
        QCOMPARE(windows[1].id, QStringLiteral("secondary"));
        QCOMPARE(windows[2].id, QStringLiteral("spend"));
        QCOMPARE(windows[2].label, QStringLiteral("个人支出"));
        QCOMPARE(windows[2].remaining, 100);
        QCOMPARE(windows[2].resetsAt->toDateTime().toSecsSinceEpoch(), 1700000100);

        // The lower bound holds for the spend limit too; with all three limits set it is still at
        // index 2.
        bucket.individualLimit->remainingPercent = -3;
        QCOMPARE(bucket.windows()[2].remaining, 0);

        bucket.primary.reset();
        // A duration of 0 counts as no duration, so the label is the primary fallback.
        bucket.primary = Window { 0, 0, std::nullopt };
        QCOMPARE(bucket.windows()[0].label, QStringLiteral("主要限额"));
    }

    // Amounts are text and are shown digit for digit, so "110.00" keeps its zeros. Symbols are
    // matched on the exact upper-case code; other codes, "cny" included, are put before the amount
    // with a space.
    void currencyDisplay_data()
    {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("display");
        QTest::newRow("yuan keeps zeros") << "CNY"
                                          << "110.00"
                                          << "¥110.00";
        QTest::newRow("dollar") << "USD"
                                << "3.5"
                                << "$3.5";
        QTest::newRow("lower-case code") << "cny"
                                         << "1.00"
                                         << "cny 1.00";
        QTest::newRow("other") << "EUR"
                               << "7"
                               << "EUR 7";
    }
    void currencyDisplay()
    {
        QFETCH(QString, currency);
        QFETCH(QString, amount);
        QFETCH(QString, display);
        // The inner parentheses keep the comma in the braces from splitting the macro's arguments.
        QCOMPARE((DeepSeekBalance::CurrencyBalance { currency, amount }.displayAmount()), display);
    }

    void balanceDecodesSnakeCaseKeys()
    {
        // The second entry has only a currency and a total, so the granted and topped-up amounts
        // are optional; the unknown key "extra" is ignored.
        const DeepSeekBalance balance = DeepSeekBalance::decode(R"({"is_available": true, "balance_infos": [
            {"currency": "CNY", "total_balance": "110.00", "granted_balance": "10.00", "topped_up_balance": "100.00"},
            {"currency": "USD", "total_balance": "0.50"}], "extra": 1})");
        QVERIFY(balance.isAvailable);
        QCOMPARE(balance.balanceInfos.size(), 2);
        QCOMPARE(balance.balanceInfos[0].id(), QStringLiteral("CNY"));
        QCOMPARE(balance.balanceInfos[0].totalBalance, QStringLiteral("110.00"));
        QCOMPARE(balance.balanceInfos[1].displayAmount(), QStringLiteral("$0.50"));
    }

    // The codex column picks the decoder: true for the rate limits, false for the balance.
    void malformedRecordsFailToDecode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("codex");
        QTest::newRow("balance as number") << QByteArray(
            R"({"is_available": true, "balance_infos": [{"currency": "CNY", "total_balance": 1.5}]})")
                                           << false;
        QTest::newRow("camelCase keys")
            << QByteArray(R"({"isAvailable": true, "balanceInfos": []})") << false;
        QTest::newRow("availability as string")
            << QByteArray(R"({"is_available": "true", "balance_infos": []})") << false;
        QTest::newRow("null infos") << QByteArray(R"({"is_available": true, "balance_infos": null})")
                                    << false;
        QTest::newRow("not json") << QByteArray("<html>") << false;
        // The per-limit map does not stand in for "rateLimits", which is required.
        QTest::newRow("no rateLimits")
            << QByteArray(R"({"rateLimitsByLimitId": {"codex": {"primary": {"usedPercent": 1}}}})") << true;
        QTest::newRow("fractional percent")
            << QByteArray(R"({"rateLimits": {"primary": {"usedPercent": 1.5}}})") << true;
        QTest::newRow("percent as string")
            << QByteArray(R"({"rateLimits": {"primary": {"usedPercent": "1"}}})") << true;
        // A spend limit must have its reset time, unlike a window, which decodes without one.
        QTest::newRow("spend without reset")
            << QByteArray(R"({"rateLimits": {"individualLimit": {"remainingPercent": 5}}})") << true;
        QTest::newRow("window not an object") << QByteArray(R"({"rateLimits": {"primary": 3}})") << true;
    }
    void malformedRecordsFailToDecode()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, codex);
        try {
            if (codex)
                CodexRateLimits::decode(json);
            else
                DeepSeekBalance::decode(json);
            // Reached only when decoding succeeded. QFAIL records the failure and returns, so the
            // catch block is not involved.
            QFAIL("decoded");
        } catch (const SystemError &error) {
            QVERIFY(!error.description().isEmpty());
        }
    }

    void rateLimitsDecode()
    {
        // A null "secondary" reads as absent, and the unknown "planType" is passed over. The
        // percentage 2.0 is accepted as the integer 2 because it has no fraction, while 1.5 is
        // refused in the malformed rows.
        const CodexRateLimits limits = CodexRateLimits::decode(R"({
            "rateLimits": {"primary": {"usedPercent": 30, "windowDurationMins": 300, "resetsAt": 1700000000},
                           "secondary": null, "planType": "plus"},
            "rateLimitsByLimitId": {"codex": {"secondary": {"usedPercent": 2.0, "windowDurationMins": null},
                                              "individualLimit": {"remainingPercent": 80, "resetsAt": 1.5e9}}}})");
        QCOMPARE(limits.rateLimits.windows().size(), 1);
        QCOMPARE(limits.rateLimits.primary->windowDurationMins, 300);
        QVERIFY(!limits.rateLimits.secondary);
        QVERIFY(limits.rateLimitsByLimitId);
        const CodexRateLimits::Bucket codex = limits.rateLimitsByLimitId->value(QStringLiteral("codex"));
        QCOMPARE(codex.secondary->usedPercent, 2);
        QVERIFY(!codex.secondary->windowDurationMins);
        QCOMPARE(codex.individualLimit->resetsAt, 1.5e9);

        // An empty "rateLimits" object is enough to decode. A null map leaves the optional unset
        // instead of holding an empty map.
        const CodexRateLimits bare
            = CodexRateLimits::decode(R"({"rateLimits": {}, "rateLimitsByLimitId": null})");
        QVERIFY(!bare.rateLimitsByLimitId);
        QVERIFY(bare.rateLimits.windows().isEmpty());
    }

    void snapshotHoldsOneReading()
    {
        QuotaSnapshot snapshot { QuotaSnapshot::Reading::rateLimits({ CodexQuotaWindow {} }), Date { 5 } };
        QVERIFY(snapshot.reading.rateLimitsValue());
        QVERIFY(!snapshot.reading.balanceValue());
        // Assigning a balance replaces the rate limits: a reading is one kind or the other, and
        // the accessor of the kind not held tests false.
        snapshot.reading = QuotaSnapshot::Reading::balance(DeepSeekBalance { true, {} });
        QVERIFY(snapshot.reading.balanceValue()->isAvailable);
    }
};

QTEST_GUILESS_MAIN(QuotaRecordsTest)
#include "tst_quotarecords.moc"
