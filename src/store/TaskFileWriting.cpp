#include "TaskFile.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Output buffer written through a raw cursor: the task file can be tens of
// megabytes and is written on every change, so the per-character path must
// stay a few instructions.
class Writer
{
public:
    // Without a sink the whole document collects in the buffer; with one, the
    // buffer is handed over whenever it fills, so a large file never needs a
    // second copy of itself in fresh memory.
    explicit Writer(const TaskFile::Sink *sink = nullptr) : m_sink(sink) { grow(sink ? chunkSize : 1 << 16); }

    QByteArray take()
    {
        m_buffer.truncate(m_cursor - m_buffer.data());
        return std::move(m_buffer);
    }

    void flush()
    {
        if (m_sink && m_cursor > m_buffer.data()) {
            (*m_sink)(QByteArrayView(m_buffer.data(), m_cursor - m_buffer.data()));
            m_flushed += m_cursor - m_buffer.data();
            m_cursor = m_buffer.data();
        }
    }

    // Bytes produced so far, handed over or not.
    qint64 position() const { return m_flushed + (m_cursor - m_buffer.data()); }

    void ensure(qsizetype bytes)
    {
        if (m_end - m_cursor < bytes)
            makeRoom(bytes);
    }

    void raw(std::string_view text)
    {
        ensure(qsizetype(text.size()));
        std::memcpy(m_cursor, text.data(), text.size());
        m_cursor += text.size();
    }

    void put(char c)
    {
        ensure(1);
        *m_cursor++ = c;
    }

    // Opens a member: ,"name": (the comma only after the first member).
    void key(std::string_view name, bool first = false)
    {
        ensure(qsizetype(name.size()) + 4);
        if (!first)
            *m_cursor++ = ',';
        *m_cursor++ = '"';
        std::memcpy(m_cursor, name.data(), name.size());
        m_cursor += name.size();
        *m_cursor++ = '"';
        *m_cursor++ = ':';
    }

    void string(QStringView text)
    {
        put('"');
        // In slices, so that even a huge attachment needs only a bounded buffer;
        // a slice never ends between the two halves of a surrogate pair.
        constexpr qsizetype slice = chunkSize / 8;
        while (!text.isEmpty()) {
            qsizetype length = std::min(text.size(), slice);
            if (length < text.size() && QChar::isHighSurrogate(text[length - 1].unicode()))
                --length;
            stringPart(text.first(length));
            text = text.sliced(length);
        }
        put('"');
    }

    void stringPart(QStringView text)
    {
        // Worst case per UTF-16 unit: a control character as \u00XX.
        ensure(text.size() * 6);
        char *out = m_cursor;
        const char16_t *in = text.utf16();
        const char16_t *const end = in + text.size();
        while (in < end) {
            // ASCII runs that need no escape are by far the most common case.
            while (in < end && *in < 0x80 && *in >= 0x20 && *in != u'"' && *in != u'\\')
                *out++ = char(*in++);
            if (in == end)
                break;
            const char16_t unit = *in++;
            if (unit < 0x80) {
                out = escape(out, unit);
            } else if (unit < 0x800) {
                *out++ = char(0xC0 | (unit >> 6));
                *out++ = char(0x80 | (unit & 0x3F));
            } else if (QChar::isHighSurrogate(unit) && in < end && QChar::isLowSurrogate(*in)) {
                const char32_t point = QChar::surrogateToUcs4(unit, *in++);
                *out++ = char(0xF0 | (point >> 18));
                *out++ = char(0x80 | ((point >> 12) & 0x3F));
                *out++ = char(0x80 | ((point >> 6) & 0x3F));
                *out++ = char(0x80 | (point & 0x3F));
            } else {
                // A lone surrogate has no UTF-8 form; a strict reader would
                // reject the whole file over it, so it becomes U+FFFD.
                const char16_t point = QChar::isSurrogate(unit) ? char16_t(0xFFFD) : unit;
                *out++ = char(0xE0 | (point >> 12));
                *out++ = char(0x80 | ((point >> 6) & 0x3F));
                *out++ = char(0x80 | (point & 0x3F));
            }
        }
        m_cursor = out;
    }

