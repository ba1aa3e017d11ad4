// What surrounds the open story: its replies and reactions, the viewers of an own story, the
// details card with the delivery lines, and the two links with the chat (a reply's quote, and
// opening the story a reply answers).
//
// Each reload keeps the story it started for and drops what arrives for another one.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/stories/StoryRules.h"
#include "client/core/stories/wire/StoryDetailsWire.h"
#include "client/core/stories/wire/StoryMessageWire.h"
#include "client/core/stories/wire/StoryReplyWire.h"
#include "client/core/stories/wire/StorySendStateWire.h"
#include "common/Tasks.h"

namespace Quelvan::Controls::ViewModels {

namespace Wire = Core::Util;

// As with the composer fields, the extra names are the computed properties to announce with the
// field; StoryNotice, for example, also announces HasStoryNotice.
#define QUELVAN_REPLY_FIELD(Type, Name, ...)                                                                           \
    void MainViewModel::set##Name(const Type &value)                                                                   \
    {                                                                                                                  \
        set(m_##Name, value, #Name, {__VA_ARGS__});                                                                    \
    }
QUELVAN_REPLY_FIELD(QString, StoryReplyText)
QUELVAN_REPLY_FIELD(QString, StoryNotice, "HasStoryNotice")
QUELVAN_REPLY_FIELD(bool, IsReplyingToStory)
QUELVAN_REPLY_FIELD(bool, IsReactingToStory)
QUELVAN_REPLY_FIELD(bool, IsDeletingStoryReply)
QUELVAN_REPLY_FIELD(QString, StoryDetailsSender)
QUELVAN_REPLY_FIELD(QString, StoryDetailsSentAt)
QUELVAN_REPLY_FIELD(QString, StoryDetailsFileSize, "HasStoryDetailsFileSize")
QUELVAN_REPLY_FIELD(QString, StoryDetailsRemaining, "HasStoryDetailsRemaining")

namespace {
bool sameId(const QString &a, const QString &b)
{
    // A blank id matches nothing, not even another blank one, so a conversation without a service
    // id is not taken for a sender who has none. Otherwise case is ignored: "ab-1" equals "AB-1".
    return !a.trimmed().isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

bool MainViewModel::CanReplyToStory() const
{
    // The story itself must accept replies, and no story panel may be covering it. Reactions use
    // this same test.
    return HasSelectedStory() && m_selectedStory->CanReply() && StoryPanelsClosed();
}

QString MainViewModel::StoryRepliesSummary() const
{
    return m_storyReplies.isEmpty() ? QStringLiteral("还没有回复")
                                    : QString::number(m_storyReplies.size()) + QStringLiteral(" 条回复");
}

bool MainViewModel::CanDeleteStoryReply() const
{
    // Only the user's own replies qualify. Both ids must be present, because the delete call
    // addresses a reply by its conversation and its own id.
    return ShowStoryRepliesPanel() && m_selectedStoryReply && m_selectedStoryReply->IsOutgoing &&
           !m_selectedStoryReply->Id.trimmed().isEmpty() && !m_selectedStoryReply->ConversationId.trimmed().isEmpty();
}

QString MainViewModel::StoryViewersSummary() const
{
    return m_storyViewers.isEmpty() ? QStringLiteral("还没有人看过")
                                    : QString::number(m_storyViewers.size()) + QStringLiteral(" 人看过");
}

void MainViewModel::SetSelectedStoryReply(std::optional<StoryReplyViewModel> reply)
{
    // Body is compared as well as Id, so a reply whose text changed in a reload replaces the old
    // copy. Two empty selections count as the same, and the has_value comparison makes the
    // dereferences after it valid.
    const bool same = reply.has_value() == m_selectedStoryReply.has_value() &&
                      (!reply || (reply->Id == m_selectedStoryReply->Id && reply->Body == m_selectedStoryReply->Body));
    if (same)
        return;
    announceChanging("SelectedStoryReply", {"CanDeleteStoryReply"});
    m_selectedStoryReply = std::move(reply);
    announceChanged("SelectedStoryReply", {"CanDeleteStoryReply"});
}

QString MainViewModel::storyNameOf(const QString &serviceId, const QString &conversationId) const
{
    // The first row that matches in any of the three ways gives the name. The service id is also
    // tried against the row's own id, for conversations that are keyed by it. An empty result
    // tells the caller to choose its own fallback.
    for (const ConversationRow &row : m_conversations)
        if (sameId(row->ServiceIdText(), serviceId) || sameId(row->Id(), serviceId) ||
            sameId(row->Id(), conversationId))
            return row->Title();
    return {};
}

bool MainViewModel::StoryReplyTouchesSelected(const Core::Models::ChatMessage &message) const
{
    // A story has no single id here; its author and timestamp together identify it, in this test
    // as in the calls to the client.
    return m_selectedStory && Wire::StoryReplyWire::Matches(message.StoryContext, m_selectedStory->AuthorServiceId(),
                                                            m_selectedStory->TimestampMs());
}

// ---- Replies ------------------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::RefreshStoryRepliesAsync()
{
    const auto replace = [this](QList<StoryReplyViewModel> rows) {
        m_storyReplies = std::move(rows);
        raise({"StoryReplies", "HasStoryReplies", "StoryRepliesSummary"});
    };
    // With no story open, the selection and the rows are emptied at once, so replies of the
    // previous story do not linger.
    if (!m_selectedStory) {
        SetSelectedStoryReply(std::nullopt);
        replace({});
        co_return;
    }
    // The row is held locally because the selection can move during the wait. Its key is compared
    // with the selected one afterwards, and an answer for a story no longer shown is dropped.
    const StoryRow story = m_selectedStory;
    const QString key = story->Key();
    // Only the id is remembered: the reload builds new rows, and the selection is then matched
    // again among them.
    const QString keptId = m_selectedStoryReply ? m_selectedStoryReply->Id : QString();
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto listing = client()->ListStoryRepliesAsync(story->AuthorServiceId(), story->TimestampMs(), 50);
        const QList<Core::Models::ChatMessage> messages = co_await std::move(listing);
        if (alive.expired() || selectedStoryKey() != key)
            co_return;
        QList<StoryReplyViewModel> rows;
        for (const auto &m : messages) {
            const QString sender = m.SenderServiceId;
            QString title;
            // The title falls back step by step: the user's own reply, a known conversation's
            // title, the raw sender id, and last a label for an unknown sender.
            if (m.IsOutgoing)
                title = QStringLiteral("你");
            else if (const QString name = storyNameOf(sender, m.ConversationId); !name.isEmpty())
                title = name;
            else if (!sender.trimmed().isEmpty())
                title = sender;
            else
                title = QStringLiteral("未知");
            rows << StoryReplyViewModel{m.Id,  m.ConversationId, sender, title, m.Body,
                                        m.SentAtMs, m.IsOutgoing};
        }
        replace(rows);
        // The selection takes the fresh row, so it carries the current text. If the reply is gone,
        // kept stays empty and the selection is cleared.
        std::optional<StoryReplyViewModel> kept;
        for (const auto &row : m_storyReplies)
            if (!keptId.isEmpty() && row.Id.compare(keptId, Qt::CaseInsensitive) == 0) {
                kept = row;
                break;
            }
        SetSelectedStoryReply(kept);
    } catch (const std::exception &) {
        if (alive.expired() || selectedStoryKey() != key)
            co_return;
        // A failed read shows no replies rather than an old list, and the status text is left
        // alone so that a message from the action that caused the reload survives.
        SetSelectedStoryReply(std::nullopt);
        replace({});
    }
}

QCoro::Task<void> MainViewModel::ReplyToStoryAsync()
{
    if (IsReplyingToStory() || !m_selectedStory || !m_selectedStory->CanReply())
        co_return;
    if (StoryReplyText().trimmed().isEmpty()) {
        setStatusText(QStringLiteral("请输入文字"));
        co_return;
    }
    // Story and text are copied before the wait, because the user may select another story or edit
    // the box while the call runs. The failure notice also needs the words that were actually
    // sent.
    const StoryRow story = m_selectedStory;
    const QString text = StoryReplyText();
    const std::weak_ptr<int> alive = m_alive;
    setIsReplyingToStory(true);
    try {
        auto replying = client()->ReplyToStoryAsync(story->AuthorServiceId(), story->TimestampMs(), text);
        co_await std::move(replying);
        if (alive.expired())
            co_return;
        setStoryReplyText(QString());
        // A success clears the notice left by an earlier failed reply.
        setStoryNotice(QString());
        setStatusText(QStringLiteral("已回复动态"));
        // The reload handles its own errors, so if it fails the reply is still reported as sent.
        auto refreshing = RefreshStoryRepliesAsync();
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        if (!alive.expired()) {
            setStatusText(QStringLiteral("回复动态失败：") + RootMessage(e));
            // The words stay in the box to send again, and the stories tab says they did not go.
            setStoryNotice(QStringLiteral("回复未发送：") + text);
        }
    }
    // Reached after success and failure alike. The flag covers the reload as well, so a second
    // reply cannot start until the list is up to date.
    if (!alive.expired())
        setIsReplyingToStory(false);
}

QCoro::Task<void> MainViewModel::ReactToStoryAsync(QString emoji)
{
    // Stricter than the reply method: CanReplyToStory also requires the story panels to be closed.
    if (IsReactingToStory() || !CanReplyToStory() || !m_selectedStory)
        co_return;
    const StoryRow story = m_selectedStory;
    const std::weak_ptr<int> alive = m_alive;
    setIsReactingToStory(true);
    try {
        auto reacting = client()->ReactToStoryAsync(story->AuthorServiceId(), story->TimestampMs(),
                                                    emoji.isNull() ? QString() : emoji);
        co_await std::move(reacting);
        if (alive.expired())
            co_return;
        setStatusText(QStringLiteral("已对动态做出反应"));
        auto refreshing = RefreshStoryRepliesAsync();
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        if (!alive.expired())
            setStatusText(QStringLiteral("动态反应失败：") + RootMessage(e));
    }
    if (!alive.expired())
        setIsReactingToStory(false);
}

QCoro::Task<void> MainViewModel::DeleteStoryReplyAsync()
{
    if (IsDeletingStoryReply() || !CanDeleteStoryReply() || !m_selectedStoryReply)
        co_return;
    // Copied because the selection is cleared, and may be changed by a reload, before this method
    // ends.
    const StoryReplyViewModel reply = *m_selectedStoryReply;
    const std::weak_ptr<int> alive = m_alive;
    setIsDeletingStoryReply(true);
    try {
        auto deleting = client()->DeleteStoryReplyAsync(reply.ConversationId, reply.Id);
        co_await std::move(deleting);
        if (alive.expired())
            co_return;
        // Cleared before the reload, so the reload has no remembered id and does not try to select
        // the deleted reply again.
        SetSelectedStoryReply(std::nullopt);
        setStatusText(QStringLiteral("已删除回复"));
        auto refreshing = RefreshStoryRepliesAsync();
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        if (!alive.expired())
            setStatusText(QStringLiteral("删除回复失败：") + RootMessage(e));
    }
    if (!alive.expired())
        setIsDeletingStoryReply(false);
}

// ---- Viewers ------------------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::RefreshStoryViewersAsync()
{
    const auto replace = [this](QList<StoryViewerViewModel> rows) {
        m_storyViewers = std::move(rows);
        raise({"StoryViewers", "HasStoryViewers", "StoryViewersSummary"});
    };
    // Viewers are asked for only on the user's own stories; for others the list is emptied, which
    // also removes the viewers of the story shown before.
    if (!m_selectedStory || !m_selectedStory->IsOutgoing()) {
        replace({});
        co_return;
    }
    const StoryRow story = m_selectedStory;
    const QString key = story->Key();
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto listing = client()->ListStoryViewersAsync(story->AuthorServiceId(), story->TimestampMs());
        const QList<Core::Models::StoryViewer> viewers = co_await std::move(listing);
        // The same check as for replies: the answer counts only while its story is still the
        // selected one.
        if (alive.expired() || selectedStoryKey() != key)
            co_return;
        QList<StoryViewerViewModel> rows;
        for (const auto &v : viewers) {
            // A viewer without a matching conversation is listed under the raw service id.
            const QString name = storyNameOf(v.ViewerServiceId);
            rows << StoryViewerViewModel{v.ViewerServiceId, name.isEmpty() ? v.ViewerServiceId : name, v.ViewedAtMs};
        }
        replace(rows);
    } catch (const std::exception &) {
        if (!alive.expired() && selectedStoryKey() == key)
            replace({});
    }
}

// ---- Details ------------------------------------------------------------------------------------

void MainViewModel::ShowStoryDetails()
{
    // This test also stands in for a null check: the selected story is dereferenced right below.
    if (!CanShowStoryDetails())
        return;
    const qint64 ts = m_selectedStory->TimestampMs();
    setStoryDetailsSender(m_selectedStory->Title());
    setStoryDetailsSentAt(Wire::StoryDetailsWire::FormatSent(ts));
    setStoryDetailsFileSize(Wire::StoryDetailsWire::FormatFileSize(m_storyDetailsFileBytes));
    // Worked out once against the current time, so the remaining time on the card is the value at
    // the moment it was opened.
    setStoryDetailsRemaining(Wire::StoryDetailsWire::FormatRemaining(Wire::StoryExpire::ExpiresAt(ts), NowMs()));
    // The delivery lines load in the background and the card opens without waiting for them; they
    // are announced when they arrive.
    Corvanti::fireAndForget(RefreshStorySendStatesAsync(), QStringLiteral("RefreshStorySendStatesAsync"));
    setIsStoryDetailsOpen(true);
    // A running story is paused so that it does not move on while its details are being read.
    if (HasStoryPlayback())
        setIsStoryPlaybackPaused(true);
}

void MainViewModel::CloseStoryDetails()
{
    setIsStoryDetailsOpen(false);
}

void MainViewModel::clearStorySendStates()
{
    // Nothing is announced when the list is already empty, which is the usual case for other
    // people's stories.
    if (m_storySendStates.isEmpty())
        return;
    m_storySendStates.clear();
    raise({"StoryDetailsSendStates", "HasStoryDetailsSendStates"});
}

QCoro::Task<void> MainViewModel::RefreshStorySendStatesAsync()
{
    // Delivery lines exist only for the user's own stories, so anything else clears what an
    // earlier story left behind.
    if (!m_selectedStory || !m_selectedStory->IsOutgoing()) {
        clearStorySendStates();
        co_return;
    }
    const StoryRow story = m_selectedStory;
    const QString key = story->Key();
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto listing = client()->ListStorySendStatesAsync(story->AuthorServiceId(), story->TimestampMs());
        const QList<Core::Models::StorySendState> states = co_await std::move(listing);
        if (alive.expired() || selectedStoryKey() != key)
            co_return;
        // Grouping turns the states into display lines, some of them headers. The callback
        // supplies names and falls back to the id, so a recipient outside the conversations still
        // gets a line.
        const auto lines = Wire::StorySendStateWire::Group(
            states,
            [this](const QString &id) {
                const QString name = storyNameOf(id);
                return name.isEmpty() ? id : name;
            },
            story->AuthorServiceId());
        m_storySendStates.clear();
        for (const auto &line : lines)
            m_storySendStates << StorySendStateLineViewModel{line.Text, line.IsHeader};
        raise({"StoryDetailsSendStates", "HasStoryDetailsSendStates"});
    } catch (const std::exception &) {
        if (!alive.expired() && selectedStoryKey() == key)
            clearStorySendStates();
    }
}

// ---- The chat's side ----------------------------------------------------------------------------

QCoro::Task<std::optional<MainViewModel::StoryReplyQuote>>
MainViewModel::ResolveStoryReplyQuoteAsync(Core::Models::ChatMessage message)
{
    // The message is taken by value, so the coroutine keeps its own copy across the wait. One that
    // answers no story yields no quote at all, which differs from a quote whose story cannot be
    // found.
    const auto target = Wire::StoryReplyWire::TryGetTarget(message);
    if (!target)
        co_return std::nullopt;
    StoryReplyQuote quote;
    // No lifetime check follows the wait, because from there on only locals and static helpers are
    // used. A member access added after it would need one.
    try {
        auto reading = client()->GetStoryAsync(target->AuthorServiceId, target->SentAtMs);
        const Core::Models::StoryItem item = co_await std::move(reading);
        // An empty record is the facade's "no such story".
        std::optional<Core::Models::StoryItem> found;
        if (!item.AuthorServiceId.trimmed().isEmpty())
            found = item;
        // A story that is gone still produces a quote: the label is built for the not-found case
        // with an empty preview.
        quote.Label = Wire::StoryReplyWire::FormatQuoteLabel(found.has_value(), found ? found->Preview : QString());
        quote.ThumbnailPath = Wire::StoryMessageWire::TryQuoteImagePath(found);
    } catch (const std::exception &) {
        // If the read fails, the chat shows a plain label without a picture instead of passing the
        // error on.
        quote = StoryReplyQuote{QStringLiteral("回复动态"), std::nullopt};
    }
    co_return quote;
}

QCoro::Task<void> MainViewModel::OpenStoryFromReplyAsync(Core::Models::ChatMessage message, bool selectionMode)
{
    // While messages are being selected, a tap on the quote must not leave the chat.
    if (selectionMode)
        co_return;
    const auto target = Wire::StoryReplyWire::TryGetTarget(message);
    if (!target)
        co_return;
    // Everything that could cover the stories tab is closed before switching to it.
    // closeStoryPanels also drops a pending return to the composer, which would otherwise open
    // over the story.
    setSettingsOpen(false);
    setIsNewChatOpen(false);
    closeStoryPanels();
    SetMainNavTab(ViewModels::MainNavTab::Stories);
    const std::weak_ptr<int> alive = m_alive;
    // The story may have arrived or expired since the list was last read, so the search below runs
    // on a fresh one.
    auto refreshing = RefreshStoriesAsync();
    co_await std::move(refreshing);
    if (alive.expired())
        co_return;
    for (const StoryRow &row : m_stories)
        if (row->SameStory(target->AuthorServiceId, target->SentAtMs)) {
            // If the story is already open it is not selected again, which leaves the current view
            // of it undisturbed.
            if (!m_selectedStory || !m_selectedStory->SameStory(target->AuthorServiceId, target->SentAtMs))
                SetSelectedStory(row);
            setStatusText(QStringLiteral("Stories"));
            co_return;
        }
    // Reached only when no row matched. The stories tab stays open and the message explains why
    // nothing was selected.
    setStatusText(QStringLiteral("这条动态已过期或不存在"));
}

} // namespace Quelvan::Controls::ViewModels
