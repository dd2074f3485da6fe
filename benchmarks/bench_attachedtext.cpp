// Times loading attachments: a 9.9 MB text refused for its length, a
// 40,000-character Chinese text, and 200-page PDFs (one stopped at the page that
// crosses the limit, one read whole).
#include "platform/Error.h"
#include "store/AttachedText.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// A failed open or a short write ends the program, so no load is timed on a damaged file.
// Returning closes the file, which flushes it before the caller loads it.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString writePdf(const QTemporaryDir &dir, const QString &name, int pages, int linesPerPage)
{
    const QString path = dir.filePath(name);
    QPdfWriter writer(path);
    // Declared after the writer, so it is destroyed first: that ends the painting and completes
    // the PDF before the caller uses the path.
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    painter.setFont(font);
    const QString line
        = QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789 again and again.");
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        for (int row = 0; row < linesPerPage; ++row)
            painter.drawText(200, 200 + row * 150, line); // 1200 dots an inch
    }
    return path;
}

// Median of several runs, in milliseconds; reports what the load ended with.
void measure(const char *label, const QString &path, int runs = 9)
{
    // runs must be at least 1, as the results are read by index: 9 runs give times[4] as the
    // median, 5 give times[2].
    std::vector<double> times;
    QString outcome;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        // A refused file throws Error; catching it inside the timed part lets refusals be measured
        // like loads.
        try {
            const AttachedText text = AttachedText::load(QUrl::fromLocalFile(path));
            outcome = QStringLiteral("loaded, %1 UTF-16 units").arg(text.content.size());
        } catch (const Error &error) {
            outcome = error.description();
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-48s median %8.2f ms  min %8.2f ms  (%s)\n", label, times[times.size() / 2], times.front(),
        qPrintable(outcome));
}

} // namespace

int main(int argc, char **argv)
{
    // Qt chooses its platform plugin while the application object is constructed, so this must
    // come first; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;

    QByteArray chinese;
    const QString phrase = QStringLiteral("维尔金帮你把任务交给合适的助手。");
    while (chinese.size() < 9'900'000)
        chinese += phrase.toUtf8();
    // Each character of the phrase takes three bytes in UTF-8, so a length divisible by 3 cannot
    // end inside a character.
    chinese.truncate(9'900'000 - 9'900'000 % 3);
    measure("9.9 MB UTF-8 text (refused: length)", writeFile(dir, QStringLiteral("big.txt"), chinese));

    // The phrase has 16 characters: 40,000 / 16 + 1 = 2,501 repeats give 40,016, cut to exactly
    // 40,000.
    const QString exact = phrase.repeated(40'000 / phrase.size() + 1).left(40'000);
    measure("40,000-character Chinese text", writeFile(dir, QStringLiteral("chinese.txt"), exact.toUtf8()));

    // About 70 characters a line: 60 lines a page cross 40,000 characters near page 10.
    measure(
        "200-page PDF, limit crossed near page 10", writePdf(dir, QStringLiteral("long.pdf"), 200, 60), 5);
    // 9 pages * 60 lines * 71 characters = 38,340, which stays under 40,000 even with a line break
    // for each line.
    measure("9-page PDF of the same pages, read whole", writePdf(dir, QStringLiteral("short.pdf"), 9, 60), 5);
    measure(
        "200-page PDF read whole (2 lines a page)", writePdf(dir, QStringLiteral("sparse.pdf"), 200, 2), 5);
    return 0;
}
