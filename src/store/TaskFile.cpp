#include "TaskFile.h"

#include "platform/Error.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <simdjson.h>
#include <string_view>
#include <sys/mman.h>

static_assert(TaskFile::padding >= qsizetype(simdjson::SIMDJSON_PADDING));

namespace {

// ---------------------------------------------------------------------------
// Writing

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
            m_cursor = m_buffer.data();
        }
    }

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
        if (!std::isfinite(value))
            value = 0; // JSON has no form for these; dates are always finite in practice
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
    out.put('}');
}

void writeTask(Writer &out, const TaskDocument &task)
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
    out.put('[');
    for (qsizetype i = 0; i < task.messages.size(); ++i) {
        if (i)
            out.put(',');
        writeMessage(out, task.messages[i]);
    }
    out.put(']');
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

// ---------------------------------------------------------------------------
// Reading

using simdjson::dom::element;
using simdjson::dom::element_type;

[[noreturn]] void fail(std::string_view member)
{
    throw AppError(QStringLiteral("任务记录格式无效：「") + QString::fromUtf8(member.data(), member.size())
        + QStringLiteral("」缺失或取值不对。"));
}

// The members of one JSON object picked out by name in a single pass; unknown
// members are skipped, and a repeated member keeps its last value.
template<size_t N> class Members
{
public:
    Members(element value, const std::array<std::string_view, N> &names, std::string_view what)
        : m_names(names)
    {
        simdjson::dom::object object;
        if (value.get_object().get(object))
            fail(what);
        for (simdjson::dom::key_value_pair field : object) {
            for (size_t i = 0; i < N; ++i) {
                if (field.key == names[i]) {
                    m_values[i] = field.value;
                    m_present[i] = true;
                    break;
                }
            }
        }
    }

    element required(size_t index) const
    {
        if (!m_present[index])
            fail(m_names[index]);
        return m_values[index];
    }

    // A missing member and a JSON null both mean no value.
    std::optional<element> optional(size_t index) const
    {
        if (!m_present[index] || m_values[index].type() == element_type::NULL_VALUE)
            return std::nullopt;
        return m_values[index];
    }

    std::string_view name(size_t index) const { return m_names[index]; }

private:
    const std::array<std::string_view, N> &m_names;
    std::array<element, N> m_values {};
    std::array<bool, N> m_present {};
};

std::string_view utf8(element value, std::string_view member)
{
    std::string_view text;
    if (value.get_string().get(text))
        fail(member);
    return text;
}

// UTF-16 units the bytes decode to: one per lead byte, two for a four-byte
// sequence.
qsizetype utf16Length(std::string_view bytes)
{
    qsizetype length = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        length += (byte & 0xC0) != 0x80;
        length += byte >= 0xF0;
    }
    return length;
}

// A string exactly as long as its text. QString::fromUtf8 allocates for the
// worst case, three times what Han text needs, and at start-up the fresh
// memory, not the conversion, is what a large task file costs. The parser has
// validated the UTF-8; whatever the bytes, exactly utf16Length units are
// written.
QString text(element value, std::string_view member)
{
    const std::string_view bytes = utf8(value, member);
    const qsizetype length = utf16Length(bytes);
    if (length == qsizetype(bytes.size()))
        return QString::fromLatin1(bytes.data(), length); // no multi-byte sequence: ASCII
    QString result(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(result.data());
    auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = in + bytes.size();
    while (in < end) {
        const unsigned lead = *in++;
        if (lead < 0x80) {
            *out++ = char16_t(lead);
            continue;
        }
        if ((lead & 0xC0) == 0x80)
            continue; // a stray continuation byte; counted as nothing
        int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        char32_t point = lead & (0x3F >> more);
        while (more-- > 0 && in < end && (*in & 0xC0) == 0x80)
            point = point << 6 | (*in++ & 0x3F);
        if (lead >= 0xF0) {
            if (point < 0x10000 || point > 0x10FFFF)
                point = 0xFFFD'FFFD; // two units, as counted
            else
                point = char32_t(QChar::highSurrogate(point)) << 16 | QChar::lowSurrogate(point);
            *out++ = char16_t(point >> 16);
            *out++ = char16_t(point);
        } else {
            *out++ = char16_t(point);
        }
    }
    return result;
}

double number(element value, std::string_view member)
{
    double result;
    if (value.get_double().get(result))
        fail(member);
    return result;
}

simdjson::dom::array array(element value, std::string_view member)
{
    simdjson::dom::array result;
    if (value.get_array().get(result))
        fail(member);
    return result;
}

Service service(element value, std::string_view member)
{
    const std::string_view raw = utf8(value, member);
    const auto found = Service::fromRawValue(QString::fromLatin1(raw.data(), qsizetype(raw.size())));
    if (!found)
        fail(member);
    return *found;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only the canonical 8-4-4-4-12 form, in either letter case.
QUuid uuid(element value, std::string_view member)
{
    const std::string_view raw = utf8(value, member);
    if (raw.size() != 36)
        fail(member);
    std::array<char, 16> bytes {};
    int index = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (raw[i] != '-')
                fail(member);
            ++i;
            continue;
        }
        const int high = hexDigit(raw[i]);
        const int low = hexDigit(raw[i + 1]);
        if (high < 0 || low < 0)
            fail(member);
        bytes[index++] = char(high << 4 | low);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), 16));
}

