/*
 * Checks how TaskFile turns a LocalData record into JSON and back, mostly by encoding, decoding
 * and comparing. One filled-in record serves the round trips, while one small valid document,
 * edited in place, serves the accepted and refused variants. The last tests hold the two-step
 * start, decodeOutline followed by decodeMessages on each array, to the result of the whole
 * decode. That includes refusing what decode refuses, and also a few valid records that are left
 * to decode. The padded buffer stays in a local variable for as long as its outline is in use.
 */
#include "platform/Error.h"
#include "store/TaskFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>
#include <cstring>

// Declared before the fixtures: moc loses its way in the raw string literals.
class TaskFileTest : public QObject
{
    Q_OBJECT

private slots:
    // "-0" reads back as the integer 0: a negative-zero date is written as 0,
    // so the file is the same after every save (a fuzz finding).
    void negativeZeroWritesStably()
    {
        // Comparing doubles would not tell -0.0 from 0.0, so the check is on bytes: encode, decode
        // and encode again must give the same array.
        LocalData data;
        TaskDocument task;
        task.title = QStringLiteral("t");
        task.updatedAt = Date { -0.0 };
        Message message;
        message.createdAt = Date { -0.0 };
        task.messages.append(message);
        data.tasks.append(task);
        const QByteArray once = TaskFile::encode(data);
        QCOMPARE(TaskFile::encode(TaskFile::decode(once)), once);
    }

    void freshRecordIsWrittenExactly();
    void fullRecordRoundTrips();
    void absentOptionalsAreLeftOut();
    void loneSurrogateIsWrittenReadable();
    void streamedBytesEqualWholeBytes();
    // Qt Test pairs the slots by name: the one ending in _data fills a table, and the other runs
    // once for each of its rows.
    void datesKeepEveryBit_data();
    void datesKeepEveryBit();
    void datesCountFrom2001();
    void acceptedVariants();
    void everyEscapeReads();
    void textsAreReadExactly_data();
    void textsAreReadExactly();
    void rejected_data();
    void rejected();
    void outlineIsTheRecordWithoutMessages_data();
    void outlineIsTheRecordWithoutMessages();
    void outlineLeavesSomeRecordsToTheWholeDecode_data();
    void outlineLeavesSomeRecordsToTheWholeDecode();
};

using namespace Qt::Literals::StringLiterals;

