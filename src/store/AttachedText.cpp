#include "AttachedText.h"

#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStringDecoder>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 maximumBytes = 10'000'000;
constexpr qsizetype maximumCharacters = 40'000;

[[noreturn]] void throwSystemError(int error, const QString &path)
{
    throw SystemError(QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral("：") + path);
}

[[noreturn]] void refuseSize(const QString &name)
{
    throw AppError(QStringLiteral("「") + name + QStringLiteral("」需要是 10 MB 以内的普通文件。"));
}

[[noreturn]] void refuseLength(const QString &name)
{
    throw AppError(QStringLiteral("「") + name + QStringLiteral("」超过 40,000 个字符，请拆分后再添加。"));
}

[[noreturn]] void refuseEncoding(const QString &name)
{
    throw AppError(QStringLiteral("「") + name
        + QStringLiteral("」需要是 UTF-8、带 BOM 的 UTF-16 文本或可提取文字的 PDF。"));
}

qsizetype countGraphemes(QStringView text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count <= limit && finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The number of user-perceived characters, exact up to limit; any result above
// limit only says "more". A long text is first measured on a prefix: grapheme
// breaks never depend on what follows, so once the prefix holds more than limit
// whole clusters the rest need not be looked at.
qsizetype graphemeCount(QStringView text, qsizetype limit)
{
    if (text.size() <= limit)
        return countGraphemes(text, limit); // never more code units than graphemes
    const qsizetype prefixLength = 4 * (limit + 1);
    if (text.size() > prefixLength) {
        // The prefix's last cluster may be cut short; the ones before it are whole.
        if (countGraphemes(text.first(prefixLength), limit + 1) > limit + 1)
            return limit + 1;
    }
    return countGraphemes(text, limit);
}

QString pdfText(const QString &path, const QString &name)
{
    QPdfDocument document;
    // A locked document fails to load with IncorrectPassword.
    if (document.load(path) != QPdfDocument::Error::None || document.status() != QPdfDocument::Status::Ready)
        throw AppError(QStringLiteral("无法读取 PDF「") + name + QStringLiteral("」。"));
    QStringList pages;
    qsizetype total = 0;
    const int pageCount = document.pageCount();
    for (int page = 0; page < pageCount; ++page) {
        QString text = document.getAllText(page).text();
        const qsizetype separator = pages.isEmpty() ? 0 : 1;
        const qsizetype room = maximumCharacters - total - separator;
        const qsizetype length = graphemeCount(text, room < 0 ? 0 : room);
        if (length > room)
            refuseLength(name); // stop before reading further pages
        total += separator + length;
        pages.append(std::move(text));
    }
    return pages.join(QLatin1Char('\n'));
}

QByteArray readRegularFile(const QString &path, const QString &name)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that a file replaced by a pipe since it was checked
    // cannot hang the window.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throwSystemError(errno, path);
    struct FdCloser
    {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer { fd };

    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        throwSystemError(errno, path);
    if (!S_ISREG(info.st_mode) || info.st_size > maximumBytes)
        refuseSize(name);

    // One byte of room more than allowed tells a file that grew meanwhile.
    QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > maximumBytes)
                refuseSize(name);
            bytes.resize(qMin<qsizetype>(used * 2 + 4096, maximumBytes + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError(errno, path);
        }
        if (got == 0)
            break;
        used += got;
    }
    if (used > maximumBytes)
        refuseSize(name);
    bytes.truncate(used);
    return bytes;
}

bool hasUnpairedSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 == text.size() || !text[i + 1].isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

QString decodedText(const QByteArray &bytes, const QString &name)
{
    // A UTF-8 byte-order mark is dropped.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        std::optional<QStringConverter::Encoding> encoding;
        if (bytes.startsWith("\xFF\xFE"))
            encoding = QStringConverter::Utf16LE;
        else if (bytes.startsWith("\xFE\xFF"))
            encoding = QStringConverter::Utf16BE;
        if (!encoding || bytes.size() % 2 != 0)
            refuseEncoding(name);
        // Only the first mark goes; a second one is part of the text.
        QStringDecoder utf16(
            *encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        text = utf16.decode(QByteArrayView(bytes).sliced(2));
        if (utf16.hasError() || hasUnpairedSurrogate(text))
            refuseEncoding(name);
    }
    // Binary files that happen to be valid UTF-8, and UTF-16 without a mark.
    if (text.contains(QChar(u'\0')))
        refuseEncoding(name);
    return text;
}

bool isBlank(QStringView text)
{
    for (QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// A long file of valid UTF-8 is refused for its length from a decoded prefix,
// so that megabytes of text are not turned into a string only to be dropped.
// Returns when the whole text has to decide.
void refuseLongUtf8(const QByteArray &bytes, const QString &name)
{
    constexpr qsizetype prefixUnits = 4 * (maximumCharacters + 1);
    if (bytes.size() <= prefixUnits || !simdjson::validate_utf8(bytes.constData(), size_t(bytes.size())))
        return;
    if (std::memchr(bytes.constData(), 0, size_t(bytes.size())))
        refuseEncoding(name);
    // At most three bytes make one UTF-16 unit; end on a character boundary.
    qsizetype cut = 3 * prefixUnits;
    if (cut >= bytes.size())
        return;
    while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString prefix = utf8.decode(QByteArrayView(bytes).first(cut));
    // The last cluster of the prefix may be cut short; the ones before it are whole.
    if (!isBlank(prefix) && countGraphemes(prefix, maximumCharacters + 1) > maximumCharacters + 1)
        refuseLength(name);
}

AttachedText checked(QString text, const QString &name)
{
    if (isBlank(text))
        throw AppError(QStringLiteral("「") + name + QStringLiteral("」没有可读取的文字。"));
    if (graphemeCount(text, maximumCharacters) > maximumCharacters)
        refuseLength(name);
    return AttachedText { name, std::move(text) };
}

} // namespace

AttachedText AttachedText::load(const QUrl &location)
{
    const QString path = location.isLocalFile() ? location.toLocalFile() : QString();
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QString name = trimmed.section(QLatin1Char('/'), -1);
    if (path.isEmpty())
        throwSystemError(ENOENT, location.toDisplayString());

    // The size is known before anything is read: nothing larger enters memory.
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        throwSystemError(errno, path);
    if (!S_ISREG(info.st_mode) || info.st_size > maximumBytes)
        refuseSize(name);

    if (QFileInfo(name).suffix().toLower() != QLatin1StringView("pdf"))
        return fromBytes(readRegularFile(path, name), name);
    return checked(pdfText(path, name), name);
}

AttachedText AttachedText::fromBytes(const QByteArray &bytes, const QString &name)
{
    refuseLongUtf8(bytes, name);
    return checked(decodedText(bytes, name), name);
}
