/*
 * Checks that inline markup becomes plain text plus a list of style runs. A test writes the runs
 * back into the text as braces, so that text, places, styles and links are compared in one string.
 * Broken UTF-16 and NUL must be refused as a whole, with no partial result. Other tests turn the
 * runs into layout formats and feed very long lines of markers to the renderer.
 */
#include "ui/conversation/InlineMarkdown.h"

#include <QTest>

namespace {
// The result as text with its runs marked: {flags@link:text}, flags i, b, c.
QString marked(const InlineMarkdown::Result &result)
{
    QString out;
    int at = 0;
    // Relies on spans that are in text order and do not overlap: at only moves forward, and the
    // text between two spans is copied unmarked. For "a*b*c" the single span has start 1 and
    // length 1, which gives a{i:b}c.
    for (const InlineMarkdown::Span &span : result.spans) {
        out += result.text.mid(at, span.start - at);
        QString flags;
        // The flags are added in a fixed order, so emphasis within strong and strong within
        // emphasis both read as ib.
        if (span.styles & InlineMarkdown::emphasis)
            flags += u'i';
        if (span.styles & InlineMarkdown::strong)
            flags += u'b';
        if (span.styles & InlineMarkdown::code)
            flags += u'c';
        if (!span.link.isEmpty())
            flags += u'@' + span.link.toString();
        out += u'{' + flags + u':' + result.text.mid(span.start, span.length) + u'}';
        at = span.start + span.length;
    }
    return out + result.text.mid(at);
}
} // namespace

// Qt Test pairs a slot with its _data slot by name: the _data slot fills the table, then the test
// runs once for each row. Rename both together, or the rows are lost.
class InlineMarkdownTest : public QObject
{
    Q_OBJECT

private slots:
    void renders_data();
    void renders();
    void rejectsWhatItCannotRender_data();
    void rejectsWhatItCannotRender();
    void formatsMatchTheRuns();
    void longLinesOfLoneMarkersStayCheap();
};

void InlineMarkdownTest::renders_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << u"你好，world"_qs << u"你好，world"_qs;
    QTest::newRow("emphasis") << u"*斜体* and _b_"_qs << u"{i:斜体} and {i:b}"_qs;
    QTest::newRow("strong") << u"**汇总结果**：__x__"_qs << u"{b:汇总结果}：{b:x}"_qs;
    QTest::newRow("strong emphasis") << u"***a***"_qs << u"{ib:a}"_qs;
    // Runs are flat, not nested: the inner part becomes a run of its own that carries both styles,
    // and the outer run is split around it.
    QTest::newRow("nested") << u"**bold *it* x**"_qs << u"{b:bold }{ib:it}{b: x}"_qs;
    QTest::newRow("intraword star") << u"a*b*c"_qs << u"a{i:b}c"_qs;
    QTest::newRow("intraword underscore") << u"snake_case_name"_qs << u"snake_case_name"_qs;
    QTest::newRow("spaced stars") << u"a * b * c"_qs << u"a * b * c"_qs;
    QTest::newRow("unclosed strong") << u"**a"_qs << u"**a"_qs;
    // One closing star uses up one of the two opening stars. The other stays as text, outside the
    // run.
    QTest::newRow("short closer") << u"**a*"_qs << u"*{i:a}"_qs;
    QTest::newRow("code") << u"用 `x*y*` 算"_qs << u"用 {c:x*y*} 算"_qs;
    // A longer backtick fence lets a single backtick stand inside. The one space next to each
    // fence is dropped.
    QTest::newRow("code with backtick") << u"`` a`b ``"_qs << u"{c:a`b}"_qs;
    QTest::newRow("unclosed code") << u"``a`"_qs << u"``a`"_qs;
    QTest::newRow("escapes") << u"\\*not\\* \\`x\\`"_qs << u"*not* `x`"_qs;
    QTest::newRow("link") << u"见[文档](https://x.org/a?b=1)。"_qs << u"见{@https://x.org/a?b=1:文档}。"_qs;
    QTest::newRow("link with emphasis") << u"[*a*](http://x.org)"_qs << u"{i@http://x.org:a}"_qs;
    // The title is left out of both the text and the target.
    QTest::newRow("link with title") << u"[a](http://x.org \"t\")"_qs << u"{@http://x.org:a}"_qs;
    QTest::newRow("mailto") << u"[写信](mailto:a@b.cn)"_qs << u"{@mailto:a@b.cn:写信}"_qs;
    QTest::newRow("autolink") << u"<https://x.org>"_qs << u"{@https://x.org:https://x.org}"_qs;
    // A reply comes from outside: other targets are shown as typed, never opened.
    QTest::newRow("file link") << u"[f](file:///etc/passwd)"_qs << u"[f](file:///etc/passwd)"_qs;
    QTest::newRow("script link") << u"[x](javascript:alert(1))"_qs << u"[x](javascript:alert(1))"_qs;
    QTest::newRow("relative link") << u"[x](docs/a.md)"_qs << u"[x](docs/a.md)"_qs;
    QTest::newRow("file autolink") << u"<file:///x>"_qs << u"<file:///x>"_qs;
    QTest::newRow("not a link") << u"[a] (b) a<b"_qs << u"[a] (b) a<b"_qs;
    QTest::newRow("heading as typed") << u"# 标题"_qs << u"# 标题"_qs;
    // The list dash stays as text, but markup later on the same line is still rendered.
    QTest::newRow("list as typed") << u"- 华东：*24%*"_qs << u"- 华东：{i:24%}"_qs;
    QTest::newRow("fence as typed") << u"```cpp"_qs << u"```cpp"_qs;
    QTest::newRow("whitespace kept") << u"a  b\tc "_qs << u"a  b\tc "_qs;
    QTest::newRow("line breaks kept") << u"*a*\n\n  b\n"_qs << u"{i:a}\n\n  b\n"_qs;
    QTest::newRow("no span across lines") << u"*a\nb*"_qs << u"*a\nb*"_qs;
}

