// What the chat menu and the chat's shortcuts change of the open chat as a whole (mute, pin,
// archive, unread, mentions in a muted group, unhide, delete and clear on this device), the switch
// to the archived list, the bar of a message request (accept or block) and the blocked list of the
// privacy settings. Each action calls the facade, reloads the list and reports in the status line.

#include "client/ui/viewmodels/MainViewModel.h"

#include "common/Tasks.h"

#include <QDateTime>

namespace Quelvan::Controls::ViewModels {

namespace {

// The menu entry points below call this before their own checks, so the menus close even when the
// action is then refused.
void closeTwoMenus(MainViewModel &vm)
{
    vm.setIsChatMenuOpen(false);
    vm.setIsConversationListMenuOpen(false);
}

// The unit of the fixed mutes: eight hours come to 28'800'000 ms and a week, 7 * 24 hours, to
// 604'800'000.
constexpr qint64 HourMs = 3'600'000;

// The user may have opened another chat while the facade worked: only the chat acted on closes.
bool stillOpen(const MainViewModel &vm, const QString &id)
{
    const std::optional<QString> selected = vm.SelectedConversationId();
    return selected && selected->compare(id, Qt::CaseInsensitive) == 0;
}

// A task with nothing to do, for the methods here that are not coroutines themselves but must
// still return one when there is no chat to act on.
QCoro::Task<void> finished()
{
    co_return;
}

// The chat the reload after an action keeps open: the one acted on if it is the open one; a chat
// acted on from the list's menu is not opened by it.
std::optional<QString> keptAfter(const MainViewModel &vm, const QString &id)
{
    return stillOpen(vm, id) ? std::optional<QString>(id) : std::nullopt;
}

} // namespace

// Leaves the selection alone: deleting and blocking clear it themselves first, while clearing the
// messages keeps the chat open over an empty timeline.
void MainViewModel::emptyTimeline()
{
    // Work in flight is cancelled before the rows are retired, and the highlight is dropped
    // because it may point at one of them.
    m_messageProcessing->CancelInFlight();
    retireMessages(*m_messages);
    setHighlightedMessage(nullptr);
    setMessages(CopyMessages({}));
    NotifyMessagesChanged();
}

// Runs the facade call, then the reload, then sets one status text. The parameters are taken by
// value because the coroutine outlives the caller's expressions; call stays in its frame, and with
// it the captured client and id. prefer was settled by the caller before the action began. A
// reload that throws is reported with the same prefix as a failed call.
QCoro::Task<void> MainViewModel::runChatActionAsync(std::function<QCoro::Task<void>()> call,
                                                   std::optional<QString> prefer, QString failurePrefix, QString done)
{
    // A copy in the coroutine's frame, so it can still be asked once the view model is gone.
    const std::weak_ptr<int> alive = m_alive;
    std::optional<QString> failure;
    try {
        auto acting = call();
        co_await std::move(acting);
        auto reloading = RefreshConversationsAsync(prefer);
        co_await std::move(reloading);
    } catch (const std::exception &e) {
        failure = RootMessage(e);
    }
    // The view model may have been destroyed during the waits, and setting the status would then
    // touch a dead object.
    if (alive.expired())
        co_return;
    setStatusText(failure ? failurePrefix + *failure : done);
}

// ---- Mute ---------------------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::MuteForAsync(qint64 durationMs)
{
    // The target is read before the menu closes, so whatever closing resets cannot change which
    // chat is muted.
    const ConversationRow conv = chatActionRow();
    CloseChatMenu();
    if (!conv)
        return finished();
    // An end time of 0 lifts the mute. The "forever" value has to be caught before the sum, since
    // adding the largest qint64 to the current time would overflow. Otherwise the end is now plus
    // the duration: at 1'000'000, one hour gives 4'600'000.
    qint64 until = 0;
    if (durationMs == MuteForeverMs)
        // For good: a hundred calendar years from now.
        until = QDateTime::fromMSecsSinceEpoch(NowMs(), Qt::UTC).addYears(100).toMSecsSinceEpoch();
    else if (durationMs != 0)
        until = NowMs() + durationMs;
    return runChatActionAsync(
        [client = client(), id = conv->Id(), until] { return client->SetConversationMutedUntilAsync(id, until); },
        keptAfter(*this, conv->Id()), QStringLiteral("静音失败："),
        until ? QStringLiteral("已静音通知") : QStringLiteral("已取消静音"));
}

QCoro::Task<void> MainViewModel::MuteForOneHourAsync()
{
    return MuteForAsync(HourMs);
}
QCoro::Task<void> MainViewModel::MuteForEightHoursAsync()
{
    return MuteForAsync(8 * HourMs);
}
QCoro::Task<void> MainViewModel::MuteForOneDayAsync()
{
    return MuteForAsync(24 * HourMs);
}
QCoro::Task<void> MainViewModel::MuteForOneWeekAsync()
{
    return MuteForAsync(7 * 24 * HourMs);
}
QCoro::Task<void> MainViewModel::MuteForeverAsync()
{
    return MuteForAsync(MuteForeverMs);
}

// A muted chat gets the duration 0, which unmutes it; another is muted for good. Without a chat
// the value does not matter, because MuteForAsync looks for the row again and stops there.
QCoro::Task<void> MainViewModel::ToggleMuteChatAsync()
{
    const ConversationRow conv = chatActionRow();
    return MuteForAsync(conv && conv->IsMuted() ? 0 : MuteForeverMs);
}

// The result says whether the shortcut was taken, not whether the mute worked: the action runs on
// by itself and reports in the status line.
bool MainViewModel::TryMuteSelectedConversation()
{
    if (!SelectedConversation() || SettingsOpen() || IsNewChatOpen())
        return false;
    Corvanti::fireAndForget(ToggleMuteChatAsync(), QStringLiteral("ToggleMuteChatAsync"));
    return true;
}

// A second call closes the durations again. The two timer panels are closed first so that they do
// not stay open beside this one.
void MainViewModel::ShowMuteDurations()
{
    setIsExpireDurationMenuOpen(false);
    setIsCustomExpireEntryOpen(false);
    setIsMuteDurationMenuOpen(!IsMuteDurationMenuOpen());
}

// ---- Pin, archive, unread, mentions -------------------------------------------------------------

QCoro::Task<void> MainViewModel::TogglePinChatAsync()
{
    const ConversationRow conv = chatActionRow();
    CloseChatMenu();
    if (!conv)
        return finished();
    // The direction is fixed from the row as it is now, so the call and the status text agree even
    // though the reload may replace the row.
    const bool pin = !conv->IsPinned();
    return runChatActionAsync(
        [client = client(), id = conv->Id(), pin] { return client->SetConversationPinnedAsync(id, pin); },
        keptAfter(*this, conv->Id()),
        QStringLiteral("置顶失败："), pin ? QStringLiteral("已置顶聊天") : QStringLiteral("已取消置顶"));
}

QCoro::Task<void> MainViewModel::ToggleArchiveChatAsync()
{
    const ConversationRow conv = chatActionRow();
    CloseChatMenu();
    if (!conv)
        return finished();
    // When the chat is taken out of the archive, keptAfter applies as for the other actions, so it
    // stays open only if it was.
    const bool archive = !conv->IsArchived();
    // An archived chat leaves the normal list: nothing to keep it by.
    return runChatActionAsync(
        [client = client(), id = conv->Id(), archive] { return client->SetConversationArchivedAsync(id, archive); },
        archive ? std::nullopt : keptAfter(*this, conv->Id()), QStringLiteral("存档失败："),
        archive ? QStringLiteral("已存档") : QStringLiteral("已取消存档"));
}

// Sets the mark and never removes it. The reloaded row then counts as unread even with an unread
// count of 0, because HasUnread looks at both.
QCoro::Task<void> MainViewModel::MarkChatUnreadAsync()
{
    const ConversationRow conv = chatActionRow();
    CloseChatMenu();
    if (!conv)
        return finished();
    return runChatActionAsync(
        [client = client(), id = conv->Id()] { return client->SetConversationMarkedUnreadAsync(id, true); },
        keptAfter(*this, conv->Id()), QStringLiteral("标记未读失败："), QStringLiteral("已标记为未读"));
}

// Works on the open chat, not on the row of the list's menu, so its Id goes to the reload directly
// instead of through keptAfter.
QCoro::Task<void> MainViewModel::ToggleDontNotifyMentionsAsync()
{
    CloseChatMenu();
    const ConversationRow conv = m_selectedHold;
    // Only a group has mentions to silence.
    if (!conv || !conv->IsGroup())
        return finished();
    const bool silence = !conv->DontNotifyForMentionsIfMuted();
    return runChatActionAsync(
        [client = client(), id = conv->Id(), silence] {
            return client->SetConversationDontNotifyMentionsAsync(id, silence);
        },
        conv->Id(), QStringLiteral("更新通知失败："),
        silence ? QStringLiteral("该群静音时被 @ 也不通知") : QStringLiteral("该群静音时被 @ 仍会通知"));
}

// Refuses while the settings or the new-chat panel is open, as the mute shortcut does, so a key
// pressed there does not archive the chat behind it.
bool MainViewModel::TryArchiveSelectedConversation()
{
    if (!SelectedConversation() || SettingsOpen() || IsNewChatOpen())
        return false;
    Corvanti::fireAndForget(ToggleArchiveChatAsync(), QStringLiteral("ToggleArchiveChatAsync"));
    return true;
}

bool MainViewModel::TryToggleDontNotifyMentions()
{
    closeTwoMenus(*this);
    const auto *row = SelectedRow();
    if (!row || !row->IsGroup() || SettingsOpen() || IsNewChatOpen())
        return false;
    if (auto *command = Command(QStringLiteral("ToggleDontNotifyMentionsCommand")))
        command->Execute(QVariant());
    return true;
}

// Hands the Id to the reload as the chat to keep, so the chat shown again can be selected. The
// reload must come after the change, or the list would still be built from the hidden state.
QCoro::Task<void> MainViewModel::UnhideConversationIfNeededAsync(QString conversationId)
{
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto showing = client()->SetConversationHiddenAsync(conversationId, false);
        co_await std::move(showing);
        if (alive.expired())
            co_return;
        auto reloading = RefreshConversationsAsync(conversationId);
        co_await std::move(reloading);
    } catch (...) {
        // Showing a hidden chat again is quiet either way.
    }
}

