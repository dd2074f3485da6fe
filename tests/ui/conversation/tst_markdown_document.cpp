/*
 * Checks how a whole reply is cut into blocks such as paragraphs, list items, code and tables. A
 * test parses the source, writes each block as one line with its kind, containers, markers and
 * content, and compares that with the expected lines. The inline runs within blocks use the same
 * result type as the inline renderer, so their formats are checked through it too. The last tests
 * cover the offsets that divide finished blocks from text that may still grow.
 */
#include "ui/conversation/MarkdownDocument.h"

#include <QFontInfo>
#include <QTest>

using Block = MarkdownDocument::Block;
using Kind = MarkdownDocument::Kind;

namespace {

// A result's text with its runs marked: {i:…} emphasis, {b:…} strong, {s:…}
// struck, {c:…} code, {@url:…} a link.
QString marked(const InlineMarkdown::Result &result)
{
    QString out;
    int at = 0;
    // Needs spans in text order without overlap, as at never moves back.
    for (const InlineMarkdown::Span &span : result.spans) {
        out += result.text.mid(at, span.start - at);
        QString tag;
        if (span.styles & InlineMarkdown::emphasis)
            tag += u'i';
        if (span.styles & InlineMarkdown::strong)
            tag += u'b';
        if (span.styles & InlineMarkdown::strikethrough)
            tag += u's';
        if (span.styles & InlineMarkdown::code)
            tag += u'c';
        if (!span.link.isEmpty())
            tag += u'@' + span.link.toString();
        out += u'{' + tag + u':' + result.text.mid(span.start, span.length) + u'}';
        at = span.start + span.length;
    }
    out += result.text.mid(at);
    // Line feeds within a block are made visible, because described() puts a real line feed
    // between blocks. Without this, a soft break would look like a new block.
    out.replace(u'\n', u'⏎');
    return out;
}

// One line per block: its kind, its containers, its markers, its content.
QString described(const QList<Block> &blocks)
{
    QStringList lines;
    for (const Block &block : blocks) {
        QString line;
        switch (block.kind) {
        case Kind::paragraph:
            line = u"p"_qs;
            break;
        case Kind::heading:
            line = u"h"_qs + QString::number(block.level);
            break;
        case Kind::code:
            line = u"code("_qs + block.language + u')';
            break;
        case Kind::rule:
            line = u"hr"_qs;
            break;
        case Kind::table:
            line = u"table"_qs;
            break;
        }
        // One letter for each enclosing level, outermost first: "> - 项" gives <qi>, an item within
        // a quote.
        if (!block.containers.isEmpty())
            line += u'<' + QString::fromLatin1(block.containers) + u'>';
        // The number before = is the index of the container the marker belongs to. In "- - a" one
        // paragraph carries two markers, 0 for the outer item and 1 for the inner.
        for (const MarkdownDocument::Marker &marker : block.markers)
            line += u' ' + QString::number(marker.container) + u'=' + marker.text;
        line += u": "_qs;
        if (block.kind == Kind::code) {
            // Works on a copy, since replace() changes the string in place and the block is const.
            QString code = block.code;
            line += code.replace(u'\n', u'⏎');
        } else if (block.kind == Kind::table) {
            for (Qt::Alignment alignment : block.alignments)
                line += alignment == Qt::AlignLeft ? u'L' : alignment == Qt::AlignRight ? u'R' : u'C';
            for (const auto &row : block.rows) {
                QStringList cells;
                for (const InlineMarkdown::Result &cell : row)
                    cells.append(marked(cell));
                line += u' ' + cells.join(u'|');
            }
        } else {
            line += marked(block.text);
        }
        lines.append(line);
    }
    return lines.join(u'\n');
}

} // namespace

class MarkdownDocumentTest : public QObject
{
    Q_OBJECT

private slots:
    void blocks_data();
    void blocks();
    void rejectsWhatItCannotRead_data();
    void rejectsWhatItCannotRead();
    void shownTextJoinsBlocks();
    void formatsMatchTheRuns();
    void settledBoundaries_data();
    void settledBoundaries();
};