void InlineMarkdownTest::renders()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    const std::optional<InlineMarkdown::Result> result = InlineMarkdown::render(source);
    // QVERIFY leaves the test when there is no result, so the dereference below is reached only
    // with a value.
    QVERIFY(result);
    QCOMPARE(marked(*result), expected);
}

void InlineMarkdownTest::rejectsWhatItCannotRender_data()
{
    QTest::addColumn<QString>("source");
    QString lone = u"**a** "_qs;
    lone.append(QChar(0xD800));
    QTest::newRow("lone high surrogate") << lone;
    // The unpaired half is added as a QChar, after valid markup on an earlier line. That markup
    // must not rescue the text.
    QTest::newRow("lone low surrogate") << (u"x\n*y*"_qs + QChar(0xDC00));
    QTest::newRow("nul") << (u"*a*"_qs + QChar(0) + u"b"_qs);
}

void InlineMarkdownTest::rejectsWhatItCannotRender()
{
    QFETCH(QString, source);
    QVERIFY(!InlineMarkdown::render(source));
    // A proper pair is fine.
    QVERIFY(InlineMarkdown::render(u"*😀*"_qs));
}

void InlineMarkdownTest::formatsMatchTheRuns()
{
    const std::optional<InlineMarkdown::Result> result
        = InlineMarkdown::render(u"a `code` [l](https://x.org) **b**"_qs);
    QVERIFY(result);
    QFont base;
    base.setPixelSize(14);
    const QList<QTextLayout::FormatRange> ranges
        = InlineMarkdown::formats(*result, base, Qt::cyan, QColor(1, 2, 3, 100));
    // Plain text gets no range. The text is "a code l b", so the ranges cover code, l and b in
    // that order. The count is checked first because the lines below index the list.
    QCOMPARE(ranges.size(), 3);
    QCOMPARE(result->text.mid(ranges[0].start, ranges[0].length), u"code"_qs);
    QCOMPARE(ranges[0].format.background().color(), QColor(1, 2, 3, 100));
    // QFontInfo describes the font the system really picked, not just the one asked for.
    QVERIFY(QFontInfo(ranges[0].format.font()).fixedPitch());
    QCOMPARE(ranges[1].format.anchorHref(), u"https://x.org"_qs);
    QVERIFY(ranges[1].format.fontUnderline());
    QCOMPARE(ranges[1].format.foreground().color(), QColor(Qt::cyan));
    QCOMPARE(ranges[2].format.fontWeight(), int(QFont::Bold));
}

void InlineMarkdownTest::longLinesOfLoneMarkersStayCheap()
{
    // Openers without closers, and deep nesting: rendered, as typed, without
    // quadratic work or deep recursion.
    const QString openers = QString(u"*a "_qs).repeated(40000);
    // Each star follows a space or the start of the text and stands before a letter, so it can
    // open a run but not close one. All 120,000 characters must come back unchanged.
    const std::optional<InlineMarkdown::Result> flat = InlineMarkdown::render(openers);
    QVERIFY(flat);
    QCOMPARE(flat->text, openers);
    const QString nested = QString(u"*a "_qs).repeated(5000) + QString(u"b* "_qs).repeated(5000);
    const std::optional<InlineMarkdown::Result> deep = InlineMarkdown::render(nested);
    QVERIFY(deep);
    // Counts letters only: none may be lost in the nesting, whatever becomes of the markers.
    QCOMPARE(deep->text.count(u'a'), 5000);
}

QTEST_MAIN(InlineMarkdownTest)
#include "tst_inline_markdown.moc"