// ---- Delete and clear (this device only) --------------------------------------------------------

QCoro::Task<void> MainViewModel::DeleteChatAsync()
{
    const ConversationRow conv = chatActionRow();
    CloseChatMenu();
    if (!conv)
        co_return;
    // Does not go through runChatActionAsync, because the chat has to be closed between the facade
    // call and the reload.
    const std::weak_ptr<int> alive = m_alive;
    std::optional<QString> failure;
    try {
        auto deleting = client()->DeleteConversationAsync(conv->Id());
        co_await std::move(deleting);
        if (alive.expired())
            co_return;
        // Reached only when the delete did not throw, so a failed delete leaves the chat open with
        // its messages. The selection is asked for now, after the wait, and another chat opened
        // meanwhile keeps its timeline.
        if (stillOpen(*this, conv->Id())) {
            setSelectedConversation(nullptr);
            emptyTimeline();
        }
        auto reloading = RefreshConversationsAsync(std::nullopt);
        co_await std::move(reloading);
    } catch (const std::exception &e) {
        failure = RootMessage(e);
    }
    if (alive.expired())
        co_return;
    setStatusText(failure ? QStringLiteral("删除失败：") + *failure : QStringLiteral("已删除会话（仅本机）"));
}

// Acts on the open chat and keeps it: the messages go, the conversation stays in the list and
// selected. The chat settings are closed as well as the menu.
QCoro::Task<void> MainViewModel::ClearChatMessagesAsync()
{
    CloseChatMenu();
    CloseChatSettings();
    const ConversationRow conv = m_selectedHold;
    if (!conv)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    std::optional<QString> failure;
    try {
        auto clearing = client()->ClearConversationMessagesAsync(conv->Id());
        co_await std::move(clearing);
        if (alive.expired())
            co_return;
        // The timeline shown may by now belong to another chat, which must not be emptied.
        if (stillOpen(*this, conv->Id()))
            emptyTimeline();
        auto reloading = RefreshConversationsAsync(conv->Id());
        co_await std::move(reloading);
    } catch (const std::exception &e) {
        failure = RootMessage(e);
    }
    if (alive.expired())
        co_return;
    setStatusText(failure ? QStringLiteral("清空失败：") + *failure : QStringLiteral("已清空消息（仅本机，会话还在）"));
}

