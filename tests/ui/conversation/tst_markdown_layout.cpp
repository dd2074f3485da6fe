#include "ui/conversation/MarkdownLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

QFont bodyFont()
{
    QFont font;
    font.setPixelSize(14);
    return font;
}

// The reply the render tool shows: every kind of block in one document.
QString fixtureReply()
{
    // Next to this source; a relative source path is relative to the build folder.
    const QString here = QFileInfo(QStringLiteral(__FILE__)).path();
    const QDir source(
        QFileInfo(here).isAbsolute() ? here : QCoreApplication::applicationDirPath() + u"/../"_qs + here);
    QFile file(source.filePath(u"../../tools/fixtures/markdown-reply.json"_qs));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject task = QJsonDocument::fromJson(file.readAll())[u"tasks"_qs][0].toObject();
    return task[u"messages"_qs].toArray()[1].toObject()[u"text"_qs].toString();
}

} // namespace

class MarkdownLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void streamingEqualsAFreshRender_data();
    void streamingEqualsAFreshRender();
    void growingReplyLaysOutOnlyItsLastBlock();
    void offsetsFollowTheShownText();
    void rejectedTextChangesNothing();
    void longBlocksReadAsOneText_data();
    void longBlocksReadAsOneText();
    void hugeReplyLaysOutOnlyWhatIsInView();
};

void MarkdownLayoutTest::streamingEqualsAFreshRender_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("settles"); // whether the cache ends up past the start
    QTest::newRow("every block kind") << fixtureReply() << true;
    QTest::newRow("numbered list across blank lines")
        << u"1. 一\n\n1. 二\n\n   续\n\n后记\n\n3. 新列表\n\n- a\n\n  b\n\nc\n"_qs << true;
    QTest::newRow("fences with blank lines")
        << u"a\n\n```\nx\n\ny\n```\n\nb\n\n~~~~\n```\n\nz\n~~~~\n\nc\n\n```\nopen\n\nstill open"_qs << true;
    // A fence inside a list item is closed by the item's end; a scan of fence
    // lines alone pairs the wrong ones, so nothing may settle here.
    QTest::newRow("fence in an item, then a top-level fence")
        << u"- a\n  ~~~\n  x\n\n```\ncode\n\nfoo\n~~~\n\nbar\n```\n\nz\n"_qs << false;
    QTest::newRow("quotes and tables")
        << u"> a\n>\n> b\n\n> c\n\n| x | y |\n|---|--:|\n| 1 | 2 |\n\n| 3 | 4 |\n\nd\n"_qs << true;
    QTest::newRow("link defined after use")
        << u"见 [文档][d]。\n\n段落\n\n[d]: https://x.org\n\n尾\n"_qs << false;
    // Found by fuzzing: the parser leaves a span open past its paragraph.
    QTest::newRow("struck text left open")
        << u"~www.x.org~旧写法~~已不推荐。\n\n```python\nx\n```\n\n## 2. 结果\n\n尾\n"_qs << true;
    QTest::newRow("setext and indented code")
        << u"标题\n\n===\n\n    code\n\n    more\n\ntext\n---\n\nend\n"_qs << true;
}

void MarkdownLayoutTest::streamingEqualsAFreshRender()
{
    QFETCH(QString, reply);
    QFETCH(bool, settles);
    QVERIFY(!reply.isEmpty());
    MarkdownLayout streamed(bodyFont());
    // Split at every position: the reply grows one character at a time.
    for (qsizetype end = 0; end <= reply.size(); ++end) {
        const QString part = reply.left(end);
        QVERIFY(streamed.setText(part));
        const std::optional<QList<MarkdownDocument::Block>> fresh = MarkdownDocument::parse(part);
        QVERIFY(fresh);
        if (streamed.blocks() != *fresh)
            QFAIL(qPrintable(
                u"differs after "_qs + QString::number(end) + u" characters: "_qs + part.right(40)));
        // Now and then the laid-out result too: same height, same shown text.
        if (end % 29 == 0 || end == reply.size()) {
            MarkdownLayout whole(bodyFont());
            QVERIFY(whole.setText(part));
            QCOMPARE(streamed.layout(420), whole.layout(420));
            QCOMPARE(streamed.shownText(), whole.shownText());
        }
    }
    QCOMPARE(streamed.settledLength() > 0, settles);
}

