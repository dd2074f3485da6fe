#pragma once

#include "ui/conversation/InlineMarkdown.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// A reply read as a Markdown document: a flat list of blocks, each knowing the
// quotes and list items it sits in. Built by a linear-time CommonMark parser
// with GitHub tables, strikethrough and task lists; raw HTML stays text and
// images are never fetched (their alt text becomes a link).
//
// The shown text of a document is its blocks' shown texts joined by one line
// feed: a paragraph's text with its list marker, a code block's code as typed,
// a table's cells joined by tabs and its rows by line feeds.
class MarkdownDocument
{
public:
    enum class Kind : quint8 { paragraph, heading, code, rule, table };
    enum class Task : quint8 { none, open, done };
    // What a block sits in, outermost first.
    static constexpr char quote = 'q';
    static constexpr char item = 'i';

    // The marker of a list item, shown beside the item's first block.
    struct Marker
    {
        int container = 0; // index into the block's containers
        QString text; // "•", "3." or, for a task, "[ ]" / "[x]"
        Task task = Task::none;

        friend bool operator==(const Marker &, const Marker &) = default;
    };

    struct Block
    {
        Kind kind = Kind::paragraph;
        int level = 0; // of a heading, 1 to 6
        QByteArray containers;
        QList<Marker> markers;
        InlineMarkdown::Result text; // paragraph and heading; line breaks as line feeds
        QString language; // code
        QString code; // code, its lines joined by line feeds
        QList<Qt::Alignment> alignments; // table, one per column
        QList<QList<InlineMarkdown::Result>> rows; // table, the header row first

        int quoteDepth() const { return int(containers.count(quote)); }
        // The marker shown in the text of a paragraph or heading, when any.
        const Marker *ownMarker() const;
        QString shownText() const;

        friend bool operator==(const Block &, const Block &) = default;
    };

    MarkdownDocument() = delete;

    // Whether a text can be parsed at all: NUL characters and unpaired
    // surrogates are shown as typed instead.
    static bool accepts(QStringView text);
    // The blocks of a text; none when the text is not accepted.
    static std::optional<QList<Block>> parse(QStringView text);
    // Where a growing text may be cut so that the blocks before the cut can
    // never change again (-1 when there is no such place after `from`). The
    // caller still checks that both halves parse to the whole.
    static qsizetype lastSettledBoundary(QStringView text, qsizetype from);
    // Whether a text may define link references, which change links anywhere.
    static bool mayDefineReferences(QStringView text);
    static QString shownText(const QList<Block> &blocks);
};

// Made of Qt's own relocatable values, so growing a list of them moves bytes.
Q_DECLARE_TYPEINFO(MarkdownDocument::Marker, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(MarkdownDocument::Block, Q_RELOCATABLE_TYPE);
