#include "DeepSeekStream.h"

#include "quota/StrictJson.h"

#include <simdjson.h>

namespace {

QByteArrayView trimmedSpacesAndTabs(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.front() == '\t'))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\t'))
        bytes.chop(1);
    return bytes;
}

// A text member of a delta: absent and null mean none, another type fails.
bool appendMember(simdjson::dom::object delta, const char *name, QString &to)
{
    simdjson::dom::element value;
    if (delta[name].get(value) != simdjson::SUCCESS || value.is_null())
        return false;
    std::string_view text;
    if (value.get_string().get(text))
        StrictJson::fail();
    to += QString::fromUtf8(text.data(), qsizetype(text.size()));
    return true;
}

std::optional<qint64> count(simdjson::dom::object object, const char *name)
{
    simdjson::dom::element value;
    if (object[name].get(value) != simdjson::SUCCESS)
        return std::nullopt;
    uint64_t whole;
    if (value.get_uint64().get(whole) == simdjson::SUCCESS)
        return qint64(whole);
    return std::nullopt;
}

// The usage figures are only shown, so one of a wrong type is left out
// instead of failing the reply it came with.
std::optional<TokenUsage> usageOf(simdjson::dom::element chunk)
{
    simdjson::dom::object usage;
    if (chunk["usage"].get_object().get(usage))
        return std::nullopt;
    TokenUsage result;
    result.prompt = count(usage, "prompt_tokens");
    result.cacheHit = count(usage, "prompt_cache_hit_tokens");
    result.cacheMiss = count(usage, "prompt_cache_miss_tokens");
    result.completion = count(usage, "completion_tokens");
    simdjson::dom::object details;
    if (!usage["completion_tokens_details"].get_object().get(details))
        result.reasoning = count(details, "reasoning_tokens");
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

} // namespace

DeepSeekStream::Line DeepSeekStream::read(const QByteArray &line)
{
    if (!line.startsWith("data:"))
        return Line::other;
    const QByteArrayView payload = trimmedSpacesAndTabs(QByteArrayView(line).sliced(5));
    if (payload == "[DONE]")
        return Line::done;
    const qsizetype slack = line.capacity() - (payload.data() + payload.size() - line.constData());
    return readPayload(payload, slack);
}

DeepSeekStream::Line DeepSeekStream::readPayload(QByteArrayView payload, qsizetype slack)
{
    // Ordinary events share one parser (main thread only), so its buffers are
    // reused; a rare huge event gets its own, so its buffers are not kept.
    static simdjson::dom::parser shared;
    simdjson::dom::parser own;
    simdjson::dom::parser &parser = payload.size() > 1024 * 1024 ? own : shared;
    simdjson::dom::element chunk;
    simdjson::dom::array choices;
    const bool padded = slack >= qsizetype(simdjson::SIMDJSON_PADDING);
    if (parser.parse(payload.data(), size_t(payload.size()), !padded).get(chunk)
        || chunk["choices"].get_array().get(choices))
        StrictJson::fail();
    if (std::optional<TokenUsage> figures = usageOf(chunk))
        usage = figures;
    // Every choice must carry a delta object, though only the first one is read.
    bool first = true;
    Line kind = Line::other;
    for (simdjson::dom::element choice : choices) {
        simdjson::dom::object delta;
        if (choice["delta"].get_object().get(delta))
            StrictJson::fail();
        if (!first)
            continue;
        first = false;
        // An empty answer beside reasoning is still reasoning: the answer has not begun.
        const bool reasoned = appendMember(delta, "reasoning_content", reasoning);
        const qsizetype before = text.size();
        const bool answered = appendMember(delta, "content", text);
        if (answered && (text.size() > before || !reasoned))
            kind = Line::content;
        else if (reasoned)
            kind = Line::reasoning;
        std::string_view reason;
        if (!choice["finish_reason"].get_string().get(reason) && reason == "length")
            truncated = true;
    }
    return kind;
}
