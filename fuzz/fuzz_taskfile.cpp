// The task file decoder: any bytes either fail with our error or decode to a
// record that encodes and decodes back to itself, byte for byte. The outline
// a start reads first agrees: it refuses what the whole decode refuses (at
// once or in a task's messages), and otherwise is the record without its
// messages, each task's messages decoding to the record's; and for a record
// we wrote, it is what the outline cache keeps of the save.
#include "FuzzSupport.h"
#include "store/TaskFile.h"

namespace {

// Whether a start from the outline refuses the bytes, at once or when some
// task's messages are decoded; checks what it accepts against whole.
bool outlineRefuses(const QByteArray &padded, const LocalData *whole)
{
    TaskFile::Outline outline;
    try {
        outline = TaskFile::decodeOutline(padded);
    } catch (const AppError &) {
        return true;
    }
    FUZZ_CHECK(outline.arrays.size() == outline.data.tasks.size());
    if (whole)
        FUZZ_CHECK(outline.arrays.size() == whole->tasks.size());
    LocalData bare;
    if (whole)
        bare = *whole;
    for (qsizetype i = 0; i < outline.arrays.size(); ++i) {
        QList<Message> messages;
        try {
            messages = TaskFile::decodeMessages(outline.arrays[i]);
        } catch (const AppError &) {
            if (whole)
                fuzzFailure("the outline refuses a task's messages the whole decode accepts");
            return true;
        }
        if (whole) {
            FUZZ_CHECK(messages == whole->tasks[i].messages);
            bare.tasks[i].messages.clear();
        }
    }
    if (whole) {
        FUZZ_CHECK(outline.data == bare);
        // All of them at once, as the model decodes the rest.
        const QList<QList<Message>> all = TaskFile::decodeMessages(outline.arrays);
        for (qsizetype i = 0; i < all.size(); ++i)
            FUZZ_CHECK(all[i] == whole->tasks[i].messages);
    }
    return false;
}

} // namespace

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
            FUZZ_CHECK(outlineRefuses(padded, nullptr));
            return 0;
        }
        fuzzFailure("in-place decode accepts what the copying one refuses");
    }
    FUZZ_CHECK(TaskFile::decode(padded) == first);
    // A valid record the outline does not take apart is decoded whole at start.
    (void)outlineRefuses(padded, &first);

    const QByteArray encoded = TaskFile::encode(first);
    const LocalData second = TaskFile::decode(encoded);
    FUZZ_CHECK(second == first);
    FUZZ_CHECK(TaskFile::encode(second) == encoded);

    QByteArray streamed;
    QList<TaskFile::Place> places;
    TaskFile::encode(first, [&](QByteArrayView piece) { streamed.append(piece); }, &places);
    FUZZ_CHECK(streamed == encoded);

    // What the outline cache keeps of a save: the places of the arrays and the
    // outline written without them are what a start steps out of the file.
    QByteArray written;
    written.reserve(encoded.size() + TaskFile::padding);
    written.append(encoded);
    TaskFile::Outline outline;
    try {
        outline = TaskFile::decodeOutline(written);
    } catch (const AppError &) {
        return 0; // tasks sharing an id: a start reads such a record whole
    }
    FUZZ_CHECK(outline.arrays.size() == places.size());
    for (qsizetype i = 0; i < places.size(); ++i) {
        FUZZ_CHECK(outline.arrays[i].data() - written.constData() == places[i].start);
        FUZZ_CHECK(outline.arrays[i].size() == places[i].end - places[i].start);
    }
    FUZZ_CHECK(TaskFile::strip(written, outline.arrays) == TaskFile::encodeOutline(first));
    return 0;
}
