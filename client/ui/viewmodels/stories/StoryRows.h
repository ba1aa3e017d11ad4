#pragma once
// The small objects of the stories tab: one story of the list, one reply, one viewer, one line of
// the delivery details, and one audience entry of the composer and the list editor. Each is built
// once and never changes; a reload makes new ones.

#include "client/core/models/StoryModels.h"
#include "common/viewmodel/ObservableObject.h"

#include <QImage>
#include <QString>

#include <optional>

namespace Quelvan::Controls::ViewModels {

// Texts of the rows, whole graphemes at a time.
namespace StoryRowTexts {
// The first grapheme of the trimmed title, upper-cased by the current locale; "?" for a blank title.
QString Initial(const QString &title);
// "HH:mm" today, "昨天" the day before, else "M/d"; empty for no time. Local time against nowMs.
QString ListTime(qint64 timestampMs, qint64 nowMs);
// The local time in the current locale's short time format; empty for no time.
QString ShortTime(qint64 timestampMs);
// The trimmed text cut to its first maxGraphemes graphemes and "…" when longer.
QString Cut(const QString &text, int maxGraphemes);
// The image of a file; a null image for a blank path, a missing file or one that does not decode.
QImage TryLoadImage(const std::optional<QString> &path);
} // namespace StoryRowTexts

class StoryItemViewModel : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString AuthorServiceId READ AuthorServiceId CONSTANT)
    Q_PROPERTY(qint64 TimestampMs READ TimestampMs CONSTANT)
    Q_PROPERTY(bool IsOutgoing READ IsOutgoing CONSTANT)
    Q_PROPERTY(bool IsGroup READ IsGroup CONSTANT)
    Q_PROPERTY(QString ConversationId READ ConversationId CONSTANT)
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(QString Preview READ Preview CONSTANT)
    Q_PROPERTY(bool Viewed READ Viewed CONSTANT)
    Q_PROPERTY(bool HasReplyBadge READ HasReplyBadge CONSTANT)
    Q_PROPERTY(QString ReplyBadgeLabel READ ReplyBadgeLabel CONSTANT)
    Q_PROPERTY(bool AllowsReplies READ AllowsReplies CONSTANT)
    Q_PROPERTY(bool CanReply READ CanReply CONSTANT)
    Q_PROPERTY(bool IsOfficial READ IsOfficial CONSTANT)
    Q_PROPERTY(QString AvatarInitial READ AvatarInitial CONSTANT)
    Q_PROPERTY(QImage AvatarImage READ AvatarImage CONSTANT)
    Q_PROPERTY(bool HasAvatar READ HasAvatar CONSTANT)
    Q_PROPERTY(QImage ThumbnailImage READ ThumbnailImage CONSTANT)
    Q_PROPERTY(bool HasThumbnail READ HasThumbnail CONSTANT)
    Q_PROPERTY(QString TimeLabel READ TimeLabel CONSTANT)

public:
    // nowMs: the moment the time label is told against.
    StoryItemViewModel(const Core::Models::StoryItem &item, QString title, bool hasReplyBadge,
                       std::optional<QString> avatarPath, qint64 nowMs);

    const Core::Models::StoryItem &Item() const { return m_item; }
    QString AuthorServiceId() const { return m_item.AuthorServiceId; }
    qint64 TimestampMs() const { return m_item.TimestampMs; }
    bool IsOutgoing() const { return m_item.IsOutgoing; }
    bool IsGroup() const { return m_item.IsGroup; }
    QString ConversationId() const { return m_item.ConversationId; }
    QString Title() const { return m_title; }
    QString Preview() const { return m_item.Preview; }
    bool Viewed() const { return m_item.Viewed; }
    bool HasReplyBadge() const { return m_hasReplyBadge; }
    QString ReplyBadgeLabel() const { return m_hasReplyBadge ? QStringLiteral("有回复") : QString(); }
    bool AllowsReplies() const { return m_item.AllowsReplies; }
    bool CanReply() const;
    bool IsOfficial() const;
    QString AvatarInitial() const { return m_initial; }
    QImage AvatarImage() const { return m_avatar; }
    bool HasAvatar() const { return !m_avatar.isNull(); }
    QImage ThumbnailImage() const { return m_thumbnail; }
    bool HasThumbnail() const { return !m_thumbnail.isNull(); }
    QString TimeLabel() const { return m_timeLabel; }
    // Author and timestamp: the story's identity across reloads.
    QString Key() const;
    bool SameStory(const QString &authorServiceId, qint64 timestampMs) const;

private:
    Core::Models::StoryItem m_item;
    QString m_title;
    bool m_hasReplyBadge;
    QString m_initial;
    QImage m_avatar;
    QImage m_thumbnail;
    QString m_timeLabel;
};

struct StoryReplyViewModel {
    QString Id;
    QString ConversationId;
    QString SenderServiceId;
    QString Title;
    QString Body;
    qint64 SentAtMs = 0;
    bool IsOutgoing = false;

    QString TimeLabel() const { return StoryRowTexts::ShortTime(SentAtMs); }
    // Name, "：" and the body cut to 40 graphemes, " · " and the time.
    QString ToString() const;
};

struct StoryViewerViewModel {
    QString ServiceId;
    QString Title;
    qint64 ViewedAtMs = 0;

    QString TimeLabel() const { return StoryRowTexts::ShortTime(ViewedAtMs); }
    QString ToString() const;
};

struct StorySendStateLineViewModel {
    QString Text;
    bool IsHeader = false;

    QString ToString() const { return Text; }
};

enum class StoryComposerTargetKind : int { MyStory = 0, DistributionList = 1, Group = 2, New = 3 };

struct StoryComposerTargetViewModel {
    QString Id;
    QString Title;
    StoryComposerTargetKind Kind = StoryComposerTargetKind::MyStory;

    QString ToString() const { return Title; }
};

} // namespace Quelvan::Controls::ViewModels
