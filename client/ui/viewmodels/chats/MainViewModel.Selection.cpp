// Which chat is open: the one setter every open and close goes through, with the hook that moves
// the composer, panels and timeline from the previous chat to the next; the chat header's texts;
// hiding and blocking the open chat; stepping through the visible list, the menu forms and the
// opening from a notification.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/conversations/ConversationTexts.h"
#include "client/core/identity/Usernames.h"
#include "client/core/input/KeyboardShortcuts.h"
#include "common/Tasks.h"

namespace Quelvan::Controls::ViewModels {

namespace {

bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// An absent id matches nothing, not even an empty string.
bool sameId(const std::optional<QString> &a, const QString &b)
{
    return a && a->compare(b, Qt::CaseInsensitive) == 0;
}

// Names announced by setSelectedConversation, once before the change and once after it. A property
// computed from the selected chat has to be listed here, or its bindings keep showing the previous
// chat.
const char *const SelectionDependents[] = {"SelectedConversation",
                                           "HasSelectedConversation",
                                           "ShowChatThreadHeader",
                                           "SelectedConversationTitle",
                                           "SelectedConversationInitial",
                                           "SelectedConversationHasAvatar",
                                           "SelectedConversationAvatar",
                                           "SelectedConversationSubtitle",
                                           "HasConversationSubtitle",
                                           "IsPeerTyping",
                                           "PeerTypingUsernameLine",
                                           "HasPeerTypingUsername",
                                           "PinChatMenuLabel",
                                           "ArchiveChatMenuLabel",
                                           "MuteChatMenuLabel",
                                           "DontNotifyMentionsMenuLabel",
                                           "BlockChatMenuLabel",
                                           "HideChatMenuLabel",
                                           "HideStoryMenuLabel",
                                           "CanHideConversation",
                                           "CanHideStory",
                                           "HasChatSearch",
                                           "HasChatSearchHits",
                                           "ChatSearchHitLabel",
                                           "CanStepChatSearch",
                                           "ExpireTimerMenuLabel",
                                           "ShowComposeSendButton",
                                           "ShowComposeMicButton",
                                           "IsSelectedConversationGroup",
                                           "HasGroupMemberToAdd",
                                           "IsSelectedConversationDirect",
                                           "CanEditContactNickname",
                                           "CanShowSafetyNumber",
                                           "ChatPeerNumber",
                                           "HasChatPeerNumber",
                                           "IsSelectedConversationMessageRequest",
                                           "HasMessageRequestPeerUsername",
                                           "MessageRequestPeerUsername",
                                           "ShowChatComposer",
                                           "HasComposeFloat",
                                           "CurrentFriendId",
                                           "HasCurrentFriendId",
                                           "ShowIdentityChangedBanner",
                                           "HasIdentityChangedPeerUsername",
                                           "IdentityChangedPeerUsername",
                                           "CanPlaceDirectCall",
                                           "IsSelectedConversationMuted",
                                           "ChatSettingsExpireValue",
                                           "ChatSettingsTitle",
                                           "ChatSettingsMuteLabel"};

// Typing notices never surface a failure.
QCoro::Task<void> sendTypingStoppedAsync(MainViewModel::ClientPtr client, QString conversationId)
{
    // A free function with its own copies of client and id, so it can finish after the view model
    // is gone.
    try {
        auto sending = client->SendTypingAsync(conversationId, false, std::stop_token());
        co_await std::move(sending);
    } catch (...) {
    }
}

} // namespace

// ---- The selection ------------------------------------------------------------------------------

ConversationItemViewModel *MainViewModel::SelectedRow() const
{
    // Null does not prove that nothing is selected: the selected object may be of another type.
    // Code that only needs to know whether a chat is open tests SelectedConversation() instead.
    return qobject_cast<ConversationItemViewModel *>(SelectedConversation());
}

std::optional<QString> MainViewModel::SelectedConversationId() const
{
    QObject *selected = SelectedConversation();
    if (!selected)
        return std::nullopt;
    if (const auto *row = qobject_cast<ConversationItemViewModel *>(selected))
        return row->Id();
    // An object that is not a row is asked for its Id property. If it has none the result is an
    // empty string, not nullopt, so callers can still tell it from no selection.
    return selected->property("Id").toString();
}

// The peer's username of a one-to-one chat; none in a group.
std::optional<QString> MainViewModel::LookupPeerUsername() const
{
    const auto *row = SelectedRow();
    if (!row || row->IsGroup())
        return std::nullopt;
    return row->Username();
}

std::optional<MainViewModel::ComposeTarget> MainViewModel::SelectedComposeTarget() const
{
    const auto *row = SelectedRow();
    if (!row)
        return std::nullopt;
    ComposeTarget target{row->Id(), row->ServiceId(), row->IsGroup()};
    // A message request not yet accepted takes nothing from the composer.
    target.CanWrite = !row->IsMessageRequest();
    return target;
}

std::optional<MainViewModel::ComposeTarget> MainViewModel::SelectFallbackComposeTarget()
{
    // Only the chat last open, while it is still listed; it opens like any other selection. The top
    // row of the list would be a chat the user never picked.
    ConversationRow chosen;
    // Only the filtered list is searched, so a last chat that the current filter hides is not
    // reopened.
    if (!blank(m_lastConversationId))
        for (const ConversationRow &row : m_filteredConversations)
            if (sameId(m_lastConversationId, row->Id())) {
                chosen = row;
                break;
            }
    if (!chosen)
        return std::nullopt;
    const QString typed = m_composeText;
    const QList<Core::Models::MessageTextStyle> typedStyles = m_composeStyles;
    selectRow(chosen);
    // What was typed is what gets sent, not the draft the opened chat brought along.
    if (!typed.trimmed().isEmpty())
        ApplyComposeDraft(typed, typedStyles);
    // Nothing while an account switch holds the list: the selection was undone.
    return SelectedComposeTarget();
}

void MainViewModel::selectRow(const ConversationRow &row)
{
    // Passes the bare pointer; the setter finds the owning reference again in the two lists, so
    // the row should be in one of them.
    setSelectedConversation(row.get());
}

void MainViewModel::clearSelection()
{
    if (SelectedConversation())
        setSelectedConversation(nullptr);
}

void MainViewModel::setSelectedConversation(const ObjectPtr &value)
{
    // Compares objects, not chat ids. A reload that builds a new row for the open chat therefore
    // gets past this line, and onSelectedConversationChanged recognises the chat by its id.
    if (m_SelectedConversation == value)
        return;
    for (const char *d : SelectionDependents)
        emit PropertyChanging(QString::fromLatin1(d));
    // The selected row stays alive while reloads replace the lists under it.
    ConversationRow hold;
    // Looks for the shared owner of the raw pointer. An object found in neither list is still
    // selected, but with an empty m_selectedHold.
    for (const QList<ConversationRow> *rows : {&m_conversations, &m_filteredConversations})
        for (const ConversationRow &row : *rows)
            if (row.get() == value)
                hold = row;
    // The previous row lives until this method returns, so views that still point at it stay valid
    // through the hook and the change notices.
    const ConversationRow previousHold = std::exchange(m_selectedHold, hold);
    m_SelectedConversation = value;
    // Runs between the field's change and the PropertyChanged notices, so listeners read the
    // draft, panels and ids of the new chat and not a mixture of both.
    onSelectedConversationChanged(value);
    for (const char *d : SelectionDependents)
        emit PropertyChanged(QString::fromLatin1(d));
}

void MainViewModel::onSelectedConversationChanged(QObject *value)
{
    const auto *row = qobject_cast<ConversationItemViewModel *>(value);
    const std::optional<QString> id =
        value ? std::optional<QString>(row ? row->Id() : value->property("Id").toString()) : std::nullopt;
    if (value) {
        // While m_blockAutoOpen is nonzero a selection is undone at once. The nested setter call
        // with null runs the whole closing path below; then this call returns, and the outer
        // setter's notices report no selection.
        if (m_blockAutoOpen != 0 && !m_clearingAutoOpen) {
            m_clearingAutoOpen = true;
            setSelectedConversation(nullptr);
            m_clearingAutoOpen = false;
            return;
        }
        // The same chat again through a new row object (after a reload): nothing moves.
        if (sameId(m_lastConversationId, *id)) {
            RaiseCurrentFriendChangedIfNeeded();
            // The new row may carry a timer the peer set meanwhile.
            NotifyExpireMenuLabels();
            // Leaving here skips everything below: panels stay open, typed text is not replaced by
            // the stored draft and the messages are not loaded again. If "abc" is open and a
            // reload brings a row "ABC", the user notices nothing.
            return;
        }
    }
    NotifyExpireMenuLabels();

    // What belongs to the previous chat closes.
    setIsChatMenuOpen(false);
    // From here on the code runs for a different chat or for none. Whatever refers to a message or
    // member of the previous chat has to be shut before the new draft and messages arrive.
    setIsConversationListMenuOpen(false);
    setIsMessageContextMenuOpen(false);
    setIsAttachMenuOpen(false);
    setIsEmojiPickerOpen(false);
    setIsExpirePickerOpen(false);
    setIsSafetyNumberOpen(false);
    if (IsMessageDetailsOpen()) {
        CloseMessageDetails();
        raise({"CanShowMessageDetails", "CanClearChatMessages"});
    }
    setIsGroupSettingsOpen(false);
    setIsChatSettingsOpen(false);
    // A search belongs to the chat it was typed in: the next chat opens on its newest page (the
    // load below), unless the search was opened for it (a global search hit).
    if (IsChatSearchOpen() && !m_chatSearchForNextChat) {
        setIsChatSearchOpen(false);
        if (!m_ChatSearchQuery.isEmpty()) {
            // The field is written directly, so the notices for it and for the values computed
            // from it are raised by hand.
            m_ChatSearchQuery.clear();
            raise({"ChatSearchQuery", "HasChatSearchHits", "ChatSearchHitLabel", "CanStepChatSearch"});
        }
    }
    setIsPollComposerOpen(false);
    setIsContactSharePickerOpen(false);
    // Also a gallery still loading: coming back to this chat before it answers must not open it.
    ++m_galleryLoad;
    setIsMediaGalleryOpen(false);
    if (IsMediaPlayerOpen())
        CloseMediaPlayer();
    if (IsForwardPickerOpen())
        CloseForwardPicker();
    if (IsMessageSelectionOpen())
        CancelMessageSelection();
    CancelVoiceRecording();
    // Both targets name a message of the previous chat. Left set, they would attach the next
    // chat's text to it.
    setReplyTargetId(QString());
    setEditTargetId(QString());
    if (IsComposeFloatVisible())
        HideComposeFloat();

    ClearMentionPicker();
    // The old members go at once and the new ones load in the background, and only for a group, so
    // the list is empty in between and stays empty in a one-to-one chat.
    ResetMentionMembers();
    if (row && row->IsGroup())
        Corvanti::fireAndForget(LoadMentionMembersAsync(row->Id()), QStringLiteral("LoadMentionMembersAsync"));

    // The previous chat: typing stopped and its draft kept, unless its send still runs.
    if (!blank(m_lastConversationId) && !(id && sameId(m_lastConversationId, *id))) {
        // A copy, because m_lastConversationId is overwritten below while the tasks started here
        // may still run. This block also runs when the chat is closed without opening another,
        // since id is then absent.
        const QString last = *m_lastConversationId;
        Corvanti::fireAndForget(sendTypingStoppedAsync(client(), last), QStringLiteral("SendTypingAsync"));
        const bool sendingThere = m_isSending && m_sendingConversationId.compare(last, Qt::CaseInsensitive) == 0;
        if (!sendingThere) {
            // Stopped so that a pending save cannot fire once the composer holds the next chat's
            // text.
            if (m_draftTimer)
                m_draftTimer->stop();
            // The composer must be read before ApplyComposeDraft below replaces its content. An
            // unchanged draft is not written again.
            const RememberedDraft kept = RememberDraft(last, ComposeText(), ComposeTextStyles());
            if (!kept.Unchanged)
                Corvanti::fireAndForget(saveDraftSafeAsync(last, kept.Text, kept.Styles),
                                        QStringLiteral("SaveDraftAsync"));
        }
    }

    if (value) {
        m_lastConversationId = id;
        m_lastConversationServiceId = row ? row->ServiceId() : std::nullopt;
        // Opening a hidden chat, by whatever route, brings it back into the list.
        if (row && row->IsHidden())
            Corvanti::fireAndForget(UnhideConversationIfNeededAsync(row->Id()),
                                    QStringLiteral("UnhideConversationIfNeededAsync"));
        // Only a row carries a draft; for any other object the composer is emptied, so the
        // previous chat's text does not move along.
        if (row)
            ApplyComposeDraft(row->Draft, row->DraftStyles);
        else
            ApplyComposeDraft(QString(), {});
        Corvanti::fireAndForget(MarkConversationCallHistoryReadAsync(*id),
                                QStringLiteral("MarkConversationCallHistoryReadAsync"));
    } else {
        // Forgetting the id makes the next opening of this same chat a full one; otherwise the
        // same-chat shortcut above would leave the composer empty and the messages unloaded.
        m_lastConversationId.reset();
        m_lastConversationServiceId.reset();
        ApplyComposeDraft(QString(), {});
    }
    // Also called with null when the chat closes, and only after the ids and the draft have been
    // switched.
    Corvanti::fireAndForget(LoadMessagesAsync(value), QStringLiteral("LoadMessagesAsync"));
    RaiseCurrentFriendChangedIfNeeded();
}

// ---- Chat header --------------------------------------------------------------------------------

QString MainViewModel::SelectedConversationTitle() const
{
    const auto *row = SelectedRow();
    return row                      ? row->Title()
           : SelectedConversation() ? SelectedConversation()->property("Title").toString()
                                    : QStringLiteral("Rovozi");
}

QString MainViewModel::SelectedConversationInitial() const
{
    // A question mark stands for a selected object that is not a row, and the letter for no
    // selection.
    const auto *row = SelectedRow();
    return row ? row->AvatarInitial() : SelectedConversation() ? QStringLiteral("?") : QStringLiteral("S");
}

bool MainViewModel::SelectedConversationHasAvatar() const
{
    const auto *row = SelectedRow();
    return row && row->HasAvatar();
}

QImage MainViewModel::SelectedConversationAvatar() const
{
    const auto *row = SelectedRow();
    return row ? row->AvatarImage() : QImage();
}

bool MainViewModel::IsPeerTyping() const
{
    const auto key = SelectedConversationId();
    // The empty check matters for a selected object without an Id: its empty key would otherwise
    // equal an empty typing id and show a typing notice.
    return key && !m_PeerTypingConversationId.isEmpty() &&
           m_PeerTypingConversationId.compare(*key, Qt::CaseInsensitive) == 0;
}

bool MainViewModel::IsNoteToSelf() const
{
    const auto *row = SelectedRow();
    // Without a known own id no chat counts as the own one.
    if (!row || blank(m_selfServiceId))
        return false;
    const QString self = m_selfServiceId->trimmed();
    return row->Id().compare(self, Qt::CaseInsensitive) == 0 ||
           (row->ServiceId() && row->ServiceId()->compare(self, Qt::CaseInsensitive) == 0);
}

bool MainViewModel::IsSelectedConversationGroup() const
{
    const auto *row = SelectedRow();
    return row && row->IsGroup();
}

bool MainViewModel::IsSelectedConversationDirect() const
{
    const auto *row = SelectedRow();
    return row && !row->IsGroup();
}

bool MainViewModel::CanHideStory() const
{
    // With nothing selected both helpers are false, so the result is false too. Only the own chat
    // is left out among one-to-one chats.
    return IsSelectedConversationGroup() || (IsSelectedConversationDirect() && !IsNoteToSelf());
}

QString MainViewModel::HideStoryMenuLabel() const
{
    const auto *row = SelectedRow();
    return row && row->HideStory() ? QStringLiteral("显示动态") : QStringLiteral("隐藏动态");
}

QString MainViewModel::SelectedConversationSubtitle() const
{
    // A typing notice replaces the whole subtitle. CopyConversationSubtitleFromMenu checks the
    // same state, so the notice is not copied as if it were a subtitle.
    if (IsPeerTyping())
        return FormatPeerTypingSubtitle();
    const auto *row = SelectedRow();
    if (!row)
        return QString();
    QStringList parts;
    if (row->ExpireTimerSeconds() > 0)
        parts << QStringLiteral("限时消息 · ") + FormatExpireTimer(row->ExpireTimerSeconds());
    const QString title = SelectedConversationTitle();
    // The phone and username helpers may each return nothing, and only parts that exist are
    // joined. A chat with a timer and a username but no phone line gives two parts with one
    // separator between them, plus the one inside the timer text.
    if (auto phone = Core::Util::ConversationSubtitle::PhoneLine(title, LookupPeerNumber().value_or(QString()),
                                                                 row->IsGroup(), IsNoteToSelf()))
        parts << *phone;
    if (auto username = Core::Util::ConversationSubtitle::UsernameLine(title, LookupPeerUsername().value_or(QString()),
                                                                       row->IsGroup(), IsNoteToSelf()))
        parts << *username;
    return parts.join(QStringLiteral(" · "));
}

QString MainViewModel::FormatPeerTypingSubtitle() const
{
    const auto *row = SelectedRow();
    if (!row || !row->IsGroup())
        return QStringLiteral("正在输入…");
    const std::optional<QString> typing = TypingPeerServiceId();
    const QString name = FormatQuoteAuthorName(typing);
    // In a group the name is shown only if it says who is typing: a blank name, the word for the
    // user, or what looks like a raw id falls back to the plain notice.
    if (name.trimmed().isEmpty() || name == QStringLiteral("你") ||
        LooksLikeBareServiceId(name, typing.value_or(QString())))
        return QStringLiteral("正在输入…");
    return name + QStringLiteral(" 正在输入…");
}

std::optional<QString> MainViewModel::TypingPeerServiceId() const
{
    // A reported id wins. Without one, a one-to-one chat can still name its only peer, but a group
    // cannot tell which member is typing and yields none.
    if (!m_PeerTypingServiceId.trimmed().isEmpty())
        return m_PeerTypingServiceId;
    const auto *row = SelectedRow();
    if (!row || row->IsGroup())
        return std::nullopt;
    return row->ServiceId() ? row->ServiceId() : std::optional<QString>(row->Id());
}

bool MainViewModel::LooksLikeBareServiceId(const QString &name, const QString &serviceId)
{
    // With no id to compare against, the name is treated as a raw id and the caller shows its
    // neutral text.
    if (serviceId.trimmed().isEmpty() || name.compare(serviceId, Qt::CaseInsensitive) == 0)
        return true;
    // Up to eight characters may be a shortened id: "3F2A91C4" matches an id starting "3f2a91c4-".
    // A longer name counts only if it equals the whole id, which the test above has handled. A
    // short real name that happens to begin the id is also taken for one.
    if (name.size() > 8)
        return false;
    return serviceId.startsWith(name, Qt::CaseInsensitive);
}

QString MainViewModel::PeerTypingUsernameLine() const
{
    if (!IsPeerTyping())
        return QString();
    const std::optional<QString> id = TypingPeerServiceId();
    const bool group = IsSelectedConversationGroup();
    const QString name = group ? FormatQuoteAuthorName(id) : SelectedConversationTitle();
    std::optional<QString> username = LookupQuoteAuthorUsername(id);
    // Only a one-to-one chat may fall back to the row's username; in a group the row stands for
    // the group, not the person typing.
    if (!username && !group)
        username = LookupPeerUsername();
    return Core::Util::ConversationUsername::ForListRow(username.value_or(QString()), name).value_or(QString());
}

// ---- Hide and block -----------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::ToggleHideChatAsync()
{
    CloseChatMenu();
    // A shared reference, so the row outlives both the cleared selection and the reload that may
    // replace it.
    const ConversationRow c = m_selectedHold;
    if (!c || !IsSelectedConversationDirect() || IsNoteToSelf())
        co_return;
    const bool hide = !c->IsHidden();
    try {
        // The chat is closed before it is hidden, since selecting a hidden chat unhides it.
        // Closing also stores its draft through the selection hook.
        if (hide)
            clearSelection();
        auto changing = client()->SetConversationHiddenAsync(c->Id(), hide);
        co_await std::move(changing);
        auto reloading = RefreshConversationsAsync(hide ? std::nullopt : std::optional<QString>(c->Id()));
        co_await std::move(reloading);
        CloseChatSettings();
        setStatusText(hide ? QStringLiteral("已从列表隐藏") : QStringLiteral("已重新显示"));
    } catch (const std::exception &e) {
        setStatusText(QStringLiteral("隐藏失败：") + RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::ToggleBlockChatAsync()
{
    CloseChatMenu();
    const ConversationRow c = m_selectedHold;
    // Unlike hiding, blocking also works for groups; a selected row is all it needs.
    if (!c)
        co_return;
    // The direction is fixed before the first await and used for the call, the reload and the
    // status text, so a row changed meanwhile cannot flip the message.
    const bool block = !c->IsBlocked();
    try {
        auto changing = client()->SetConversationBlockedAsync(c->Id(), block);
        co_await std::move(changing);
        auto reloading = RefreshConversationsAsync(block ? std::nullopt : std::optional<QString>(c->Id()));
        co_await std::move(reloading);
        if (block) {
            auto blocked = RefreshBlockedConversationsAsync();
            co_await std::move(blocked);
        }
        setStatusText(block ? QStringLiteral("已屏蔽") : QStringLiteral("已取消屏蔽"));
    } catch (const std::exception &e) {
        setStatusText(QStringLiteral("屏蔽失败：") + RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::ToggleHideStoryAsync()
{
    CloseChatMenu();
    const ConversationRow c = m_selectedHold;
    if (!c || !CanHideStory())
        co_return;
    // Decided once from the row as it is now; the reloads below may replace that row.
    const bool hide = !c->HideStory();
    try {
        auto changing = client()->SetConversationHideStoryAsync(c->Id(), hide);
        co_await std::move(changing);
        auto reloading = RefreshConversationsAsync(c->Id());
        co_await std::move(reloading);
        // The stories are read again after the chats, so both views follow the new setting.
        auto stories = RefreshStoriesAsync();
        co_await std::move(stories);
        setStatusText(hide ? QStringLiteral("已隐藏对方动态") : QStringLiteral("已重新显示对方动态"));
    } catch (const std::exception &e) {
        setStatusText(QStringLiteral("更新动态可见性失败：") + RootMessage(e));
    }
}

// ---- Navigation ---------------------------------------------------------------------------------

bool MainViewModel::canNavigate() const
{
    return IsRegistered() && !SettingsOpen() && !IsNewChatOpen() && m_mainNavTab == ViewModels::MainNavTab::Chats;
}

bool MainViewModel::SelectAdjacentConversation(int delta, bool unreadOnly)
{
    if (!canNavigate())
        return false;
    // Stays -1 when no chat is open or when the open one is not in the filtered list; the index
    // helpers receive it as it is.
    int current = -1;
    if (const auto key = SelectedConversationId())
        for (int i = 0; i < m_filteredConversations.size(); ++i)
            if (m_filteredConversations[i]->Id().compare(*key, Qt::CaseInsensitive) == 0) {
                current = i;
                break;
            }
    std::optional<int> target;
    if (!unreadOnly) {
        target = Core::Util::ConversationNav::NextIndex(current, int(m_filteredConversations.size()), delta);
    } else {
        QList<bool> unread;
        // A chat marked unread by hand counts just like one with unread messages.
        for (const ConversationRow &row : m_filteredConversations)
            unread << (row->UnreadCount() > 0 || row->IsMarkedUnread());
        target = Core::Util::ConversationNav::NextUnreadIndex(current, unread, delta);
    }
    // The helper's result is checked against the list before it is used as an index, so an empty
    // list ends here.
    if (!target || *target < 0 || *target >= m_filteredConversations.size())
        return false;
    // Landing on the chat already open is a success, but selects nothing.
    if (*target != current)
        selectRow(m_filteredConversations[*target]);
    return true;
}

bool MainViewModel::TryJumpToConversation(int zeroBasedIndex)
{
    if (!canNavigate())
        return false;
    // True says that navigation was allowed, not that a chat opened: index 5 in a list of three
    // returns true and changes nothing. Callers that need to know check the size themselves, as
    // JumpToConversationFromMenu does.
    if (zeroBasedIndex < 0 || zeroBasedIndex >= m_filteredConversations.size())
        return true;
    const ConversationRow &row = m_filteredConversations[zeroBasedIndex];
    if (!sameId(SelectedConversationId(), row->Id()))
        selectRow(row);
    return true;
}

bool MainViewModel::SelectNextConversationFromMenu()
{
    closeListMenus();
    // False also comes back when navigation is not allowed, for example on another tab, and the
    // same status text is shown then. The three other stepping commands work alike.
    if (SelectAdjacentConversation(+1, false))
        return true;
    setStatusText(QStringLiteral("没有下一个会话"));
    return false;
}

bool MainViewModel::SelectPreviousConversationFromMenu()
{
    closeListMenus();
    if (SelectAdjacentConversation(-1, false))
        return true;
    setStatusText(QStringLiteral("没有上一个会话"));
    return false;
}

bool MainViewModel::SelectNextUnreadConversationFromMenu()
{
    closeListMenus();
    if (SelectAdjacentConversation(+1, true))
        return true;
    setStatusText(QStringLiteral("没有下一条未读"));
    return false;
}

bool MainViewModel::SelectPreviousUnreadConversationFromMenu()
{
    closeListMenus();
    if (SelectAdjacentConversation(-1, true))
        return true;
    setStatusText(QStringLiteral("没有上一条未读"));
    return false;
}

bool MainViewModel::JumpToConversationFromMenu(int index)
{
    // Indexed by the zero-based position; the first entry is empty because index 0 has its own
    // message below.
    static const char16_t *const ordinals[] = {u"",       u"第二个", u"第三个", u"第四个", u"第五个",
                                               u"第六个", u"第七个", u"第八个", u"第九个"};
    closeListMenus();
    if (index < 0 || index > 8)
        return false;
    if (index == 0) {
        // The emptiness test is needed because TryJumpToConversation(0) returns true even for an
        // empty list.
        if (TryJumpToConversation(0) && !m_filteredConversations.isEmpty())
            return true;
        setStatusText(QStringLiteral("列表里没有会话"));
        return false;
    }
    // Index 3 means the fourth chat, so the list must hold at least four. The jump can still
    // return false, without a status text, when navigation is not allowed.
    if (m_filteredConversations.size() > index)
        return TryJumpToConversation(index);
    setStatusText(QStringLiteral("列表里没有") + QString::fromUtf16(ordinals[index]) + QStringLiteral("会话"));
    return false;
}

bool MainViewModel::CopyConversationTitleFromMenu()
{
    closeListMenus();
    const auto *row = SelectedRow();
    // A selected object that is not a row has no title here and ends in the status message.
    const QString title = row ? row->Title().trimmed() : QString();
    if (title.isEmpty()) {
        setStatusText(QStringLiteral("没有会话名"));
        return false;
    }
    CopyTextToClipboard(title);
    return true;
}

bool MainViewModel::CopyConversationSubtitleFromMenu()
{
    closeListMenus();
    if (!SelectedConversation())
        return false;
    if (IsPeerTyping()) {
        setStatusText(QStringLiteral("正在输入，没有可复制的副标题"));
        return false;
    }
    const QString subtitle = SelectedConversationSubtitle().trimmed();
    if (subtitle.isEmpty()) {
        setStatusText(QStringLiteral("没有会话副标题"));
        return false;
    }
    CopyTextToClipboard(subtitle);
    return true;
}

bool MainViewModel::TryCloseSelectedConversation()
{
    closeListMenus();
    if (!SelectedConversation() || SettingsOpen() || IsNewChatOpen())
        return false;
    // Goes through the setter, so closing stores the draft, stops the typing notice and shuts the
    // panels just as a change of chat does.
    setSelectedConversation(nullptr);
    return true;
}

bool MainViewModel::TryMarkSelectedUnread()
{
    if (!SelectedConversation() || SettingsOpen() || IsNewChatOpen())
        return false;
    // Runs in the background: the true returned below means that the command was started, not that
    // the chat is already marked.
    Corvanti::fireAndForget(runCommandAsync(MarkChatUnreadAsync()), QStringLiteral("MarkChatUnreadAsync"));
    return true;
}

QCoro::Task<void> MainViewModel::OpenConversationFromNotificationAsync(QString conversationId)
{
    if (conversationId.trimmed().isEmpty() || !IsRegistered())
        co_return;
    // Settings and the new-chat panel are closed and the tab is switched before the chat is looked
    // up, so the user sees the chat list even if the chat is not found.
    setSettingsOpen(false);
    if (IsNewChatOpen())
        CloseNewChat();
    SetMainNavTab(ViewModels::MainNavTab::Chats);
    ConversationRow row = findRow(m_conversations, conversationId);
    // A chat not yet in the list gets one reload and one more lookup; if it is still absent the
    // method ends without changing the selection.
    if (!row) {
        const std::weak_ptr<int> alive = m_alive;
        auto reloading = RefreshConversationsAsync(conversationId);
        co_await std::move(reloading);
        if (alive.expired())
            co_return;
        row = findRow(m_conversations, conversationId);
    }
    if (!row)
        co_return;
    // The archive view is matched to the chat first, because the lookup in the filtered list below
    // depends on which chats that view shows.
    if (ShowArchivedChats() != row->IsArchived())
        setShowArchivedChats(row->IsArchived());
    // A chat the filter hides opens anyway (the selection unhides a hidden one).
    const ConversationRow visible = findRow(m_filteredConversations, row->Id());
    selectRow(visible ? visible : row);
}

} // namespace Quelvan::Controls::ViewModels
