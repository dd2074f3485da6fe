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

QTEST_MAIN(MarkdownLayoutTest)
#include "tst_markdown_layout.moc"
