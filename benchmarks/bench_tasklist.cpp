// The sidebar's task list and the values views read on every redraw, over
// 2,000 tasks of 100 messages each (about 50 MB of text).
#include "model/AppModel.h"
#include "store/Credentials.h"

#include "Samples.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <time.h>

// Saves a generated history to a temporary file, loads it into one AppModel and times repeated
// reads of it, printing wall and CPU milliseconds. The timings share that model, so their order
// matters: each setQuery leaves the state from which the next figure starts. The redraw and
// changed-task figures both rely on the query set just before them.
struct AppModelInternals
{
    static void upsert(AppModel &model, TaskDocument task) { model.upsert(std::move(task)); }
};

using namespace Qt::Literals::StringLiterals;

namespace {


// Adds whole pieces until the length is reached, so the result can overshoot: a request for 12
// that stands at 11 may still gain 15 ideographs and a comma.
QString sentence(QRandomGenerator &random, int characters)
{
    static const QStringList words { u"report"_s, u"DeepSeek"_s, u"meeting"_s, u"budget"_s, u"Codex"_s,
        u"schedule"_s, u"review"_s, u"design"_s };
    QString text;
    while (text.size() < characters) {
        if (random.bounded(4) == 0) {
            text += words[random.bounded(words.size())] + u' ';
        } else {
            // The count is drawn once, in the initialiser: 4 to 15 characters from U+4E00 to
            // U+9FA4, each a single UTF-16 unit, so size() counts them exactly.
            for (int i = 0, n = 4 + int(random.bounded(12)); i < n; ++i)
                text += QChar(char16_t(0x4E00 + random.bounded(0x51A5)));
            text += u'，';
        }
    }
    return text;
}

LocalData generate()
{
    // The fixed seed gives the same titles, texts and dates on each run, which keeps figures from
    // different runs comparable.
    QRandomGenerator random(7);
    LocalData data;
    qint64 characters = 0;
    for (int t = 0; t < 2000; ++t) {
        TaskDocument task;
        task.title = sentence(random, 12);
        task.model = u"deepseek-flash"_s;
        task.updatedAt = Date { 700000000.0 + double(random.bounded(1000000)) };
        for (int m = 0; m < 100; ++m) {
            Message message;
            message.role = m % 2 ? Message::Role::assistant : Message::Role::user;
            // Fifty questions of at least 40 characters and fifty replies of at least 150 make
            // 9,500 or more per task, about 19 million over 2,000 tasks.
            message.text = sentence(random, m % 2 ? 150 : 40);
            characters += message.text.size();
            task.messages.append(message);
        }
        data.tasks.append(task);
    }
    std::printf("%lld tasks, %.1f M characters of message text (%.1f MB as UTF-8)\n",
        qlonglong(data.tasks.size()), double(characters) / 1e6,
        double(characters) * 2.6 / 1e6); // mostly three-byte characters
    return data;
}

struct Timing
{
    double median;
    double worst;
    double cpuMedian;
    double cpuWorst;
};

Timing measure(int runs, const std::function<void()> &work)
{
    const Samples samples = Samples::measure(runs, work);
    // Taking back() as the worst relies on both lists being in ascending order and holding at
    // least one sample.
    return { Samples::median(samples.wall), samples.wall.back(), Samples::median(samples.cpu), samples.cpu.back() };
}

void report(const char *what, Timing timing)
{
    std::printf("  %-46s wall median %7.2f worst %7.2f | cpu median %7.2f worst %7.2f ms\n", what,
        timing.median, timing.worst, timing.cpuMedian, timing.cpuWorst);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Credentials::setKeyringServiceForTesting(u"velkin-bench"_s);
    // Declared before the model and so destroyed after it; the folder and its task file are
    // deleted at that point.
    QTemporaryDir folder(QDir::homePath() + u"/.velkin-bench-XXXXXX"_s);
    const QUrl storage = QUrl::fromLocalFile(folder.filePath(u"tasks.json"_s));
    generate().save(storage);
    AppModel model(storage);
    model.setSelection(model.data().tasks[1000].id);
    model.setInput(u"草稿"_s);

    std::printf("\nTask list (each figure is one evaluation of tasks(); %u hardware threads)\n",
        std::thread::hardware_concurrency());
    model.setQuery(QString());
    report("no query: all 2,000 sorted", measure(20, [&] { (void)model.tasks(); }));

    // Typing: each keystroke is a new query and one evaluation.
    const QStringList typed { u"r"_s, u"re"_s, u"rep"_s, u"repo"_s, u"repor"_s, u"report"_s, u"report "_s,
        u"report 预"_s, u"REPORT"_s, u"zq"_s };
    model.setQuery(u"x"_s);
    // Measured once, since a second run would repeat the same query instead of meeting a new one.
    report("first keystroke", measure(1, [&] { (void)model.tasks(); }));
    qsizetype matches = 0;
    int index = 0;
    // Thirty runs go through the ten queries three times, so matches ends as the count for the
    // last entry, "zq". The time includes setQuery.
    report("typing, one keystroke each", measure(int(typed.size()) * 3, [&] {
        model.setQuery(typed[index++ % typed.size()]);
        matches = model.tasks().size();
    }));
    // Queries that do not extend the one before: every text is scanned.
    const QStringList unrelated { u"没有这个词语"_s, u"不存在的字"_s, u"zebra crossing"_s, u"Qx"_s };
    index = 0;
    // Twenty runs cycle through four queries, so consecutive runs never share a query.
    report("new query matching nothing (full scan)", measure(20, [&] {
        model.setQuery(unrelated[index++ % unrelated.size()]);
        (void)model.tasks();
    }));
    model.setQuery(u"budget"_s);
    report("same query again (redraw)", measure(20, [&] { (void)model.tasks(); }));

    // A reply arrives in one task: only that task's text is folded again.
    TaskDocument changed = model.data().tasks[5];
    Message reply;
    reply.text = u"a new budget reply"_s;
    changed.messages.append(reply);
    AppModelInternals::upsert(model, changed);
    report("after one task changed", measure(1, [&] { (void)model.tasks(); }));

    std::printf("\nValues read on every redraw\n");
    report("task()", measure(200, [&] { (void)model.task(); }));
    report("model()", measure(200, [&] { (void)model.model(); }));
    report("folder()", measure(200, [&] { (void)model.folder(); }));
    report("input() + skillMode()", measure(200, [&] { (void)model.input(), (void)model.skillMode(); }));
    report("canSend()", measure(200, [&] { (void)model.canSend(); }));
    report("models(DeepSeek)", measure(200, [&] { (void)model.models(Service::deepSeek); }));
    std::printf("(last typed query matched %lld tasks)\n", qlonglong(matches));
    return 0;
}
