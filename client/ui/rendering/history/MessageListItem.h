#pragma once
// One message of the open chat drawn as widgets: day header, unread divider, selection mark, and
// the bubble column (hover toolbar, bubble, reactions, the meta label under an incoming bubble).
// The bubble's content column holds, in a fixed order, the sender lines, story reply, quote, poll,
// shared contact, media, view-once, attachment, body, translation, admin-delete line, five mention
// chips, body link and link preview. Every element follows its row property by name; every click
// and press goes back to the row through IMessageItemActions.

#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVBoxLayout;

namespace Quelvan::Controls::ViewModels {
class MessageItemViewModel;
}

namespace Quelvan::Controls::Rendering {

namespace Parts {
class RowBinder;
}

class MessageListItem : public QWidget {
    Q_OBJECT
public:
    explicit MessageListItem(QWidget *parent = nullptr);
    ~MessageListItem() override;

    // Set before the data context; later changes have no effect.
    bool HideBodyText = false;
    bool HideDayHeader = false;
    bool HideBubble = false;
    // The history draws the divider above a text bubble itself: the item after it leaves its own out.
    bool HideUnreadDivider = false;

    // The unread divider of the row on its own, following the row's divider label.
    static QWidget *UnreadDivider(ViewModels::MessageItemViewModel *row, QWidget *parent);

    // Builds the element tree on the first call, bound to the row (which must outlive the item, or
    // be released only after it).
    void SetDataContext(ViewModels::MessageItemViewModel *row);
    ViewModels::MessageItemViewModel *DataContext() const { return m_row; }

    // The content column of the bubble and the hover toolbar.
    QWidget *ContentColumn() const { return m_content; }
    QWidget *HoverActions() const { return m_hover; }
    double HoverOpacity() const;

    static constexpr int ContentRows = 20;

    // One mention chip: slot index for 0 to 3, slot 4 for any other index. One poll option row bound
    // to the three named properties. Both take a built item (after SetDataContext).
    QWidget *MentionChip(int index);
    QWidget *PollOptionButton(int index, const char *labelProperty, const char *visibleProperty,
                              const char *barWidthProperty);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void InitializeComponent();
    QWidget *BuildDayHeader();
    QWidget *BuildMessageRow();
    QWidget *BuildBubbleColumn();
    QWidget *BuildBubble();
    void BuildHoverActions();
    QWidget *HoverIconButton(const QString &glyph, void (*onClick)(ViewModels::MessageItemViewModel &));
    QWidget *BuildQuoteBlock();
    QWidget *BuildStoryReplyBlock();
    QWidget *BuildImagePreview();
    QWidget *BuildViewOnceButton();
    QWidget *BuildViewOncePlaceholder();
    QWidget *BuildAttachmentButton();
    QWidget *BuildBodyLinkButton();
    QWidget *BuildLinkPreviewCard();
    QWidget *BuildPollBlock();
    QWidget *BuildSharedContactBlock();
    void SyncHoverActions();

    QPointer<ViewModels::MessageItemViewModel> m_row;
    Parts::RowBinder *m_binder = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_hover = nullptr;
    QGraphicsOpacityEffect *m_hoverEffect = nullptr;
    bool m_pointerOver = false;
};

} // namespace Quelvan::Controls::Rendering
