// The quota records: the DeepSeek balance and the Codex rate limits, decoded
// and turned into the figures shown.
#include "FuzzSupport.h"
#include "quota/CodexRateLimits.h"
#include "quota/DeepSeekBalance.h"

// Gives the same bytes to two decoders in separate try blocks, so input the first refuses still
// reaches the second. A SystemError counts as a proper refusal, while a failed check aborts the
// process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    try {
        const DeepSeekBalance balance = DeepSeekBalance::decode(bytes);
        for (const DeepSeekBalance::CurrencyBalance &entry : balance.balanceInfos)
            FUZZ_CHECK(entry.displayAmount().endsWith(entry.totalBalance));
    } catch (const SystemError &) { }
    try {
        const CodexRateLimits limits = CodexRateLimits::decode(bytes);
        // The single bucket is always checked; those keyed by limit id are optional and join it
        // only when present.
        QList<CodexRateLimits::Bucket> buckets { limits.rateLimits };
        if (limits.rateLimitsByLimitId)
            buckets.append(limits.rateLimitsByLimitId->values());
        for (const CodexRateLimits::Bucket &bucket : buckets) {
            for (const CodexQuotaWindow &window : bucket.windows())
                FUZZ_CHECK(window.remaining >= 0 && window.remaining <= 100 && !window.label.isEmpty());
        }
    } catch (const SystemError &) { }
    return 0;
}
