/*
 * Builds small PDF files in memory as numbered objects followed by a table of their byte offsets,
 * and passes a finished file through qpdf to encrypt it. Page builders turn their input into
 * content streams and hand them to document(), with a callback that adds font objects or returns 0
 * for no font. Pages must name their parent before the list of pages is complete, so document()
 * reserves the catalog and page tree first and fills them in last. Objects refer to each other by
 * number, so their order must not change once they are added.
 */
#include "PdfFixture.h"

#include <QFile>
#include <QList>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

namespace {

// Assembles numbered objects and the cross-reference table around them.
class PdfWriter
{
public:
    // Numbers start at 1 because entry 0 of the cross-reference table is reserved for the free
    // list.
    int add(const QByteArray &body)
    {
        m_objects.append(body);
        return int(m_objects.size());
    }
    void set(int number, const QByteArray &body) { m_objects[number - 1] = body; }
    // The number can be referred to at once, but set() must supply the body before finish() writes
    // it.
    int reserve() { return add(QByteArray()); }

    // Length counts the data alone, without the line feed that separates it from endstream.
    static QByteArray stream(const QByteArray &dictionary, const QByteArray &data)
    {
        return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
            + "\nendstream";
    }

    QByteArray finish(int root) const
    {
        // The bytes above 127 in the second line mark the file as binary for tools that would
        // otherwise treat it as text.
        QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        QList<qsizetype> offsets;
        for (qsizetype i = 0; i < m_objects.size(); ++i) {
            // Taken before the object is appended, so it points at the first digit of its number;
            // the first object starts at byte 15, after header lines of 9 and 6 bytes.
            offsets.append(out.size());
            out += QByteArray::number(i + 1) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
        }
        const qsizetype xref = out.size();
        // The count is one more than the objects because of entry 0. Each entry is exactly 20
        // bytes, space and line feed included, so that readers can seek straight to one; offset 15
        // becomes 0000000015.
        out += "xref\n0 " + QByteArray::number(m_objects.size() + 1) + "\n0000000000 65535 f \n";
        for (qsizetype offset : offsets)
            out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + QByteArray::number(m_objects.size() + 1) + " /Root "
            + QByteArray::number(root) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }

private:
    QList<QByteArray> m_objects;
};

// Letter A, 65, gives 0041. Values must fit in 16 bits, as longer ones would not be cut to four
// digits.
QByteArray hex4(uint value)
{
    return QByteArray::number(value, 16).rightJustified(4, '0').toUpper();
}

QByteArray document(const QList<QByteArray> &contents, const std::function<int(PdfWriter &)> &addFont)
{
    PdfWriter pdf;
    const int catalog = pdf.reserve();
    const int pagesNumber = pdf.reserve();
    // The font takes its numbers before any page: without one, two pages become objects 4 and 6,
    // each after its content stream, and kids reads "4 0 R 6 0 R ".
    const int font = addFont(pdf);
    QByteArray kids;
    for (const QByteArray &content : contents) {
        const int stream = pdf.add(PdfWriter::stream("", content));
        const QByteArray resources = font
            ? "/Resources << /Font << /F1 " + QByteArray::number(font) + " 0 R >> >>"
            : QByteArray("/Resources << >>");
        const int page = pdf.add("<< /Type /Page /Parent " + QByteArray::number(pagesNumber)
            + " 0 R /MediaBox [0 0 612 792] " + resources + " /Contents " + QByteArray::number(stream)
            + " 0 R >>");
        kids += QByteArray::number(page) + " 0 R ";
    }
    pdf.set(catalog, "<< /Type /Catalog /Pages " + QByteArray::number(pagesNumber) + " 0 R >>");
    pdf.set(pagesNumber,
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(contents.size()) + " >>");
    return pdf.finish(catalog);
}

} // namespace

