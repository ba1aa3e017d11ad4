// The data side of a message row: construction from the stored message and the meta line.

#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include "client/calling/media/MediaFoundationAudio.h"
#include "client/core/conversations/ConversationTexts.h"
#include "client/core/conversations/GroupConversationIds.h"
#include "client/core/links/LinkPreviewParser.h"
#include "client/core/media/WavFile.h"
#include "client/core/messages/MessageShares.h"
#include "client/core/messages/MessageTexts.h"
#include "client/core/messages/PollMath.h"
#include "client/core/messages/PreferredReactions.h"
#include "client/ui/desktop/VideoPoster.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <mutex>

namespace Quelvan::Controls::ViewModels {

namespace {

using Core::Models::MessageStatus;

bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// A blank path is turned away before the disk is asked, and a folder does not count as a file.
bool fileExists(const std::optional<QString> &path)
{
    return !blank(path) && QFileInfo(*path).isFile();
}

// Kept as function-local statics, like the clock below, so both exist on first use whatever order
// other files' globals are initialised in.
std::mutex &clockGate()
{
    static std::mutex gate;
    return gate;
}
MessageItemViewModel::Clock &clockSlot()
{
    static MessageItemViewModel::Clock clock;
    return clock;
}

// Which derived properties follow which source, built once from the table.
const QHash<QString, QStringList> &derivedBySource()
{
    // Expands the property table into source name to derived names. Two rows A and B that both
    // name source S become S -> [A, B], in table order.
    static const QHash<QString, QStringList> table = [] {
        QHash<QString, QStringList> out;
#define QUELVAN_ROW_DERIVED_ENTRY(Type, Name, Source, Rule) out[QStringLiteral(#Source)] << QStringLiteral(#Name);
        QUELVAN_MESSAGE_ROW_DERIVED(QUELVAN_ROW_DERIVED_ENTRY)
#undef QUELVAN_ROW_DERIVED_ENTRY
        return out;
    }();
    return table;
}

const Core::Util::IAudioFileDecoder *audioDecoder()
{
    // One decoder serves every row, and the pointer stays valid because the object is static.
    static const Core::Util::MediaFoundationAudioDecoder decoder;
    return &decoder;
}

} // namespace

// Replaces the time source for all rows at once. An empty clock brings back the system time.
void MessageItemViewModel::UseClock(Clock clock)
{
    std::lock_guard lock(clockGate());
    clockSlot() = std::move(clock);
}

qint64 MessageItemViewModel::NowMs()
{
    {
        // The clock runs while the lock is held, so it must not call NowMs or UseClock itself: the
        // mutex is not recursive.
        std::lock_guard lock(clockGate());
        if (clockSlot())
            return clockSlot()();
    }
    return QDateTime::currentMSecsSinceEpoch();
}

// Raises a change for each property derived from this source. A source with no table entry is
// ignored.
void MessageItemViewModel::announceDerived(const char *source)
{
    const auto found = derivedBySource().constFind(QString::fromLatin1(source));
    if (found == derivedBySource().constEnd())
        return;
    for (const QString &name : *found)
        RaisePropertyChanged(name);
}

// Fills most fields directly rather than through setters. The order matters, since later steps
// read earlier ones: the attachment comes before the previews, the previews before the attachment
// line, the body before the forward flag, and the meta line last.
MessageItemViewModel::MessageItemViewModel(Core::Models::ChatMessage model, std::optional<QString> selfServiceId,
                                           bool selectionMode, bool selected, bool showSealedSenderIndicators,
                                           const QStringList &preferredReactionEmoji, UrlOpener openUrl,
                                           bool loadMediaPreviews, QObject *parent)
    : ObservableObject(parent), m_model(std::move(model)), m_openUrl(std::move(openUrl))
{
    namespace Util = Core::Util;
    // Refers to the member, because the parameter has already been moved from.
    const auto &m = m_model;

    m_IsSelectionMode = selectionMode;
    m_IsSelected = selected;
    m_reactEmoji = Util::PreferredReactions::Normalize(preferredReactionEmoji);

    // A deleted message gets no poll here, so buildPoll returns at once and the row shows none.
    // The expiry is withheld in the same way.
    if (!m.IsDeleted)
        m_poll = m.Poll;
    if (!m.IsDeleted)
        m_expiresAtMs = m.ExpiresAtMs;
    m_isSealedSender = m.IsSealedSender;
    m_showSealedSenderIndicators = showSealedSenderIndicators;
    m_status = m.Status;

    // Deleted messages show a notice in place of the body, naming the admin when one is recorded.
    if (!m.IsDeleted)
        m_Body = m.Body;
    else if (blank(m.DeletedByAdminName))
        m_Body = QStringLiteral("此消息已删除");
    else
        m_Body = QStringLiteral("管理员 ") + *m.DeletedByAdminName + QStringLiteral(" 删除了这条消息");

    m_IsOutgoing = m.IsOutgoing;
    m_BubbleBackground = m.IsOutgoing ? QStringLiteral("#3B45FD") : Rendering::AppTheme::BubbleIn();
    m_BubbleForeground = m.IsOutgoing ? QStringLiteral("#FFFFFF") : Rendering::AppTheme::Text();

    // Only the first attachment is used. A deleted message or an opened view-once message gets
    // none, so what depends on m_attachment treats the row as having no attachment.
    if (!m.IsDeleted && !(m.IsViewOnce && m.IsViewOnceOpened) && !m.Attachments.isEmpty())
        m_attachment = m.Attachments.first();

    // View-once.
    m_CanRevealViewOnce = m.IsViewOnce && !m.IsViewOnceOpened && !m.IsDeleted && fileExists(LocalPath());
    if (m.IsViewOnce && m.IsViewOnceOpened)
        m_ViewOnceLabel = QStringLiteral("阅后即焚（已查看）");
    else if (m.IsViewOnce)
        m_ViewOnceLabel = IsVideo() ? QStringLiteral("阅后即焚视频，点开查看一次") : QStringLiteral("阅后即焚照片，点开查看一次");
    // Covers view-once messages that cannot be revealed, such as one already opened or one whose
    // file is not on disk.
    m_HasViewOncePlaceholder = m.IsViewOnce && !m_CanRevealViewOnce;

    // View-once media gets no preview here. When loading is deferred the image stays null and
    // LoadMediaPreviewsAsync fills it in later.
    if (loadMediaPreviews && !m.IsViewOnce) {
        if (IsImage())
            m_AttachmentPreviewImage = TryLoadImage(LocalPath());
        else if ((IsVideo() || IsGif()) && !blank(LocalPath()))
            m_AttachmentPreviewImage = Desktop::VideoPoster::TryLoad(*LocalPath()).value_or(QImage());
    }
    // Has to run after the preview step, because a loaded picture hides the attachment line.
    buildAttachmentLine(loadMediaPreviews);

    m_HasVisibleBody = notBlank(m_Body);
    m_HasQuote = !m.IsDeleted && m.Quote.has_value();
    m_HasStoryReply = !m.IsDeleted && m.StoryContext.has_value();
    m_StoryReplyLabel = m_HasStoryReply ? QStringLiteral("回复动态") : QString();
    m_QuoteLabel = Util::QuoteShare::FormatLabel(m.Quote);
    if (loadMediaPreviews && m_HasQuote)
        m_QuoteThumbnail = TryLoadImage(m.Quote->ThumbnailPath);

    // A preview with a blank URL is treated as none. A missing title falls back to the URL, so the
    // card is not left without a heading.
    if (!m.IsDeleted && m.LinkPreview && !m.LinkPreview->Url.trimmed().isEmpty()) {
        const auto &preview = *m.LinkPreview;
        m_HasLinkPreview = true;
        m_LinkPreviewTitle = !blank(preview.Title) ? *preview.Title : preview.Url;
        m_LinkPreviewDescription = preview.Description.value_or(QString());
        m_LinkPreviewUrl = preview.Url;
        if (loadMediaPreviews)
            m_LinkPreviewImage = TryLoadImage(preview.ImagePath);
    }
    // When the images were loaded above, this makes LoadMediaPreviewsAsync return at once.
    m_mediaPreviewsLoaded = loadMediaPreviews;

    // The body is searched only when there is no preview card, so a row offers either the card's
    // link or the body's, not both.
    if (!m_HasLinkPreview && !m.IsDeleted && !m.IsViewOnce)
        m_BodyLinkUrl = Util::LinkPreviewParser::FindFirstHttpUrl(m.Body).value_or(QString());

    if (!m.IsDeleted && !m.Reactions.isEmpty()) {
        // The list keeps the order in which emoji first appear, which the hash does not. Reactions
        // 👍, ❤, 👍 give "👍 2  ❤ 1".
        QStringList order;
        QHash<QString, int> counts;
        for (const auto &reaction : m.Reactions) {
            if (!counts.contains(reaction.Emoji))
                order << reaction.Emoji;
            // A new key starts at zero, so the first reaction counts as 1.
            counts[reaction.Emoji]++;
        }
        QStringList groups;
        for (const QString &emoji : order)
            groups << emoji + u' ' + QString::number(counts.value(emoji));
        m_ReactionsLabel = groups.join(QStringLiteral("  "));
    }

    // buildPoll only fills the slot arrays; the publish calls copy them into the bound properties.
    // They run without a poll or mentions too.
    buildPoll(selfServiceId);
    PublishPollOptions();
    PublishMentionChips();

    if (!m.IsDeleted && m.SharedContact) {
        const auto &shared = *m.SharedContact;
        m_HasSharedContact = true;
        // Falls back from display name to number to a generic word, so the card has a name even
        // when both are blank.
        m_SharedContactName = notBlank(shared.DisplayName) ? shared.DisplayName
                              : notBlank(shared.Number)    ? shared.Number
                                                           : QStringLiteral("联系人");
        m_SharedContactDetail = shared.Number;
    }

    m_isGroup = Core::Util::GroupConversationIds::IsGroupConversationId(m.ConversationId);
    // Polls and shared contacts are excluded from editing even when they are the user's own.
    m_canEdit = m.IsOutgoing && !m.IsDeleted && !m.IsViewOnce && !m.Poll && !m.SharedContact;
    // Starts with the user's own messages only. ApplyAdminDelete can later extend this to other
    // people's messages in a group.
    m_CanDelete = m.IsOutgoing && !m.IsDeleted;
    m_CanAct = !m.IsDeleted && !m.IsViewOnce;
    // Needs something to send on: visible text or a file that is on disk.
    m_canForward = !m.IsDeleted && !m.IsViewOnce && (notBlank(m_Body) || fileExists(LocalPath()));
    // Copying is offered exactly when ForClipboard yields a text. The text itself is discarded
    // here.
    m_canCopy = Util::MessageCopyText::ForClipboard(m.IsDeleted ? QString() : m.Body, m.IsDeleted, m.IsViewOnce,
                                                    m.SharedContact ? m.SharedContact->DisplayName : QString(),
                                                    m.SharedContact ? m.SharedContact->Number : QString(),
                                                    m_poll ? m_poll->Question : QString(),
                                                    AttachmentFileName().value_or(QString()))
                    .has_value();
    m_canSaveAttachment = !m.IsDeleted && !m.IsViewOnce && fileExists(LocalPath());

    if (m_isGroup && !m.IsOutgoing && notBlank(m.SenderServiceId))
        m_SenderLabel = m.SenderServiceId;

    m_ProcessedFontSize = 13;
    // Comes last because it reads the status, expiry and sealed-sender fields set above.
    RefreshMeta();
}

// Chooses the label by kind, with voice tested first so that it does not fall into the general
// audio case. With deferred loading, a voice row gets the generic label and no peaks until
// LoadMediaPreviewsAsync runs.
void MessageItemViewModel::buildAttachmentLine(bool loadMediaPreviews)
{
    namespace Util = Core::Util;
    const auto fileName = AttachmentFileName();
    // An attachment without a file name gets a generic word; no attachment at all leaves the name
    // empty.
    const QString name = fileName ? *fileName : (m_attachment ? QStringLiteral("附件") : QString());
    QString label;
    if (IsVoiceMessage()) {
        std::optional<double> seconds;
        if (loadMediaPreviews && !blank(LocalPath()))
            seconds = Util::AudioWaveform::TryGetDurationSeconds(*LocalPath(), audioDecoder());
        label = seconds ? QStringLiteral("▶ ") + Util::WavFile::FormatDuration(*seconds) : QStringLiteral("▶ 语音消息");
        if (loadMediaPreviews && !blank(LocalPath())) {
            const auto peaks = Util::AudioWaveform::TryGetPeaks(*LocalPath(), 32, audioDecoder());
            if (peaks && !peaks->isEmpty())
                m_VoicePeaksCsv = Util::WavFile::FormatPeaksCsv(*peaks);
        }
    } else if (!m_attachment) {
        // This text is not shown, because the flag below is false without an attachment.
        label = QStringLiteral("📎 ") + name;
    } else if (IsGif()) {
        label = QStringLiteral("▶ GIF");
    } else if (m_attachment->IsAudio()) {
        label = QStringLiteral("🎵 ") + name;
    } else {
        label = (IsVideo() ? QStringLiteral("🎬 ") : QStringLiteral("📎 ")) + name;
    }
    m_AttachmentLabel = label;
    // A picture whose preview loaded needs no text line, while a GIF or video keeps its line
    // beside the poster. A picture that failed to load shows the line instead.
    m_HasAttachmentLabel = m_attachment && !m_model.IsViewOnce &&
                           (m_AttachmentPreviewImage.isNull() || IsGif() || IsVideo());
}

// Repeats the rule from buildAttachmentLine through the setter, for a preview that arrives later.
// The two conditions must stay the same, or a row would look different depending on when its
// preview loaded.
void MessageItemViewModel::applyHasAttachmentLabel()
{
    setHasAttachmentLabel(m_attachment && !m_model.IsViewOnce &&
                          (m_AttachmentPreviewImage.isNull() || IsGif() || IsVideo()));
}

// Turns the poll into texts, flags and bar widths per slot. PublishPollOptions must follow for
// them to reach the bound properties.
void MessageItemViewModel::buildPoll(const std::optional<QString> &selfServiceId)
{
    namespace PollMath = Core::Util::PollMath;
    if (!m_poll)
        return;
    const auto &poll = *m_poll;
    m_HasPoll = true;
    m_PollQuestion = poll.Question;
    // A finished poll says so whatever its choice mode was.
    const QString kind = poll.IsTerminated    ? QStringLiteral("已结束")
                         : poll.AllowMultiple ? QStringLiteral("可多选")
                                              : QStringLiteral("单选");
    const int voters = PollMath::VoterCount(poll);
    // The voter count is left out at zero. A multiple-choice poll with 3 voters reads "可多选 · 3
    // 人投票".
    m_PollHint = kind + (voters > 0 ? QStringLiteral(" · ") + QString::number(voters) + QStringLiteral(" 人投票") : QString());
    m_CanEndPoll = !poll.IsTerminated && m_model.IsOutgoing;

    QList<qint32> own;
    // Finds the user's own vote, ignoring letter case in the id, and takes the first match.
    // Without a known id no option gets a tick.
    if (selfServiceId) {
        for (const auto &vote : poll.Votes)
            if (vote.AuthorServiceId.compare(*selfServiceId, Qt::CaseInsensitive) == 0) {
                own = vote.OptionIndexes;
                break;
            }
    }
    // Options beyond PollSlots are not shown, and slots beyond the poll's options keep their
    // defaults.
    for (int i = 0; i < poll.Options.size() && i < PollSlots; ++i) {
        const int tally = PollMath::Tally(poll, i);
        // An option "Tea" with 3 votes, one of them the user's, reads "✓ Tea  ·  3".
        m_pollOptionLabels[i] = (own.contains(i) ? QStringLiteral("✓ ") : QString()) + poll.Options.at(i) +
                                QStringLiteral("  ·  ") + QString::number(tally);
        m_pollOptionVisible[i] = true;
        // The extra 4 keeps a small share visible, while an option without votes has no bar. A Bar
        // value of 0.5 gives 0.5 * 160 + 4 = 84.
        m_pollBarWidths[i] = tally > 0 ? PollMath::Bar(poll, i) * 160 + 4 : 0;
    }
}

// Each slot is a property of its own, so slots 0 to 9 are written out. A change to PollSlots has
// to be matched here.
void MessageItemViewModel::PublishPollOptions()
{
#define QUELVAN_ROW_PUBLISH_POLL(N)                                                                                    \
    setPollOption##N(m_pollOptionLabels[N]);                                                                           \
    setShowPollOption##N(m_pollOptionVisible[N]);                                                                      \
    setPollBar##N(m_pollBarWidths[N]);
    QUELVAN_ROW_PUBLISH_POLL(0) QUELVAN_ROW_PUBLISH_POLL(1) QUELVAN_ROW_PUBLISH_POLL(2) QUELVAN_ROW_PUBLISH_POLL(3)
    QUELVAN_ROW_PUBLISH_POLL(4) QUELVAN_ROW_PUBLISH_POLL(5) QUELVAN_ROW_PUBLISH_POLL(6) QUELVAN_ROW_PUBLISH_POLL(7)
    QUELVAN_ROW_PUBLISH_POLL(8) QUELVAN_ROW_PUBLISH_POLL(9)
#undef QUELVAN_ROW_PUBLISH_POLL
}

// Slots 0 to 4 are written out for the same reason, and must keep step with ChipSlots.
void MessageItemViewModel::PublishMentionChips()
{
#define QUELVAN_ROW_PUBLISH_CHIP(N)                                                                                    \
    setShowMentionChip##N(m_mentionVisible[N]);                                                                        \
    setMentionChip##N##Label(m_mentionLabels[N]);                                                                      \
    setMentionChip##N##Username(m_mentionUsernames[N]);
    QUELVAN_ROW_PUBLISH_CHIP(0) QUELVAN_ROW_PUBLISH_CHIP(1) QUELVAN_ROW_PUBLISH_CHIP(2) QUELVAN_ROW_PUBLISH_CHIP(3)
    QUELVAN_ROW_PUBLISH_CHIP(4)
#undef QUELVAN_ROW_PUBLISH_CHIP
}

// Rewrites every slot, so a shorter list clears chips left from a longer one. Chips beyond
// ChipSlots are dropped.
void MessageItemViewModel::ApplyMentionChips(const QList<MentionChip> &chips)
{
    for (int i = 0; i < ChipSlots; ++i) {
        if (i < chips.size()) {
            m_mentionAcis[i] = chips.at(i).ServiceId;
            m_mentionLabels[i] = chips.at(i).Caption;
            m_mentionUsernames[i] = chips.at(i).Username;
            m_mentionVisible[i] = true;
        } else {
            // The empty id keeps a hidden chip from opening anything.
            m_mentionAcis[i] = QString();
            m_mentionLabels[i].clear();
            m_mentionUsernames[i].clear();
            m_mentionVisible[i] = false;
        }
    }
    PublishMentionChips();
}

// An index outside the slots gives an empty name instead of reading past the array.
QString MessageItemViewModel::MentionChipUsernameAt(int index) const
{
    return index >= 0 && index < ChipSlots ? m_mentionUsernames[index] : QString();
}

// Text made only of whitespace becomes empty, which clears the line.
void MessageItemViewModel::SetProcessedLine(const QString &text)
{
    setProcessedLine(text.trimmed().isEmpty() ? QString() : text.trimmed());
}

// A blank colour returns to the theme's translation colour, but a size of zero or less keeps the
// current size.
void MessageItemViewModel::SetProcessedStyle(const QString &foreground, double fontSize)
{
    setProcessedForeground(foreground.trimmed().isEmpty() ? Rendering::AppTheme::MessageTranslation()
                                                          : foreground.trimmed());
    if (fontSize > 0)
        setProcessedFontSize(fontSize);
}

void MessageItemViewModel::ApplyStatus(Core::Models::MessageStatus status)
{
    // Status only moves up in the enum's numeric order, so an update that arrives late cannot undo
    // a later state. The declared order of MessageStatus therefore matters.
    if (static_cast<int>(status) <= static_cast<int>(m_status))
        return;
    m_status = status;
    RefreshMeta();
}

// Works out the two time-dependent parts as they would read now and rebuilds the meta line only
// when one has changed, so frequent ticks cost no needless updates.
void MessageItemViewModel::TickExpire(qint64 nowMs)
{
    if (Core::Util::ExpireRemaining::Label(m_expiresAtMs, nowMs) != m_expireLabel ||
        ConversationItemViewModel::FormatChatTime(m_model.SentAtMs, nowMs) != m_timeLabel)
        RefreshMeta(nowMs);
}

bool MessageItemViewModel::ShowsRelativeTime(qint64 nowMs) const
{
    // Under an hour the time reads "now" or minutes; later the clock time, which stays.
    constexpr qint64 HourMs = 3'600'000;
    // The limit is exclusive: 59 minutes (3,540,000 ms) is still relative, exactly 60 is not. A
    // missing send time, stored as zero or less, is not relative either.
    return m_model.SentAtMs > 0 && nowMs - m_model.SentAtMs < HourMs;
}

void MessageItemViewModel::RefreshMeta()
{
    RefreshMeta(NowMs());
}

// Joins time, ticks, edited mark, sealed mark and countdown in that order. An edited outgoing
// message that was read, with the time 14:05 and no other marks, gives "14:05  ✔✔ · 已编辑".
void MessageItemViewModel::RefreshMeta(qint64 nowMs)
{
    QString time = ConversationItemViewModel::FormatChatTime(m_model.SentAtMs, nowMs);
    // Stored before the ticks are added, because TickExpire compares it with the bare time. With
    // ticks included, the two would differ on each tick for outgoing messages.
    m_timeLabel = time;
    const QString edited = IsEdited() ? QStringLiteral(" · 已编辑") : QString();
    QString sealed;
    // With the indicators on, both outcomes are spelled out; with them off, neither is.
    if (m_showSealedSenderIndicators)
        sealed = m_isSealedSender ? QStringLiteral(" · 密送") : QStringLiteral(" · 非密送");
    m_expireLabel = Core::Util::ExpireRemaining::Label(m_expiresAtMs, nowMs);
    const QString countdown = m_expireLabel ? QStringLiteral(" · ") + *m_expireLabel : QString();
    if (m_model.IsOutgoing) {
        // Delivered and read look alike here. Any status other than those two and failed gets a
        // single tick.
        const QString ticks = (m_status == MessageStatus::Delivered || m_status == MessageStatus::Read) ? QStringLiteral("✔✔")
                              : m_status == MessageStatus::Failed                                   ? QStringLiteral("!")
                                                                                                      : QStringLiteral("✔");
        // Without a time, the ticks stand alone with no leading spaces.
        time = time.isEmpty() ? ticks : time + QStringLiteral("  ") + ticks;
    }
    setMetaLabel(time + edited + sealed + countdown);
}

void MessageItemViewModel::ApplyAdminDelete(bool selfIsAdmin)
{
    ApplyAdminDelete(selfIsAdmin, NowMs());
}

// A deleted message cannot be deleted again, and the user's own can be at any age. Another
// person's needs a group, an admin and a recent enough send time. The + 1 makes the limit
// inclusive: an age of exactly AdminDeleteWindowMs still passes.
void MessageItemViewModel::ApplyAdminDelete(bool selfIsAdmin, qint64 nowMs)
{
    bool can = false;
    if (m_model.IsDeleted)
        can = false;
    else if (m_model.IsOutgoing)
        can = true;
    else
        can = m_isGroup && nowMs - m_model.SentAtMs < AdminDeleteWindowMs + 1 && selfIsAdmin;
    setCanDelete(can);
}

// A blank label is ignored, so the one built in the constructor stays.
void MessageItemViewModel::ApplyQuoteLabel(const QString &label)
{
    if (notBlank(label))
        setQuoteLabel(label);
}

// A blank label falls back to the generic text. The thumbnail is set either way, so a path that
// cannot be loaded clears an earlier image.
void MessageItemViewModel::ApplyStoryReplyQuote(const QString &label, const QString &thumbnailPath)
{
    setStoryReplyLabel(notBlank(label) ? label.trimmed() : QStringLiteral("回复动态"));
    setStoryReplyThumbnail(TryLoadImage(thumbnailPath));
}

QString MessageItemViewModel::FormatDetails(qint64 nowMs, bool showSealed) const
{
    // Passes the row's current status rather than the model's, since ApplyStatus updates only
    // m_status.
    return Core::Util::MessageDetailsText::Format(m_model.SentAtMs, m_model.ReceivedAtMs, m_model.IsOutgoing, m_status,
                                                  m_model.EditedAtMs, m_expiresAtMs, m_isSealedSender, showSealed,
                                                  m_model.IsDeleted, nowMs);
}

// Prefers the preview already on the row. Otherwise it loads a poster on the calling thread, for
// GIFs and videos only and not for view-once messages.
QImage MessageItemViewModel::ReplyMediaThumbnail()
{
    if (!m_AttachmentPreviewImage.isNull())
        return m_AttachmentPreviewImage;
    if (m_model.IsViewOnce || !(IsGif() || IsVideo()))
        return {};
    if (!m_replyMediaPosterTried) {
        // Set before the attempt, so a video without a usable poster is tried once and not on each
        // call.
        m_replyMediaPosterTried = true;
        if (!blank(LocalPath()))
            m_replyMediaPoster = Desktop::VideoPoster::TryLoad(*LocalPath());
    }
    return m_replyMediaPoster.value_or(QImage());
}

} // namespace Quelvan::Controls::ViewModels
