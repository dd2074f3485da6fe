// Streams DeepSeek replies from a server on 127.0.0.1 (a child process, so its
// memory is not counted) one after another for a while, sampling resident
// memory; reports the slope of a least-squares line through the samples
// taken after the first minute.
//   soak_deepseekstream [SECONDS=1800]
#include "StreamServer.h"
#include "platform/Error.h"
#include "services/DeepSeekClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Answers every request with a stream of 20,000 deltas in pieces of varying size.
int serve()
{
    const QByteArray body = StreamServer::deltaStream(20000);
    return StreamServer::serve([&body](int socket, const QByteArray &) {
        StreamServer::sendInPieces(socket, body, 1, [](qsizetype piece) { return piece % 4093 + 97; });
    });
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return double(fields.value(1).toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / 1e6;
}

QCoro::Task<> readReply(DeepSeekClient client, qsizetype *length, bool *done)
{
    try {
        const QList<Message> conversation(1);
        const QString text = co_await client.reply(
            conversation, QStringLiteral("deepseek-chat"), QStringLiteral("k"), [](const QString &) {});
        *length = text.size();
    } catch (const Error &error) {
        std::printf("  failed: %s\n", qPrintable(error.description()));
        *length = -1;
    }
    *done = true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0)
        return serve();
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 1800;

    QProcess server;
    const int port = StreamServer::start(server);

    DeepSeekClient client;
    client.baseURL = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    client.timing.updateInterval = std::chrono::milliseconds(0); // every piece updates: the busiest path

    QList<QPair<double, double>> samples; // (minutes, MB)
    QElapsedTimer timer;
    timer.start();
    qint64 nextSample = 0;
    int replies = 0, failures = 0;
    qint64 characters = 0;
    while (timer.elapsed() < seconds * 1000LL) {
        qsizetype length = 0;
        bool done = false;
        auto task = readReply(client, &length, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ++replies;
        if (length < 0)
            ++failures;
        else
            characters += length;
        if (timer.elapsed() >= nextSample) {
            samples.append({ double(timer.elapsed()) / 60000, residentMegabytes() });
            std::printf("%6.1f min  %5d replies  RSS %.1f MB\n", samples.last().first, replies,
                samples.last().second);
            std::fflush(stdout);
            nextSample += 10000;
        }
    }
    server.kill();
    server.waitForFinished();

    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto &[x, y] : samples) {
        if (x < 1.0 && seconds > 120)
            continue; // the first minute fills caches and pools
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double slope = n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0;
    std::printf("%.1f min, %d replies (%d failed), %lld characters; RSS first %.1f MB, last %.1f MB, "
                "slope %.3f MB/min over %d samples\n",
        double(timer.elapsed()) / 60000, replies, failures, (long long)characters, samples.value(0).second,
        samples.isEmpty() ? 0.0 : samples.last().second, slope, int(n));
    return failures ? 1 : 0;
}