// True means that the action ran, not that it succeeded: ClearChatMessagesAsync catches a facade
// error and puts it in the status line.
QCoro::Task<bool> MainViewModel::ClearChatMessagesFromMenuAsync()
{
    closeTwoMenus(*this);
    bool cleared = false;
    if (!CanClearChatMessages())
        co_return cleared;
    auto clearing = ClearChatMessagesAsync();
    co_await std::move(clearing);
    cleared = true;
    co_return cleared;
}

// ---- The archived list --------------------------------------------------------------------------

void MainViewModel::ToggleArchivedList()
{
    setShowArchivedChats(!ShowArchivedChats());
}

// Clears away what would cover the list (settings, another tab, the new-chat panel) before
// switching to the archive. Before registration it closes the menus and changes nothing else.
bool MainViewModel::OpenArchivedChats()
{
    closeTwoMenus(*this);
    if (!IsRegistered())
        return false;
    setSettingsOpen(false);
    SetMainNavTab(ViewModels::MainNavTab::Chats);
    if (IsNewChatOpen())
        CloseNewChat();
    setShowArchivedChats(true);
    return true;
}

// False when the archived list was not showing, so the caller can tell that nothing changed.
bool MainViewModel::CloseArchivedChatsFromMenu()
{
    closeTwoMenus(*this);
    if (!ShowArchivedChats())
        return false;
    setShowArchivedChats(false);
    return true;
}

