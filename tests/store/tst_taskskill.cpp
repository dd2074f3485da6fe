/*
 * Checks how a skill is picked for a text, how the catalog is read from JSON, and how the bundle
 * folder around it is found. The picking tests run on a small catalog built in memory, while the
 * loading tests write a new bundle folder for each row into one temporary folder that the test
 * object keeps. The last test takes the shipped bundle and catalog, so a change to the shipped
 * keywords alone can make it fail.
 */
#include "store/AppResources.h"
#include "store/TaskSkill.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

TaskSkill skill(const QString &id, const QStringList &keywords)
{
    return TaskSkill { id, id + QStringLiteral(" title"), QStringLiteral("doc.text"), QString(), QString(),
        keywords, id + QStringLiteral(" instructions") };
}

// Each skill is placed so that a wrong rule would pick another one.
QList<TaskSkill> fixtureCatalog()
{
    // The order matters, as a tie goes to the earlier skill: report stands before twin with the
    // same keyword, and double before minutes. Moving an entry can change the answer of a row in
    // resolve_data().
    return {
        skill(QStringLiteral("capital"), { QStringLiteral("Excel") }),
        skill(QStringLiteral("sheet"), { QStringLiteral("excel"), QStringLiteral("表格") }),
        skill(QStringLiteral("report"), { QStringLiteral("报告") }),
        skill(QStringLiteral("twin"), { QStringLiteral("报告") }),
        skill(QStringLiteral("double"), { QStringLiteral("纪要"), QStringLiteral("纪要") }),
        skill(QStringLiteral("minutes"), { QStringLiteral("会议纪要") }),
        skill(QStringLiteral("emoji"), { QStringLiteral("👍🏽") }),
        skill(QStringLiteral("letters"), { QStringLiteral("ab") }),
        skill(QStringLiteral("accent"), { QStringLiteral("caf\u00e9") }),
    };
}

// The rows of loadCatalog_data() damage this text by replacing exact fragments of it. A fragment
// that is not found is passed over without an error, so the spacing here and the fragments there
// must change together.
const char *skillObject = R"({"id": "%1", "title": "T", "icon": "doc.text", "summary": "S",
  "example": "E", "keywords": ["k"], "instructions": "I"})";

} // namespace

class TaskSkillTest : public QObject
{
    Q_OBJECT

private:
    // Writes a bundle folder whose catalog file holds the text (none when null).
    QString bundleWith(const QByteArray &catalog)
    {
        // The counter goes up first, so the paths run 1/Velkin_Velkin.bundle,
        // 2/Velkin_Velkin.bundle and so on. With a parent folder for each call, no catalog of an
        // earlier row can be read by mistake.
        const QString folder
            = m_scratch.filePath(QString::number(++m_bundles) + QStringLiteral("/Velkin_Velkin.bundle"));
        QDir().mkpath(folder);
        // Null and empty differ here: QByteArray("") writes a file of zero bytes, QByteArray()
        // writes none. With isEmpty() the row for the empty file would test the missing file a
        // second time.
        if (!catalog.isNull()) {
            QFile file(folder + QStringLiteral("/Skills.json"));
            // QVERIFY leaves with a plain return, which a function returning a QString cannot do,
            // so a failure here ends the whole run.
            if (!file.open(QIODevice::WriteOnly) || file.write(catalog) != catalog.size())
                qFatal("cannot write the catalog");
        }
        return folder;
    }

    QTemporaryDir m_scratch;
    int m_bundles = 0;

private slots:
    void resolve_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // skill id, empty for none

