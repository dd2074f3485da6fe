#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <QUrl>
#include <optional>

// Inline Markdown of reply text: emphasis, strong emphasis, code spans and
// links. Block syntax ("# ", "- ", fences) is not interpreted and stays as
// typed; whitespace and line breaks are kept. No construct reaches across a
// line break, so a growing reply only needs its changed lines rendered again.
//
// Replies come from outside: only http, https and mailto links become links;
// any other target (file:, javascript:, a relative path) stays as typed.
class InlineMarkdown
{
public:
    enum Style : quint8 { plain = 0, emphasis = 1, strong = 2, code = 4 };

    // A run of the shown text with one look.
    struct Span
    {
        int start = 0;
        int length = 0;
        quint8 styles = plain;
        QUrl link; // empty when not a link

        friend bool operator==(const Span &, const Span &) = default;
    };

    struct Result
    {
        QString text; // the text shown, markup removed
        QList<Span> spans; // styled runs only, in order, not overlapping
    };

    InlineMarkdown() = delete;

    // Renders one line (no line feed). None when the line cannot be rendered
    // (unpaired surrogates or NUL characters); the caller then shows it as typed.
    static std::optional<Result> renderLine(QStringView line);
    // Renders a whole text line by line; none when any line is rejected.
    static std::optional<Result> render(QStringView text);

    // Whether a link target may be opened from a reply.
    static bool isOpenable(const QUrl &url);

    // The character formats of a result's runs for a text layout in `base`.
    static QList<QTextLayout::FormatRange> formats(
        const Result &result, const QFont &base, const QColor &linkColour, const QColor &codeFill);
};
