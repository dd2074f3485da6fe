#include "TaskFile.h"

#include "platform/Error.h"
#include "store/MessageArrays.h"

#include <QSet>

#include <array>
#include <cmath>
#include <simdjson.h>
#include <string_view>
#include <sys/mman.h>

static_assert(TaskFile::padding >= qsizetype(simdjson::SIMDJSON_PADDING));

namespace {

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

    // An optional member read with `read(value, name)`; none when absent or null.
    template<typename Read> auto optional(size_t index, Read &&read) const
    {
        using Value = decltype(read(std::declval<element>(), std::string_view()));
        const std::optional<element> raw = optional(index);
        return raw ? std::optional<Value>(read(*raw, m_names[index])) : std::nullopt;
    }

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
QString textOf(std::string_view bytes)
{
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

QString text(element value, std::string_view member)
{
    return textOf(utf8(value, member));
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

Service serviceOf(std::string_view raw, std::string_view member)
{
    // Compared where they lie: a service is named in every task and reply.
    const QLatin1StringView name(raw.data(), qsizetype(raw.size()));
    for (Service service : Service::allCases()) {
        if (name == service.rawValue())
            return service;
    }
    fail(member);
}

Service service(element value, std::string_view member)
{
    return serviceOf(utf8(value, member), member);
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
QUuid uuidOf(std::string_view raw, std::string_view member)
{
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

QUuid uuid(element value, std::string_view member)
{
    return uuidOf(utf8(value, member), member);
}

QUrl urlOf(const QString &text, std::string_view member)
{
    const QUrl result(text, QUrl::StrictMode);
    if (result.isEmpty() || !result.isValid())
        fail(member);
    return result;
}

QUrl url(element value, std::string_view member)
{
    return urlOf(text(value, member), member);
}

bool boolean(element value, std::string_view member)
{
    bool result;
    if (value.get_bool().get(result))
        fail(member);
    return result;
}

// A token count: a whole, non-negative number.
qint64 count(element value, std::string_view member)
{
    const double result = number(value, member);
    if (!(result >= 0 && result <= 9e15) || result != std::floor(result))
        fail(member);
    return qint64(result);
}

TokenUsage readUsage(element value)
{
    static const std::array<std::string_view, 5> names { "prompt", "cacheHit", "cacheMiss", "completion",
        "reasoning" };
    const Members members(value, names, "usage");
    TokenUsage usage;
    std::array<std::optional<qint64> *, 5> counts { &usage.prompt, &usage.cacheHit, &usage.cacheMiss,
        &usage.completion, &usage.reasoning };
    for (size_t i = 0; i < names.size(); ++i) {
        if (const auto raw = members.optional(i))
            *counts[i] = count(*raw, names[i]);
    }
    return usage;
}

AttachedText readAttachment(element value)
{
    static const std::array<std::string_view, 2> names { "name", "content" };
    const Members members(value, names, "files");
    return AttachedText { text(members.required(0), names[0]), text(members.required(1), names[1]) };
}

Message readMessage(element value)
{
    static const std::array<std::string_view, 10> names { "id", "role", "text", "files", "service", "skillID",
        "createdAt", "reasoning", "reasoningSeconds", "usage" };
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

    std::optional<Service> messageService = members.optional(4, service);
    std::optional<QString> skillID = members.optional(5, text);
    std::optional<QString> reasoning = members.optional(7, text);
    std::optional<double> reasoningSeconds = members.optional(8, number);
    std::optional<TokenUsage> usage;
    if (const auto raw = members.optional(9))
        usage = readUsage(*raw);

    // Every member given, so no default UUID or clock read is spent on values
    // that are overwritten at once.
    return Message { .id = uuid(members.required(0), names[0]),
        .role = role,
        .text = text(members.required(2), names[2]),
        .files = std::move(files),
        .service = messageService,
        .skillID = std::move(skillID),
        .createdAt = Date { number(members.required(6), names[6]) },
        .reasoning = std::move(reasoning),
        .reasoningSeconds = reasoningSeconds,
        .usage = usage };
}

// The model's name, shared with the task before when it is the same, as it
// mostly is: thousands of tasks need not hold thousands of copies.
QString modelName(element value, std::string_view member)
{
    thread_local std::string lastBytes;
    thread_local QString lastName;
    const std::string_view bytes = utf8(value, member);
    if (bytes != lastBytes) {
        lastName = textOf(bytes);
        lastBytes.assign(bytes);
    }
    return lastName;
}

TaskDocument readTask(element value)
{
    static const std::array<std::string_view, 10> names { "id", "title", "service", "model", "folder",
        "messages", "updatedAt", "problem", "pendingWorkBuddyID", "thinking" };
    const Members members(value, names, "tasks");

    std::optional<QUrl> folder = members.optional(4, url);

    QList<Message> messages;
    const auto messageArray = array(members.required(5), names[5]);
    messages.reserve(qsizetype(messageArray.size()));
    for (element message : messageArray)
        messages.append(readMessage(message));

    std::optional<QString> problem = members.optional(7, text);
    std::optional<QString> pending = members.optional(8, text);
    std::optional<bool> thinking = members.optional(9, boolean);

    return TaskDocument { .id = uuid(members.required(0), names[0]),
        .title = text(members.required(1), names[1]),
        .service = service(members.required(2), names[2]),
        .model = modelName(members.required(3), names[3]),
        .folder = std::move(folder),
        .messages = std::move(messages),
        .updatedAt = Date { number(members.required(6), names[6]) },
        .problem = std::move(problem),
        .pendingWorkBuddyID = std::move(pending),
        .thinking = thinking };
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

// Only the mode is required; the server's parts are kept when it is not manual.
ProxySetting readProxy(element value)
{
    static const std::array<std::string_view, 5> names { "mode", "kind", "host", "port", "user" };
    const Members members(value, names, "proxy");
    ProxySetting proxy;
    const std::string_view mode = utf8(members.required(0), names[0]);
    if (mode == "system")
        proxy.mode = ProxySetting::Mode::system;
    else if (mode == "none")
        proxy.mode = ProxySetting::Mode::none;
    else if (mode == "manual")
        proxy.mode = ProxySetting::Mode::manual;
    else
        fail(names[0]);
    if (const auto kind = members.optional(1)) {
        const std::string_view raw = utf8(*kind, names[1]);
        if (raw == "http")
            proxy.kind = ProxySetting::Kind::http;
        else if (raw == "socks5")
            proxy.kind = ProxySetting::Kind::socks5;
        else
            fail(names[1]);
    }
    proxy.host = members.optional(2, text).value_or(QString());
    if (const auto port = members.optional(3, count)) {
        if (*port > 65535)
            fail(names[3]);
        proxy.port = int(*port);
    }
    proxy.user = members.optional(4, text).value_or(QString());
    return proxy;
}

ProviderSettings readSettings(element value)
{
    static const std::array<std::string_view, 5> names { "codexPath", "codexModel", "deepSeekModels",
        "deepSeekThinking", "proxy" };
    const Members members(value, names, "settings");
    std::optional<bool> thinking = members.optional(3, boolean);
    ProviderSettings settings { text(members.required(0), names[0]), text(members.required(1), names[1]),
        readStrings(members.required(2), names[2]), thinking };
    if (const auto proxy = members.optional(4))
        settings.proxy = readProxy(*proxy);
    return settings;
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

// --- The outline: everything but the messages -----------------------------------

QByteArray TaskFile::strip(QByteArrayView json, const QList<QByteArrayView> &arrays)
{
    qsizetype kept = json.size();
    for (QByteArrayView array : arrays)
        kept -= array.size() - 2;
    QByteArray stripped;
    stripped.reserve(kept + padding);
    const char *from = json.data();
    for (QByteArrayView array : arrays) {
        stripped.append(from, array.data() - from);
        stripped.append("[]", 2);
        from = array.data() + array.size();
    }
    stripped.append(from, json.data() + json.size() - from);
    return stripped;
}

TaskFile::Outline TaskFile::decodeOutline(QByteArrayView json)
{
    if (json.isEmpty())
        throw AppError(QStringLiteral("任务记录不是有效的 JSON。"));
    QList<QByteArrayView> arrays = MessageArrays(json).find();
    // The record with every messages array emptied, decoded as any other:
    // some kilobytes per thousand tasks however long their conversations.
    const QByteArray stripped = strip(json, arrays);
    return decodeOutline(stripped, std::move(arrays));
}

TaskFile::Outline TaskFile::decodeOutline(QByteArrayView stripped, QList<QByteArrayView> arrays)
{
    Outline outline { decodePadded(stripped), std::move(arrays) };
    if (outline.data.tasks.size() != outline.arrays.size())
        throw AppError(QStringLiteral("任务记录不是有效的 JSON。"));
    // The messages decoded later are matched to their tasks by id.
    QSet<QUuid> ids;
    ids.reserve(outline.data.tasks.size());
    for (const TaskDocument &task : std::as_const(outline.data.tasks)) {
        if (ids.contains(task.id))
            throw AppError(QStringLiteral("任务记录中有重复的任务。"));
        ids.insert(task.id);
    }
    return outline;
}

namespace {

QList<Message> readMessages(simdjson::dom::parser &parser, QByteArrayView json)
{
    if (json.isEmpty())
        throw AppError(QStringLiteral("任务记录不是有效的 JSON。"));
    element root;
    if (parser.parse(json.data(), size_t(json.size()), false).get(root))
        throw AppError(QStringLiteral("任务记录不是有效的 JSON。"));
    QList<Message> messages;
    const auto items = array(root, "messages");
    messages.reserve(qsizetype(items.size()));
    for (element message : items)
        messages.append(readMessage(message));
    return messages;
}

} // namespace

QList<Message> TaskFile::decodeMessages(QByteArrayView json)
{
    simdjson::dom::parser parser;
    return readMessages(parser, json);
}

QList<QList<Message>> TaskFile::decodeMessages(const QList<QByteArrayView> &arrays)
{
    simdjson::dom::parser parser;
    QList<QList<Message>> result;
    result.reserve(arrays.size());
    for (QByteArrayView array : arrays)
        result.append(readMessages(parser, array));
    return result;
}