void MarkdownDocumentTest::blocks_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    QTest::newRow("soft breaks kept") << u"第一行\n第二行\n\n下一段"_qs << u"p: 第一行⏎第二行\np: 下一段"_qs;
    QTest::newRow("hard break") << u"a  \nb"_qs << u"p: a⏎b"_qs;
    // Six levels are the limit: a line with seven hashes is a paragraph that keeps them.
    QTest::newRow("headings") << u"# 一\n## 二\n### 3\n#### 4\n##### 5\n###### 6\n####### 7"_qs
                              << u"h1: 一\nh2: 二\nh3: 3\nh4: 4\nh5: 5\nh6: 6\np: ####### 7"_qs;
    QTest::newRow("setext heading") << u"标题\n==="_qs << u"h1: 标题"_qs;
    QTest::newRow("inline styles") << u"*斜* **粗** ~~删~~ `x*y*` ***两***"_qs
                                   << u"p: {i:斜} {b:粗} {s:删} {c:x*y*} {ib:两}"_qs;
    QTest::newRow("intraword underscore") << u"snake_case_name"_qs << u"p: snake_case_name"_qs;
    QTest::newRow("unclosed markers stay") << u"**a `b [c"_qs << u"p: **a `b [c"_qs;
    // Known entities and numeric references are decoded, while an unknown name stays as typed.
    QTest::newRow("escapes and entities")
        << u"\\*x\\* &amp; &lt;b&gt; &#x4E2D; &bogus;"_qs << u"p: *x* & <b> 中 &bogus;"_qs;
    // The bullet changes with depth: •, then ◦, then ▪.
    QTest::newRow("bullets, nested")
        << u"- 一\n- 二\n  - 甲\n    - 子\n- 三"_qs
        << u"p<i> 0=•: 一\np<i> 0=•: 二\np<ii> 1=◦: 甲\np<iii> 2=▪: 子\np<i> 0=•: 三"_qs;
    // Only the first number counts: the list starts at 3, so the item typed as 1 becomes 4. The
    // marker goes to the first block of an item, so "more" has the container but no marker.
    QTest::newRow("numbered from three")
        << u"3. a\n1. b\n\n   more"_qs << u"p<i> 0=3.: a\np<i> 0=4.: b\np<i>: more"_qs;
    QTest::newRow("numbered with parenthesis") << u"1) a"_qs << u"p<i> 0=1): a"_qs;
    QTest::newRow("tasks") << u"- [ ] 待办\n- [x] 完成"_qs << u"p<i> 0=[ ]: 待办\np<i> 0=[x]: 完成"_qs;
    QTest::newRow("item starting with a list") << u"- - a"_qs << u"p<ii> 0=• 1=◦: a"_qs;
    // An item without content still makes an empty paragraph, which carries its marker.
    QTest::newRow("empty item") << u"- a\n-\n- c"_qs << u"p<i> 0=•: a\np<i> 0=•: \np<i> 0=•: c"_qs;
    QTest::newRow("item with code") << u"1. 运行：\n\n   ```sh\n   make\n   ```"_qs
                                    << u"p<i> 0=1.: 运行：\ncode(sh)<i>: make"_qs;
    // Just the last line feed before the closing fence is dropped, so the blank line above it
    // survives as the ⏎ at the end.
    QTest::newRow("fenced code keeps whitespace") << u"```python\ndef f():\n\treturn  1\n\n```\n后"_qs
                                                  << u"code(python): def f():⏎\treturn  1⏎\np: 后"_qs;
    // The item's indentation is removed from the code line, but the tab after it is not turned
    // into spaces.
    QTest::newRow("tabs kept in nested code")
        << u"- a\n\n  ```\n  \tq\n  ```"_qs << u"p<i> 0=•: a\ncode()<i>: \tq"_qs;
    QTest::newRow("fence with tildes, no language") << u"~~~\n# 不是标题\n~~~"_qs << u"code(): # 不是标题"_qs;
    QTest::newRow("unclosed fence runs to the end")
        << u"```js\nlet a;\n\nlet b"_qs << u"code(js): let a;⏎⏎let b"_qs;
    // Four columns are taken off each line, so the six spaces before y leave two.
    QTest::newRow("indented code") << u"段落\n\n    x = 1\n      y\n"_qs << u"p: 段落\ncode(): x = 1⏎  y"_qs;
    QTest::newRow("quotes, nested") << u"> 提示\n> > 内层\n\n> - 项"_qs
                                    << u"p<q>: 提示\np<qq>: 内层\np<qi> 1=•: 项"_qs;
    QTest::newRow("rules") << u"a\n\n---\n***\nb"_qs << u"p: a\nhr: \nhr: \np: b"_qs;
    // The last row has one cell and is filled up to three, which gives c followed by two empty
    // cells.
    QTest::newRow("table with alignment") << u"| 列 | 中 | 右 |\n|:--|:-:|--:|\n| a | **b** | 1 |\n| c"_qs
                                          << u"table: LCR 列|中|右 a|{b:b}|1 c||"_qs;
    QTest::newRow("pipes without a delimiter row")
        << u"| a | b |\n| c | d |"_qs << u"p: | a | b |⏎| c | d |"_qs;
    QTest::newRow("html stays text") << u"<div>块</div>\n\n行内 <b>粗</b> <!-- x -->"_qs
                                     << u"p: <div>块</div>\np: 行内 <b>粗</b> <!-- x -->"_qs;
    QTest::newRow("image as alt-text link")
        << u"![示意图](https://x.org/a.png)"_qs << u"p: {@https://x.org/a.png:示意图}"_qs;
    // With no alt text, the address itself is shown, so that there is something to click.
    QTest::newRow("image without alt")
        << u"![](https://x.org/a.png)"_qs << u"p: {@https://x.org/a.png:https://x.org/a.png}"_qs;
    // Unlike a refused link, which stays as typed, a refused image leaves only its alt text.
    QTest::newRow("image from a file is text") << u"![图](file:///a.png)"_qs << u"p: 图"_qs;
    QTest::newRow("links") << u"[文档](https://x.org/a?b=1) [*写*](mailto:a@b.cn)"_qs
                           << u"p: {@https://x.org/a?b=1:文档} {i@mailto:a@b.cn:写}"_qs;
    QTest::newRow("autolinks") << u"<https://x.org> www.x.org 见 http://y.org/p。"_qs
                               << u"p: {@https://x.org:https://x.org} {@http://www.x.org:www.x.org} 见 "
                                  u"{@http://y.org/p:http://y.org/p}。"_qs;
    // The bare address ends at the first Chinese character, so both target and text stop after the
    // slash.
    QTest::newRow("bare address before Chinese text")
        << u"见 https://x.org/路径，然后 ~a~"_qs
        << u"p: 见 {@https://x.org/:https://x.org/}路径，然后 {s:a}"_qs;
    // The struck run goes on to the end of its paragraph, and must not reach the heading after it.
    QTest::newRow("struck text left open by a bare address")
        << u"~http://x.org~a~~b\n\n## 2"_qs << u"p: {s:http://x.org~a~~b}\nh2: 2"_qs;
    QTest::newRow("bare mail address") << u"写信到 a@b.cn"_qs << u"p: 写信到 {@mailto:a@b.cn:a@b.cn}"_qs;
    // A reply comes from outside: other targets are shown as typed, never opened.
    QTest::newRow("file link") << u"[f](file:///etc/passwd)"_qs << u"p: [f](file:///etc/passwd)"_qs;
    QTest::newRow("script link") << u"[x](javascript:alert(1))"_qs << u"p: [x](javascript:alert(1))"_qs;
    // Markup in the label is still rendered although the link around it is refused.
    QTest::newRow("relative link") << u"[**x**](docs/a.md)"_qs << u"p: [{b:x}](docs/a.md)"_qs;
    QTest::newRow("file autolink") << u"<file:///x>"_qs << u"p: <file:///x>"_qs;
    // The definition may follow its use, and makes no block of its own.
    QTest::newRow("reference link") << u"见 [文档][d]。\n\n[d]: https://x.org"_qs
                                    << u"p: 见 {@https://x.org:文档}。"_qs;
    // Empty input is not an error: the parse succeeds with no blocks.
    QTest::newRow("empty") << QString() << QString();
}

