#pragma once
// The blocked list of the privacy page: one BlockedListItem per blocked chat that the filter keeps,
// rebuilt whenever the view model replaces the list. The rows are not selectable: only a row's
// username line (copies it) and its unblock button act.

#include "client/ui/overlays/Elements.h"

#include <QListWidget>

#include <memory>

namespace Quelvan::Controls::ViewModels {
class ConversationItemViewModel;
class MainViewModel;
} // namespace Quelvan::Controls::ViewModels

namespace Quelvan::Controls::Settings {

// One blocked chat: its title, its username line when it has one, and "取消屏蔽" at the right edge.
// It holds its row, so a row the view model dropped stays whole while it is shown.
class BlockedListItem : public QWidget {
    Q_OBJECT
public:
    // Unscaled geometry: the row and the space above and below it.
    static constexpr float RowHeight = 56;
    static constexpr float RowMargin = 2;

    BlockedListItem(std::shared_ptr<ViewModels::ConversationItemViewModel> row, Rendering::ZoomMetrics &zoom,
                    QWidget *parent = nullptr);

    ViewModels::ConversationItemViewModel *Row() const { return m_row.get(); }
    Overlays::TextBlock *TitleText() const { return m_title; }
    Overlays::TextBlock *UsernameText() const { return m_username; }
    Overlays::ContentButton *UnblockButton() const { return m_unblock; }
    // The fill in force now: the theme's hover fill while the pointer is over the row.
    QString CurrentBackground() const;

protected:
    void InitializeComponent();
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<ViewModels::ConversationItemViewModel> m_row;
    Rendering::ZoomMetrics &m_zoom;
    Overlays::TextBlock *m_title = nullptr;
    Overlays::TextBlock *m_username = nullptr;
    Overlays::ContentButton *m_unblock = nullptr;
    bool m_hovered = false;
};

class BlockedListBox : public QListWidget {
    Q_OBJECT
public:
    BlockedListBox(ViewModels::MainViewModel &vm, Rendering::ZoomMetrics &zoom, QWidget *parent = nullptr);

    BlockedListItem *Item(int index) const;

private:
    void rebuild();

    ViewModels::MainViewModel &m_vm;
    Rendering::ZoomMetrics &m_zoom;
};

} // namespace Quelvan::Controls::Settings
