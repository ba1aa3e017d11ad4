/*
 * Loads images by address into a cache shared between threads and paints one in a widget. Load
 * looks in the cache, then decodes the file, then falls back to a drawn mark; LoadAsync runs the
 * same on a worker, which is why the cache has a lock. Picture loads synchronously in SetSource
 * and keeps the image for painting.
 */
#include "shell/controls/Images.h"

#include "common/Tasks.h"
#include "core/utils/ResourceUtil.h"
#include "shell/controls/Marks.h"
#include "shell/controls/Styles.h"

#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>

namespace Corvanti::Controls {

namespace {

QMutex g_cacheLock;
QHash<QString, QImage> g_cache;

QImage readImage(const QString &address)
{
    const QString path = Core::Utils::ResourceUtil::ToFilePath(address);
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return {};
        QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    }
    QImageReader reader(path);
    return reader.read();
}

} // namespace

QImage ResourceImages::Load(const QString &address)
{
    if (address.isEmpty())
        return {};
    Styles::EnsureResources();
    {
        QMutexLocker lock(&g_cacheLock);
        if (auto it = g_cache.constFind(address); it != g_cache.constEnd())
            return *it;
    }
    // Decoded outside the lock, so that a slow file does not hold up other threads. Two of them
    // may decode the same address at once; the later insert simply replaces the earlier.
    QImage image = readImage(address);
    // A service logo the resources do not hold is drawn.
    if (image.isNull())
        image = Marks::LogoMark(address, 96);
    // A null image is not kept, so the next call tries again.
    if (!image.isNull()) {
        QMutexLocker lock(&g_cacheLock);
        g_cache.insert(address, image);
    }
    return image;
}

QCoro::Task<QImage> ResourceImages::LoadAsync(QString address)
{
    Styles::EnsureResources();
    return runOnWorker([address = std::move(address)] { return Load(address); });
}

QImage ResourceImages::ErrorImage()
{
    static const QImage image = Load(QStringLiteral("res://Corvanti/Resources/image_error.svg"));
    return image;
}

Picture::Picture(QWidget *parent) : QWidget(parent) {}

void Picture::SetSource(const QString &source)
{
    // After a failed load, setting the same source tries again.
    if (source == m_source && !m_image.isNull())
        return;
    m_source = source;
    m_image = ResourceImages::Load(source);
    update();
    emit SourceChanged(source);
}

void Picture::SetStretch(Stretch stretch)
{
    m_stretch = stretch;
    update();
}

void Picture::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QRectF target = rect();
    if (m_stretch != Stretch::Fill) {
        QSizeF size = m_image.size();
        // An image of 200 by 100 in a square of 100 becomes 100 by 50 with Uniform and stays 200
        // by 100 with UniformToFill, where the clip cuts 50 off each side.
        size.scale(target.size(), m_stretch == Stretch::Uniform ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        target = QRectF(QPointF(0, 0), size);
        target.moveCenter(QRectF(rect()).center());
        painter.setClipRect(rect());
    }
    painter.drawImage(target, m_image);
}

} // namespace Corvanti::Controls