void MarkdownDocumentTest::blocks()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    const std::optional<QList<Block>> blocks = MarkdownDocument::parse(source);
    QVERIFY(blocks);
    QCOMPARE(described(*blocks), expected);
}

void MarkdownDocumentTest::rejectsWhatItCannotRead_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("lone high surrogate") << (u"**a** "_qs + QChar(0xD800));
    // Here the unpaired half stands in the middle, with text after it.
    QTest::newRow("lone low surrogate") << (u"x\n*y*"_qs + QChar(0xDC00) + u"z"_qs);
    QTest::newRow("nul") << (u"*a*"_qs + QChar(0) + u"b"_qs);
}

void MarkdownDocumentTest::rejectsWhatItCannotRead()
{
    QFETCH(QString, source);
    QVERIFY(!MarkdownDocument::parse(source));
    // A proper pair is fine.
    QVERIFY(MarkdownDocument::parse(u"*😀*"_qs));
}

void MarkdownDocumentTest::shownTextJoinsBlocks()
{
    const std::optional<QList<Block>> blocks = MarkdownDocument::parse(
        u"## 步骤\n\n1. 读\n2. **算**\n\n```py\nfor x in y:\n    print(x)\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n---\n> 完"_qs);
    QVERIFY(blocks);
    // Blocks are joined by one line feed, table cells by a tab and rows by a line feed. List
    // numbers are kept, while the heading and quote signs are not. The rule adds an empty string,
    // hence the two line feeds before the last line.
    QCOMPARE(MarkdownDocument::shownText(*blocks),
        u"步骤\n1. 读\n2. 算\nfor x in y:\n    print(x)\na\tb\n1\t2\n\n完"_qs);
}

