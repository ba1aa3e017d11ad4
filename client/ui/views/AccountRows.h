#pragma once
// The account rail beside the chat screen and the two rows an account slot is shown in: the rail
// entry and the row of the desktop account picker. Both follow their AccountSlotViewModel.

#include "client/ui/rendering/ZoomMetrics.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace Quelvan::Controls::ViewModels {
class AccountSlotViewModel;
class AccountWorkspace;
} // namespace Quelvan::Controls::ViewModels

namespace Quelvan::Controls {

// What a press on a row's "×" does with that row (the view asks first).
using AccountDeleteRequest = std::function<void(ViewModels::AccountSlotViewModel *)>;

struct AccountRailItem {
    static QWidget *Build(ViewModels::AccountSlotViewModel *row, AccountDeleteRequest onDelete,
                          Rendering::ZoomMetrics &zoom);
};

struct AccountListItem {
    static QWidget *Build(ViewModels::AccountSlotViewModel *row, Rendering::ZoomMetrics &zoom);
};

// The rail of the workspace's accounts: shown while the workspace keeps it open, its entries
// rebuilt whenever the workspace rebuilds its rows.
class AccountRailView : public QWidget {
    Q_OBJECT
public:
    // Fails with an invalid-argument error naming "workspace" when it is missing.
    AccountRailView(ViewModels::AccountWorkspace *workspace, AccountDeleteRequest onDelete,
                    Rendering::ZoomMetrics &zoom, QWidget *parent = nullptr);

    QWidget *List() const { return m_list; }

private:
    void applyOpen();
    void rebuild();

    QPointer<ViewModels::AccountWorkspace> m_workspace;
    AccountDeleteRequest m_onDelete;
    Rendering::ZoomMetrics &m_zoom;
    QWidget *m_list = nullptr;
};

} // namespace Quelvan::Controls