// ---- Message requests ---------------------------------------------------------------------------

bool MainViewModel::IsSelectedConversationMessageRequest() const
{
    const auto *row = SelectedRow();
    return row && row->IsMessageRequest();
}

// The row needs no null check of its own: the first condition is true only when a row is selected,
// and it is tested first.
bool MainViewModel::HasMessageRequestPeerUsername() const
{
    const auto *row = SelectedRow();
    return IsSelectedConversationMessageRequest() && row->HasUsernameLine();
}

QString MainViewModel::MessageRequestPeerUsername() const
{
    return HasMessageRequestPeerUsername() ? SelectedRow()->UsernameLineText() : QString();
}

QCoro::Task<void> MainViewModel::AcceptMessageRequestAsync()
{
    // The copied pointer keeps this row alive through the waits, even when the reload puts a new
    // row in its place.
    const ConversationRow conv = m_selectedHold;
    if (!conv || !conv->IsMessageRequest())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    std::optional<QString> failure;
    try {
        // False takes the request mark off the chat. The reload follows so that the list is built
        // from the accepted state, and the messages are loaded last, for the row selected by then.
        auto accepting = client()->SetConversationMessageRequestAsync(conv->Id(), false);
        co_await std::move(accepting);
        auto reloading = RefreshConversationsAsync(conv->Id());
        co_await std::move(reloading);
        if (alive.expired())
            co_return;
        // The reloaded row decides whether the request bar stays.
        auto loading = LoadMessagesAsync(SelectedConversation());
        co_await std::move(loading);
    } catch (const std::exception &e) {
        failure = RootMessage(e);
    }
    if (alive.expired())
        co_return;
    setStatusText(failure ? QStringLiteral("接受失败：") + *failure : QStringLiteral("已接受消息请求"));
}

// Unlike accepting, this does not ask whether the chat is a request; the menu entry below makes
// that check. Afterwards both lists are reloaded, since the chat moves from one to the other, and
// an error in either reload is reported with the same text as a failed block.
QCoro::Task<void> MainViewModel::BlockMessageRequestAsync()
{
    const ConversationRow conv = m_selectedHold;
    if (!conv)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    std::optional<QString> failure;
    try {
        auto blocking = client()->SetConversationBlockedAsync(conv->Id(), true);
        co_await std::move(blocking);
        if (alive.expired())
            co_return;
        // The selection goes before the reload, which gets no chat to prefer, so the blocked chat
        // is not asked for again.
        if (stillOpen(*this, conv->Id())) {
            setSelectedConversation(nullptr);
            emptyTimeline();
        }
        auto reloading = RefreshConversationsAsync(std::nullopt);
        co_await std::move(reloading);
        auto blocked = RefreshBlockedConversationsAsync();
        co_await std::move(blocked);
    } catch (const std::exception &e) {
        failure = RootMessage(e);
    }
    if (alive.expired())
        co_return;
    setStatusText(failure ? QStringLiteral("屏蔽失败：") + *failure : QStringLiteral("已屏蔽该联系人"));
}

