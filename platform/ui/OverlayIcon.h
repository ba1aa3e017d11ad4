#pragma once
// The unread badge over the program's window. This desktop has no taskbar overlay slot, so the
// badge is painted into the corner of the window's icon (which the taskbar and window list show).

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QString>

class QWidget;

namespace Corvanti::Platform {

class IOverlayIcon {
public:
    virtual ~IOverlayIcon() = default;
    // Never raises; does nothing for a window that has no native window yet.
    virtual void SetOverlayIcon(QWidget *window, const QImage &image, const QString &description) = 0;
    virtual void Clear(QWidget *window) = 0;
};

class TaskbarOverlay : public IOverlayIcon {
public:
    void SetOverlayIcon(QWidget *window, const QImage &image, const QString &description) override;
    void Clear(QWidget *window) override;

    // The window icon with the badge in its lower right quarter (the base icon alone for a null image).
    static QIcon Compose(const QIcon &base, const QImage &badge);

private:
    struct Saved {
        QPointer<QWidget> window;
        QIcon base;
    };
    QIcon baseIconOf(QWidget *window);
    QList<Saved> m_saved;
};

} // namespace Corvanti::Platform
