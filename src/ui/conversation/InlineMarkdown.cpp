#include "ui/conversation/InlineMarkdown.h"

#include <QFontDatabase>
#include <QTextCharFormat>
#include <algorithm>
#include <vector>

namespace {

bool isPunctuation(QChar c)
{
    return c.isPunct() || c.isSymbol();
}

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60)
        || (u >= 0x7B && u <= 0x7E);
}

// The text shown so far, with the look of every character.
struct Builder
{
    QString text;
    std::vector<quint8> styles;
    std::vector<int> links; // index into urls, -1 for none
    QList<QUrl> urls;

    void append(QStringView part, quint8 style, int link)
    {
        text.append(part);
        styles.insert(styles.end(), part.size(), style);
        links.insert(links.end(), part.size(), link);
    }
};

// One line: code spans, escapes and links are taken first, in order; then
// emphasis markers are paired by the delimiter-run rules (closers from left to
// right, each with the nearest fitting opener).
class LineParser
{
public:
    explicit LineParser(QStringView line) : s(line) { }

    void parse(qsizetype from, qsizetype to, quint8 style, int link)
    {
        std::vector<Item> items;
        qsizetype i = from;
        while (i < to) {
            const QChar c = s[i];
            if (c == u'\\' && i + 1 < to && isAsciiPunctuation(s[i + 1])) {
                addText(items, s.mid(i + 1, 1), plainStyle);
                i += 2;
            } else if (c == u'`') {
                i = codeSpan(items, i, to);
            } else if (c == u'[' && link < 0) {
                i = bracketLink(items, i, to);
            } else if (c == u'<' && link < 0) {
                i = autolink(items, i, to);
            } else if (c == u'*' || c == u'_') {
                const qsizetype end = runEnd(i, to);
                Item run;
                run.kind = Item::delimiter;
                run.text = s.mid(i, end - i).toString();
                run.marker = c;
                run.count = run.length = int(end - i);
                run.opens = canOpen(i, end);
                run.closes = canClose(i, end);
                items.push_back(std::move(run));
                i = end;
            } else {
                qsizetype j = i + 1;
                while (j < to && !isSpecial(s[j]))
                    ++j;
                addText(items, s.mid(i, j - i), plainStyle);
                i = j;
            }
        }
        pairEmphasis(items);
        for (const Item &item : items) {
            const quint8 itemStyle = style | item.style;
            switch (item.kind) {
            case Item::plainText:
                out.append(item.text, itemStyle, link);
                break;
            case Item::delimiter:
                // Markers left unpaired stay as typed.
                out.append(QStringView(item.text).left(item.count), itemStyle, link);
                break;
            case Item::link:
                if (m_depth < maxDepth) {
                    ++m_depth;
                    parse(item.from, item.to, itemStyle, item.urlIndex);
                    --m_depth;
                } else {
                    out.append(s.mid(item.from, item.to - item.from), itemStyle, item.urlIndex);
                }
                break;
            }
        }
    }

    Builder out;

private:
    static constexpr quint8 plainStyle = InlineMarkdown::plain;
    static constexpr int maxDepth = 16;

    struct Item
    {
        enum Kind { plainText, delimiter, link };
        Kind kind = plainText;
        QString text;
        quint8 style = 0;
        // delimiter runs
        QChar marker;
        int length = 0;
        int count = 0; // markers not yet paired
        bool opens = false;
        bool closes = false;
        // links: the range of their text
        qsizetype from = 0;
        qsizetype to = 0;
        int urlIndex = -1;
    };

    static void addText(std::vector<Item> &items, QStringView text, quint8 style)
    {
        if (!items.empty() && items.back().kind == Item::plainText && items.back().style == style) {
            items.back().text += text;
            return;
        }
        Item item;
        item.text = text.toString();
        item.style = style;
        items.push_back(std::move(item));
    }

    // A link whose shown text is the source range [from, to).
    void addLink(std::vector<Item> &items, const QUrl &url, qsizetype from, qsizetype to)
    {
        out.urls.append(url);
        Item item;
        item.kind = Item::link;
        item.from = from;
        item.to = to;
        item.urlIndex = int(out.urls.size() - 1);
        items.push_back(std::move(item));
    }