// False when the checks refuse; true once the attempt is over, even if the facade failed, because
// that error is caught further down and shown in the status line.
QCoro::Task<bool> MainViewModel::AcceptMessageRequestFromMenuAsync()
{
    closeTwoMenus(*this);
    bool ran = false;
    if (!IsRegistered() || !IsSelectedConversationMessageRequest())
        co_return ran;
    auto accepting = AcceptMessageRequestAsync();
    co_await std::move(accepting);
    ran = true;
    co_return ran;
}

QCoro::Task<bool> MainViewModel::BlockMessageRequestFromMenuAsync()
{
    closeTwoMenus(*this);
    bool ran = false;
    if (!IsRegistered() || !IsSelectedConversationMessageRequest())
        co_return ran;
    auto blocking = BlockMessageRequestAsync();
    co_await std::move(blocking);
    ran = true;
    co_return ran;
}

// ---- The blocked list ---------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::UnblockConversationAsync(ConversationRow conv)
{
    // The row is held by value on purpose: refreshing the blocked list drops it there, and its
    // title is still needed for the status text at the end.
    if (!conv)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    std::optional<QString> failure;
    try {
        auto unblocking = client()->SetConversationBlockedAsync(conv->Id(), false);
        co_await std::move(unblocking);
        auto reloading = RefreshConversationsAsync(std::nullopt);
        co_await std::move(reloading);
        auto blocked = RefreshBlockedConversationsAsync();
        co_await std::move(blocked);
    } catch (const std::exception &e) {
        failure = RootMessage(e);
    }
    if (alive.expired())
        co_return;
    setStatusText(failure ? QStringLiteral("取消屏蔽失败：") + *failure
                          : QStringLiteral("已取消屏蔽 ") + conv->Title());
}

// Nothing is replaced until the listing has arrived and the new rows are complete. The facade
// returns chats of both kinds, up to MaxListedConversations, and the blocked ones are picked out
// here.
QCoro::Task<void> MainViewModel::RefreshBlockedConversationsAsync()
{
    const std::weak_ptr<int> alive = m_alive;
    // A failing list leaves the previous one; the caller reports or ignores it.
    auto listing = client()->ListConversationsAsync(MaxListedConversations);
    const QList<Core::Models::Conversation> listed = co_await std::move(listing);
    if (alive.expired())
        co_return;
    QList<ConversationRow> blocked;
    for (const auto &c : listed) {
        if (!c.IsBlocked)
            continue;
        ConversationRow row = WrapConversation(c);
        // Not a row of the chat list: its avatar announces nothing there.
        row->AvatarLoaded = nullptr;
        row->ListMenuRequested = nullptr;
        // The row owns this callback, so it holds itself weakly; a shared pointer here would keep
        // the row alive forever. The unblocking runs detached and the returned task is already
        // finished, so whoever awaits it does not wait for the facade.
        row->UnblockFromSettings = [this, alive, weak = std::weak_ptr<ConversationItemViewModel>(row)] {
            const ConversationRow held = weak.lock();
            if (held && !alive.expired())
                Corvanti::fireAndForget(UnblockConversationAsync(held), QStringLiteral("UnblockConversationAsync"));
            return finished();
        };
        blocked << row;
    }
    // Decoded right here, one after the other, before the rows are handed over, so views find the
    // pictures in place and need no later notice.
    for (const ConversationRow &row : blocked)
        row->LoadAvatar();
    m_allBlockedConversations = std::move(blocked);
    ApplyBlockedFilter();
    raise({"HasBlockedConversations", "HasEmptyBlockedList"});
}

// An error of the listing passes through to the caller, unlike in the request actions above, as
// the refresh does not catch it.
QCoro::Task<bool> MainViewModel::RefreshBlockedConversationsFromMenuAsync()
{
    closeTwoMenus(*this);
    bool ran = false;
    if (!IsRegistered())
        co_return ran;
    auto refreshing = RefreshBlockedConversationsAsync();
    co_await std::move(refreshing);
    ran = true;
    co_return ran;
}

// Filters from the full list into a second one, so clearing the text brings back the hidden rows
// without asking the facade. Both lists share the row objects, and a filter of spaces counts as
// empty.
void MainViewModel::ApplyBlockedFilter()
{
    const QString q = BlockedFilter().trimmed();
    QList<ConversationRow> shown;
    for (const ConversationRow &row : m_allBlockedConversations)
        if (q.isEmpty() || row->MatchesPick(q))
            shown << row;
    m_blockedConversations = std::move(shown);
    raise({"BlockedConversations"});
}

} // namespace Quelvan::Controls::ViewModels
