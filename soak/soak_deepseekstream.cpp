// Streams DeepSeek replies from a server on 127.0.0.1 (a child process, so its
// memory is not counted) one after another for a while, sampling resident
// memory; reports the slope of a least-squares line through the samples
// taken after the first minute.
//   soak_deepseekstream [SECONDS=1800]
#include "platform/Error.h"
#include "services/DeepSeekClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray deltaEvent
    = R"(data: {"id":"chatcmpl-5d1f","object":"chat.completion.chunk","created":1700000000,)"
      R"("model":"deepseek-chat","choices":[{"index":0,"delta":{"content":"好的，继续"},"finish_reason":null}]})"
      "\n\n";

void sendAll(int socket, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data += sent;
        size -= sent;
    }
}

// Answers every request with a stream of 20,000 deltas in pieces of varying size.
int serve()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listener, 8) != 0)
        return 1;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    QByteArray body;
    for (int i = 0; i < 20000; ++i)
        body += deltaEvent;
    body += "data: [DONE]\n\n";
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            return 1;
        QByteArray request;
        char buffer[65536];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, got);
        }
        // The request body is small and ignored; the headers are all we wait for.
        const QByteArray head
            = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
        sendAll(client, head.constData(), head.size());
        for (qsizetype at = 0, piece = 1; at < body.size(); at += piece, piece = piece % 4093 + 97)
            sendAll(client, body.constData() + at, std::min(piece, body.size() - at));
        ::shutdown(client, SHUT_WR);
        while (::recv(client, buffer, sizeof buffer, 0) > 0) { }
        ::close(client);
    }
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
    server.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--serve") });
    if (!server.waitForReadyRead(10000))
        qFatal("the stream server did not start");
    const int port = server.readLine().trimmed().toInt();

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
