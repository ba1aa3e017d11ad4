#pragma once
// The desktop view in its host window with one chat open (the key tests' fixture), and what the
// picker tests do to it as a user would: clicks through the window at a widget, the pop-ups and
// buttons by name, and small picture files to stand for stickers and GIF previews.

#include "tests/client/ui/views/keys/HostWindowFixture.h"

#include "client/ui/overlays/Elements.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>

namespace Quelvan::Testing {

// Lets the event loop run a while (for checks that something did not happen).
inline void LetRun(std::chrono::milliseconds span = std::chrono::milliseconds(80))
{
    Corvanti::Testing::waitUntil([] { return false; }, span);
}

inline void ClickAt(HostWindowFixture &f, QWidget *widget, QPoint at = QPoint(-1, -1))
{
    const QPoint local = at == QPoint(-1, -1) ? widget->rect().center() : at;
    QTest::mouseClick(f.window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(f.window.get(), local));
    drainUiLoop();
}

template <typename T = QWidget>
T *Named(QWidget *root, const char *name)
{
    return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// The rectangle of a widget in the view's coordinates.
inline QRect InView(const HostWindowFixture &f, const QWidget *widget)
{
    return {widget->mapTo(f.view, QPoint(0, 0)), widget->size()};
}

// A PNG of one colour in the folder, by name; its path.
inline QString Picture(const QTemporaryDir &dir, const QString &name, const QColor &colour, QSize size = {64, 64})
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    image.save(path, "PNG");
    return path;
}

inline QByteArray PictureBytes(const QColor &colour)
{
    QImage image(QSize(96, 64), QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace Quelvan::Testing