    void number(double value)
    {
        ensure(64);
        if (!std::isfinite(value) || value == 0)
            value = 0; // JSON has no form for these; dates are always finite in practice.
                       // And "-0" reads back as the integer 0, so negative zero is written as 0.
        // Plain decimal notation for the magnitudes dates have, shortest form
        // that reads back to the same double either way.
        const double magnitude = std::fabs(value);
        const auto format = (magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16))
            ? std::chars_format::fixed
            : std::chars_format::scientific;
        m_cursor = std::to_chars(m_cursor, m_end, value, format).ptr;
    }

    void uuid(const QUuid &id)
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        ensure(38);
        char *out = m_cursor;
        *out++ = '"';
        auto hex = [&out](quint64 value, int count) {
            for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
                *out++ = digits[(value >> shift) & 0xF];
        };
        hex(id.data1, 8);
        *out++ = '-';
        hex(id.data2, 4);
        *out++ = '-';
        hex(id.data3, 4);
        *out++ = '-';
        hex(id.data4[0], 2);
        hex(id.data4[1], 2);
        *out++ = '-';
        for (int i = 2; i < 8; ++i)
            hex(id.data4[i], 2);
        *out++ = '"';
        m_cursor = out;
    }

    void url(const QUrl &url) { string(url.toString(QUrl::FullyEncoded)); }

private:
    static char *escape(char *out, char16_t unit)
    {
        *out++ = '\\';
        switch (unit) {
        case u'"':
            *out++ = '"';
            break;
        case u'\\':
            *out++ = '\\';
            break;
        case u'\n':
            *out++ = 'n';
            break;
        case u'\r':
            *out++ = 'r';
            break;
        case u'\t':
            *out++ = 't';
            break;
        case u'\b':
            *out++ = 'b';
            break;
        case u'\f':
            *out++ = 'f';
            break;
        default:
            static constexpr char digits[] = "0123456789abcdef";
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = digits[unit >> 4];
            *out++ = digits[unit & 0xF];
        }
        return out;
    }

    static constexpr qsizetype chunkSize = 1 << 20;

    void makeRoom(qsizetype bytes)
    {
        flush();
        if (m_end - m_cursor < bytes)
            grow(bytes);
    }

    void grow(qsizetype bytes)
    {
        const qsizetype used = m_cursor ? m_cursor - m_buffer.data() : 0;
        const qsizetype size = std::max(m_buffer.size() * 2, used + bytes);
        m_buffer.resize(size); // growing copies only the bytes already written
        m_cursor = m_buffer.data() + used;
        m_end = m_buffer.data() + m_buffer.size();
    }

    const TaskFile::Sink *m_sink;
    qint64 m_flushed = 0;
    QByteArray m_buffer;
    char *m_cursor = nullptr;
    char *m_end = nullptr;
};

void writeAttachment(Writer &out, const AttachedText &file)
{
    out.put('{');
    out.key("name", true);
    out.string(file.name);
    out.key("content");
    out.string(file.content);
    out.put('}');
}

// Only the counts the service sent, so a reading gives back the same record.
void writeUsage(Writer &out, const TokenUsage &usage)
{
    out.put('{');
    bool first = true;
    auto count = [&](std::string_view name, std::optional<qint64> value) {
        if (!value)
            return;
        out.key(name, first);
        first = false;
        out.number(double(*value));
    };
    count("prompt", usage.prompt);
    count("cacheHit", usage.cacheHit);
    count("cacheMiss", usage.cacheMiss);
    count("completion", usage.completion);
    count("reasoning", usage.reasoning);
    out.put('}');
}

void writeMessage(Writer &out, const Message &message)
{
    out.put('{');
    out.key("id", true);
    out.uuid(message.id);
    out.key("role");
    out.raw(message.role == Message::Role::user ? "\"user\"" : "\"assistant\"");
    out.key("text");
    out.string(message.text);
    out.key("files");
    out.put('[');
    for (qsizetype i = 0; i < message.files.size(); ++i) {
        if (i)
            out.put(',');
        writeAttachment(out, message.files[i]);
    }
    out.put(']');
    if (message.service) {
        out.key("service");
        out.string(message.service->rawValue());
    }
    if (message.skillID) {
        out.key("skillID");
        out.string(*message.skillID);
    }
    out.key("createdAt");
    out.number(message.createdAt.secondsSinceReference);
    // Newer members, written only when present: a file without them is
    // byte for byte what older versions wrote.
    if (message.reasoning) {
        out.key("reasoning");
        out.string(*message.reasoning);
    }
    if (message.reasoningSeconds) {
        out.key("reasoningSeconds");
        out.number(*message.reasoningSeconds);
    }
    if (message.usage) {
        out.key("usage");
        writeUsage(out, *message.usage);
    }
    out.put('}');
}

