#include "client/ui/overlays/menus/ConversationListMenu.h"

#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Quelvan::Controls::Overlays {

using ViewModels::MainViewModel;

ConversationListMenu *ConversationListMenu::Ensure(QPointer<ConversationListMenu> &field, QWidget *host,
                                                   MainViewModel &viewModel, ZoomMetrics &zoom, bool follow)
{
    if (!field)
        field = new ConversationListMenu(host, viewModel, zoom, follow);
    return field;
}

ConversationListMenu::ConversationListMenu(QWidget *host, MainViewModel &vm, ZoomMetrics &zoom, bool follow)
    : QWidget(host), m_vm(vm)
{
    setObjectName(QStringLiteral("conversationListMenu"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    BorderBox *card =
        ViewBlocks::MenuCard(QStringLiteral("conversationListMenuCard"), QStringLiteral("#F7F7F7"),
                             QStringLiteral("#E5E5E5"), QStringLiteral("16"), QStringLiteral("6,8,6,8"), &vm, zoom);
    m_card = card;
    card->SetClipToBounds(true);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    QWidget *rows = StackPanel(Qt::Vertical);
    SetWidth(rows, zoom, Length::Percent(100));
    struct Row {
        const char *name;
        const char *glyph;
        const char *text;
        const char *binding;
        const char *command;
    };
    for (const Row &r : {Row{"markUnread", "💬", "标记为未读", nullptr, "MarkChatUnreadCommand"},
                         Row{"pin", "📌", nullptr, "PinChatMenuLabel", "TogglePinChatCommand"},
                         Row{"mute", "🔕", nullptr, "MuteChatMenuLabel", "ToggleMuteChatCommand"},
                         Row{"archive", "📦", nullptr, "ArchiveChatMenuLabel", "ToggleArchiveChatCommand"},
                         Row{"delete", "🗑", "删除", nullptr, "DeleteChatCommand"}}) {
        const QString command = QString::fromLatin1(r.command);
        ContentButton *row = ViewBlocks::ChatMenuItem(
            QString::fromUtf8(r.glyph), r.text ? QString::fromUtf8(r.text) : QString(), false,
            [&vm, command] {
                if (auto *c = vm.Command(command))
                    c->Execute();
            },
            &vm, zoom, r.binding ? QString::fromLatin1(r.binding) : QString());
        row->setObjectName(QString::fromLatin1(r.name));
        // The rows are clicked, not focused: the menu keeps the focus while it is open.
        row->setFocusPolicy(Qt::NoFocus);
        OverlayShell::AddContent(rows, row);
    }
    scroll->setWidget(rows);
    // After setWidget, which fills the rows with the palette's window colour (light grey under the
    // dark theme's light texts): the card's own fill shows through.
    rows->setAutoFillBackground(false);
    scroll->setFocusPolicy(Qt::NoFocus);
    card->SetChild(scroll);
    layout->addWidget(card);
    zoom.Apply(this, [this, rows, scroll](const ZoomMetrics &m) {
        const int width = qRound(252 * m.Scale());
        rows->adjustSize();
        const int height = qMin(qRound(380 * m.Scale()), rows->sizeHint().height()) +
                           m_card->layout()->contentsMargins().top() + m_card->layout()->contentsMargins().bottom();
        scroll->setMaximumHeight(qRound(380 * m.Scale()));
        setFixedSize(width, height);
    });
    hide();
    qApp->installEventFilter(this);
    // The flag decides: closing and opening again (a second row) shows it at the new pointer.
    if (follow)
        connect(&vm, &Corvanti::ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == QLatin1String("IsConversationListMenuOpen"))
            Sync(m_vm.IsConversationListMenuOpen());
    });
}

bool ConversationListMenu::contains(QObject *object) const
{
    for (QObject *o = object; o; o = o->parent())
        if (o == this)
            return true;
    return false;
}

void ConversationListMenu::ShowAt(const QPoint &hostPoint)
{
    QWidget *host = parentWidget();
    QPoint at = hostPoint;
    if (host) {
        // Kept inside the window, as a popup is kept on the screen.
        at.setX(qBound(0, at.x(), qMax(0, host->width() - width())));
        at.setY(qBound(0, at.y(), qMax(0, host->height() - height())));
    }
    move(at);
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

void ConversationListMenu::Sync(bool open)
{
    if (!open) {
        hide();
        return;
    }
    QWidget *host = parentWidget();
    ShowAt(host ? host->mapFromGlobal(QCursor::pos()) : QPoint());
}

void ConversationListMenu::closeThroughViewModel()
{
    if (!m_vm.IsConversationListMenuOpen())
        return;
    if (auto *c = m_vm.Command(QStringLiteral("CloseConversationListMenuCommand")))
        c->Execute();
}

void ConversationListMenu::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // A row of the menu taking the focus is still the menu.
    if (QWidget *now = QApplication::focusWidget(); now && contains(now))
        return;
    if (isVisible())
        closeThroughViewModel();
}

bool ConversationListMenu::eventFilter(QObject *watched, QEvent *event)
{
    // A press anywhere but on the menu closes it (the press goes on to where it landed). The widget
    // pressed is found by address among the program's widgets, never by a call on the object: the
    // filter sees the engine's own items too, whose types its library keeps to itself.
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        for (QWidget *w : QApplication::allWidgets())
            if (static_cast<const QObject *>(w) == watched) {
                if (!contains(w))
                    closeThroughViewModel();
                break;
            }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Quelvan::Controls::Overlays
