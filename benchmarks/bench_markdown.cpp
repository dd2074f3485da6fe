// Replies as Markdown documents on hostile text: each kind of input is parsed
// and shown at n and at 8n characters (8n = 1 MB, or 10,000 levels or
// columns). Linear time keeps the ratio of the two times under 12; 1 MB should
// render in under 100 ms. Shown is what the window lays out (the screenful in
// view); the whole layout, as for printing, and the parse alone follow for
// reference. CPU time, median of three runs.
#include "Samples.h"
#include "app/VelkinApp.h"
#include "ui/conversation/MarkdownDocument.h"
#include "ui/conversation/MarkdownLayout.h"
#include "ui/style/Theme.h"

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int screen = 900;

// What the window does when a reply opens at its end: read it, estimate its
// height, lay out the last screenful.
double render(const QString &text)
{
    const Samples samples = Samples::measure(3, [&] {
        MarkdownLayout layout(Theme::font(14));
        layout.setText(text);
        const int height = layout.layout(714, 0, 0);
        int anchor = height - screen;
        layout.layout(714, height - screen, height, &anchor);
    });
    return Samples::median(samples.cpu);
}

// Laid out whole, as for printing.
double whole(const QString &text)
{
    const Samples samples = Samples::measure(3, [&] {
        MarkdownLayout layout(Theme::font(14));
        layout.setText(text);
        layout.layout(714);
    });
    return Samples::median(samples.cpu);
}

// The parse alone, to tell the reader's share from the text layout's.
double parse(const QString &text)
{
    const Samples samples = Samples::measure(3, [&] { MarkdownDocument::parse(text); });
    return Samples::median(samples.cpu);
}

// What touching memory the process does not hold yet costs on this machine,
// per megabyte: the parser's work space for a megabyte of brackets is tens of
// megabytes of it.
double freshMemoryPerMegabyte()
{
    constexpr size_t size = size_t(64) << 20;
    const Samples samples = Samples::measure(3, [&] {
        auto *bytes = static_cast<volatile char *>(std::malloc(size));
        for (size_t i = 0; i < size; i += 4096)
            bytes[i] = 1;
        std::free(const_cast<char *>(bytes));
    });
    return Samples::median(samples.cpu) / 64;
}

QString repeatedTo(const QString &unit, qsizetype size)
{
    return unit.repeated(qMax<qsizetype>(1, size / unit.size()));
}

QString table(int columns, int rows)
{
    QString text = QStringLiteral("|a").repeated(columns) + QStringLiteral("|\n")
        + QStringLiteral("|-").repeated(columns) + QStringLiteral("|\n");
    for (int r = 0; r < rows; ++r)
        text += QStringLiteral("|1").repeated(columns) + QStringLiteral("|\n");
    return text;
}

QString nestedListLines(int depth)
{
    QString text;
    for (int i = 0; i < depth; ++i)
        text += QString(2 * i, u' ') + QStringLiteral("- 项\n");
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    VelkinApp::applyLook();
    constexpr qsizetype mb = 1 << 20;
    struct Case
    {
        const char *name;
        std::function<QString(int eighths)> make; // the input at eighths/8 of full size
    };
    const Case cases[] = {
        { "unclosed brackets", [](int k) -> QString { return repeatedTo(QStringLiteral("["), mb * k / 8); } },
        { "link openers \"[x](\"",
            [](int k) -> QString { return repeatedTo(QStringLiteral("[x]("), mb * k / 8); } },
        { "emphasis runs",
            [](int k) -> QString { return repeatedTo(QStringLiteral("*a **b _c __d "), mb * k / 8); } },
        { "backtick runs",
            [](int k) -> QString { return repeatedTo(QStringLiteral("` `` ```x "), mb * k / 8); } },
        { "nested quotes (10,000 deep)",
            [](int k) -> QString {
                return QStringLiteral("> ").repeated(10000 * k / 8) + QStringLiteral("x");
            } },
        { "nested lists on one line (10,000 deep)",
            [](int k) -> QString {
                return QStringLiteral("- ").repeated(10000 * k / 8) + QStringLiteral("x");
            } },
        { "nested lists, a line each (1,000 deep)",
            [](int k) -> QString { // Input grows with the square of the depth: n is 1/8 of the size.
                return nestedListLines(int(1000 * std::sqrt(k / 8.0)));
            } },
        { "table of 10,000 columns", [](int k) -> QString { return table(10000, 6 * k); } },
        { "plain paragraphs",
            [](int k) -> QString {
                return repeatedTo(QStringLiteral("一段普通的中文回复，含有 **重点**。\n\n"), mb * k / 8);
            } },
    };
    std::printf("%-40s %9s %9s %9s %7s %9s %9s %7s\n", "input", "n chars", "n ms", "8n ms", "ratio",
        "8n parse", "8n whole", "ratio");
    // An argument picks the cases whose names contain it.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    for (const Case &c : cases) {
        if (!QString::fromUtf8(c.name).contains(only))
            continue;
        const QString small = c.make(1);
        const QString large = c.make(8);
        const double a = render(small);
        const double b = render(large);
        const double wholeSmall = whole(small);
        const double wholeLarge = whole(large);
        std::printf("%-40s %9lld %9.1f %9.1f %7.1f %9.1f %9.1f %7.1f  (8n = %lld chars)\n", c.name,
            static_cast<long long>(small.size()), a, b, b / qMax(0.01, a), parse(large), wholeLarge,
            wholeLarge / qMax(0.01, wholeSmall), static_cast<long long>(large.size()));
    }
    std::printf("memory the process does not hold yet costs %.2f ms per MB to touch on this machine\n",
        freshMemoryPerMegabyte());
    return 0;
}