namespace {

// A small valid document that each rejection case breaks in one place.
const QByteArray base
    = R"({"tasks":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"T","service":"Codex",)"
      R"("model":"m","messages":[{"id":"0E9A1C4B-2C1D-4E5F-8A9B-1C2D3E4F5A6B","role":"user",)"
      R"("text":"hi","files":[{"name":"a.txt","content":"c"}],"createdAt":700000000.5}],)"
      R"("updatedAt":700000001.25}],"folders":["file:///tmp/w/"],"settings":{"codexPath":"",)"
      R"("codexModel":"","deepSeekModels":["deepseek-flash"]},"defaultService":"DeepSeek",)"
      R"("models":["Codex","gpt"]})";

// The replacement hits each occurrence of the pattern, so a pattern must be long enough to be
// unique. "Codex" in quotes stands both in the task and in the model map, which is why a case that
// means the task writes "service":"Codex". The check covers this first edit alone: a further
// .replace() chained to the result changes nothing, silently, when its text is not found.
QByteArray replaced(const QByteArray &from, const QByteArray &to)
{
    // Fails loudly when a case no longer matches the base document.
    if (!base.contains(from))
        qFatal("fixture text not found: %s", from.constData());
    return QByteArray(base).replace(from, to);
}

// The moment is fixed in UTC, so the local time zone has no effect, and its quarter second is
// exact in binary. For 2021 it is 7456 days and 45015.25 seconds after the start of 2001, which
// makes 644243415.25.
Date dateIn(int year)
{
    return Date::fromDateTime(QDateTime(QDate(year, 6, 1), QTime(12, 30, 15, 250), Qt::UTC));
}

// The optional fields are spread so that one record shows them both set and unset: the question
// has a service and a skill but no reasoning, the answer has the reverse, and the second task has
// none of its own. Tests address these by index, so the order of tasks and messages matters.
LocalData fullRecord()
{
    LocalData data;
    TaskDocument task;
    task.title = QStringLiteral("整理 \"季度\" 报告\\草稿\t😀");
    task.service = Service::workBuddy;
    task.model = Service(Service::workBuddy).defaultModel();
    task.folder = QUrl::fromLocalFile(QStringLiteral("/home/用户/my work/"));
    task.updatedAt = Date { 741234567.891234567 };
    task.problem = QStringLiteral("WorkBuddy 没有回复。");
    task.pendingWorkBuddyID = QStringLiteral("msg-42");

    Message question;
    question.text = QStringLiteral("第一行\n第二行\r\n控制符\x01\x1f结束 / é");
    // The second attachment has a null text. It is read back as an empty one, and QString treats
    // the two as equal.
    question.files
        = { { QStringLiteral("笔记.txt"), QStringLiteral("内容\n\n") }, { QStringLiteral("空.txt"), {} } };
    question.service = Service::workBuddy;
    question.skillID = QStringLiteral("writing");
    // 0.1 has no exact binary form, so it returns unchanged only if enough digits are written. The
    // answer's -12.5 lies before the reference date.
    question.createdAt = Date { 0.1 };
    Message answer;
    answer.role = Message::Role::assistant;
    answer.text = QStringLiteral("好的");
    answer.createdAt = Date { -12.5 };
    answer.reasoning = QStringLiteral("先想\n再答 \"引号\"");
    answer.reasoningSeconds = 12.345;
    answer.usage = TokenUsage { .prompt = 1234, .cacheHit = 0, .completion = 567, .reasoning = 321 };
    task.messages = { question, answer };
    // An explicit false is a value and is written; the second task leaves this unset, and its
    // member is then left out.
    task.thinking = false;

    TaskDocument bare;
    bare.title = QStringLiteral("bare");
    bare.service = Service::codex;
    bare.model = QStringLiteral("gpt-5");
    data.tasks = { task, bare };
    data.folders = { QUrl::fromLocalFile(QStringLiteral("/tmp/a b/")),
        QUrl::fromLocalFile(QStringLiteral("/srv/项目/")) };
    data.settings.codexPath = QStringLiteral("/usr/local/bin/codex");
    data.settings.codexModel = QStringLiteral("o4");
    data.settings.deepSeekModels = { QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z") };
    data.settings.deepSeekThinking = false;
    data.settings.proxy = { ProxySetting::Mode::manual, ProxySetting::Kind::socks5, QStringLiteral("代理.corp"),
        1080, QStringLiteral("ops@corp") };
    data.defaultService = Service::codex;
    data.models = { { Service::deepSeek, QStringLiteral("deepseek-v4-pro") },
        { Service::codex, QStringLiteral("o4") } };
    return data;
}

// Reads the output with Qt's own parser, so that an error shared by encode and decode cannot hide.
// A failure here ends the whole process through qFatal, because the QCOMPARE family returns
// without a value and does not fit a function that returns an object.
QJsonObject parsedByQt(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("written JSON does not parse: %s", qPrintable(error.errorString()));
    return document.object();
}

} // namespace

void TaskFileTest::freshRecordIsWrittenExactly()
{
    // An exact comparison also fixes the order of the members and shows that unset settings, such
    // as the proxy and deepSeekThinking, are not written.
    QCOMPARE(TaskFile::encode(LocalData()),
        QByteArray(R"({"tasks":[],"folders":[],"settings":{"codexPath":"","codexModel":"",)"
                   R"("deepSeekModels":["deepseek-flash","deepseek-v4-pro"]},)"
                   R"("defaultService":"DeepSeek","models":[]})"));
    QCOMPARE(TaskFile::decode(TaskFile::encode(LocalData())), LocalData());
}

void TaskFileTest::fullRecordRoundTrips()
{
    const LocalData data = fullRecord();
    const QByteArray json = TaskFile::encode(data);
    // The texts contain line feeds, so this shows that those are escaped as well as that no layout
    // is added.
    QVERIFY(!json.contains('\n'));
    QCOMPARE(TaskFile::decode(json), data);

    // Another reader sees the same values, so the escaping is plain JSON.
    const QJsonObject root = parsedByQt(json);
    const QJsonObject task = root[u"tasks"].toArray()[0].toObject();
    QCOMPARE(task[u"title"].toString(), data.tasks[0].title);
    QCOMPARE(task[u"messages"].toArray()[0].toObject()[u"text"].toString(), data.tasks[0].messages[0].text);
    QCOMPARE(task[u"id"].toString(), data.tasks[0].id.toString(QUuid::WithoutBraces).toUpper());
    // Folders are stored as fully encoded URLs: the Han characters become percent-encoded UTF-8
    // and the space becomes %20.
    QCOMPARE(task[u"folder"].toString(), QStringLiteral("file:///home/%E7%94%A8%E6%88%B7/my%20work/"));
    // The map is written as one flat array, each service followed by its model, in key order.
    QCOMPARE(
        root[u"models"].toArray(), QJsonArray({ u"DeepSeek"_s, u"deepseek-v4-pro"_s, u"Codex"_s, u"o4"_s }));
    // Only the counts the service sent; a zero is a count.
    const QJsonObject answer = task[u"messages"].toArray()[1].toObject();
    QCOMPARE(answer[u"usage"].toObject(),
        (QJsonObject { { u"prompt"_s, 1234 }, { u"cacheHit"_s, 0 }, { u"completion"_s, 567 },
            { u"reasoning"_s, 321 } }));
    QCOMPARE(answer[u"reasoningSeconds"].toDouble(), 12.345);
    // A missing member would give an undefined value, which is not equal to false, so this proves
    // that false was written.
    QCOMPARE(task[u"thinking"], QJsonValue(false));
    QCOMPARE(root[u"settings"].toObject()[u"deepSeekThinking"], QJsonValue(false));
    QCOMPARE(root[u"settings"].toObject()[u"proxy"].toObject(),
        (QJsonObject { { u"mode"_s, u"manual"_s }, { u"kind"_s, u"socks5"_s }, { u"host"_s, u"代理.corp"_s },
            { u"port"_s, 1080 }, { u"user"_s, u"ops@corp"_s } }));
    // A proxy left for another mode keeps its server for a later switch back.
    LocalData switched = data;
    switched.settings.proxy.mode = ProxySetting::Mode::none;
    QCOMPARE(TaskFile::decode(TaskFile::encode(switched)), switched);
}

// Looks at the parsed JSON rather than the decoded record, since a member written as null would
// decode to the same unset value as one left out.
void TaskFileTest::absentOptionalsAreLeftOut()
{
    const LocalData data = fullRecord();
    const QJsonObject root = parsedByQt(TaskFile::encode(data));
    const QJsonObject bare = root[u"tasks"].toArray()[1].toObject();
    for (const auto member : { u"folder", u"problem", u"pendingWorkBuddyID" })
        QVERIFY2(!bare.contains(QStringView(member)), qPrintable(QStringView(member).toString()));
    const QJsonObject answer = root[u"tasks"].toArray()[0].toObject()[u"messages"].toArray()[1].toObject();
    QVERIFY(!answer.contains(u"service") && !answer.contains(u"skillID"));
    QVERIFY(!bare.contains(u"thinking"));
    const QJsonObject question = root[u"tasks"].toArray()[0].toObject()[u"messages"].toArray()[0].toObject();
    for (const auto member : { u"reasoning", u"reasoningSeconds", u"usage" })
        QVERIFY2(!question.contains(QStringView(member)), qPrintable(QStringView(member).toString()));
    QCOMPARE(answer[u"files"].toArray(), QJsonArray());

    const TaskDocument read = TaskFile::decode(TaskFile::encode(data)).tasks[1];
    QVERIFY(!read.folder && !read.problem && !read.pendingWorkBuddyID);
}

void TaskFileTest::loneSurrogateIsWrittenReadable()
{
    LocalData data;
    // The x keeps the two halves apart. Side by side, D83D and DE00 would form one valid emoji;
    // alone, each is written as the replacement character U+FFFD.
    data.settings.codexModel = QString(QChar(0xD83D)) + u"x" + QChar(0xDE00);
    QCOMPARE(TaskFile::decode(TaskFile::encode(data)).settings.codexModel, u"\uFFFDx\uFFFD"_s);
}

void TaskFileTest::streamedBytesEqualWholeBytes()
{
    // Large enough to be handed over in several pieces, with surrogate pairs
    // and escapes at every offset around the points where strings are cut.
    LocalData data = fullRecord();
    // The pattern repeats every 77 steps and adds 100 UTF-16 units each time: 11 emoji of two
    // units, 6 pieces of three units and 60 single letters. Where both divisors fit, as at 0, the
    // emoji wins.
    QString large;
    for (int i = 0; i < 300000; ++i)
        large += (i % 7 == 0) ? u"😀"_s : (i % 11 == 0) ? u"\n\"中"_s : u"a"_s;
    data.tasks[0].messages[0].files.append({ u"large.txt"_s, large });
    // The copies all carry the id of the second task. Encode and decode accept that; only the
    // outline refuses tasks that share an id.
    for (int i = 0; i < 2000; ++i)
        data.tasks.append(data.tasks[1]);

    QByteArray streamed;
    int pieces = 0;
    // Each piece is copied as it arrives, so nothing here depends on the view after the callback
    // returns.
    TaskFile::encode(data, [&](QByteArrayView piece) {
        streamed += piece;
        ++pieces;
    });
    // With a single piece the comparison below would say nothing about the places where the output
    // is cut.
    QVERIFY(pieces > 1);
    QCOMPARE(streamed, TaskFile::encode(data));
    QCOMPARE(TaskFile::decode(streamed), data);
}

// The rows range over sizes and signs, because a fixed number of decimals would lose 3e-9 and a
// fixed number of significant digits below 17 can lose the last bits of a value such as one third.
void TaskFileTest::datesKeepEveryBit_data()
{
    QTest::addColumn<double>("seconds");
    QTest::newRow("2021") << dateIn(2021).secondsSinceReference;
    QTest::newRow("2030") << dateIn(2030).secondsSinceReference;
    QTest::newRow("now") << Date::now().secondsSinceReference;
    QTest::newRow("sub-microsecond") << 741234567.12345678;
    QTest::newRow("third") << 1.0 / 3.0;
    QTest::newRow("negative") << -978307200.001;
    QTest::newRow("tiny") << 3e-9;
    QTest::newRow("huge") << 1.5e300;
    QTest::newRow("zero") << 0.0;
    QTest::newRow("whole") << 700000000.0;
}

void TaskFileTest::datesKeepEveryBit()
{
    QFETCH(double, seconds);
    LocalData data;
    TaskDocument task;
    task.updatedAt = Date { seconds };
    data.tasks = { task };
    const double read = TaskFile::decode(TaskFile::encode(data)).tasks[0].updatedAt.secondsSinceReference;
    // Compares the bits. QCOMPARE on doubles is approximate in Qt and would let an error in the
    // last digits pass.
    QVERIFY(std::memcmp(&read, &seconds, sizeof read) == 0);
}

// Guards the epoch, which a round trip cannot do: a wrong one used in both directions would cancel
// out. The two dates are written as about 6.44e8 and 9.28e8, inside the bounds below. Counted from
// 1970, the first would be about 1.62e9 and fail.
void TaskFileTest::datesCountFrom2001()
{
    LocalData data;
    TaskDocument task;
    task.updatedAt = dateIn(2021);
    data.tasks = { task, task };
    data.tasks[1].updatedAt = dateIn(2030);
    const QJsonArray tasks = parsedByQt(TaskFile::encode(data))[u"tasks"].toArray();
    for (const auto &value : tasks) {
        const double written = value.toObject()[u"updatedAt"].toDouble();
        QVERIFY2(written > 6.3e8 && written < 9.5e8, qPrintable(QString::number(written, 'f')));
    }
}

void TaskFileTest::acceptedVariants()
{
    // The unedited document decodes to the record that several variants below must equal in full,
    // so an edit that should have no effect is checked against all the fields at once.
    const LocalData read = TaskFile::decode(base);
    QCOMPARE(read.tasks.size(), 1);
    QCOMPARE(read.tasks[0].id, QUuid::fromString(u"6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    QCOMPARE(read.tasks[0].messages[0].createdAt, Date { 700000000.5 });
    QCOMPARE(read.folders, QList<QUrl> { QUrl(u"file:///tmp/w/"_s) });
    // The flat pair ["Codex","gpt"] becomes one map entry.
    QCOMPARE(read.models, (QMap<Service, QString> { { Service::codex, u"gpt"_s } }));

    // Lower-case identifiers from a hand edit read as the same UUID.
    QCOMPARE(TaskFile::decode(
                 replaced("6F9619FF-8B86-D011-B42D-00C04FC964FF", "6f9619ff-8b86-d011-b42d-00c04fc964ff"))
                 .tasks[0]
                 .id,
        read.tasks[0].id);
    // A member given as null means no value.
    const auto nulls
        = TaskFile::decode(replaced(R"("createdAt")",
            R"("service":null,"skillID":null,"reasoning":null,"reasoningSeconds":null,"usage":null,"createdAt")")
                               .replace(R"("updatedAt")",
                                   R"("folder":null,"problem":null,"pendingWorkBuddyID":null,"thinking":null,"updatedAt")"));
    // Equality with the unedited record means that null and absence are the same for each of these
    // members, in the message as in the task.
    QCOMPARE(nulls, read);
    // Unknown members anywhere are ignored.
    const auto extra = TaskFile::decode(replaced(R"("text":"hi")", R"("text":"hi","mood":{"x":[1,null]})")
                                            .replace(R"("models")", R"("version":3,"models")"));
    QCOMPARE(extra, read);
    // An integer date, and empty lists where lists are required.
    QCOMPARE(TaskFile::decode(replaced("700000001.25", "700000001")).tasks[0].updatedAt, Date { 700000001 });
    // An empty list is accepted where null or a missing member is refused, as the rejection rows
    // for files show.
    QCOMPARE(
        TaskFile::decode(replaced(R"([{"name":"a.txt","content":"c"}])", "[]")).tasks[0].messages[0].files,
        QList<AttachedText>());
    // A service named twice in the model map: the later pair wins.
    QCOMPARE(
        TaskFile::decode(replaced(R"(["Codex","gpt"])", R"(["Codex","gpt","DeepSeek","d","Codex","o3"])"))
            .models,
        (QMap<Service, QString> { { Service::codex, u"o3"_s }, { Service::deepSeek, u"d"_s } }));
    // A message service and skill.
    const auto withService
        = TaskFile::decode(replaced(R"("createdAt")", R"("service":"WorkBuddy","skillID":"s","createdAt")"));
    QCOMPARE(withService.tasks[0].messages[0].service, std::optional<Service>(Service::workBuddy));
    QCOMPARE(withService.tasks[0].messages[0].skillID, std::optional<QString>(u"s"_s));

    // A file from before the proxy setting, or with it null, follows the system.
    QCOMPARE(read.settings.proxy, ProxySetting());
    // The deepSeekModels list closes the settings object, so text added right behind it becomes a
    // further member of the settings.
    QCOMPARE(TaskFile::decode(replaced(R"(["deepseek-flash"])", R"(["deepseek-flash"],"proxy":null)")), read);
    // Only the mode is required.
    QCOMPARE(TaskFile::decode(replaced(R"(["deepseek-flash"])", R"(["deepseek-flash"],"proxy":{"mode":"none"})"))
                 .settings.proxy,
        (ProxySetting { ProxySetting::Mode::none }));
}

void TaskFileTest::everyEscapeReads()
{
    const auto read = TaskFile::decode(
        replaced(R"("text":"hi")", "\"text\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u4E2D\\ud83d\\ude00\""));
    QCOMPARE(read.tasks[0].messages[0].text, u"\"\\/\b\f\n\r\té中😀"_s);
}

void TaskFileTest::textsAreReadExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ASCII") << u"plain text"_s;
    QTest::newRow("two-byte") << u"café ü"_s;
    QTest::newRow("Han") << u"请帮我整理这份季度销售数据"_s;
    // Characters of four bytes in UTF-8 take two units in a QString, unlike the Han text above
    // with three bytes and one unit.
    QTest::newRow("four-byte") << u"😀𠀀"_s;
    // The line feed and quotes are escaped in the file, so this text mixes escapes with raw
    // characters of each length.
    QTest::newRow("mixed") << u"a中é😀z\n\"q\""_s;
}

// Read from raw UTF-8, each text is whole and its string no larger than it:
// the worst-case allocation of a plain conversion is three times what Han
// text needs, and a large task file then costs that much fresh memory.
void TaskFileTest::textsAreReadExactly()
{
    QFETCH(QString, text);
    LocalData data;
    data.settings.codexModel = text;
    const QString read = TaskFile::decode(TaskFile::encode(data)).settings.codexModel;
    QCOMPARE(read, text);
    // The 13 Han characters of one row take 39 bytes in UTF-8. Room for one unit per byte would
    // give a capacity of at least 39, over the 21 allowed here; the 8 leaves space for rounding by
    // the allocator.
    QVERIFY2(read.capacity() <= read.size() + 8, qPrintable(QString::number(read.capacity())));
}

void TaskFileTest::rejected_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty") << QByteArray();
    // Drops the closing brace, so everything but the end of the document is in order.
    QTest::newRow("truncated") << base.left(base.size() - 1);
    QTest::newRow("top-level array") << QByteArray("[]");
    QTest::newRow("trailing garbage") << base + "x";
    QTest::newRow("invalid UTF-8") << replaced(R"("hi")", "\"h\xff\"");
    // C0 AF is a two-byte spelling of the slash, which UTF-8 allows only as the single byte 2F.
    QTest::newRow("overlong UTF-8") << replaced(R"("hi")", "\"\xc0\xaf\"");
    // Reading is stricter than writing: encode replaces a lone half of a pair, while decode
    // refuses its escape.
    QTest::newRow("lone surrogate escape") << replaced(R"("hi")", R"("\ud800")");
    QTest::newRow("message without files") << replaced(R"("files":[{"name":"a.txt","content":"c"}],)", "");
    QTest::newRow("files null") << replaced(R"([{"name":"a.txt","content":"c"}])", "null");
    QTest::newRow("attachment without content") << replaced(R"(,"content":"c")", "");
    // Renaming the key keeps the JSON well formed. The new name is ignored as unknown, and what is
    // left is a required member that is missing.
    QTest::newRow("task without messages") << replaced(R"("messages")", R"("messagez")");
    QTest::newRow("title null") << replaced(R"("title":"T")", R"("title":null)");
    QTest::newRow("title a number") << replaced(R"("title":"T")", R"("title":1)");
    // Two edits keep the brackets balanced, so the text still parses and the wrong type is the one
    // reason to refuse it.
    QTest::newRow("messages an object") << replaced(R"("messages":[)", R"("messages":{"a":)")
                                               .replace(R"(}],"updatedAt")", R"(}},"updatedAt")");
    QTest::newRow("no settings") << replaced(R"("settings")", R"("settingz")");
    QTest::newRow("settings without codexPath") << replaced(R"("codexPath":"",)", "");
    QTest::newRow("deepSeekModels holds a number") << replaced(R"(["deepseek-flash"])", "[1]");
    QTest::newRow("no models") << replaced(R"(,"models":["Codex","gpt"])", "");
    QTest::newRow("no folders") << replaced(R"("folders":["file:///tmp/w/"],)", "");
    QTest::newRow("task service lower case") << replaced(R"("service":"Codex")", R"("service":"codex")");
    QTest::newRow("defaultService deepseek") << replaced(R"("DeepSeek")", R"("deepseek")");
    // Text put before "createdAt" lands in the message, and text put before "updatedAt" lands in
    // the task. The rows below use this to choose which of the two they break.
    QTest::newRow("message service deepseek")
        << replaced(R"("createdAt")", R"("service":"deepseek","createdAt")");
    QTest::newRow("models key deepseek") << replaced(R"(["Codex","gpt"])", R"(["deepseek","gpt"])");
    // Three entries leave DeepSeek without a model.
    QTest::newRow("models odd length") << replaced(R"(["Codex","gpt"])", R"(["Codex","gpt","DeepSeek"])");
    QTest::newRow("models value a number") << replaced(R"(["Codex","gpt"])", R"(["Codex",5])");
    QTest::newRow("role capitalised") << replaced(R"("user")", R"("User")");
    // QUuid::fromString accepts braces, so calling it alone would not refuse this form.
    QTest::newRow("uuid in braces") << replaced(
        R"("6F9619FF-8B86-D011-B42D-00C04FC964FF")", R"("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")");
    QTest::newRow("uuid without dashes")
        << replaced("6F9619FF-8B86-D011-B42D-00C04FC964FF", "6F9619FF8B86D011B42D00C04FC964FF");
    QTest::newRow("uuid with a non-hex digit")
        << replaced("6F9619FF-8B86-D011-B42D-00C04FC964FF", "6F9619FF-8B86-D011-B42D-00C04FC964FG");
    QTest::newRow("date as text") << replaced("700000001.25", R"("700000001.25")");
    QTest::newRow("date null") << replaced("700000001.25", "null");
    QTest::newRow("folder empty") << replaced(R"(["file:///tmp/w/"])", R"([""])");
    QTest::newRow("folder not a URL") << replaced(R"(["file:///tmp/w/"])", R"(["http://[::1"])");
    QTest::newRow("task folder not a URL")
        << replaced(R"("updatedAt")", R"("folder":"file://a b/%zz","updatedAt")");
    QTest::newRow("problem a number") << replaced(R"("updatedAt")", R"("problem":3,"updatedAt")");
    QTest::newRow("thinking a string") << replaced(R"("updatedAt")", R"("thinking":"on","updatedAt")");
    QTest::newRow("deepSeekThinking a number")
        << replaced(R"(["deepseek-flash"])", R"(["deepseek-flash"],"deepSeekThinking":1)");
    // Adds a proxy behind the last member of the settings, leaving the rest of the document valid.
    const auto proxy = [](const QByteArray &object) {
        return replaced(R"(["deepseek-flash"])", R"(["deepseek-flash"],"proxy":)" + object);
    };
    QTest::newRow("proxy mode unknown") << proxy(R"({"mode":"direct"})");
    QTest::newRow("proxy without mode") << proxy(R"({"host":"p","port":8080})");
    QTest::newRow("proxy kind socks4") << proxy(R"({"mode":"manual","kind":"socks4"})");
    // The highest port is 65535, so this is the first value out of range.
    QTest::newRow("proxy port too large") << proxy(R"({"mode":"manual","port":65536})");
    QTest::newRow("proxy port negative") << proxy(R"({"mode":"manual","port":-1})");
    QTest::newRow("proxy port as text") << proxy(R"({"mode":"manual","port":"8080"})");
    QTest::newRow("proxy host a number") << proxy(R"({"mode":"manual","host":1})");
    QTest::newRow("proxy an array") << proxy(R"(["manual"])");
    QTest::newRow("reasoning a number") << replaced(R"(,"createdAt")", R"(,"reasoning":1,"createdAt")");
    QTest::newRow("reasoningSeconds as text")
        << replaced(R"(,"createdAt")", R"(,"reasoningSeconds":"3","createdAt")");
    QTest::newRow("usage an array") << replaced(R"(,"createdAt")", R"(,"usage":[1],"createdAt")");
    QTest::newRow("usage count negative")
        << replaced(R"(,"createdAt")", R"(,"usage":{"prompt":-1},"createdAt")");
    // A valid JSON number, but a count must be whole.
    QTest::newRow("usage count a fraction")
        << replaced(R"(,"createdAt")", R"(,"usage":{"completion":1.5},"createdAt")");
}

namespace {

// The bytes with the padding behind them that a mapped file has.
QByteArray padded(const QByteArray &json)
{
    // Reserving makes the extra room behind the text without writing to it, and size() still gives
    // the length of the JSON alone.
    QByteArray result;
    result.reserve(json.size() + TaskFile::padding);
    result.append(json);
    return result;
}

} // namespace

void TaskFileTest::rejected()
{
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(AppError, TaskFile::decode(json));
    // What the whole decode refuses, a start from the outline refuses too:
    // at once, or when the messages are decoded.
    const QByteArray bytes = padded(json);
    TaskFile::Outline outline;
    // A refusal of the outline settles the row. An outline that is accepted has left the messages
    // undecoded, so an error in one of them, such as a capitalised role, may come to light only in
    // the loop below.
    try {
        outline = TaskFile::decodeOutline(bytes);
    } catch (const AppError &) {
        return;
    }
    bool refused = false;
    for (QByteArrayView array : std::as_const(outline.arrays)) {
        try {
            TaskFile::decodeMessages(array);
        } catch (const AppError &) {
            refused = true;
        }
    }
    // Also fails when the outline is accepted with no arrays at all, because nothing has then
    // refused the record.
    QVERIFY(refused);
}

void TaskFileTest::outlineIsTheRecordWithoutMessages_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("base") << base;
    QTest::newRow("full record") << TaskFile::encode(fullRecord());
    QTest::newRow("fresh record") << TaskFile::encode(LocalData());
    // QJsonObject keeps its keys sorted, so this row changes the order of the members as well as
    // the spacing.
    QTest::newRow("indented") << QJsonDocument::fromJson(base).toJson(QJsonDocument::Indented);
    // None of the replaced characters occurs inside a string of the base document, so the edits
    // touch structure alone.
    QTest::newRow("spaces everywhere") << QByteArray(base)
                                              .replace("\":", "\" :\t ")
                                              .replace(",", "\r\n, ")
                                              .replace("[", "[ ")
                                              .replace("{", " { ")
                                              .replace("}", " } ");
    QTest::newRow("brackets and quotes in texts")
        << replaced(R"("text":"hi")", R"("text":"]}\"[{\\","reasoning":"\\\"]")")
               .replace(R"("title":"T")", R"("title":"a\"],\"messages\":[}\\")");
    // The word messages appears here as a text in a nested list and as a key of the top level.
    // Neither belongs to a task, so neither may yield an array.
    QTest::newRow("unknown members") << replaced(R"("text":"hi")", R"("text":"hi","mood":{"x":[1,null,"]"]})")
                                            .replace(R"("updatedAt")", R"("tags":[["messages"]],"updatedAt")")
                                            .replace(R"("models")", R"("version":3,"messages":[1],"models")");
    QTest::newRow("nulls") << replaced(R"("updatedAt")",
        R"("folder":null,"problem":null,"pendingWorkBuddyID":null,"thinking":null,"updatedAt")");
    // The task gets an empty list, and its old messages move to an unknown member that must be
    // skipped.
    QTest::newRow("empty messages") << replaced(R"([{"id":"0E9A)", R"([],"x":[{"id":"0E9A)");
    // The task opens with its messages, so its id and title are known only after the array has
    // been passed.
    QTest::newRow("messages first and last")
        << replaced(R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"T","service":"Codex","model":"m",)",
               "")
               .replace(R"("updatedAt":700000001.25})",
                   R"("updatedAt":700000001.25,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"T",)"
                   R"("service":"Codex","model":"m"})");
    QTest::newRow("no tasks") << replaced(R"("tasks":[)", R"("tasks":[],"old":[)");
    // Escapes in a value are fine for the outline; those in a key are not, as the next table
    // shows.
    QTest::newRow("escapes outside the messages")
        << replaced(R"("title":"T")", R"("title":"\u4efb\u52a1 \ud83d\ude00")");
}

void TaskFileTest::outlineIsTheRecordWithoutMessages()
{
    QFETCH(QByteArray, json);
    const LocalData whole = TaskFile::decode(json);
    const QByteArray bytes = padded(json);
    const TaskFile::Outline outline = TaskFile::decodeOutline(bytes);
    // One array for each task, in the same order. Checking the count first keeps the index below
    // in range.
    QCOMPARE(outline.arrays.size(), whole.tasks.size());
    LocalData bare = whole;
    for (qsizetype i = 0; i < bare.tasks.size(); ++i) {
        // Empties the copy, so that after the loop it is the whole record less its messages, which
        // is what the outline must hold.
        bare.tasks[i].messages.clear();
        QCOMPARE(TaskFile::decodeMessages(outline.arrays[i]), whole.tasks[i].messages);
    }
    QCOMPARE(outline.data, bare);
}

void TaskFileTest::outlineLeavesSomeRecordsToTheWholeDecode_data()
{
    QTest::addColumn<QByteArray>("json");
    // Valid records whose tasks the outline could not match with their
    // messages; a start decodes them whole instead.
    QTest::newRow("tasks sharing an id")
        << replaced(R"("tasks":[{)", R"("tasks":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"U",)"
                                     R"("service":"Codex","model":"m","messages":[],"updatedAt":1},{)");
    // The second list is empty and stands right before the folders; decode still accepts the
    // record.
    QTest::newRow("tasks twice") << replaced(R"("folders")", R"("tasks":[],"folders")");
    QTest::newRow("messages twice") << replaced(R"("updatedAt")", R"("messages":[],"updatedAt")");
    QTest::newRow("key with escapes") << replaced(R"("messages")", R"("messa\u0067es")");
    QTest::newRow("title key with escapes") << replaced(R"("title")", R"("\u0074itle")");
}

void TaskFileTest::outlineLeavesSomeRecordsToTheWholeDecode()
{
    QFETCH(QByteArray, json);
    (void)TaskFile::decode(json); // valid
    // The record has just passed the whole decode, so the refusal expected below comes from the
    // limits of the outline and not from a broken document.
    const QByteArray bytes = padded(json);
    QVERIFY_THROWS_EXCEPTION(AppError, TaskFile::decodeOutline(bytes));
}

// Runs on QCoreApplication, so no display is needed. The moc output is included at the end because
// the Q_OBJECT class is defined in this source file and must be complete by then.
QTEST_GUILESS_MAIN(TaskFileTest)
#include "tst_taskfile.moc"
