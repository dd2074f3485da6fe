// Attached text files: UTF-8, UTF-16 with a byte-order mark, NUL bytes and
// everything else. Either a refusal in our words or text that holds no NUL,
// no broken surrogate pair and is not blank.
#include "FuzzSupport.h"
#include "store/AttachedText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString name = QStringLiteral("附件.txt");
    try {
        const AttachedText text = AttachedText::fromBytes(fuzzBytes(data, size), name);
        FUZZ_CHECK(text.name == name);
        FUZZ_CHECK(!text.content.contains(QChar(u'\0')));
        FUZZ_CHECK(!text.content.trimmed().isEmpty());
        FUZZ_CHECK(text.content.isValidUtf16());
    } catch (const AppError &error) {
        FUZZ_CHECK(error.message().contains(name));
    }
    return 0;
}