    static void pairEmphasis(std::vector<Item> &items)
    {
        std::vector<size_t> openers;
        for (size_t c = 0; c < items.size(); ++c) {
            Item &closer = items[c];
            if (closer.kind != Item::delimiter)
                continue;
            while (closer.closes && closer.count > 0) {
                // The nearest opener of the same marker that may pair with it.
                auto found = openers.rend();
                for (auto it = openers.rbegin(); it != openers.rend(); ++it) {
                    const Item &opener = items[*it];
                    if (opener.marker != closer.marker || opener.count == 0)
                        continue;
                    const bool either = (opener.opens && opener.closes) || (closer.opens && closer.closes);
                    if (either && (opener.length + closer.length) % 3 == 0
                        && !(opener.length % 3 == 0 && closer.length % 3 == 0))
                        continue;
                    found = it;
                    break;
                }
                if (found == openers.rend())
                    break;
                const size_t o = *found;
                Item &opener = items[o];
                const int used = opener.count >= 2 && closer.count >= 2 ? 2 : 1;
                const quint8 added
                    = used == 2 ? quint8(InlineMarkdown::strong) : quint8(InlineMarkdown::emphasis);
                opener.count -= used;
                closer.count -= used;
                for (size_t k = o + 1; k < c; ++k)
                    items[k].style |= added;
                // Openers inside the pair can no longer pair past it.
                openers.erase(found.base(), openers.end());
                if (opener.count == 0)
                    openers.erase(std::find(openers.begin(), openers.end(), o));
            }
            if (closer.opens && closer.count > 0)
                openers.push_back(c);
        }
    }

    static bool isSpecial(QChar c)
    {
        return c == u'\\' || c == u'`' || c == u'[' || c == u'<' || c == u'*' || c == u'_';
    }

    qsizetype runEnd(qsizetype i, qsizetype to) const
    {
        const QChar c = s[i];
        qsizetype j = i;
        while (j < to && s[j] == c)
            ++j;
        return j;
    }

    // The start of a closing backtick run of exactly n, or -1.
    qsizetype codeClose(qsizetype from, qsizetype to, qsizetype n) const
    {
        qsizetype j = from;
        while (j < to) {
            if (s[j] != u'`') {
                ++j;
                continue;
            }
            const qsizetype end = runEnd(j, to);
            if (end - j == n)
                return j;
            j = end;
        }
        return -1;
    }

    qsizetype codeSpan(std::vector<Item> &items, qsizetype i, qsizetype to)
    {
        const qsizetype open = runEnd(i, to);
        const qsizetype close = codeClose(open, to, open - i);
        if (close < 0) {
            addText(items, s.mid(i, open - i), plainStyle);
            return open;
        }
        QStringView content = s.mid(open, close - open);
        // One space each side is padding, so a span can start or end with a backtick.
        if (content.size() >= 2 && content.front() == u' ' && content.back() == u' '
            && !content.trimmed().isEmpty())
            content = content.mid(1, content.size() - 2);
        addText(items, content, InlineMarkdown::code);
        return close + (open - i);
    }

    // Skips an escape or a whole code span at i; returns where scanning goes on.
    qsizetype skipLiteral(qsizetype i, qsizetype to) const
    {
        if (s[i] == u'\\' && i + 1 < to)
            return i + 2;
        if (s[i] == u'`') {
            const qsizetype open = runEnd(i, to);
            const qsizetype close = codeClose(open, to, open - i);
            return close < 0 ? open : close + (open - i);
        }
        return i + 1;
    }

    qsizetype bracketLink(std::vector<Item> &items, qsizetype i, qsizetype to)
    {
        qsizetype depth = 0;
        qsizetype j = i;
        qsizetype close = -1;
        while (j < to) {
            const QChar c = s[j];
            if (c == u'\\' || c == u'`') {
                j = skipLiteral(j, to);
                continue;
            }
            if (c == u'[')
                ++depth;
            else if (c == u']' && --depth == 0) {
                close = j;
                break;
            }
            ++j;
        }
        if (close < 0 || close + 1 >= to || s[close + 1] != u'(') {
            addText(items, s.mid(i, 1), plainStyle);
            return i + 1;
        }
        // The destination: balanced parentheses, no spaces; an optional title.
        qsizetype k = close + 2;
        while (k < to && s[k] == u' ')
            ++k;
        const qsizetype destination = k;
        qsizetype parens = 0;
        while (k < to && !s[k].isSpace()) {
            if (s[k] == u'(')
                ++parens;
            else if (s[k] == u')' && parens-- == 0)
                break;
            ++k;
        }
        const QStringView target = s.mid(destination, k - destination);
        while (k < to && s[k] == u' ')
            ++k;
        if (k < to && (s[k] == u'"' || s[k] == u'\'')) {
            const QChar quote = s[k];
            ++k;
            while (k < to && s[k] != quote)
                ++k;
            if (k < to)
                ++k;
            while (k < to && s[k] == u' ')
                ++k;
        }
        if (k >= to || s[k] != u')') {
            addText(items, s.mid(i, 1), plainStyle);
            return i + 1;
        }
        const qsizetype end = k + 1;
        const QUrl url(target.toString(), QUrl::StrictMode);
        if (!InlineMarkdown::isOpenable(url)) {
            addText(items, s.mid(i, end - i), plainStyle);
            return end;
        }
        addLink(items, url, i + 1, close);
        return end;
    }

