#pragma once
// The overlays of one message of the open chat: its details card, the picker of the chat it is
// forwarded to (with the picker's row) and its action menu. Each is built once with the thread
// column and only shown and hidden after that.

#include "client/ui/overlays/OverlayShape.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"

#include <QListWidget>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
class ConversationItemViewModel;
} // namespace Quelvan::Controls::ViewModels

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Overlays {

class MessageDetailsOverlay {
public:
    static OverlayShape Shape(QWidget *content);
    static QWidget *Build(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);
};

// One chat of the forward picker: avatar, title and the username line (or the preview). A press
// on the username line copies it and is taken, so the row is not chosen.
class ForwardPickListItem : public QWidget {
    Q_OBJECT
public:
    ForwardPickListItem(ViewModels::ConversationItemViewModel *row, Rendering::ZoomMetrics &zoom,
                        QWidget *parent = nullptr);
    ViewModels::ConversationItemViewModel *DataContext() const { return m_row; }
    bool IsHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPointer<ViewModels::ConversationItemViewModel> m_row;
    Rendering::ZoomMetrics &m_zoom;
    QWidget *m_panel = nullptr;
    QString m_hoverFill;
    bool m_hovered = false;
};

// The picker's list of chats. Moving through it sends nothing: only a click on a row or Enter on
// the current row chooses a chat, once per shown list.
class ForwardTargetList : public QListWidget {
    Q_OBJECT
public:
    ForwardTargetList(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom, QWidget *parent = nullptr);
    // The rows shown now, in order.
    QList<ForwardPickListItem *> Rows() const;
    void Rebuild();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void choose(int index);

    QPointer<ViewModels::MainViewModel> m_vm;
    Rendering::ZoomMetrics &m_zoom;
    QList<std::shared_ptr<ViewModels::ConversationItemViewModel>> m_targets;
    bool m_chosen = false;
};

class ForwardPickerOverlay {
public:
    static OverlayShape Shape(QWidget *content);
    static QWidget *Build(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);
};

class MessageContextMenu {
public:
    static QWidget *Build(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);
};

} // namespace Quelvan::Controls::Overlays
