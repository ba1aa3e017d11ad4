#pragma once
// The menu of one chat-list row (mark unread, pin, mute, archive, delete), shown at the pointer.
// It is a child of the account window raised above the account view, not a top-level popup
// (Wayland cannot place those, and they grab the input); it takes the focus while open and closes
// through the view model when it loses the focus or a press lands anywhere else.

#include <QPointer>
#include <QWidget>

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Overlays {

class ConversationListMenu : public QWidget {
    Q_OBJECT
public:
    // Made once on first use, as a child of host (the account window's content). With follow it
    // shows and hides itself with the view model's IsConversationListMenuOpen; without, the view's
    // own reaction to that flag calls Sync.
    static ConversationListMenu *Ensure(QPointer<ConversationListMenu> &field, QWidget *host,
                                        ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom,
                                        bool follow = true);
    // Shown at the pointer (kept inside the host) and given the focus, or hidden.
    void Sync(bool open);
    // Shown at a point of the host (the pointer's place when Sync opens it).
    void ShowAt(const QPoint &hostPoint);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    ConversationListMenu(QWidget *host, ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom,
                         bool follow);
    void closeThroughViewModel();
    bool contains(QObject *object) const;

    ViewModels::MainViewModel &m_vm;
    QWidget *m_card = nullptr;
};

} // namespace Quelvan::Controls::Overlays
