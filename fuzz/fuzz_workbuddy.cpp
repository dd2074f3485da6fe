// WorkBuddy responses: the envelope, then the history it may carry and the
// reply text taken from it.
#include "FuzzSupport.h"
#include "services/WorkBuddyClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const QJsonObject payload = WorkBuddyClient::payload(fuzzBytes(data, size));
        const QList<WorkBuddyClient::HistoryEntry> entries = WorkBuddyClient::historyEntries(payload);
        bool otherUser = false;
        const QString sent = entries.isEmpty() ? QStringLiteral("m1") : entries.first().messageID;
        const QString text = WorkBuddyClient::replyText(entries, sent, &otherUser);
        FUZZ_CHECK(entries.size() > 0 || (text.isEmpty() && !otherUser));
    } catch (const Error &) { }
    return 0;
}
