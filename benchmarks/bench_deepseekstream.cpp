// Times reading a long streamed DeepSeek reply from a server on 127.0.0.1 (a
// child process, so its work is not counted): one million short deltas, and
// one 8 MiB data line arriving in pieces of 1 to 1,460 bytes. With
// VELKIN_BENCH_OPENAI_DIR naming a folder, the same streams are read by the
// openai SDK under node for comparison (installed there by npm when missing).
// The line cutting and payload decoding are also timed without the network,
// fed the 8 MiB line in pieces as small as one byte.
#include "StreamServer.h"
#include "platform/Error.h"
#include "platform/LineSplitter.h"
#include "services/DeepSeekClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// One event whose content is 8 MiB of x on a single line, then the end marker. The content needs
// no JSON escapes, so the decoded text should be 8,388,608 characters long.
QByteArray lineStream()
{
    return R"(data: {"choices":[{"index":0,"delta":{"content":")" + QByteArray(8 * 1024 * 1024, 'x')
        + "\"}}]}\n\ndata: [DONE]\n\n";
}

// Serves /deltas/N/chat/completions and /line/P/chat/completions (P-byte pieces).
int serve()
{
    // Built once, before the port is printed, so that making it is not part of a measured reply.
    // The lambda may hold a reference because StreamServer::serve runs inside this call.
    const QByteArray line = lineStream();
    return StreamServer::serve([&line](int socket, const QByteArray &path) {
        // The leading slash makes part 0 empty: /line/64/chat/completions gives "line" as part 1
        // and "64" as part 2.
        const QList<QByteArray> parts = path.split('/');
        if (parts.value(1) == "deltas") {
            // Made after the response head has gone out, so building the body counts in the
            // client's wall time but not in its CPU time.
            const QByteArray body = StreamServer::deltaStream(parts.value(2).toInt());
            StreamServer::sendAll(socket, body.constData(), body.size());
        } else {
            // A missing or unreadable number becomes 0, and with pieces of 0 bytes sendInPieces
            // would never advance; 1 is the least that ends.
            StreamServer::sendInPieces(socket, line, std::max(1, parts.value(2).toInt()));
        }
    });
}

// CPU time of the calling thread alone, enough for measureParsing, which does its work on that
// thread.
double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// User and system time of all threads of this process, so work a network library moves to another
// thread is counted; the server child is not.
double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The client is taken by value so that it lives in the coroutine's frame across suspensions. The
// pointers must stay valid until done is set, which happens after a reported Error too, or the
// loop in measureOurs would wait forever.
QCoro::Task<> readReply(DeepSeekClient client, qsizetype *length, int *updates, bool *done)
{
    try {
        const QList<Message> conversation(1);
        const QString text = co_await client.reply(conversation, QStringLiteral("deepseek-chat"),
            QStringLiteral("k"), [updates](const QString &) { ++*updates; });
        *length = text.size();
    } catch (const Error &error) {
        std::printf("  failed: %s\n", qPrintable(error.description()));
    }
    *done = true;
}

void measureOurs(const char *label, const QUrl &base, qsizetype bytes, int events)
{
    DeepSeekClient client;
    client.baseURL = base;
    qsizetype length = 0;
    int updates = 0;
    bool done = false;
    QElapsedTimer wall;
    const double cpu = cpuSeconds();
    wall.start();
    // The coroutine runs at once up to its first suspension, so both clocks are read before this
    // call. The event loop then drives the rest, sleeping while nothing is pending.
    auto task = readReply(client, &length, &updates, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpuUsed = cpuSeconds() - cpu;
    std::printf(
        "  Velkin  %-34s %8.1f MB/s %10.0f events/s  wall %7.3f s  cpu %7.3f s  (%lld chars, %d updates)\n",
        label, double(bytes) / 1e6 / seconds, events / seconds, seconds, cpuUsed, (long long)length, updates);
}

// Runs the script in its own node process and reads back three figures: wall seconds, CPU seconds
// and text length. Errors go straight to this program's stderr and so cannot mix with the figures.
void measureSdk(const char *label, const QString &sdkFolder, const QString &script, const QUrl &base,
    qsizetype bytes, int events)
{
    QProcess node;
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start(QStringLiteral("node"), { script, sdkFolder, base.toString() });
    // Waits up to ten minutes. A run that fails or prints nothing in that time leaves fewer than
    // three figures and is reported as failed.
    node.waitForFinished(600000);
    const QList<QByteArray> figures = node.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() < 3) {
        std::printf("  SDK     %-34s failed\n", label);
        return;
    }
    const double seconds = figures[0].toDouble();
    std::printf("  SDK     %-34s %8.1f MB/s %10.0f events/s  wall %7.3f s  cpu %7.3f s  (%s chars)\n", label,
        double(bytes) / 1e6 / seconds, events / seconds, seconds, figures[1].toDouble(),
        figures[2].constData());
}

