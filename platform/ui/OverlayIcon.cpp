#include "platform/ui/OverlayIcon.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

namespace Corvanti::Platform {

namespace {
constexpr int IconSide = 64;
}

QIcon TaskbarOverlay::Compose(const QIcon &base, const QImage &badge)
{
    if (badge.isNull())
        return base;
    QPixmap canvas(IconSide, IconSide);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    if (!base.isNull())
        base.paint(&painter, QRect(0, 0, IconSide, IconSide));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(IconSide / 2, IconSide / 2, IconSide / 2, IconSide / 2), badge);
    painter.end();
    return QIcon(canvas);
}

QIcon TaskbarOverlay::baseIconOf(QWidget *window)
{
    m_saved.removeIf([](const Saved &s) { return s.window.isNull(); });
    for (const Saved &s : std::as_const(m_saved))
        if (s.window == window)
            return s.base;
    m_saved.append({window, window->windowIcon()});
    return m_saved.last().base;
}

void TaskbarOverlay::SetOverlayIcon(QWidget *window, const QImage &image, const QString &description)
{
    try {
        if (!window || !window->windowHandle())
            return;
        const QIcon base = baseIconOf(window);
        window->setWindowIcon(Compose(base, image));
        window->setProperty("overlayDescription", description);
    } catch (...) {
        // A badge is decoration; it never fails the caller.
    }
}

void TaskbarOverlay::Clear(QWidget *window)
{
    try {
        if (!window || !window->windowHandle())
            return;
        window->setWindowIcon(baseIconOf(window));
        window->setProperty("overlayDescription", QString());
    } catch (...) {
    }
}

} // namespace Corvanti::Platform