void MarkdownDocumentTest::formatsMatchTheRuns()
{
    const std::optional<QList<Block>> blocks
        = MarkdownDocument::parse(u"a `code` [l](https://x.org) **b** ~~d~~"_qs);
    QVERIFY(blocks);
    // A reference into the list held by blocks, which therefore has to outlive it.
    const InlineMarkdown::Result &result = blocks->first().text;
    QFont base;
    base.setPixelSize(14);
    const QList<QTextLayout::FormatRange> ranges
        = InlineMarkdown::formats(result, base, Qt::cyan, QColor(1, 2, 3, 100));
    // The shown text is "a code l b d", and all but the first word are styled. The count comes
    // first, as the list is indexed below.
    QCOMPARE(ranges.size(), 4);
    QCOMPARE(result.text.mid(ranges[0].start, ranges[0].length), u"code"_qs);
    QCOMPARE(ranges[0].format.background().color(), QColor(1, 2, 3, 100));
    QVERIFY(QFontInfo(ranges[0].format.font()).fixedPitch());
    QCOMPARE(ranges[1].format.anchorHref(), u"https://x.org"_qs);
    QVERIFY(ranges[1].format.fontUnderline());
    QCOMPARE(ranges[1].format.foreground().color(), QColor(Qt::cyan));
    QCOMPARE(ranges[2].format.fontWeight(), int(QFont::Bold));
    QVERIFY(ranges[3].format.fontStrikeOut());
}

void MarkdownDocumentTest::settledBoundaries_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("boundary"); // -1: none
    // A boundary is the offset at which the next block starts, after the blank line: a, two line
    // feeds, then b at 3.
    QTest::newRow("after a paragraph") << u"a\n\nb\n"_qs << 3;
    QTest::newRow("last one wins") << u"a\n\nb\n\nc\n"_qs << 6;
    // The first row's shape, but the last line has no line feed yet, so it may still turn into
    // something else.
    QTest::newRow("line not complete yet") << u"a\n\n1"_qs << -1;
    // A blank line does not end a list: the next item, or an indented paragraph as in the row
    // below, still belongs to it.
    QTest::newRow("list goes on") << u"1. a\n\n2. b\n"_qs << -1;
    QTest::newRow("item goes on") << u"- a\n\n  b\n"_qs << -1;
    // Blank lines inside an open fence are code, so they settle nothing.
    QTest::newRow("inside a fence") << u"```\na\n\nb\n"_qs << -1;
    // The blank line within the fence is passed over. The one after the closing fence counts, and
    // c stands at 14.
    QTest::newRow("after a fence") << u"```\na\n\nb\n```\n\nc\n"_qs << 14;
    QTest::newRow("a fence starts") << u"a\n\n```\n"_qs << 3;
    // Indented code also carries on over a blank line, so the two parts are one block.
    QTest::newRow("indented code goes on") << u"    a\n\n    b\n"_qs << -1;
}

void MarkdownDocumentTest::settledBoundaries()
{
    QFETCH(QString, source);
    QFETCH(int, boundary);
    // The cast is there because QCOMPARE wants both values to be of the same type, and the column
    // holds an int.
    QCOMPARE(MarkdownDocument::lastSettledBoundary(source, 0), qsizetype(boundary));
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
QTEST_MAIN(MarkdownDocumentTest)
#include "tst_markdown_document.moc"
