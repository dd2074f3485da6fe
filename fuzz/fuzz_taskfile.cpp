// The task file decoder: any bytes either fail with our error or decode to a
// record that encodes and decodes back to itself, byte for byte.
#include "FuzzSupport.h"
#include "store/TaskFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Once copied, once with the spare capacity that lets the parser work in place.
    QByteArray bytes = fuzzBytes(data, size);
    QByteArray padded;
    padded.reserve(qsizetype(size) + TaskFile::padding);
    padded.append(bytes);
    LocalData first;
    try {
        first = TaskFile::decode(bytes);
    } catch (const AppError &) {
        try {
            TaskFile::decode(padded);
        } catch (const AppError &) {
            return 0;
        }
        fuzzFailure("in-place decode accepts what the copying one refuses");
    }
    FUZZ_CHECK(TaskFile::decode(padded) == first);

    const QByteArray encoded = TaskFile::encode(first);
    const LocalData second = TaskFile::decode(encoded);
    FUZZ_CHECK(second == first);
    FUZZ_CHECK(TaskFile::encode(second) == encoded);

    QByteArray streamed;
    TaskFile::encode(first, [&](QByteArrayView piece) { streamed.append(piece); });
    FUZZ_CHECK(streamed == encoded);
    return 0;
}
