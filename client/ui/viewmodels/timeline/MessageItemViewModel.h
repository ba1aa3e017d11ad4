#pragma once
// One message row of the selected chat, built once from its stored record: a changed message makes
// a new row. Turns the record into what the message views bind by name (bubble, meta line,
// attachment, quote, link preview, reactions, poll, chips, view-once, day header, divider, the
// processed line) and hands every request of the views to its owner through callbacks.
// Positions and lengths are UTF-16 units throughout.

#include "client/core/models/MessageModels.h"
#include "client/ui/host/MessageProcessRequest.h"
#include "client/ui/rendering/history/MessageViewInterfaces.h"
#include "client/ui/viewmodels/timeline/MessageItemProperties.h"
#include "common/viewmodel/ObservableObject.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <stop_token>

namespace Quelvan::Controls::ViewModels {

#define QUELVAN_ROW_Q_PROPERTY(Type, Name) Q_PROPERTY(Type Name READ Name WRITE set##Name)
#define QUELVAN_ROW_Q_DERIVED(Type, Name, Source, Rule) Q_PROPERTY(Type Name READ Name)

class MessageItemViewModel : public Corvanti::ObservableObject,
                             public Host::ProcessedMessageRow,
                             public Rendering::IMessageItemActions,
                             public Rendering::IEmojiTextStyleSource,
                             public Rendering::ISpoilerRevealTarget,
                             public Rendering::ITextLinkTarget {
    Q_OBJECT
    QUELVAN_MESSAGE_ROW_OWNER_SET(QUELVAN_ROW_Q_PROPERTY)
    QUELVAN_MESSAGE_ROW_OWN(QUELVAN_ROW_Q_PROPERTY)
    QUELVAN_MESSAGE_ROW_DERIVED(QUELVAN_ROW_Q_DERIVED)
    Q_PROPERTY(QString Id READ Id CONSTANT)
    Q_PROPERTY(QString ConversationId READ ConversationId CONSTANT)
    Q_PROPERTY(qint64 SentAtMs READ SentAtMs CONSTANT)
    Q_PROPERTY(bool IsGroup READ IsGroup CONSTANT)
    Q_PROPERTY(bool IsDeleted READ IsDeleted CONSTANT)
    Q_PROPERTY(bool IsEdited READ IsEdited CONSTANT)
    Q_PROPERTY(bool CanEdit READ CanEdit CONSTANT)
    Q_PROPERTY(bool CanForward READ CanForward CONSTANT)
    Q_PROPERTY(bool CanCopy READ CanCopy CONSTANT)
    Q_PROPERTY(bool CanSaveAttachment READ CanSaveAttachment CONSTANT)
    Q_PROPERTY(bool CanCopyImage READ CanCopyImage CONSTANT)
    Q_PROPERTY(bool HasAttachment READ HasAttachment CONSTANT)
    Q_PROPERTY(bool IsImage READ IsImage CONSTANT)
    Q_PROPERTY(bool IsVideo READ IsVideo CONSTANT)
    Q_PROPERTY(bool IsVoiceMessage READ IsVoiceMessage CONSTANT)
    Q_PROPERTY(bool IsGif READ IsGif CONSTANT)
    Q_PROPERTY(bool IsSticker READ IsSticker CONSTANT)
    Q_PROPERTY(bool IsViewOnce READ IsViewOnce CONSTANT)
    Q_PROPERTY(bool IsViewOnceOpened READ IsViewOnceOpened CONSTANT)
    Q_PROPERTY(bool PollTerminated READ PollTerminated CONSTANT)
    Q_PROPERTY(bool CanVote READ CanVote CONSTANT)
    Q_PROPERTY(QString ReactEmoji1 READ ReactEmoji1 CONSTANT)
    Q_PROPERTY(QString ReactEmoji2 READ ReactEmoji2 CONSTANT)
    Q_PROPERTY(QString ReactEmoji3 READ ReactEmoji3 CONSTANT)
    Q_PROPERTY(bool CanOpenAttachment READ CanOpenAttachment)
    Q_PROPERTY(bool CanOpenInAppMedia READ CanOpenInAppMedia)
    Q_PROPERTY(bool HasExpireCountdown READ HasExpireCountdown CONSTANT)

public:
    using Styles = QList<Core::Models::MessageTextStyle>;
    using RowCallback = std::function<void(MessageItemViewModel *)>;
    using UrlOpener = std::function<void(const std::optional<QString> &url)>;

    static constexpr int PollSlots = 10;
    static constexpr int ChipSlots = 5;
    static constexpr qint64 AdminDeleteWindowMs = 86'400'000;

    MessageItemViewModel(Core::Models::ChatMessage model, std::optional<QString> selfServiceId = std::nullopt,
                         bool selectionMode = false, bool selected = false, bool showSealedSenderIndicators = false,
                         const QStringList &preferredReactionEmoji = {}, UrlOpener openUrl = {},
                         bool loadMediaPreviews = true, QObject *parent = nullptr);

    // ---- Observable properties ------------------------------------------------------------------
#define QUELVAN_ROW_PUBLIC_ACCESS(Type, Name)                                                                          \
    Type Name() const { return m_##Name; }                                                                             \
    void set##Name(const Type &value) { storeProperty(m_##Name, value, #Name); }
    QUELVAN_MESSAGE_ROW_OWNER_SET(QUELVAN_ROW_PUBLIC_ACCESS)
    QUELVAN_MESSAGE_ROW_OWN(QUELVAN_ROW_PUBLIC_ACCESS)
#undef QUELVAN_ROW_PUBLIC_ACCESS

#define QUELVAN_ROW_DERIVED_ACCESS(Type, Name, Source, Rule)                                                           \
    Type Name() const { return Rule; }
    QUELVAN_MESSAGE_ROW_DERIVED(QUELVAN_ROW_DERIVED_ACCESS)
#undef QUELVAN_ROW_DERIVED_ACCESS

    // ---- Plain properties -----------------------------------------------------------------------
    const Core::Models::ChatMessage &Model() const { return m_model; }
    QString Id() const override { return m_model.Id; }
    QString ConversationId() const override { return m_model.ConversationId; }
    qint64 SentAtMs() const { return m_model.SentAtMs; }
    Core::Models::MessageStatus Status() const { return m_status; }
    bool IsGroup() const override { return m_isGroup; }
    bool IsDeleted() const override { return m_model.IsDeleted; }
    bool IsEdited() const { return m_model.EditedAtMs.value_or(0) > 0; }
    std::optional<qint64> EditedAtMs() const override
    {
        return IsEdited() ? m_model.EditedAtMs : std::nullopt;
    }
    bool CanEdit() const { return m_canEdit; }
    bool CanForward() const { return m_canForward; }
    bool CanCopy() const { return m_canCopy; }
    bool CanSaveAttachment() const { return m_canSaveAttachment; }
    bool CanCopyImage() const { return IsImage() && m_canSaveAttachment; }
    bool HasAttachment() const { return m_attachment.has_value(); }
    std::optional<QString> AttachmentFileName() const { return m_attachment ? m_attachment->FileName : std::nullopt; }
    std::optional<QString> LocalPath() const { return m_attachment ? m_attachment->LocalPath : std::nullopt; }
    bool IsImage() const { return m_attachment && m_attachment->IsImage(); }
    bool IsVideo() const { return m_attachment && m_attachment->IsVideo(); }
    bool IsVoiceMessage() const { return m_attachment && m_attachment->IsVoiceMessage; }
    bool IsGif() const { return m_attachment && m_attachment->IsGif; }
    bool IsSticker() const { return m_attachment && m_attachment->IsSticker; }
    std::optional<QString> StickerPackId() const { return m_attachment ? m_attachment->StickerPackId : std::nullopt; }
    std::optional<qint32> StickerId() const { return m_attachment ? m_attachment->StickerId : std::nullopt; }
    bool IsViewOnce() const { return m_model.IsViewOnce; }
    bool IsViewOnceOpened() const { return m_model.IsViewOnceOpened; }
    const std::optional<Core::Models::PollInfo> &Poll() const { return m_poll; }
    bool PollTerminated() const { return m_poll && m_poll->IsTerminated; }
    bool CanVote() const { return m_poll && !m_poll->IsTerminated; }
    QString ReactEmoji1() const override { return m_reactEmoji.value(0); }
    QString ReactEmoji2() const override { return m_reactEmoji.value(1); }
    QString ReactEmoji3() const override { return m_reactEmoji.value(2); }
    const Styles &DisplayStyles() const { return m_displayStyles; }
    bool CanOpenAttachment() const;
    bool CanOpenInAppMedia() const;
    bool HasExpireCountdown() const { return m_expiresAtMs.value_or(0) > 0; }
    // Its countdown has run out at nowMs: the message is gone, whether or not the sweep said so yet.
    bool HasExpiredAt(qint64 nowMs) const { return HasExpireCountdown() && *m_expiresAtMs <= nowMs; }
    std::optional<qint64> ExpiresAtMs() const { return m_expiresAtMs; }
    // The meta line reads the time relative to now ("now", minutes): it changes as time passes.
    bool ShowsRelativeTime(qint64 nowMs) const;
    QImage ReplyMediaThumbnail();

    // ---- Update operations ----------------------------------------------------------------------
    void SetDayHeader(const QString &label) { setDayHeader(label); }
    void SetUnreadDivider(const QString &label) { setUnreadDividerLabel(label); }
    void SetProcessedLine(const QString &text);
    void ClearProcessedLine() { setProcessedLine(QString()); }
    void SetProcessedStyle(const QString &foreground, double fontSize) override;
    void ApplyStatus(Core::Models::MessageStatus status);
    // Refreshes the meta line when its countdown or its relative time reads differently at nowMs.
    void TickExpire(qint64 nowMs);
    void RefreshMeta();
    void RefreshMeta(qint64 nowMs);
    void ApplyAdminDelete(bool selfIsAdmin);
    void ApplyAdminDelete(bool selfIsAdmin, qint64 nowMs);
    void ApplyQuoteLabel(const QString &label);
    void ApplyStoryReplyQuote(const QString &label, const QString &thumbnailPath);
    struct MentionChip {
        QString ServiceId;
        QString Caption;
        QString Username;
    };
    void ApplyMentionChips(const QList<MentionChip> &chips);
    QString MentionChipUsernameAt(int index) const;
    QString FormatDetails(qint64 nowMs, bool showSealed) const;
    void PublishPollOptions();
    void PublishMentionChips();

    // ---- The overlay's view of the row ----------------------------------------------------------
    // Body, IsOutgoing and HasVisibleBody are the observable getters above.
    QString ProcessedText() const override { return m_ProcessedLine; }
    void SetProcessedText(const QString &text) override { SetProcessedLine(text); }

    // ---- Requests to the owner (installed after construction) -----------------------------------
    RowCallback ReplyRequested, ContextMenuRequested, RetranslateRequested, EditRequested, DeleteRequested,
        ForwardRequested, QuoteJumpRequested, OpenStoryRequested, CopyRequested, SaveRequested, ViewOnceRequested,
        MediaRequested, SelectionToggled, PollEndRequested, SharedContactRequested;
    std::function<void(MessageItemViewModel *, const QString &emoji)> ReactRequested;
    std::function<void(MessageItemViewModel *, int optionIndex)> PollVoteRequested;
    std::function<void(const QString &serviceId)> MentionOpened;
    // What opening the attachment came to, when it did not simply open (for the status line).
    std::function<void(const QString &status)> OpenReported;
    // The copy actions (CopySenderUsername .. CopyMentionChipUsername) are the action surface's.

    void RequestReply() override;
    void RequestContextMenu() override;
    void RequestRetranslate();
    void RequestEdit() override;
    void RequestDelete() override;
    void RequestReact(const QString &emoji) override;
    void RequestForward() override;
    void RequestJumpToQuote() override;
    void RequestOpenStory() override;
    void RequestCopy() override;
    void RequestSave() override;
    void RequestViewOnce() override;
    void RequestToggleSelection() override;
    void RequestPollVote(int index) override;
    void RequestPollEnd() override;
    void RequestOpenSharedContact() override;
    void OpenMentionChip(int index) override;
    void OpenMentionChipIgnoringSelection(int index);

    // Voice notes, videos, GIFs, pictures and stickers go to the owner; any other file to its
    // default application, or, when that is refused, to its folder.
    void OpenAttachment() override;
    void OpenBodyLink() override;
    void OpenLinkPreview() override;
    // An address in the text, clicked: opened as the link card's is.
    void OpenTextLink(const QString &url) override;
    void OpenUrl(const std::optional<QString> &url);
    // Only absolute http and https addresses reach the browser. What the user is told when the
    // browser could not be started ("无法打开“<address>”：<why>"); empty once it opened, and for
    // an address that is not one to open.
    static QString OpenExternalHttpUrl(const std::optional<QString> &url);

    // ---- Styles and spoilers --------------------------------------------------------------------
    void ApplyTextStyles(const Styles &styles);
    const Styles &TextStyles() const override { return m_displayStyles; }
    bool IsSpoilerRevealed(int index) const override { return m_revealedSpoilers.contains(index); }
    void RevealSpoiler(int index) override;
    void RefreshTextStyleSignature();

    // ---- Media ----------------------------------------------------------------------------------
    // Loads, off the UI thread, the pictures, posters and voice details a row built without them
    // lacks; ends as cancelled (row untouched) when the token stops before or after the file work.
    // stillShown (when given) is asked once the files are read: false leaves the row as it was.
    QCoro::Task<void> LoadMediaPreviewsAsync(std::stop_token token, std::function<bool()> stillShown = {});
    bool MediaPreviewsLoaded() const { return m_mediaPreviewsLoaded; }
    // The one image loader of chat media: the 48 most recently added files, first in first out,
    // keyed by the exact path. Safe from any thread; never throws.
    static QImage TryLoadImage(const std::optional<QString> &path);
    static constexpr int PreviewCacheLimit = 48;

    // Unix milliseconds now for rows built from here on (tests pin it); the system clock by default.
    using Clock = std::function<qint64()>;
    static void UseClock(Clock clock);
    static qint64 NowMs();

private:
    template <typename T>
    void storeProperty(T &field, const T &value, const char *name)
    {
        if (SetProperty(field, value, name))
            announceDerived(name);
    }
    void announceDerived(const char *source);
    static bool notBlank(const QString &text) { return !text.trimmed().isEmpty(); }
    void buildAttachmentLine(bool loadMediaPreviews);
    void buildPoll(const std::optional<QString> &selfServiceId);
    void applyHasAttachmentLabel();

#define QUELVAN_ROW_FIELD(Type, Name) Type m_##Name{};
    QUELVAN_MESSAGE_ROW_OWNER_SET(QUELVAN_ROW_FIELD)
    QUELVAN_MESSAGE_ROW_OWN(QUELVAN_ROW_FIELD)
#undef QUELVAN_ROW_FIELD

    Core::Models::ChatMessage m_model;
    std::optional<Core::Models::AttachmentInfo> m_attachment;
    std::optional<Core::Models::PollInfo> m_poll;
    Core::Models::MessageStatus m_status = Core::Models::MessageStatus::Unspecified;
    UrlOpener m_openUrl;
    bool m_showSealedSenderIndicators = false;
    bool m_isSealedSender = false;
    std::optional<qint64> m_expiresAtMs;
    std::optional<QString> m_expireLabel;
    QString m_timeLabel; // the time part of the meta line as last shown
    bool m_mediaPreviewsLoaded = false;
    std::optional<QImage> m_replyMediaPoster;
    bool m_replyMediaPosterTried = false;
    QSet<int> m_revealedSpoilers;
    Styles m_displayStyles;
    std::array<std::optional<QString>, ChipSlots> m_mentionAcis{};
    std::array<QString, ChipSlots> m_mentionLabels{};
    std::array<QString, ChipSlots> m_mentionUsernames{};
    std::array<bool, ChipSlots> m_mentionVisible{};
    std::array<QString, PollSlots> m_pollOptionLabels{};
    std::array<bool, PollSlots> m_pollOptionVisible{};
    std::array<double, PollSlots> m_pollBarWidths{};
    QStringList m_reactEmoji;
    bool m_isGroup = false;
    bool m_canEdit = false;
    bool m_canForward = false;
    bool m_canCopy = false;
    bool m_canSaveAttachment = false;
};

#undef QUELVAN_ROW_Q_PROPERTY
#undef QUELVAN_ROW_Q_DERIVED

} // namespace Quelvan::Controls::ViewModels