QUrl url(element value, std::string_view member)
{
    const QUrl result(text(value, member), QUrl::StrictMode);
    if (result.isEmpty() || !result.isValid())
        fail(member);
    return result;
}

AttachedText readAttachment(element value)
{
    static const std::array<std::string_view, 2> names { "name", "content" };
    const Members members(value, names, "files");
    return AttachedText { text(members.required(0), names[0]), text(members.required(1), names[1]) };
}

Message readMessage(element value)
{
    static const std::array<std::string_view, 7> names { "id", "role", "text", "files", "service", "skillID",
        "createdAt" };
    const Members members(value, names, "messages");

    Message::Role role;
    const std::string_view rawRole = utf8(members.required(1), names[1]);
    if (rawRole == "user")
        role = Message::Role::user;
    else if (rawRole == "assistant")
        role = Message::Role::assistant;
    else
        fail(names[1]);

    QList<AttachedText> files;
    const auto fileArray = array(members.required(3), names[3]);
    files.reserve(qsizetype(fileArray.size()));
    for (element file : fileArray)
        files.append(readAttachment(file));

    std::optional<Service> messageService;
    if (const auto raw = members.optional(4))
        messageService = service(*raw, names[4]);
    std::optional<QString> skillID;
    if (const auto raw = members.optional(5))
        skillID = text(*raw, names[5]);

    // Every member given, so no default UUID or clock read is spent on values
    // that are overwritten at once.
    return Message { .id = uuid(members.required(0), names[0]),
        .role = role,
        .text = text(members.required(2), names[2]),
        .files = std::move(files),
        .service = messageService,
        .skillID = std::move(skillID),
        .createdAt = Date { number(members.required(6), names[6]) } };
}

TaskDocument readTask(element value)
{
    static const std::array<std::string_view, 9> names { "id", "title", "service", "model", "folder",
        "messages", "updatedAt", "problem", "pendingWorkBuddyID" };
    const Members members(value, names, "tasks");

    std::optional<QUrl> folder;
    if (const auto raw = members.optional(4))
        folder = url(*raw, names[4]);

    QList<Message> messages;
    const auto messageArray = array(members.required(5), names[5]);
    messages.reserve(qsizetype(messageArray.size()));
    for (element message : messageArray)
        messages.append(readMessage(message));

    std::optional<QString> problem;
    if (const auto raw = members.optional(7))
        problem = text(*raw, names[7]);
    std::optional<QString> pending;
    if (const auto raw = members.optional(8))
        pending = text(*raw, names[8]);

    return TaskDocument { .id = uuid(members.required(0), names[0]),
        .title = text(members.required(1), names[1]),
        .service = service(members.required(2), names[2]),
        .model = text(members.required(3), names[3]),
        .folder = std::move(folder),
        .messages = std::move(messages),
        .updatedAt = Date { number(members.required(6), names[6]) },
        .problem = std::move(problem),
        .pendingWorkBuddyID = std::move(pending) };
}

QStringList readStrings(element value, std::string_view member)
{
    QStringList result;
    const auto items = array(value, member);
    result.reserve(qsizetype(items.size()));
    for (element item : items)
        result.append(text(item, member));
    return result;
}

