#include "shell/controls/popups/ErrorPopup.h"
#include "core/i18n/T.h"

#include "shell/controls/popups/MessageBox.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <xcb/xcb.h>

namespace Corvanti::Controls {

namespace {
// Room around the card for its shadow.
constexpr int ShadowRoom = 10;

// Closes the notice when the user presses a mouse button anywhere but on it, and lets that press
// through to where it was aimed (a click on the composer puts the keyboard there, not back into the
// page that had it). The notice never takes the keyboard: an Escape closes it only where it would
// have reached the notice, pressed in the notice or in the window it stands on; an Escape for
// another window (a dialog opened meanwhile, a window of its own) goes there and leaves the notice.
class NoticeCloser : public QObject {
public:
    explicit NoticeCloser(QWidget *notice) : QObject(notice), m_notice(notice) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_notice || !m_notice->isVisible())
            return false;
        const bool escape =
            event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
        if (event->type() != QEvent::MouseButtonPress && !escape)
            return false;
        const QWidget *w = widget(watched);
        if (!w)
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            if (w->window() != m_notice)
                m_notice->close();
            return false;
        }
        const QWidget *owner = m_notice->parentWidget() ? m_notice->parentWidget()->window() : nullptr;
        if (w->window() != m_notice && w->window() != owner)
            return false;
        m_notice->close();
        return true;
    }

private:
    // The widget the event is for, found by address among the program's widgets, never by a call on
    // the object: the filter sees the engine's own items too, whose types its library keeps to
    // itself. None for an object that is not a widget.
    static const QWidget *widget(const QObject *watched)
    {
        for (const QWidget *w : QApplication::allWidgets())
            if (static_cast<const QObject *>(w) == watched)
                return w;
        return nullptr;
    }

    QPointer<QWidget> m_notice;
};
} // namespace

bool ErrorPopup::CompositingActive()
{
    // Only an X server shows a translucent window's clear pixels as black when no compositing
    // manager runs; other platforms always blend it.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    // A compositing manager owns the selection _NET_WM_CM_S<screen> of the screen it composites.
    QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    const QByteArray screen = dot > display.lastIndexOf(':') ? display.mid(dot + 1) : QByteArray("0");
    const QByteArray name = "_NET_WM_CM_S" + screen;
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return owned;
}

const QString ErrorPopup::Text = QStringLiteral("您已开启禁止中文发送，已成功拦截！");

ErrorPopup::ErrorPopup(QWidget *parent, const QString &shown, bool shadowed) : QWidget(parent)
{
    setObjectName(QStringLiteral("ErrorPopup"));
    setFixedSize(Width, Height);
    auto *fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    auto *border = new QFrame(this);
    border->setObjectName(QStringLiteral("border"));
    // The card is white in either look: its line is dark in either look too, not the night's light
    // text colour.
    if (shadowed) {
        border->setStyleSheet(QStringLiteral("#border { background: #FFFFFF; border: 0px solid; }"
                                             "#text { color: #303133; }"));
        auto *shadow = new QGraphicsDropShadowEffect(border);
        shadow->setColor(QColor(0, 0, 0, 0xAA));
        shadow->setBlurRadius(10);
        shadow->setOffset(0, 0);
        border->setGraphicsEffect(shadow);
    } else {
        // Without a shadow a thin grey line sets the white card off what lies behind it.
        border->setStyleSheet(QStringLiteral("#border { background: #FFFFFF; border: 1px solid #C0C4CC; }"
                                             "#text { color: #303133; }"));
    }
    fill->addWidget(border);

    auto *panel = new QHBoxLayout(border);
    panel->setContentsMargins(30, 0, 0, 0);
    auto *text = new QLabel(shown, border);
    text->setObjectName(QStringLiteral("text"));
    text->setFixedWidth(210);
    text->setWordWrap(true);
    panel->addWidget(text);
    panel->addStretch();
}

QWidget *ErrorPopup::Show(const QString &messageBoxText, QWidget *owner)
{
    Q_UNUSED(messageBoxText);
    return ShowNotice(Core::Utils::T::L(QStringLiteral("ErrorPopup"), Text), owner);
}

QWidget *ErrorPopup::ShowNotice(const QString &text, QWidget *owner)
{
    QWidget *window = OwnerWindow(owner);
    // A window of its own over the owner that closes as soon as the user clicks anywhere else, and
    // leaves the keyboard where it was.
    auto *popup = new QWidget(window, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    popup->setObjectName(QStringLiteral("ErrorPopupWindow"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setAttribute(Qt::WA_ShowWithoutActivating);
    new NoticeCloser(popup);
    // The soft shadow needs a translucent window, which only a compositing manager blends; without
    // one the window is the opaque card alone (its clear pixels would show black).
    const bool shadowed = CompositingActive();
    const int room = shadowed ? ShadowRoom : 0;
    if (shadowed)
        popup->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(room, room, room, room);
    layout->addWidget(new ErrorPopup(popup, text, shadowed));
    GetWindow(popup, window);
    return popup;
}

QWidget *ErrorPopup::GetWindow(QWidget *popup, QWidget *owner)
{
    QWidget *window = OwnerWindow(owner);
    // Owned by the window, it takes the window's style sheets.
    if (popup->parentWidget() != window)
        popup->setParent(window, popup->windowFlags());
    popup->adjustSize();
    // Inside the window by its margins: the card's bottom-right corner 100 above and left of the
    // window's own.
    const QRect target(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QPoint cardBottomRight = target.bottomRight() - QPoint(RightMargin, BottomMargin);
    const QMargins room = popup->layout() ? popup->layout()->contentsMargins() : QMargins();
    popup->move(cardBottomRight - QPoint(room.left() + Width - 1, room.top() + Height - 1));
    popup->show();
    return popup;
}

} // namespace Corvanti::Controls
