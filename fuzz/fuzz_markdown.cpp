// Replies as Markdown documents: any text, fed whole and in pieces as a
// stream delivers it. The pieces must give the same blocks as the whole, the
// shown text must match the blocks, and layout and hit testing must hold up,
// laid out whole or only in part.
#include "FuzzSupport.h"
#include "ui/conversation/MarkdownLayout.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_markdown";
        static char *argv[] = { name, nullptr };
        return new QGuiApplication(argc, argv);
    }();
    Q_UNUSED(app);
    if (size < 1)
        return 0;
    // The first byte chooses where the stream is cut and the width.
    const int pieces = 1 + data[0] % 7;
    const int width = 40 + data[0] * 3;
    const QString text = QString::fromUtf8(fuzzBytes(data + 1, size - 1));

    const std::optional<QList<MarkdownDocument::Block>> whole = MarkdownDocument::parse(text);
    FUZZ_CHECK(whole.has_value() == MarkdownDocument::accepts(text));
    QFont font;
    font.setPixelSize(14);
    MarkdownLayout layout(font);
    for (int i = 1; i <= pieces; ++i) {
        const QString part = text.left(text.size() * i / pieces);
        const bool accepted = layout.setText(part);
        if (!accepted)
            return 0;
        layout.layout(width);
        FUZZ_CHECK(layout.blocks() == *MarkdownDocument::parse(part));
    }
    if (!whole)
        return 0;
    FUZZ_CHECK(layout.blocks() == *whole);
    FUZZ_CHECK(layout.shownText() == MarkdownDocument::shownText(*whole));
    FUZZ_CHECK(layout.length() == layout.shownText().size());
    const int height = layout.layout(width);
    for (int y = -5; y < height + 10; y += 7) {
        const int offset = layout.offsetAt(QPointF((y * 13) % (width + 20) - 10, y));
        FUZZ_CHECK(offset >= 0 && offset <= layout.length());
        layout.linkAt(QPointF(y % width, y));
        layout.copyButtonAt(QPointF(width - 5, y));
    }
    const int from = layout.length() / 3;
    FUZZ_CHECK(layout.shownText(from, layout.length()) == layout.shownText().mid(from));

    // Laid out only near a place in the middle, as a view shows a huge reply,
    // then whole: the same as laid out whole at once.
    MarkdownLayout partial(font);
    FUZZ_CHECK(partial.setText(text));
    int anchor = partial.layout(width, 0, 0) / 2;
    const int partHeight = partial.layout(width, anchor - 200, anchor + 400, &anchor);
    for (int y = anchor - 220; y < anchor + 420; y += 11) {
        const int offset = partial.offsetAt(QPointF((y * 7) % (width + 20) - 10, y));
        FUZZ_CHECK(offset >= 0 && offset <= partial.length());
        partial.linkAt(QPointF(y % width, y));
    }
    for (const QRectF &rect : partial.rangeRects(from, from + 9))
        FUZZ_CHECK(rect.top() >= 0 && rect.top() < partHeight);
    FUZZ_CHECK(partial.layout(width) == height);
    FUZZ_CHECK(partial.rangeRects(from, from + 9) == layout.rangeRects(from, from + 9));
    return 0;
}
