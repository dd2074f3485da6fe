/*
 * Turns symbol names into tinted pixmaps rendered from SVG resources. A request resolves its name
 * to a resource path, renders through a shared renderer and lands in QPixmapCache, where later
 * requests for the same name, pixel count and colour find it. paint() and icon() both go through
 * pixmap().
 */
#include "ui/style/Symbols.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

// Outside any namespace: the resource initialiser is a global function, and a
// static library needs it called or the linker drops the icons.
static void initResources()
{
    // A function-local static runs its initialiser once, so repeated calls cost almost nothing.
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

// The hash owns the renderers; callers borrow the pointer and must not delete it.
QSvgRenderer *rendererFor(const QString &path)
{
    // Parsed once per icon; the set is small and lives for the whole run.
    static QHash<QString, QSvgRenderer *> renderers;
    auto it = renderers.find(path);
    if (it == renderers.end())
        it = renderers.insert(path, new QSvgRenderer(path));
    return *it;
}
} // namespace

QString Symbols::fallbackName()
{
    return QStringLiteral("questionmark.square.dashed");
}

bool Symbols::contains(const QString &name)
{
    initResources();
    return !name.isEmpty() && QFile::exists(QStringLiteral(":/symbols/") + name + QStringLiteral(".svg"));
}

QString Symbols::path(const QString &name)
{
    return QStringLiteral(":/symbols/") + (contains(name) ? name : fallbackName()) + QStringLiteral(".svg");
}

QPixmap Symbols::pixmap(const QString &name, qreal size, const QColor &colour, qreal devicePixelRatio)
{
    // At least one pixel, because a zero-sized image would be null and could not be painted on.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    // The ratio is left out because the pixel count covers it: size 16 at ratio 2 and size 32 at
    // ratio 1 share one 32-pixel entry. That is why a hit gets its ratio set again.
    const QString key = QStringLiteral("symbol:%1:%2:%3").arg(name).arg(pixels).arg(colour.rgba(), 0, 16);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        cached.setDevicePixelRatio(devicePixelRatio);
        return cached;
    }
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // path() registers the resources on its way through contains(), before the renderer opens
        // the file.
        rendererFor(path(name))->render(&painter, QRectF(0, 0, pixels, pixels));
        // The icons are drawn in black; paint the wanted colour through their shape.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    QPixmap result = QPixmap::fromImage(image);
    QPixmapCache::insert(key, result);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

void Symbols::paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour)
{
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap image = pixmap(name, side, colour, ratio);
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // The source is in image pixels and the target in logical units: at ratio 2, a 40-pixel image
    // fills a 20-unit square.
    painter.drawPixmap(target, image, QRectF(image.rect()));
}

QIcon Symbols::icon(const QString &name, const QColor &colour)
{
    QIcon icon;
    for (const int size : { 16, 24, 32 })
        icon.addPixmap(pixmap(name, size, colour));
    return icon;
}
