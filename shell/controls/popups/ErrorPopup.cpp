#include "shell/controls/popups/ErrorPopup.h"
#include "core/i18n/T.h"

#include "shell/controls/popups/MessageBox.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Corvanti::Controls {

namespace {
// Room around the card for its shadow.
constexpr int ShadowRoom = 10;
} // namespace

const QString ErrorPopup::Text = QStringLiteral("您已开启禁止中文发送，已成功拦截！");

ErrorPopup::ErrorPopup(QWidget *parent, const QString &shown) : QWidget(parent)
{
    setObjectName(QStringLiteral("ErrorPopup"));
    setFixedSize(Width, Height);
    auto *fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    auto *border = new QFrame(this);
    border->setObjectName(QStringLiteral("border"));
    border->setStyleSheet(QStringLiteral("#border { background: #FFFFFF; border: 0px solid; }"));
    auto *shadow = new QGraphicsDropShadowEffect(border);
    shadow->setColor(QColor(0, 0, 0, 0xAA));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 0);
    border->setGraphicsEffect(shadow);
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
    // A pop-up window: it closes by itself when the user clicks anywhere else.
    auto *popup = new QWidget(window, Qt::Popup | Qt::FramelessWindowHint);
    popup->setObjectName(QStringLiteral("ErrorPopupWindow"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(ShadowRoom, ShadowRoom, ShadowRoom, ShadowRoom);
    layout->addWidget(new ErrorPopup(popup, text));
    GetWindow(popup, window);
    popup->activateWindow();
    popup->setFocus();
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
    popup->move(cardBottomRight - QPoint(ShadowRoom + Width - 1, ShadowRoom + Height - 1));
    popup->show();
    return popup;
}

} // namespace Corvanti::Controls
