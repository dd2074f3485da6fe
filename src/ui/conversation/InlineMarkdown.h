#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QUrl>

// The inline look of reply text: which runs of a shown text are emphasised,
// strong, struck through, code or a link, and how they are drawn.
//
// Replies come from outside: only http, https and mailto links become links;
// any other target (file:, javascript:, a relative path) stays as typed.
class InlineMarkdown
{
public:
    enum Style : quint8 { plain = 0, emphasis = 1, strong = 2, code = 4, strikethrough = 8 };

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

        friend bool operator==(const Result &, const Result &) = default;
    };

    InlineMarkdown() = delete;

    // Whether a link target may be opened from a reply.
    static bool isOpenable(const QUrl &url);

    // The character formats of a result's runs for a text layout in `base`.
    static QList<QTextLayout::FormatRange> formats(
        const Result &result, const QFont &base, const QColor &linkColour, const QColor &codeFill);
    // The face of code, a little smaller than the text around it.
    static QFont codeFont(const QFont &base);
};

// Made of Qt's own relocatable values, so growing a list of them moves bytes.
Q_DECLARE_TYPEINFO(InlineMarkdown::Span, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(InlineMarkdown::Result, Q_RELOCATABLE_TYPE);
