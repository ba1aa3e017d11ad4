#pragma once
// One row of the stories list, drawn over one story: the ring that tells viewed from unviewed, the
// avatar disc, the title and time lines, and the thumbnail frame on the right. The parts are placed
// by fixed offsets inside a 64-high rounded panel; the row never changes after it is built, except
// for its hover and selected background.

#include "client/ui/viewmodels/stories/StoryRows.h"

#include <QLabel>
#include <QWidget>

#include <memory>

namespace Quelvan::Controls {

class StoryListItem : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Selected READ IsSelected WRITE SetSelected)
public:
    static constexpr int RowHeight = 64;
    static constexpr int SideMargin = 8;
    static constexpr int EndMargin = 1;
    static constexpr int CornerRadius = 10;
    static inline const QString Accent = QStringLiteral("#3B45FD");

    explicit StoryListItem(std::shared_ptr<ViewModels::StoryItemViewModel> story, QWidget *parent = nullptr);

    const ViewModels::StoryItemViewModel &Story() const { return *m_story; }

    bool IsSelected() const { return m_selected; }
    void SetSelected(bool selected);
    bool IsHovered() const { return m_hovered; }
    // "transparent", the hover colour or the selected colour, as the row is now.
    QString Background() const;
    QString RingColour() const { return m_ringColour; }

    // The rounded panel the parts sit in, and the parts, for the list and for tests.
    QWidget *Panel() const { return m_panel; }
    QWidget *Ring() const { return m_ring; }
    QWidget *AvatarDisc() const { return m_disc; }
    QLabel *AvatarInitial() const { return m_initial; }
    QLabel *OfficialMark() const { return m_officialMark; }
    QLabel *AvatarPicture() const { return m_avatarPicture; }
    QWidget *TitleLine() const { return m_titleLine; }
    QLabel *TitleText() const { return m_titleText; }
    QWidget *VerifiedBadge() const { return m_verifiedBadge; }
    QWidget *SecondLine() const { return m_secondLine; }
    QLabel *ReplyBadgeText() const { return m_replyBadge; }
    QLabel *TimeText() const { return m_timeText; }
    QWidget *ThumbnailFrame() const { return m_thumbnailFrame; }
    QLabel *PreviewText() const { return m_previewText; }
    QLabel *ThumbnailPicture() const { return m_thumbnailPicture; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void Build();
    void Place();

    std::shared_ptr<ViewModels::StoryItemViewModel> m_story;
    bool m_selected = false;
    bool m_hovered = false;
    QString m_ringColour;

    QWidget *m_panel = nullptr;
    QWidget *m_ring = nullptr;
    QWidget *m_disc = nullptr;
    QLabel *m_initial = nullptr;
    QLabel *m_officialMark = nullptr;
    QLabel *m_avatarPicture = nullptr;
    QWidget *m_titleLine = nullptr;
    QLabel *m_titleText = nullptr;
    QWidget *m_verifiedBadge = nullptr;
    QWidget *m_secondLine = nullptr;
    QLabel *m_replyBadge = nullptr;
    QLabel *m_timeText = nullptr;
    QWidget *m_thumbnailFrame = nullptr;
    QLabel *m_previewText = nullptr;
    QLabel *m_thumbnailPicture = nullptr;
};

} // namespace Quelvan::Controls