QByteArray PdfFixture::withPages(const QStringList &pages)
{
    // Glyph ids are the UTF-16 code units themselves; characters outside the
    // basic plane are not needed by the tests.
    QSet<char16_t> used;
    for (const QString &page : pages) {
        for (QChar c : page)
            used.insert(c.unicode());
    }
    // A QSet has no fixed order, so sorting keeps the map, and with it the file, the same from run
    // to run.
    QList<char16_t> codes(used.begin(), used.end());
    std::sort(codes.begin(), codes.end());

    QList<QByteArray> contents;
    for (const QString &page : pages) {
        if (page.isEmpty()) {
            contents.append("0 0 0 rg 72 600 200 100 re f");
            continue;
        }
        // A tiny size keeps even a long line on the page; the line is shown in
        // pieces because readers cap the length of one string.
        const double size = qMin(12.0, 500.0 / page.size());
        // Each glyph is one em wide (DW 1000 below), so the line takes at most 500 points: 1000
        // characters get size 0.5 and end at x = 540 on a page 612 wide. Fixed notation matters
        // because PDF numbers have no exponent form.
        QByteArray content = "BT /F1 " + QByteArray::number(size, 'f', 6) + " Tf 40 700 Td";
        // A line of 2500 characters becomes strings of 1000, 1000 and 500; Tj moves the text
        // position on, so they join without a gap.
        for (qsizetype start = 0; start < page.size(); start += 1000) {
            content += " <";
            for (QChar c : QStringView(page).sliced(start, qMin<qsizetype>(1000, page.size() - start)))
                content += hex4(c.unicode());
            content += "> Tj";
        }
        contents.append(content + " ET");
    }

    return document(contents, [&](PdfWriter &pdf) {
        QByteArray map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                         "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                         "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        // A CMap allows at most 100 entries in one bfchar block, so 250 codes need blocks of 100,
        // 100 and 50.
        for (qsizetype i = 0; i < codes.size(); i += 100) {
            const qsizetype n = qMin<qsizetype>(100, codes.size() - i);
            map += QByteArray::number(n) + " beginbfchar\n";
            for (qsizetype j = i; j < i + n; ++j)
                map += "<" + hex4(codes[j]) + "> <" + hex4(codes[j]) + ">\n";
            map += "endbfchar\n";
        }
        map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
        const int toUnicode = pdf.add(PdfWriter::stream("", map));
        // No font file is attached to the descriptor, which leaves the drawing of glyphs to a
        // substitute.
        const int descriptor
            = pdf.add("<< /Type /FontDescriptor /FontName /Velkin-Test /Flags 4 /FontBBox [0 -200 1000 900] "
                      "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>");
        const int descendant = pdf.add(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Velkin-Test "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor "
            + QByteArray::number(descriptor) + " 0 R /DW 1000 /CIDToGIDMap /Identity >>");
        // Identity-H reads each pair of string bytes as one glyph id, which is why the strings
        // hold four hex digits per character.
        return pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /Velkin-Test /Encoding /Identity-H "
                       "/DescendantFonts ["
            + QByteArray::number(descendant) + " 0 R] /ToUnicode " + QByteArray::number(toUnicode)
            + " 0 R >>");
    });
}

QByteArray PdfFixture::withoutText()
{
    return document({ "0.2 0.3 0.5 rg 72 400 468 300 re f 1 1 1 rg 120 450 200 150 re f" },
        [](PdfWriter &) { return 0; });
}

QByteArray PdfFixture::locked(const QByteArray &pdf, const QString &password)
{
    QTemporaryDir scratch;
    // The folder and both files in it are removed on return, so the result is read into memory
    // first.
    if (!scratch.isValid())
        return {};
    const QString plain = scratch.filePath(QStringLiteral("plain.pdf"));
    const QString encrypted = scratch.filePath(QStringLiteral("locked.pdf"));
    QFile file(plain);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return {};
    // Flushes buffered data, so qpdf finds the whole file.
    file.close();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"),
        { QStringLiteral("--encrypt"), password, password + QStringLiteral("-owner"), QStringLiteral("256"),
            QStringLiteral("--"), plain, encrypted });
    // A tool that cannot be started also ends here, since the wait then fails; so does a run that
    // exits with warnings, which qpdf reports with a nonzero code.
    if (!qpdf.waitForFinished(30000) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0)
        return {};
    QFile result(encrypted);
    if (!result.open(QIODevice::ReadOnly))
        return {};
    return result.readAll();
}
