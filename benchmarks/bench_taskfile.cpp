// Task file speed: our reader and writer beside QJsonDocument on the same data,
// for generated files of about 1, 10 and 60 MB; and what one change costs the
// window's thread in the model, whose saves are written on a thread of their own.
#include "model/AppModel.h"
#include "platform/FileSystem.h"
#include "store/LocalData.h"
#include "store/TaskFile.h"

#include "Samples.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <simdjson.h>
#if __has_include(<rapidjson/document.h>)
#include <rapidjson/document.h>
// RapidJSON is optional: without its header this stays undefined and its report is left out of the
// build.
#define VELKIN_HAVE_RAPIDJSON 1
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <time.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {


// A mix like real conversations: mostly Chinese prose, some English and code
// with quotes, backslashes and line breaks.
class TextMaker
{
public:
    explicit TextMaker(quint32 seed) : m_random(seed) { }

    // Appends whole pieces until the length is reached, so the result can run past the request by
    // part of the last piece. Lengths are UTF-16 units, not bytes.
    QString text(int characters)
    {
        QString result;
        result.reserve(characters + 16);
        while (result.size() < characters) {
            // Draws 0, 1 and 2 each give one special piece in ten; the other seven draws give
            // Chinese prose.
            switch (m_random.bounded(10)) {
            case 0:
                result += QStringLiteral("The quick brown fox jumps over the lazy dog. ");
                break;
            case 1:
                result += QStringLiteral("\n```cpp\nauto path = \"C:\\\\Users\\\\me\";\n```\n");
                break;
            case 2:
                result += QStringLiteral("\n\n");
                break;
            default:
                // A run has 8 to 31 characters from U+4E00 to U+9FA4. Each is one UTF-16 unit but
                // three bytes in UTF-8, which is why the file has more bytes than the text has
                // units.
                for (int i = 0, n = 8 + int(m_random.bounded(24)); i < n; ++i)
                    result += QChar(char16_t(0x4E00 + m_random.bounded(0x51A5)));
                // A draw of 0 out of 0 to 2 ends the sentence; the other two give a comma.
                result += m_random.bounded(3) ? QStringLiteral("，") : QStringLiteral("。");
            }
        }
        return result;
    }

    // The upper bound is excluded: bounded(0, 3) gives 0, 1 or 2.
    int bounded(int low, int high) { return int(m_random.bounded(low, high)); }

private:
    // All draws share this one state, so adding, dropping or reordering a draw changes all the
    // text and counts that follow.
    QRandomGenerator m_random;
};

// Adds whole conversations until the estimated size reaches the target. The last one is never cut,
// so the result can overshoot; the reports use the encoded size instead. The fixed seed gives the
// same texts and counts on each run.
LocalData generate(qint64 targetBytes)
{
    TextMaker maker(42);
    LocalData data;
    qint64 bytes = 0;
    Date date { 700000000.0 };
    while (bytes < targetBytes) {
        TaskDocument task;
        task.title = maker.text(20);
        task.service = Service::allCases()[size_t(maker.bounded(0, 3))];
        task.model = task.service.defaultModel();
        // Only Codex tasks get a folder, so the data holds tasks both with and without the
        // optional field.
        if (task.service == Service(Service::codex))
            task.folder = QUrl::fromLocalFile(QStringLiteral("/home/user/项目/%1/").arg(data.tasks.size()));
        for (int m = 0, count = maker.bounded(10, 60); m < count; ++m) {
            Message message;
            message.role = m % 2 ? Message::Role::assistant : Message::Role::user;
            // Replies ask for 50 to 2,999 characters, questions for 50 to 599.
            message.text = maker.text(maker.bounded(50, m % 2 ? 3000 : 600));
            message.service = task.service;
            message.createdAt = date;
            // One clock runs through all tasks, so times rise across the whole record. The long
            // fraction makes the number writers and readers handle many digits.
            date.secondsSinceReference += 37.123456789;
            // The role is tested first, so replies use up no draw; about one question in eight
            // carries a skill and a file.
            if (message.role == Message::Role::user && maker.bounded(0, 8) == 0) {
                message.skillID = QStringLiteral("writing");
                message.files.append(
                    { QStringLiteral("参考资料.md"), maker.text(maker.bounded(2000, 12000)) });
            }
            // Estimates the encoded size at 2.25 bytes a character plus a fixed share for the
            // other fields: 1,000 characters count as 2,250 + 150 = 2,400. It only decides when to
            // stop.
            bytes += message.text.size() * 9 / 4 + 150;
            for (const AttachedText &file : message.files)
                bytes += file.content.size() * 9 / 4 + 40;
            task.messages.append(message);
        }
        task.updatedAt = date;
        data.tasks.append(task);
    }
    data.folders = { QUrl::fromLocalFile(QStringLiteral("/home/user/项目/")) };
    data.models.insert(Service::deepSeek, QStringLiteral("deepseek-v4-pro"));
    return data;
}

// Builds the record as a Qt JSON tree for the QJsonDocument cases. A field added to the task file
// should be added here too, or the two writers no longer do the same work.
QJsonObject toJson(const LocalData &data)
{
    QJsonArray tasks;
    for (const TaskDocument &task : data.tasks) {
        QJsonArray messages;
        for (const Message &message : task.messages) {
            QJsonArray files;
            for (const AttachedText &file : message.files)
                files.append(QJsonObject { { u"name"_s, file.name }, { u"content"_s, file.content } });
            QJsonObject object { { u"id"_s, message.id.toString(QUuid::WithoutBraces).toUpper() },
                { u"role"_s, message.role == Message::Role::user ? u"user"_s : u"assistant"_s },
                { u"text"_s, message.text }, { u"files"_s, files },
                { u"createdAt"_s, message.createdAt.secondsSinceReference } };
            // Unset optional fields are left out, not written as null.
            if (message.service)
                object.insert(u"service"_s, message.service->rawValue());
            if (message.skillID)
                object.insert(u"skillID"_s, *message.skillID);
            messages.append(object);
        }
        QJsonObject object { { u"id"_s, task.id.toString(QUuid::WithoutBraces).toUpper() },
            { u"title"_s, task.title }, { u"service"_s, task.service.rawValue() }, { u"model"_s, task.model },
            { u"messages"_s, messages }, { u"updatedAt"_s, task.updatedAt.secondsSinceReference } };
        if (task.folder)
            object.insert(u"folder"_s, task.folder->toString(QUrl::FullyEncoded));
        tasks.append(object);
    }
    QJsonArray folders;
    for (const QUrl &folder : data.folders)
        folders.append(folder.toString(QUrl::FullyEncoded));
    // The map becomes one flat array with each service followed by its model, so the entries must
    // stay in pairs.
    QJsonArray models;
    for (auto it = data.models.cbegin(); it != data.models.cend(); ++it) {
        models.append(it.key().rawValue());
        models.append(it.value());
    }
    return { { u"tasks"_s, tasks }, { u"folders"_s, folders },
        { u"settings"_s,
            QJsonObject { { u"codexPath"_s, data.settings.codexPath },
                { u"codexModel"_s, data.settings.codexModel },
                { u"deepSeekModels"_s, QJsonArray::fromStringList(data.settings.deepSeekModels) } } },
        { u"defaultService"_s, data.defaultService.rawValue() }, { u"models"_s, models } };
}

// All three are in milliseconds.
struct Timing
{
    double best;
    double median;
    double cpuBest;
};

// Taking front() as the best holds only while Samples keeps its times in ascending order.
Timing measure(int runs, const std::function<void()> &work)
{
    const Samples samples = Samples::measure(runs, work);
    return { samples.wall.front(), Samples::median(samples.wall), samples.cpu.front() };
}

// The rate comes from the best time, not the median: 10,000,000 bytes in 20 ms print as 500 MB/s.
void report(const char *what, qint64 bytes, Timing timing)
{
    std::printf("  %-44s best %7.1f ms (median %7.1f) %6.0f MB/s | cpu %7.1f ms\n", what, timing.best,
        timing.median, double(bytes) / 1e6 / (timing.best / 1000.0), timing.cpuBest);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The files lie under the home directory because a system's temporary directory may be held in
    // memory, where a sync costs next to nothing. The folder is removed when this object goes out
    // of scope.
    QTemporaryDir folder(QDir::homePath() + QStringLiteral("/.velkin-bench-XXXXXX"));
    std::printf("Task file benchmark (files written under %s)\n", qPrintable(folder.path()));

    for (const qint64 target : { 1'000'000LL, 10'000'000LL, 60'000'000LL }) {
        const LocalData data = generate(target);
        const QByteArray bytes = TaskFile::encode(data);
        const QString path = folder.filePath(QStringLiteral("tasks.json"));
        const QUrl url = QUrl::fromLocalFile(path);
        data.save(url);
        // Read back with spare room after the text, since simdjson may read past the end of its
        // input. The cases that take padded depend on that room; the Qt and RapidJSON ones take
        // the plain bytes.
        const QByteArray padded = FileSystem::readFile(path, TaskFile::padding);
        // Smaller files get more runs: 20 at 1 MB, 7 at 10 MB and 5 at 60 MB.
        const int runs = target < 5'000'000 ? 20 : target < 20'000'000 ? 7 : 5;
        qsizetype messages = 0;
        for (const TaskDocument &task : data.tasks)
            messages += task.messages.size();
        std::printf("\n%.1f MB: %lld tasks, %lld messages\n", double(bytes.size()) / 1e6,
            qlonglong(data.tasks.size()), qlonglong(messages));
        // Checked once, outside the timing: a decoder that loses data would make the figures below
        // meaningless, so a difference ends the program.
        if (!(TaskFile::decode(padded) == data))
            qFatal("decoded record differs from the generated one");

        report("decode: TaskFile bytes -> LocalData", bytes.size(),
            measure(runs, [&] { (void)TaskFile::decode(padded); }));
        // What a start decodes before its first frame: the record without
        // the messages (StartupReads::Messages::later).
        {
            TaskFile::Outline outline = TaskFile::decodeOutline(padded);
            // The expected outline is the generated record with each task's messages emptied and
            // all else kept.
            LocalData bare = data;
            for (TaskDocument &task : bare.tasks)
                task.messages.clear();
            if (!(outline.data == bare))
                qFatal("outline differs from the generated record");
        }
        report("decode outline: all but the messages", bytes.size(),
            measure(runs, [&] { (void)TaskFile::decodeOutline(padded); }));
        report("parse: simdjson on-demand stage 1 alone", bytes.size(), measure(runs, [&] {
            // A parser made inside the run makes its allocations part of the time. iterate() only
            // indexes the text; no value is read, so this is a floor for decoding and not a rival
            // to it.
            simdjson::ondemand::parser parser;
            simdjson::ondemand::document document;
            if (parser.iterate(padded.constData(), size_t(padded.size()), size_t(padded.capacity())).get(document))
                qFatal("simdjson failed");
        }));
        report("parse: QJsonDocument::fromJson alone", bytes.size(),
            measure(runs, [&] { (void)QJsonDocument::fromJson(bytes); }));
        report("parse: simdjson DOM alone", bytes.size(), measure(runs, [&] {
            simdjson::dom::parser parser;
            simdjson::dom::element root;
            // The false tells simdjson not to copy the input into a padded buffer of its own,
            // which holds only because padded already has the room.
            if (parser.parse(padded.constData(), size_t(padded.size()), false).get(root))
                qFatal("simdjson failed");
        }));
#ifdef VELKIN_HAVE_RAPIDJSON
        report("parse: RapidJSON DOM alone (UTF-8 checked)", bytes.size(), measure(runs, [&] {
            rapidjson::Document document;
            document.Parse<rapidjson::kParseValidateEncodingFlag>(bytes.constData(), size_t(bytes.size()));
        }));
#endif
        report("encode: TaskFile LocalData -> bytes", bytes.size(),
            measure(runs, [&] { (void)TaskFile::encode(data); }));
        report("encode: TaskFile streamed in pieces", bytes.size(), measure(runs, [&] {
            qsizetype total = 0;
            // The callback only adds up sizes, so the time covers encoding without gathering the
            // pieces into one array.
            TaskFile::encode(data, [&](QByteArrayView piece) { total += piece.size(); });
        }));
        report("encode+write+sync: LocalData::save", bytes.size(), measure(runs, [&] { data.save(url); }));
        {
            // The window waits only for the change itself; the write follows.
            AppModel model(url);
            std::vector<double> stalls;
            QElapsedTimer written;
            double lastWrite = 0;
            // The service alternates, workBuddy on even i and codex on odd, so each step after the
            // first asks for a different one than the step before. Choosing the same one again
            // could leave nothing to save.
            for (int i = 0; i < 2 * runs; ++i) {
                QElapsedTimer timer;
                timer.start();
                model.chooseService(i % 2 ? Service::codex : Service::workBuddy);
                // The time is taken before flushSaves, so it holds only what the caller of
                // chooseService waits for.
                stalls.push_back(double(timer.nsecsElapsed()) / 1e6);
                written.start();
                // Waits for the write, so one step's save does not run into the next step's
                // measurement. Only the last step's wait is reported.
                model.flushSaves();
                lastWrite = double(written.nsecsElapsed()) / 1e6;
            }
            std::sort(stalls.begin(), stalls.end());
            std::printf("  %-44s median %7.3f ms, worst %7.3f ms | then on disk after %7.1f ms\n",
                "model change: window's thread", stalls[stalls.size() / 2], stalls.back(), lastWrite);
        }
        // The tree is rebuilt in each run because TaskFile::encode also starts from LocalData;
        // timing toJson() alone would leave out the conversion.
        report("encode: QJsonDocument (build + toJson)", bytes.size(),
            measure(runs, [&] { (void)QJsonDocument(toJson(data)).toJson(QJsonDocument::Compact); }));
        report("encode+write+sync: QJsonDocument, QSaveFile", bytes.size(), measure(runs, [&] {
            const QByteArray json = QJsonDocument(toJson(data)).toJson(QJsonDocument::Compact);
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
                qFatal("write failed");
            // The order matters: flush() hands Qt's buffer to the system, fsync() puts it on disk,
            // and only then does commit() rename the temporary file over the old one. Syncing
            // before the flush could miss the buffered end of the data.
            file.flush();
            ::fsync(file.handle());
            if (!file.commit())
                qFatal("commit failed");
        }));
    }
    return 0;
}