void MarkdownLayoutTest::growingReplyLaysOutOnlyItsLastBlock()
{
    QString reply;
    for (int i = 0; i < 30; ++i)
        reply += u"第 "_qs + QString::number(i) + u" 段，有 **重点** 和 `代码`。\n\n"_qs;
    reply += u"```cpp\nint main() {\n"_qs;
    MarkdownLayout layout(bodyFont());
    QVERIFY(layout.setText(reply));
    layout.layout(500);
    const int before = layout.blocksLaidOut();
    QCOMPARE(before, 31);
    // The open fence grows a line at a time.
    for (int line = 0; line < 5; ++line) {
        reply += u"    call();\n"_qs;
        QVERIFY(layout.setText(reply));
        layout.layout(500);
    }
    QCOMPARE(layout.blocksLaidOut() - before, 5);
    QVERIFY(layout.settledLength() > 0);
    // A new width lays out everything again.
    layout.layout(400);
    QCOMPARE(layout.blocksLaidOut() - before, 5 + 31);
}

void MarkdownLayoutTest::offsetsFollowTheShownText()
{
    MarkdownLayout layout(bodyFont());
    QVERIFY(layout.setText(u"# 标题\n\n- 项\n\n```\nx\ty\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |"_qs));
    const int height = layout.layout(500);
    QCOMPARE(layout.shownText(), u"标题\n• 项\nx\ty\na\tb\n1\t2"_qs);
    QCOMPARE(layout.offsetAt(QPointF(0, -3)), 0);
    QCOMPARE(layout.offsetAt(QPointF(0, height + 3)), layout.length());
    // Top to bottom, offsets never go back.
    int last = 0;
    for (int y = 0; y < height; y += 3) {
        const int offset = layout.offsetAt(QPointF(480, y));
        QVERIFY2(offset >= last, qPrintable(QString::number(y)));
        last = offset;
    }
    QCOMPARE(layout.shownText(2, 7), u"\n• 项\n"_qs);
    // The code's copy button sits at the block's top right.
    const int code = 2;
    QCOMPARE(layout.block(code).kind, MarkdownDocument::Kind::code);
    const QRectF button = layout.copyButtonRect(code);
    QVERIFY(button.right() <= 500 && button.right() > 450);
    QCOMPARE(layout.copyButtonAt(button.center()), std::optional<int>(code));
    QCOMPARE(layout.copyButtonAt(button.center() + QPointF(-button.width() - 30, 0)), std::nullopt);
}

void MarkdownLayoutTest::rejectedTextChangesNothing()
{
    MarkdownLayout layout(bodyFont());
    QVERIFY(layout.setText(u"**a**"_qs));
    QVERIFY(!layout.setText(u"**a** "_qs + QChar(0xD800)));
    QCOMPARE(layout.shownText(), u"a"_qs);
}

void MarkdownLayoutTest::longBlocksReadAsOneText_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("after");
    // Lines short enough never to wrap, thousands of them: far longer than
    // one layout's share of a block.
    QTest::newRow("paragraph of soft breaks") << QString() << u"第 %1 行，reply text"_qs << QString();
    QTest::newRow("code") << u"```python\n"_qs << u"print(%1)  # 注释"_qs << u"\n```"_qs;
    QTest::newRow("list item") << u"- "_qs << u"项 %1"_qs << QString();
}

