#pragma once
// One row of the calls tab's history list: the title and the preview (red while the call is
// unseen) on the left, the time on the right. A click selects the row's entry.

#include "client/ui/overlays/Elements.h"
#include "client/ui/viewmodels/calls/CallHistoryItemViewModel.h"

#include <QVariant>

namespace Quelvan::Controls::Calls {

class CallHistoryListItem : public Overlays::ContentButton {
    Q_OBJECT
public:
    CallHistoryListItem(ViewModels::CallHistoryRow row, Rendering::ZoomMetrics &zoom, QWidget *parent = nullptr);

    const ViewModels::CallHistoryRow &Row() const { return m_row; }
    void SetSelected(bool selected);
    bool IsSelected() const { return m_selected; }

    // A boxed true gives "#C33B3B", anything else "#8E8E8E".
    static QVariant UnseenToPreviewColor(const QVariant &unseen);

private:
    ViewModels::CallHistoryRow m_row;
    bool m_selected = false;
};

} // namespace Quelvan::Controls::Calls