    qsizetype autolink(std::vector<Item> &items, qsizetype i, qsizetype to)
    {
        qsizetype j = i + 1;
        while (j < to && s[j] != u'>' && s[j] != u'<' && !s[j].isSpace())
            ++j;
        if (j >= to || s[j] != u'>' || j == i + 1) {
            addText(items, s.mid(i, 1), plainStyle);
            return i + 1;
        }
        const QStringView target = s.mid(i + 1, j - i - 1);
        const QUrl url(target.toString(), QUrl::StrictMode);
        if (!target.contains(u':') || !InlineMarkdown::isOpenable(url)) {
            addText(items, s.mid(i, j + 1 - i), plainStyle);
            return j + 1;
        }
        addLink(items, url, i + 1, j);
        return j + 1;
    }

    QChar at(qsizetype i) const { return i >= 0 && i < s.size() ? s[i] : QChar(u' '); }

    bool leftFlanking(qsizetype a, qsizetype b) const
    {
        const QChar before = at(a - 1);
        const QChar after = at(b);
        return !after.isSpace() && (!isPunctuation(after) || before.isSpace() || isPunctuation(before));
    }

    bool rightFlanking(qsizetype a, qsizetype b) const
    {
        const QChar before = at(a - 1);
        const QChar after = at(b);
        return !before.isSpace() && (!isPunctuation(before) || after.isSpace() || isPunctuation(after));
    }

    bool canOpen(qsizetype a, qsizetype b) const
    {
        if (s[a] == u'*')
            return leftFlanking(a, b);
        return leftFlanking(a, b) && (!rightFlanking(a, b) || isPunctuation(at(a - 1)));
    }

    bool canClose(qsizetype a, qsizetype b) const
    {
        if (s[a] == u'*')
            return rightFlanking(a, b);
        return rightFlanking(a, b) && (!leftFlanking(a, b) || isPunctuation(at(b)));
    }

    QStringView s;
    int m_depth = 0;
};

bool isRenderable(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() == 0)
            return false;
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<InlineMarkdown::Result> InlineMarkdown::renderLine(QStringView line)
{
    if (!isRenderable(line))
        return std::nullopt;
    LineParser parser(line);
    parser.parse(0, line.size(), plain, -1);
    Builder &built = parser.out;
    Result result;
    result.text = built.text;
    for (qsizetype i = 0; i < built.text.size();) {
        qsizetype j = i + 1;
        while (
            j < built.text.size() && built.styles[j] == built.styles[i] && built.links[j] == built.links[i])
            ++j;
        if (built.styles[i] != plain || built.links[i] >= 0) {
            Span span;
            span.start = int(i);
            span.length = int(j - i);
            span.styles = built.styles[i];
            if (built.links[i] >= 0)
                span.link = built.urls[built.links[i]];
            result.spans.append(span);
        }
        i = j;
    }
    return result;
}

std::optional<InlineMarkdown::Result> InlineMarkdown::render(QStringView text)
{
    Result result;
    qsizetype from = 0;
    while (true) {
        qsizetype end = text.indexOf(u'\n', from);
        const bool last = end < 0;
        if (last)
            end = text.size();
        const std::optional<Result> line = renderLine(text.mid(from, end - from));
        if (!line)
            return std::nullopt;
        const int offset = int(result.text.size());
        result.text += line->text;
        for (Span span : line->spans) {
            span.start += offset;
            result.spans.append(span);
        }
        if (last)
            break;
        result.text += u'\n';
        from = end + 1;
    }
    return result;
}

bool InlineMarkdown::isOpenable(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return false;
}

QList<QTextLayout::FormatRange> InlineMarkdown::formats(
    const Result &result, const QFont &base, const QColor &linkColour, const QColor &codeFill)
{
    QList<QTextLayout::FormatRange> ranges;
    ranges.reserve(result.spans.size());
    for (const Span &span : result.spans) {
        QTextCharFormat format;
        if (span.styles & code) {
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(base.pixelSize() > 0 ? base.pixelSize() - 1 : 13);
            format.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
            format.setFontFamilies(
                mono.families().isEmpty() ? QStringList { mono.family() } : mono.families());
            format.setBackground(codeFill);
        }
        if (span.styles & strong)
            format.setFontWeight(QFont::Bold);
        if (span.styles & emphasis)
            format.setFontItalic(true);
        if (!span.link.isEmpty()) {
            format.setForeground(linkColour);
            format.setFontUnderline(true);
            format.setAnchorHref(span.link.toString());
            format.setAnchor(true);
        }
        ranges.append({ span.start, span.length, format });
    }
    return ranges;
}
