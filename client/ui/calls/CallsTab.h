#pragma once
// The calls tab of the account view: a left column (header, search with the missed-calls filter,
// the create-call-link row and the history list) and a detail pane for the selected entry with
// call-back, delete and, for an own call link, its editor; the calls menu layer lies on top.
// Built once; everything afterwards follows the view model.

#include "client/ui/viewmodels/calls/CallHistoryItemViewModel.h"

#include <QList>
#include <QScrollArea>

class QWidget;

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Calls {

class CallHistoryListItem;

// The history list: one row per entry of FilteredCallHistory, the selected entry highlighted and
// kept two-way with the view model's SelectedCallHistory.
class CallHistoryList : public QScrollArea {
    Q_OBJECT
public:
    CallHistoryList(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom, QWidget *parent = nullptr);
    QList<CallHistoryListItem *> Items() const { return m_items; }

private:
    void rebuild();
    void showSelection();

    ViewModels::MainViewModel &m_vm;
    Rendering::ZoomMetrics &m_zoom;
    QWidget *m_rows = nullptr;
    QList<CallHistoryListItem *> m_items;
};

class CallsTab {
public:
    static QWidget *BuildCallsTab(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);
    static QWidget *BuildCallsTabBody(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);
    static QWidget *BuildCallsHeader(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);
    static QWidget *BuildCallsSearchRow(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);
    static QWidget *BuildCreateCallLinkRow(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);
};

} // namespace Quelvan::Controls::Calls
