/*
 * Decides which link targets may be opened, and turns the styled runs of a result into format
 * ranges that a QTextLayout can take.
 */
#include "ui/conversation/InlineMarkdown.h"

#include <QFontDatabase>
#include <QTextCharFormat>

bool InlineMarkdown::isOpenable(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A web link needs a host and a mail link a path, so a bare "https:" or "mailto:" is refused.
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
        // Styles are bits and combine: 6 is strong code. Code comes first, so that the weight,
        // slant and strike-out set below are laid over the monospace font.
        if (span.styles & code) {
            const QFont mono = codeFont(base);
            format.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
            format.setFontFamilies(
                mono.families().isEmpty() ? QStringList { mono.family() } : mono.families());
            format.setBackground(codeFill);
        }
        if (span.styles & strong)
            format.setFontWeight(QFont::Bold);
        if (span.styles & emphasis)
            format.setFontItalic(true);
        if (span.styles & strikethrough)
            format.setFontStrikeOut(true);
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

QFont InlineMarkdown::codeFont(const QFont &base)
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pixelSize is -1 for a font sized in points, and 13 is used then. A base of 15 gives 14.
    mono.setPixelSize(base.pixelSize() > 0 ? base.pixelSize() - 1 : 13);
    return mono;
}
