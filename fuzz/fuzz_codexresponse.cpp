// The Codex app-server's response file, read while it is still being written:
// the answers to both requests, and the rate limits in the second.
#include "FuzzSupport.h"
#include "quota/CodexRateLimits.h"
#include "services/CodexClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content = fuzzBytes(data, size);
    for (int id : { 1, 2 }) {
        try {
            if (const std::optional<QJsonValue> result = CodexClient::responseIn(content, id)) {
                if (id == 2) {
                    const CodexRateLimits limits = CodexRateLimits::fromJson(*result);
                    for (const CodexQuotaWindow &window : limits.rateLimits.windows())
                        FUZZ_CHECK(window.remaining >= 0 && window.remaining <= 100);
                }
            }
        } catch (const Error &) { }
    }
    return 0;
}