ProviderSettings readSettings(element value)
{
    static const std::array<std::string_view, 3> names { "codexPath", "codexModel", "deepSeekModels" };
    const Members members(value, names, "settings");
    return ProviderSettings { text(members.required(0), names[0]), text(members.required(1), names[1]),
        readStrings(members.required(2), names[2]) };
}

// Alternating service, model pairs; a later pair for the same service wins.
QMap<Service, QString> readModels(element value)
{
    const auto items = array(value, "models");
    if (items.size() % 2 != 0)
        fail("models");
    QMap<Service, QString> result;
    for (auto it = items.begin(); it != items.end();) {
        const Service key = service(*it, "models");
        ++it;
        result.insert(key, text(*it, "models"));
        ++it;
    }
    return result;
}

} // namespace

namespace {

void writeDocument(Writer &out, const LocalData &data)
{
    out.put('{');
    out.key("tasks", true);
    out.put('[');
    for (qsizetype i = 0; i < data.tasks.size(); ++i) {
        if (i)
            out.put(',');
        writeTask(out, data.tasks[i]);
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

void TaskFile::encode(const LocalData &data, const Sink &sink)
{
    Writer out(&sink);
    writeDocument(out, data);
    out.flush();
}

namespace {

// Faulting in fresh memory 4 KiB at a time dominates parsing a task file of
// tens of megabytes (the parser's buffers are several times its size), so for
// a large file those buffers are asked to be backed by huge pages. A hint
// only: where the kernel does not honour it nothing changes.
void adviseHugePages(const void *start, size_t length)
{
    constexpr uintptr_t hugePage = uintptr_t(2) << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(start) + length) & ~(hugePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

// The buffers advised below are members simdjson documents as private, read
// as this version lays them out and allocates them. Moving the pin means
// checking both again; the build stops here until someone has.
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3 && simdjson::SIMDJSON_VERSION_MINOR == 0
        && simdjson::SIMDJSON_VERSION_REVISION == 1,
    "huge-page advice checked against simdjson 3.0.1 only");

void prepareParser(simdjson::dom::parser &parser, size_t length)
{
    constexpr size_t large = size_t(8) << 20;
    // The document's buffers are otherwise allocated only inside parse().
    if (length < large || parser.allocate(length) != simdjson::SUCCESS
        || parser.doc.allocate(length) != simdjson::SUCCESS)
        return;
    // Lower bounds of what the parser allocated for a document of this length.
    adviseHugePages(parser.doc.tape.get(), length * sizeof(uint64_t));
    adviseHugePages(parser.doc.string_buf.get(), length);
    if (parser.implementation)
        adviseHugePages(parser.implementation->structural_indexes.get(), length * sizeof(uint32_t));
}

LocalData decodeDocument(QByteArrayView json, bool padded)
{
    const QString invalid = QStringLiteral("任务记录不是有效的 JSON。");
    // An empty view may have no bytes at all behind it, not even the padding.
    if (json.isEmpty())
        throw AppError(invalid);
    simdjson::dom::parser parser;
    prepareParser(parser, size_t(json.size()));
    element root;
    if (parser.parse(json.data(), size_t(json.size()), !padded).get(root))
        throw AppError(invalid);

    static const std::array<std::string_view, 5> names { "tasks", "folders", "settings", "defaultService",
        "models" };
    const Members members(root, names, "LocalData");

    LocalData data;
    const auto tasks = array(members.required(0), names[0]);
    data.tasks.reserve(qsizetype(tasks.size()));
    for (element task : tasks)
        data.tasks.append(readTask(task));

    for (element folder : array(members.required(1), names[1]))
        data.folders.append(url(folder, names[1]));

    data.settings = readSettings(members.required(2));
    data.defaultService = service(members.required(3), names[3]);
    data.models = readModels(members.required(4));
    return data;
}

} // namespace

LocalData TaskFile::decode(const QByteArray &json)
{
    // Bytes read with spare capacity behind them are parsed where they lie.
    return decodeDocument(json, json.capacity() - json.size() >= padding);
}

LocalData TaskFile::decodePadded(QByteArrayView json)
{
    return decodeDocument(json, true);
}