// What a document is written with besides its record.
struct Shape
{
    bool messages = true; // false: every messages array written empty
    QList<TaskFile::Place> *places = nullptr; // filled with where each array lies
};

void writeTask(Writer &out, const TaskDocument &task, const Shape &shape)
{
    out.put('{');
    out.key("id", true);
    out.uuid(task.id);
    out.key("title");
    out.string(task.title);
    out.key("service");
    out.string(task.service.rawValue());
    out.key("model");
    out.string(task.model);
    if (task.folder) {
        out.key("folder");
        out.url(*task.folder);
    }
    out.key("messages");
    const qint64 start = out.position();
    out.put('[');
    for (qsizetype i = 0; shape.messages && i < task.messages.size(); ++i) {
        if (i)
            out.put(',');
        writeMessage(out, task.messages[i]);
    }
    out.put(']');
    if (shape.places)
        shape.places->append(TaskFile::Place { start, out.position() });
    out.key("updatedAt");
    out.number(task.updatedAt.secondsSinceReference);
    if (task.problem) {
        out.key("problem");
        out.string(*task.problem);
    }
    if (task.pendingWorkBuddyID) {
        out.key("pendingWorkBuddyID");
        out.string(*task.pendingWorkBuddyID);
    }
    if (task.thinking) {
        out.key("thinking");
        out.raw(*task.thinking ? "true" : "false");
    }
    out.put('}');
}

void writeStrings(Writer &out, const QStringList &list)
{
    out.put('[');
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            out.put(',');
        out.string(list[i]);
    }
    out.put(']');
}

} // namespace

namespace {

// The default (the system's proxy, nothing typed) is left out, as older files have it.
void writeProxy(Writer &out, const ProxySetting &proxy)
{
    out.key("proxy");
    out.put('{');
    out.key("mode", true);
    out.string(proxy.mode == ProxySetting::Mode::manual ? u"manual"
            : proxy.mode == ProxySetting::Mode::none    ? u"none"
                                                        : u"system");
    out.key("kind");
    out.string(proxy.kind == ProxySetting::Kind::socks5 ? u"socks5" : u"http");
    out.key("host");
    out.string(proxy.host);
    out.key("port");
    out.raw(std::to_string(proxy.port));
    out.key("user");
    out.string(proxy.user);
    out.put('}');
}

void writeDocument(Writer &out, const LocalData &data, const Shape &shape = {})
{
    out.put('{');
    out.key("tasks", true);
    out.put('[');
    for (qsizetype i = 0; i < data.tasks.size(); ++i) {
        if (i)
            out.put(',');
        writeTask(out, data.tasks[i], shape);
    }
    out.put(']');
    out.key("folders");
    out.put('[');
    for (qsizetype i = 0; i < data.folders.size(); ++i) {
        if (i)
            out.put(',');
        out.url(data.folders[i]);
    }
    out.put(']');
    out.key("settings");
    out.put('{');
    out.key("codexPath", true);
    out.string(data.settings.codexPath);
    out.key("codexModel");
    out.string(data.settings.codexModel);
    out.key("deepSeekModels");
    writeStrings(out, data.settings.deepSeekModels);
    if (data.settings.deepSeekThinking) {
        out.key("deepSeekThinking");
        out.raw(*data.settings.deepSeekThinking ? "true" : "false");
    }
    if (data.settings.proxy != ProxySetting())
        writeProxy(out, data.settings.proxy);
    out.put('}');
    out.key("defaultService");
    out.string(data.defaultService.rawValue());
    out.key("models");
    out.put('[');
    bool first = true;
    for (auto it = data.models.cbegin(); it != data.models.cend(); ++it) {
        if (!first)
            out.put(',');
        first = false;
        out.string(it.key().rawValue());
        out.put(',');
        out.string(it.value());
    }
    out.put(']');
    out.put('}');
}

} // namespace

QByteArray TaskFile::encode(const LocalData &data)
{
    Writer out;
    writeDocument(out, data);
    return out.take();
}

void TaskFile::encode(const LocalData &data, const Sink &sink, QList<Place> *places)
{
    Writer out(&sink);
    if (places)
        places->reserve(places->size() + data.tasks.size());
    writeDocument(out, data, Shape { true, places });
    out.flush();
}

QByteArray TaskFile::encodeOutline(const LocalData &data)
{
    Writer out;
    writeDocument(out, data, Shape { false, nullptr });
    return out.take();
}