        // Keywords score by their length: sheet gets 5 for excel and 2 for 表格, together 7, while
        // report and twin get 2 each.
        QTest::newRow("7 beats 2") << "auto"
                                   << "请把这个 Excel 表格整理成报告"
                                   << "sheet";
        QTest::newRow("tie keeps the earlier") << "auto"
                                               << "写一份报告"
                                               << "report";
        // The text is compared in lower case, so a keyword with a capital letter finds nothing.
        // Otherwise capital would tie with sheet at 5 and win as the earlier one.
        QTest::newRow("capital keyword never matches") << "auto"
                                                       << "EXCEL"
                                                       << "sheet";
        QTest::newRow("no keyword") << "auto"
                                    << "你好"
                                    << "";
        QTest::newRow("empty text") << "auto"
                                    << ""
                                    << "";
        // double scores 2 + 2 = 4 and ties with minutes, whose one keyword has 4 characters, so
        // the earlier one wins. Counted once, 纪要 would give only 2 and minutes would be chosen.
        QTest::newRow("repeated keyword counts twice") << "auto"
                                                       << "会议纪要"
                                                       << "double";
        // The emoji with its skin tone is one grapheme and scores 1 against 2 for ab. In code
        // points it would score 2 and win the tie as the earlier skill, in UTF-16 units it would
        // score 4.
        QTest::newRow("length in graphemes") << "auto"
                                             << "👍🏽 ab"
                                             << "letters";
        QTest::newRow("canonically equal") << "auto"
                                           << "CAFE\u0301 menu"
                                           << "accent";
        QTest::newRow("off") << "off"
                             << "请把这个 Excel 表格整理成报告"
                             << "";
        // The mode is matched by exact case, so AUTO is looked up as a skill id, and no skill has
        // it.
        QTest::newRow("AUTO is an id") << "AUTO"
                                       << "请把这个 Excel 表格整理成报告"
                                       << "";
        QTest::newRow("fixed id") << "twin"
                                  << "你好"
                                  << "twin";
        QTest::newRow("fixed id ignores text") << "capital"
                                               << "报告"
                                               << "capital";
        QTest::newRow("unknown id") << "gone"
                                    << "报告"
                                    << "";
    }

    void resolve()
    {
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<TaskSkill> chosen = TaskSkill::resolve(mode, text, fixtureCatalog());
        QCOMPARE(chosen ? chosen->id : QString(), expected);
    }

    void loadCatalog_data()
    {
        QTest::addColumn<QByteArray>("catalog");
        QTest::addColumn<QStringList>("ids");

        const QByteArray first = QByteArray(skillObject).replace("%1", "first");
        const QByteArray second = QByteArray(skillObject).replace("%1", "second");
        QTest::newRow("complete") << "[" + first + "," + second + "]"
                                  << QStringList { QStringLiteral("first"), QStringLiteral("second") };
        QTest::newRow("other members ignored")
            << "[" + QByteArray(first).replace("\"id\"", "\"colour\": \"red\", \"id\"") + "]"
            << QStringList { QStringLiteral("first") };
        QTest::newRow("empty array") << QByteArray("[]") << QStringList();
        // One bad entry makes the whole catalog empty; the intact first skill is not kept on its
        // own.
        QTest::newRow("one lacks example")
            << "[" + first + "," + QByteArray(second).replace("\"example\": \"E\",", "") + "]"
            << QStringList();
        QTest::newRow("keyword of wrong type")
            << "[" + first + "," + QByteArray(second).replace("[\"k\"]", "[\"k\", 3]") + "]" << QStringList();
        QTest::newRow("title of wrong type")
            << "[" + QByteArray(first).replace("\"T\"", "null") + "," + second + "]" << QStringList();
        QTest::newRow("entry not an object") << "[" + first + ", \"second\"]" << QStringList();
        QTest::newRow("malformed") << "[" + first + "," << QStringList();
        QTest::newRow("not an array") << first << QStringList();
        QTest::newRow("empty file") << QByteArray("") << QStringList();
        QTest::newRow("no catalog file") << QByteArray() << QStringList();
    }

    void loadCatalog()
    {
        QFETCH(QByteArray, catalog);
        QFETCH(QStringList, ids);
        QVERIFY(m_scratch.isValid());
        const QList<TaskSkill> skills = TaskSkill::loadCatalog(bundleWith(catalog));
        QStringList loaded;
        for (const TaskSkill &skill : skills)
            loaded << skill.id;
        QCOMPARE(loaded, ids);
        // Both catalogs that load anything start with the same skill, so one expected value shows
        // that each JSON member lands in its own field.
        if (!skills.isEmpty()) {
            const TaskSkill expected { QStringLiteral("first"), QStringLiteral("T"),
                QStringLiteral("doc.text"), QStringLiteral("S"), QStringLiteral("E"), { QStringLiteral("k") },
                QStringLiteral("I") };
            QCOMPARE(skills.first(), expected);
        }
    }

    void bundleIsLookedForInOrder()
    {
        const QString empty = m_scratch.filePath(QStringLiteral("empty"));
        const QString decoy = m_scratch.filePath(QStringLiteral("decoy"));
        QVERIFY(QDir().mkpath(empty));
        QVERIFY(QDir().mkpath(decoy));
        QFile file(decoy + QStringLiteral("/Velkin_Velkin.bundle")); // a file, not a folder
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QString bundle = bundleWith(QByteArray("[]"));
        const QString holder = QFileInfo(bundle).path();

        // The first folder holds nothing and the second has the right name on a regular file, so
        // both are passed over and the third gives the answer.
        QCOMPARE(AppResources::locateBundle({ empty, decoy, holder, m_scratch.path() }), bundle);
        QCOMPARE(AppResources::locateBundle({ empty, decoy }), std::nullopt);
        QCOMPARE(AppResources::resource(bundle, QStringLiteral("Skills"), QStringLiteral("json")),
            bundle + QStringLiteral("/Skills.json"));
        QCOMPARE(
            AppResources::resource(bundle, QStringLiteral("Mascot"), QStringLiteral("png")), std::nullopt);
    }

    // The catalog that ships with the application: a typo would silently
    // leave the user without skills.
    void shippedCatalogIsUsable()
    {
        QVERIFY(AppResources::bundle());
        const std::optional<QString> mascotPath
            = AppResources::resource(QStringLiteral("Mascot"), QStringLiteral("png"));
        QVERIFY(mascotPath);
        const QImage mascot(*mascotPath);
        QVERIFY(!mascot.isNull() && mascot.hasAlphaChannel());
        QCOMPARE(qAlpha(mascot.pixel(0, 0)), 0); // drawn on a transparent background
        const QList<TaskSkill> &skills = TaskSkill::catalog();
        // The checks in the loop would all pass on an empty list, so the size is tested first.
        QVERIFY(skills.size() >= 6);
        // Loaded once: a second call hands out the same list, not a fresh load
        // (which could not reuse storage that `held` still shares).
        const QList<TaskSkill> held = skills;
        QCOMPARE(TaskSkill::catalog().constData(), held.constData());
        QSet<QString> ids;
        for (const TaskSkill &skill : skills) {
            // resolve() reads these two words as modes, so a skill with such an id could not be
            // chosen by its id.
            QVERIFY2(!skill.id.isEmpty() && skill.id != QLatin1StringView("auto")
                    && skill.id != QLatin1StringView("off"),
                qPrintable(skill.id));
            QVERIFY2(!ids.contains(skill.id), qPrintable(skill.id));
            ids.insert(skill.id);
            QVERIFY(!skill.title.isEmpty() && !skill.icon.isEmpty() && !skill.summary.isEmpty());
            QVERIFY(skill.instructions.size() >= 100);
            QVERIFY(!skill.keywords.isEmpty());
            for (const QString &keyword : skill.keywords)
                QVERIFY2(!keyword.isEmpty() && keyword == keyword.toLower(), qPrintable(keyword));
            // The example shown to the user picks its own skill.
            const std::optional<TaskSkill> chosen = TaskSkill::resolve(QStringLiteral("auto"), skill.example);
            // The choice runs over the whole catalog, so a keyword added to one skill can take
            // over the example of another and fail here.
            QVERIFY2(chosen && chosen->id == skill.id, qPrintable(skill.example));
        }
    }
};

QTEST_GUILESS_MAIN(TaskSkillTest)
#include "tst_taskskill.moc"
