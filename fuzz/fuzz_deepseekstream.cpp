// The DeepSeek event stream: bytes cut into lines as they arrive, each line
// read as an event. Cutting the same bytes into other pieces must give the
// same lines, and no line may do more than fail with our error.
#include "FuzzSupport.h"
#include "platform/LineSplitter.h"
#include "services/DeepSeekStream.h"

#include <QList>

static void lines(LineSplitter &splitter, QList<QByteArray> &into)
{
    while (std::optional<QByteArray> line = splitter.takeLine())
        into.append(std::move(*line));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the rest arrives: piece sizes cycle from it.
    const unsigned pattern = data[0];
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    LineSplitter whole;
    QList<QByteArray> expected;
    whole.append(stream);
    lines(whole, expected);
    if (std::optional<QByteArray> last = whole.finish())
        expected.append(*last);

    LineSplitter pieces;
    QList<QByteArray> got;
    qsizetype at = 0;
    unsigned step = 0;
    while (at < stream.size()) {
        const unsigned wanted = 1 + ((pattern >> (step % 8)) & 7) * (step % 3);
        ++step;
        const qsizetype length = qMin<qsizetype>(wanted, stream.size() - at);
        pieces.append(stream.sliced(at, length));
        at += length;
        // Sometimes several pieces arrive before anyone takes a line.
        if ((pattern + step) % 3 != 0)
            lines(pieces, got);
    }
    lines(pieces, got);
    if (std::optional<QByteArray> last = pieces.finish())
        got.append(*last);
    FUZZ_CHECK(got == expected);

    DeepSeekStream reply;
    for (const QByteArray &line : got) {
        FUZZ_CHECK(!line.contains('\n') && !line.contains('\r'));
        try {
            if (reply.read(line) == DeepSeekStream::Line::done)
                break;
        } catch (const SystemError &) {
            break;
        }
    }
    return 0;
}
