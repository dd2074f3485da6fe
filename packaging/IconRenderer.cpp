// Build-time tool: renders the application icon's SVG to PNG files of the
// sizes a hicolor icon theme holds.
//   velkin-icons ICON.svg OUT-FOLDER NAME SIZE...
// writes OUT-FOLDER/SIZExSIZE/NAME.png for each size.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Draws one SVG onto a fresh transparent image per requested size and saves each as PNG, stopping
// at the first failure, so files already written stay; exit code 2 means bad arguments, 1 a file
// that could not be read or written.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 5) {
        std::fputs("usage: velkin-icons ICON.svg OUT-FOLDER NAME SIZE...\n", stderr);
        return 2;
    }
    QSvgRenderer svg(arguments[1]);
    if (!svg.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    for (const QString &sizeText : arguments.mid(4)) {
        // Text that is no number converts to 0, so "abc" is refused by the same test as "0" or
        // "-16".
        const int size = sizeText.toInt();
        if (size <= 0) {
            std::fprintf(stderr, "not a size: %s\n", qPrintable(sizeText));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, which would show wherever the drawing leaves
        // gaps.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        // One arg() call fills both places: 48 gives "/48x48".
        const QString folder = arguments[2] + QStringLiteral("/%1x%1").arg(size);
        const QString file = folder + QLatin1Char('/') + arguments[3] + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