void MarkdownLayoutTest::longBlocksReadAsOneText()
{
    QFETCH(QString, before);
    QFETCH(QString, line);
    QFETCH(QString, after);
    auto block = [&](int lines) -> QString {
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text.append(line.arg(i));
        return before + text.join(u'\n') + after;
    };
    auto heightOf = [](const QString &text) {
        MarkdownLayout layout(bodyFont());
        layout.setText(text);
        return layout.layout(500);
    };
    // Every line as tall as a line: no piece adds an empty line where it ends.
    const int lines = 3000;
    const int one = heightOf(block(1));
    const int step = heightOf(block(2)) - one;
    QVERIFY(step > 10);
    MarkdownLayout layout(bodyFont());
    QVERIFY(layout.setText(block(lines)));
    QVERIFY(layout.blockCount() == 1);
    QCOMPARE(layout.layout(500), one + (lines - 1) * step);
    const int pieces = layout.piecesLaidOut();
    QVERIFY(pieces > 5);
    // A click past the end of any line is at that line's end, before its line feed.
    const QString shown = layout.shownText();
    int start = 0;
    for (int i = 0; i < lines; ++i) {
        const int end = i + 1 < lines ? int(shown.indexOf(u'\n', start)) : int(shown.size());
        const QList<QRectF> rects = layout.rangeRects(start, end);
        QCOMPARE(rects.size(), 1);
        QCOMPARE(layout.offsetAt(QPointF(499, rects[0].center().y())), end);
        start = end + 1;
    }

    // Streamed in forty parts, the block lays out again only its last
    // pieces each time, and ends as the fresh layout.
    const QString whole = block(lines);
    MarkdownLayout streamed(bodyFont());
    for (int part = 1; part <= 40; ++part) {
        QVERIFY(streamed.setText(whole.left(whole.size() * part / 40)));
        streamed.layout(500);
    }
    QVERIFY2(
        streamed.piecesLaidOut() < pieces + 3 * 40, qPrintable(QString::number(streamed.piecesLaidOut())));
    QCOMPARE(streamed.height(), layout.height());
    for (const int at : { 0, 5000, 20000, int(shown.size()) - 2 })
        QCOMPARE(streamed.rangeRects(at, at + 2), layout.rangeRects(at, at + 2));
}

void MarkdownLayoutTest::hugeReplyLaysOutOnlyWhatIsInView()
{
    // One paragraph of 300,000 characters, then more blocks.
    const QString text = u"词语 "_qs.repeated(100000) + u"\n\n"_qs + u"尾段。\n\n"_qs.repeated(2000);
    MarkdownLayout layout(bodyFont());
    QVERIFY(layout.setText(text));
    const int estimated = layout.layout(714, 0, 800);
    QVERIFY2(layout.piecesLaidOut() <= 4, qPrintable(QString::number(layout.piecesLaidOut())));
    QVERIFY(!layout.isLaidOut(714));
    QVERIFY(estimated > 20000);
    QVERIFY(layout.offsetAt(QPointF(700, 790)) > 0); // the text in view has its places

    // Halfway down, the range laid out moves with the text as the parts
    // above it get their real heights; asked again, there is nothing to do.
    const int height = layout.height();
    int anchor = height / 2;
    const int before = anchor;
    const int firstHalf = layout.layout(714, 0, 3000, &anchor);
    QCOMPARE(anchor - before, firstHalf - height);
    const int pieces = layout.piecesLaidOut();
    layout.layout(714, anchor, anchor + 800, &anchor);
    QVERIFY(layout.piecesLaidOut() - pieces <= 4);
    const int settled = layout.piecesLaidOut();
    int again = anchor;
    layout.layout(714, anchor, anchor + 800, &again);
    QCOMPARE(again, anchor);
    QCOMPARE(layout.piecesLaidOut(), settled);

    // Laid out whole in the end, it is what a fresh layout makes.
    MarkdownLayout fresh(bodyFont());
    QVERIFY(fresh.setText(text));
    QCOMPARE(layout.layout(714), fresh.layout(714));
    QVERIFY(layout.isLaidOut(714));
    for (const int at : { 0, 150001, 299990, 300010, int(fresh.length()) - 3 }) {
        QCOMPARE(layout.rangeRects(at, at + 2), fresh.rangeRects(at, at + 2));
        const QPointF point = fresh.rangeRects(at, at + 1).value(0).center();
        QCOMPARE(layout.offsetAt(point), fresh.offsetAt(point));
    }
}

QTEST_MAIN(MarkdownLayoutTest)
#include "tst_markdown_layout.moc"