// Cutting and decoding alone, fed in pieces of the given size.
void measureParsing(const QByteArray &stream, qsizetype piece)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = threadCpuSeconds();
    LineSplitter splitter;
    QString text;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        splitter.append(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at)));
        // One piece can complete several lines, so all finished ones are taken before the next
        // append. Only lines opening a JSON object are decoded, which passes over blank lines and
        // [DONE]; sliced(6) drops "data: " and keeps the brace.
        while (auto line = splitter.takeLine()) {
            if (line->startsWith("data: {"))
                DeepSeekClient::appendDelta(
                    QByteArrayView(*line).sliced(6), text, line->capacity() - line->size());
        }
    }
    std::printf("  parse   8 MiB line in %7lld-byte pieces   cpu %7.1f ms  wall %7.1f ms (%lld chars)\n",
        (long long)piece, (threadCpuSeconds() - cpu) * 1e3, double(timer.nsecsElapsed()) / 1e6,
        (long long)text.size());
}

// The clocks start after the package is loaded and the client made, so node's startup is left out.
// With maxRetries 0 a failed request is not repeated within the measured time.
const char *sdkScript = R"(
const [folder, base] = process.argv.slice(2);
const OpenAI = require(require('path').join(folder, 'node_modules', 'openai')).default;
(async () => {
  const client = new OpenAI({ apiKey: 'k', baseURL: base, maxRetries: 0 });
  const started = process.hrtime.bigint();
  const cpu = process.cpuUsage();
  const stream = await client.chat.completions.create({ model: 'deepseek-chat', stream: true,
      messages: [{ role: 'user', content: 'hi' }] });
  let length = 0;
  for await (const chunk of stream) {
    const content = chunk.choices[0]?.delta?.content;
    if (content) length += content.length;
  }
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const used = process.cpuUsage(cpu);
  console.log(seconds, (used.user + used.system) / 1e6, length);
})();
)";

} // namespace

int main(int argc, char **argv)
{
    // The child branches off before any Qt application object exists: it uses blocking sockets and
    // needs no event loop.
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0)
        return serve();
    QCoreApplication app(argc, argv);

    const QByteArray line = lineStream();
    // Parsing is measured twice over, unless VELKIN_BENCH_ONLY asks for network cases alone. The
    // last piece size is the whole stream, fed in a single append.
    for (int round = 0; round < (qEnvironmentVariableIsSet("VELKIN_BENCH_ONLY") ? 0 : 2); ++round) {
        for (qsizetype piece : { qsizetype(1), qsizetype(7), qsizetype(1460), line.size() })
            measureParsing(line, piece);
    }
    if (qEnvironmentVariableIsSet("VELKIN_BENCH_PARSE_ONLY"))
        return 0;

    QProcess server;
    const int port = StreamServer::start(server);
    const auto base = [port](const QString &path) {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
    };

    const QString sdkFolder = qEnvironmentVariable("VELKIN_BENCH_OPENAI_DIR");
    QTemporaryDir scratch;
    const QString script = scratch.filePath(QStringLiteral("sdk.js"));
    if (!sdkFolder.isEmpty()) {
        // The release compared with; later majors need a newer node than Debian's.
        if (!QFile::exists(sdkFolder + QStringLiteral("/node_modules/openai/package.json"))
            && QProcess::execute(QStringLiteral("npm"),
                   { QStringLiteral("install"), QStringLiteral("--prefix"), sdkFolder,
                       QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                       QStringLiteral("openai@6.49.0") })
                != 0)
            qFatal("npm could not install the openai package into VELKIN_BENCH_OPENAI_DIR");
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the SDK script");
        // The file closes at the end of this block, so the script is on disk before node opens it.
        file.write(sdkScript);
    }

    struct Case
    {
        const char *label;
        QString path;
        qsizetype bytes;
        int events;
    };
    const qsizetype lineBytes = lineStream().size();
    // The event counts include the end marker: 200,000 deltas make 200,001 events, and the single
    // long line makes 2.
    const QList<Case> cases {
        { "200,000 deltas", QStringLiteral("/deltas/200000"), StreamServer::deltaStream(200000).size(),
            200001 },
        { "1,000,000 deltas", QStringLiteral("/deltas/1000000"), StreamServer::deltaStream(1000000).size(),
            1000001 },
        { "8 MiB line, 1460-byte pieces", QStringLiteral("/line/1460"), lineBytes, 2 },
        { "8 MiB line, 64-byte pieces", QStringLiteral("/line/64"), lineBytes, 2 },
        { "8 MiB line, 1-byte pieces", QStringLiteral("/line/1"), lineBytes, 2 },
    };
    std::printf("Streamed replies from 127.0.0.1 (%lld bytes per delta event)\n",
        (long long)StreamServer::deltaEvent.size());
    // VELKIN_BENCH_ONLY=<part of a label> measures the matching cases alone.
    const QByteArray only = qgetenv("VELKIN_BENCH_ONLY");
    // The filter is a plain substring: "8 MiB" selects the three line cases, "64-byte" just one.
    // Each case runs Velkin first and then the SDK, since the server answers one connection at a
    // time.
    for (const Case &item : cases) {
        if (!only.isEmpty() && !QByteArray(item.label).contains(only))
            continue;
        measureOurs(item.label, base(item.path), item.bytes, item.events);
        if (!sdkFolder.isEmpty())
            measureSdk(item.label, sdkFolder, script, base(item.path), item.bytes, item.events);
    }

    // The server loops on accept and does not exit by itself, so it is killed, then waited for so
    // that the process is reaped.
    server.kill();
    server.waitForFinished();
    return 0;
}
