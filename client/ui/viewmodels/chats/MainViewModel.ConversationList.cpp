// The chat list: the reload from the facade into new rows, the three filters, the unread badge,
// the avatar pump, the row menu, and the global message search that feeds the filter.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/conversations/ConversationTexts.h"
#include "client/core/identity/Usernames.h"
#include "client/core/text/TextStyleCodec.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include <QHash>

namespace Quelvan::Controls::ViewModels {

using Core::Models::Conversation;

namespace {

bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// Case is ignored. QString finds an empty q in any value, so ApplyConversationFilter asks
// matchesFilter only when there is a text.
bool contains(const QString &value, const QString &q)
{
    return value.contains(q, Qt::CaseInsensitive);
}

// Properties whose value follows from the filter text. The nine CanOpen names belong here because
// CanOpenGlobalSearchHit also tests HasConversationFilter, so typing or clearing a text can switch
// them without the hits changing. A getter that starts to read the filter needs its name added
// here.
const char *const FilterDependents[] = {
    "HasConversationFilter",         "HasEmptyConversationFilter",   "HasGlobalSearchHits",
    "CanOpenFirstGlobalSearchHit",   "CanOpenSecondGlobalSearchHit", "CanOpenThirdGlobalSearchHit",
    "CanOpenFourthGlobalSearchHit",  "CanOpenFifthGlobalSearchHit",  "CanOpenSixthGlobalSearchHit",
    "CanOpenSeventhGlobalSearchHit", "CanOpenEighthGlobalSearchHit", "CanOpenNinthGlobalSearchHit"};

// Properties that follow from the hit list. The same names stand in the raise call of
// ResetConversationLists, so a further hit command has to be added in both places.
const char *const HitDependents[] = {"GlobalSearchHits",
                                     "HasGlobalSearchHits",
                                     "CanOpenFirstGlobalSearchHit",
                                     "CanOpenSecondGlobalSearchHit",
                                     "CanOpenThirdGlobalSearchHit",
                                     "CanOpenFourthGlobalSearchHit",
                                     "CanOpenFifthGlobalSearchHit",
                                     "CanOpenSixthGlobalSearchHit",
                                     "CanOpenSeventhGlobalSearchHit",
                                     "CanOpenEighthGlobalSearchHit",
                                     "CanOpenNinthGlobalSearchHit"};

} // namespace

// ---- Commands -----------------------------------------------------------------------------------

void MainViewModel::initializeChatCommands()
{
    addCommand(QStringLiteral("CloseConversationListMenu"), [this](const QVariant &) { CloseConversationListMenu(); });
    addAsyncCommand(QStringLiteral("ToggleHideChatAsync"), [this](const QVariant &) { return ToggleHideChatAsync(); });
    addAsyncCommand(QStringLiteral("ToggleBlockChatAsync"),
                    [this](const QVariant &) { return ToggleBlockChatAsync(); });
    addAsyncCommand(QStringLiteral("ToggleHideStoryAsync"),
                    [this](const QVariant &) { return ToggleHideStoryAsync(); });
}

// ---- Properties ---------------------------------------------------------------------------------

void MainViewModel::setConversationFilter(const QString &value)
{
    // An equal text ends here, so setting it again neither restarts the search nor notifies.
    if (m_ConversationFilter == value)
        return;
    // Changing signals go out while the old text is still readable, changed signals only after the
    // new one is stored.
    for (const char *d : {"ConversationFilter"})
        emit PropertyChanging(QString::fromLatin1(d));
    for (const char *d : FilterDependents)
        emit PropertyChanging(QString::fromLatin1(d));
    m_ConversationFilter = value;
    // The rows are filtered at once by title, preview, id and username. Matches inside messages
    // arrive later, when the search started on the next line answers and filters the rows a second
    // time.
    ApplyConversationFilter();
    // False asks for the pause of GlobalSearchDelayMs. Each further keystroke stops the waiting
    // search, so typing "abc" quickly sends one query for "abc" rather than three.
    Corvanti::fireAndForget(RefreshGlobalSearchAsync(false), QStringLiteral("RefreshGlobalSearchAsync"));
    emit PropertyChanged(QStringLiteral("ConversationFilter"));
    // Sent after filtering, so a listener that reads the rows from its handler gets those of the
    // new text.
    for (const char *d : FilterDependents)
        emit PropertyChanged(QString::fromLatin1(d));
}

void MainViewModel::setShowPinnedChats(const bool &value)
{
    if (m_ShowPinnedChats == value)
        return;
    announceChanging("ShowPinnedChats",
                     {"IsShowingAllChats", "IsShowingPinnedChats", "MobileInboxTitle", "MobileInboxSubtitle"});
    m_ShowPinnedChats = value;
    // The rows are rebuilt between storing the flag and announcing it, so whoever reacts to
    // ShowPinnedChats already finds the matching list.
    ApplyConversationFilter();
    announceChanged("ShowPinnedChats",
                    {"IsShowingAllChats", "IsShowingPinnedChats", "MobileInboxTitle", "MobileInboxSubtitle"});
}

void MainViewModel::setShowArchivedChats(const bool &value)
{
    if (m_ShowArchivedChats == value)
        return;
    announceChanging("ShowArchivedChats", {"ArchivedListLabel"});
    m_ShowArchivedChats = value;
    // Archived and other chats are never shown together: the flag swaps one set for the other, and
    // ApplyConversationFilter has to run for the swap to show.
    ApplyConversationFilter();
    announceChanged("ShowArchivedChats", {"ArchivedListLabel"});
}

void MainViewModel::setChatSearchQuery(const QString &value)
{
    // Every change of the text reloads the timeline: the hits, or the newest page once it is blank.
    if (set(m_ChatSearchQuery, value, "ChatSearchQuery",
            {"HasChatSearchHits", "ChatSearchHitLabel", "CanStepChatSearch"}))
        Corvanti::fireAndForget(LoadMessagesAsync(SelectedConversation()), QStringLiteral("LoadMessagesAsync"));
}

int MainViewModel::ConversationCount() const
{
    return int(m_conversations.size());
}

bool MainViewModel::HasFilteredConversations() const
{
    return !m_filteredConversations.isEmpty();
}

// Finds a chat by id without regard to case and returns the first such row, or null. It is a
// linear walk; searchAsync builds a hash instead because it looks up one chat per hit.
MainViewModel::ConversationRow MainViewModel::findRow(const QList<ConversationRow> &rows, const QString &id) const
{
    for (const ConversationRow &row : rows)
        if (row->Id().compare(id, Qt::CaseInsensitive) == 0)
            return row;
    return nullptr;
}

void MainViewModel::ResetConversationLists()
{
    // Stopping the search and raising its generation work together: the stop cancels the wait or
    // the query, and the generation drops an answer that is already on its way and would refill
    // the hits cleared below.
    if (m_globalSearchCts)
        m_globalSearchCts->request_stop();
    ++m_globalSearchGeneration;
    // A pump already posted and pictures still being decoded compare their generation with this
    // one and give up.
    ++m_avatarGeneration;
    m_avatarQueue.clear();
    m_conversations.clear();
    m_filteredConversations.clear();
    m_globalSearchHits.clear();
    // matchesFilter reads this set, so matches left in it would let rows through for a search that
    // is gone.
    m_messageMatchConversationIds.clear();
    clearTimeline();
    raise({"Conversations", "FilteredConversations", "GlobalSearchHits", "HasGlobalSearchHits",
           "CanOpenFirstGlobalSearchHit", "CanOpenSecondGlobalSearchHit", "CanOpenThirdGlobalSearchHit",
           "CanOpenFourthGlobalSearchHit", "CanOpenFifthGlobalSearchHit", "CanOpenSixthGlobalSearchHit",
           "CanOpenSeventhGlobalSearchHit", "CanOpenEighthGlobalSearchHit", "CanOpenNinthGlobalSearchHit",
           "IsShowingRelinkBanner", "Messages"});
}

// ---- Reload -------------------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::RefreshConversationsAsync(std::optional<QString> preferConversationId)
{
    // Remembered before the wait, to tell afterwards whether the user changed chats while the list
    // was loading.
    const std::optional<QString> selectedAtStart = SelectedConversationId();
    std::optional<QString> keep = selectedAtStart;
    if (!keep)
        keep = preferConversationId;
    // Reloads are numbered when they are asked for. If 5 and 6 overlap and 6 answers first,
    // m_conversationListShown becomes 6 and 5 is dropped. If 5 answers first it is shown, and 6
    // replaces it.
    const quint64 asked = ++m_conversationListsAsked;
    // Taken before the first wait: a view model gone meanwhile is not read again.
    const std::weak_ptr<int> alive = m_alive;
    auto listing = client()->ListConversationsAsync(MaxListedConversations);
    const QList<Conversation> listed = co_await std::move(listing);
    if (alive.expired())
        co_return;
    // A reload asked later has already shown its answer: this one would bring back an older list
    // (without a chat opened since, for one) and undo the selection made on the newer.
    if (asked < m_conversationListShown)
        co_return;
    m_conversationListShown = asked;

    // Each reload makes new row objects, so row pointers from before it no longer belong to the
    // list. What must survive, such as the selection, is found again by id.
    QList<ConversationRow> rows;
    rows.reserve(listed.size());
    for (const Conversation &c : listed)
        rows.append(WrapConversation(c));
    m_conversations = std::move(rows);
    raise({"Conversations"});
    // The queue is built from m_conversations, so it has to come after the rows were replaced. The
    // same goes for the filter and the badge on the next lines.
    QueueConversationAvatars();
    ApplyConversationFilter();
    RecalcUnreadBadge();

    // The hits carry titles and username lines taken from the rows, so they are built again for
    // the new ones. True skips the typing pause, as nobody is typing here.
    auto searching = RefreshGlobalSearchAsync(true);
    co_await std::move(searching);
    if (alive.expired())
        co_return;
    if (!m_conversations.isEmpty())
        setNeedsRelinkForContacts(false);
    raise({"IsShowingRelinkBanner", "IsShowingConversationList"});
    const std::optional<QString> selectedNow = SelectedConversationId();
    // The wait may have changed the selection. With A open at the start and B open now, keep
    // becomes B; with A closed meanwhile, keep is emptied and the reload does not bring A back.
    if (!SelectedConversation())
        keep.reset();
    else if (!selectedAtStart || selectedNow->compare(*selectedAtStart, Qt::CaseInsensitive) != 0)
        keep = selectedNow; // opened while the list was loading: the newer choice stays
    // Without chats there is nothing to select, and a registered account is told its number
    // instead.
    if (m_conversations.isEmpty()) {
        clearSelection();
        if (IsRegistered()) {
            auto reading = RegisteredNumberAsync();
            const QString number = co_await std::move(reading);
            // Reading the number was another wait, so the view model has to be checked again
            // before its status is written.
            if (alive.expired())
                co_return;
            setStatusText(QStringLiteral("已注册: ") + number);
        }
    } else if (m_blockAutoOpen != 0) {
        // A non-zero m_blockAutoOpen keeps a reload from opening a chat.
        // RestoreConversationSelection tests the same value, because the posted call below may run
        // after it has changed.
        clearSelection();
    } else {
        RestoreConversationSelection(keep);
        if (keep && !keep->isEmpty()) {
            // Once more after the views have taken the new collections.
            m_post([this, alive, id = *keep] {
                if (alive.expired())
                    return;
                // Another chat opened meanwhile (by the user or a command) stays open.
                const std::optional<QString> current = SelectedConversationId();
                // The ids are compared rather than the rows, since another reload may have
                // replaced the row object while the chat stayed the same.
                if (current && current->compare(id, Qt::CaseInsensitive) != 0)
                    return;
                RestoreConversationSelection(id);
            });
        } else {
            clearSelection();
        }
    }
}

QCoro::Task<bool> MainViewModel::RefreshConversationsFromMenuAsync()
{
    setIsChatMenuOpen(false);
    setIsConversationListMenuOpen(false);
    // Without registration the facade is not asked, and the false result tells the menu that no
    // reload took place.
    if (!IsRegistered()) {
        bool refused = false;
        co_return refused;
    }
    auto reloading = RefreshConversationsAsync(std::nullopt);
    co_await std::move(reloading);
    bool done = true;
    co_return done;
}

MainViewModel::ConversationRow MainViewModel::WrapConversation(const Conversation &model)
{
    // The row can outlive this view model, for instance while a picture for it is being decoded.
    // Its callbacks therefore carry the weak m_alive token and test it before they touch the
    // captured pointer.
    auto row = BindCopyUsername(std::make_shared<ConversationItemViewModel>(model, m_now));
    const std::weak_ptr<int> alive = m_alive;
    row->ListMenuRequested = [this, alive](ConversationItemViewModel *r) {
        if (!alive.expired())
            OpenConversationListMenu(r);
    };
    row->AvatarLoaded = [this, alive](ConversationItemViewModel *r) {
        if (!alive.expired())
            OnConversationAvatarLoaded(r);
    };
    return row;
}

// ---- Filter -------------------------------------------------------------------------------------

bool MainViewModel::matchesFilter(const ConversationItemViewModel &row, const QString &q) const
{
    // The cheap comparisons come first and any single match is enough to keep the row.
    if (contains(row.Title(), q) || contains(row.Preview(), q))
        return true;
    if (row.ServiceId() && contains(*row.ServiceId(), q))
        return true;
    if (!row.IsGroup()) {
        // Typed "@" signs are tolerated. For the full name alice.42 the text "@ali" is found in
        // "@alice.42", while "@lice" is not; cut to "lice" it is found in the bare name.
        if (const auto full = Core::Util::UsernameNickname::TryNormalizeFull(row.UsernameText())) {
            qsizetype at = 0;
            while (at < q.size() && q.at(at) == u'@')
                ++at;
            if (contains(u'@' + *full, q) || contains(*full, q.mid(at)))
                return true;
        }
    }
    // Keeps a chat whose messages contain the text though its row does not. The set comes from the
    // last search that answered, so just after a keystroke it still holds the matches of the text
    // before. Its keys are case-folded, and so must be the id asked for.
    return m_messageMatchConversationIds.contains(row.Id().toCaseFolded());
}

void MainViewModel::ApplyConversationFilter()
{
    const QString q = ConversationFilter().trimmed();
    const bool archived = ShowArchivedChats();
    const bool pinnedOnly = ShowPinnedChats();
    QList<ConversationRow> visible;
    visible.reserve(m_conversations.size());
    for (const ConversationRow &row : m_conversations) {
        // A blocked chat is left out whatever is typed, and the archive flag has to be equal, so a
        // search looks only in the half of the list being shown.
        if (row->IsBlocked() || row->IsArchived() != archived)
            continue;
        // A hidden chat is left out of the plain list but can be found by typing: with no text a
        // hidden row is skipped, with a text only the match counts.
        if (q.isEmpty() ? row->IsHidden() : !matchesFilter(*row, q))
            continue;
        if (pinnedOnly && !row->IsPinned())
            continue;
        visible.append(row);
    }
    m_filteredConversations = std::move(visible);
    raise({"FilteredConversations", "IsShowingRelinkBanner", "IsShowingConversationList"});
    // A selected chat the filter hides stays open; its new row takes its place when there is one.
    QObject *selected = SelectedConversation();
    // With no chat open there is no selection to carry over to the new rows.
    if (!selected)
        return;
    // The comparison is by object. If the selected row itself is in the new list, selecting it
    // again would be wasted work.
    for (const ConversationRow &row : m_filteredConversations)
        if (row.get() == selected)
            return;
    // Reached when the selected object is not listed, typically after a reload. The row with the
    // same id takes over, so the open chat is tied to a row that the list and the badge still
    // update.
    if (const auto key = SelectedConversationId())
        if (const ConversationRow row = findRow(m_filteredConversations, *key))
            selectRow(row);
}

void MainViewModel::RestoreConversationSelection(const std::optional<QString> &conversationId)
{
    // The emptiness test is repeated here because the posted call can arrive after the lists were
    // cleared.
    if (m_blockAutoOpen != 0 || m_conversations.isEmpty() || !conversationId || conversationId->isEmpty()) {
        clearSelection();
        return;
    }
    // The search runs over the filtered rows, so an id that the present filters leave out ends
    // with no selection.
    const ConversationRow row = findRow(m_filteredConversations, *conversationId);
    if (!row)
        clearSelection();
    else if (row.get() != SelectedConversation())
        selectRow(row);
}

// ---- Badge and avatars --------------------------------------------------------------------------

void MainViewModel::RecalcUnreadBadge()
{
    // Summed from zero over the unfiltered rows, so neither the search text nor the pinned or
    // archived view changes the badge. ForChat receives the mute, block and hidden flags and the
    // setting for muted chats. Its second argument is true only for a chat that is unread with a
    // count of 0: count 0 and HasUnread give true, count 3 gives false.
    int sum = 0;
    for (const ConversationRow &row : m_conversations)
        sum += Core::Util::UnreadBadge::ForChat(row->UnreadCount(), row->UnreadCount() == 0 && row->HasUnread(),
                                                row->IsMuted(), row->IsBlocked(), row->IsHidden(), CountMutedInBadge());
    setUnreadBadgeCount(sum);
}

void MainViewModel::QueueConversationAvatars()
{
    // A reload drops what is still queued for the old rows.
    const quint64 generation = ++m_avatarGeneration;
    m_avatarQueue.clear();
    for (const ConversationRow &row : m_conversations)
        if (row->CanLoadAvatar())
            m_avatarQueue.append(row);
    // The open chat's picture goes first. With A, B, C queued and C open the order becomes C, A,
    // B. The loop starts at 1 because a row at 0 is in front already.
    if (const auto key = SelectedConversationId()) {
        for (qsizetype i = 1; i < m_avatarQueue.size(); ++i)
            if (m_avatarQueue[i]->Id().compare(*key, Qt::CaseInsensitive) == 0) {
                m_avatarQueue.move(i, 0);
                break;
            }
    }
    if (m_avatarQueue.isEmpty())
        return;
    const std::weak_ptr<int> alive = m_alive;
    // Posted rather than called, so the caller finishes the reload before the first picture is
    // started.
    m_post([this, alive, generation] {
        if (!alive.expired())
            pumpAvatars(generation);
    });
}

void MainViewModel::pumpAvatars(quint64 generation)
{
    // A turn posted for an earlier queue must not take rows from the present one, which has a pump
    // of its own.
    if (generation != m_avatarGeneration)
        return;
    const std::weak_ptr<int> alive = m_alive;
    // Starts at most AvatarsPerTurn rows and then posts itself again, so a long list does not hold
    // up the other work of this thread. If the limit were 4, ten rows would take turns of 4, 4 and
    // 2. A row that can no longer load still uses one place of its turn.
    for (int n = 0; n < AvatarsPerTurn && !m_avatarQueue.isEmpty(); ++n) {
        ConversationRow row = m_avatarQueue.takeFirst();
        if (!row->CanLoadAvatar())
            continue;
        // Decoded on the pool, applied here; a newer reload's rows make this one moot.
        auto apply = [](ConversationRow row, std::weak_ptr<int> alive, quint64 generation,
                        MainViewModel *vm) -> QCoro::Task<void> {
            // The path is copied before the worker starts, so the worker never reads the row,
            // which belongs to this thread.
            const std::optional<QString> path = row->AvatarPath();
            auto decoding = Corvanti::runOnWorker([path] { return ConversationItemViewModel::TryLoadAvatar(path); });
            QImage image = co_await std::move(decoding);
            // The order of the two tests matters: vm is a plain pointer and may be read only once
            // alive shows that the view model still exists.
            if (alive.expired() || generation != vm->m_avatarGeneration)
                co_return;
            row->ApplyAvatar(std::move(image));
        };
        // Everything goes in as arguments because those are kept in the coroutine's own frame.
        // Captures would live in the lambda, which is gone at the end of this loop pass while the
        // decoding still runs.
        Corvanti::fireAndForget(apply(std::move(row), alive, generation, this), QStringLiteral("LoadAvatar"));
    }
    if (!m_avatarQueue.isEmpty())
        m_post([this, alive, generation] {
            if (!alive.expired())
                pumpAvatars(generation);
        });
}

void MainViewModel::OnConversationAvatarLoaded(ConversationItemViewModel *row)
{
    // The header shows the picture of the open chat only, so a picture for any other row raises
    // nothing here.
    if (row && row == SelectedConversation())
        raise({"SelectedConversationHasAvatar", "SelectedConversationAvatar"});
}

// ---- Row menu -----------------------------------------------------------------------------------

void MainViewModel::OpenConversationListMenu(ConversationItemViewModel *row)
{
    if (SettingsOpen() || IsNewChatOpen() || IsForwardPickerOpen() || !row)
        return;
    // The raw pointer from the callback is turned into a shared one by looking it up. A row in
    // neither list, such as one left from before a reload, opens no menu.
    ConversationRow held;
    for (const QList<ConversationRow> *rows : {&m_conversations, &m_filteredConversations})
        for (const ConversationRow &r : *rows)
            if (r.get() == row)
                held = r;
    if (!held)
        return;
    setIsAttachMenuOpen(false);
    setIsEmojiPickerOpen(false);
    setIsChatMenuOpen(false);
    setIsMessageContextMenuOpen(false);
    // Closing first makes the open below a real change even when the menu moves from one row
    // straight to another, so its labels are announced again for the new row.
    setIsConversationListMenuOpen(false);
    // The menu is the row's: the chat on screen stays (a right click is not an opening click).
    m_listMenuRow = held;
    setIsConversationListMenuOpen(true);
}

MainViewModel::ConversationRow MainViewModel::chatActionRow() const
{
    // A menu command acts on the row the menu was opened for and otherwise on the selected chat.
    // The remembered row counts only while the menu is open, so a command that closes the menu has
    // to fetch its row before that.
    return IsConversationListMenuOpen() && m_listMenuRow ? m_listMenuRow : m_selectedHold;
}

void MainViewModel::CloseConversationListMenu()
{
    setIsConversationListMenuOpen(false);
}

void MainViewModel::closeListMenus()
{
    setIsChatMenuOpen(false);
    setIsConversationListMenuOpen(false);
}

// ---- Drafts -------------------------------------------------------------------------------------

MainViewModel::RememberedDraft MainViewModel::RememberDraft(const QString &conversationId, const QString &draft,
                                                            const QList<Core::Models::MessageTextStyle> &styles)
{
    // A blank draft leaves Text and Styles empty, and storing these erases the draft the row had.
    // For a real text the styles are converted together with the trimming, so that they fit the
    // text that is kept.
    RememberedDraft out;
    const QString trimmed = draft.trimmed();
    if (!trimmed.isEmpty()) {
        out.Text = trimmed;
        out.Styles = Core::Util::TextStyleCodec::ForTrimmed(styles, draft, trimmed);
    }
    if (const ConversationRow row = findRow(m_conversations, conversationId))
        if (row->Draft == out.Text && row->DraftStyles == out.Styles) {
            // Tells the caller that the row already held this draft, and leaves both lists
            // untouched.
            out.Unchanged = true;
            return out;
        }
    // Both lists usually share their row objects, and writing the same draft twice to one object
    // changes nothing.
    for (const QList<ConversationRow> *rows : {&m_conversations, &m_filteredConversations})
        for (const ConversationRow &row : *rows)
            if (row->Id().compare(conversationId, Qt::CaseInsensitive) == 0) {
                row->Draft = out.Text;
                row->DraftStyles = out.Styles;
            }
    return out;
}

// ---- Global search ------------------------------------------------------------------------------

bool MainViewModel::CanOpenGlobalSearchHit(int index) const
{
    // The index counts from zero: with three hits 0, 1 and 2 pass. Hits alone are not enough, a
    // filter text must be present too.
    return HasConversationFilter() && index >= 0 && m_globalSearchHits.size() > index;
}

bool MainViewModel::HasMessageMatch(const QString &conversationId) const
{
    return m_messageMatchConversationIds.contains(conversationId.toCaseFolded());
}

void MainViewModel::setSelectedGlobalSearchHit(GlobalSearchHitViewModel *hit)
{
    if (hit == m_selectedGlobalSearchHit)
        return;
    m_selectedGlobalSearchHit = hit;
    // The hold is filled only from the present list, so a pointer that is not in it becomes the
    // selection but opens nothing. The shared pointer keeps the hit alive after
    // ReplaceGlobalSearchHits drops the list.
    m_selectedGlobalSearchHitHold.reset();
    for (const SearchHit &h : m_globalSearchHits)
        if (h.get() == hit)
            m_selectedGlobalSearchHitHold = h;
    if (m_selectedGlobalSearchHitHold)
        Corvanti::fireAndForget(runCommandAsync(OpenGlobalSearchHitAsync(m_selectedGlobalSearchHitHold)),
                                QStringLiteral("OpenGlobalSearchHitAsync"));
    raise({"SelectedGlobalSearchHit"});
}

QCoro::Task<void> MainViewModel::RefreshGlobalSearchAsync(bool immediate)
{
    // This method is not a coroutine: the old search is stopped, the generation raised and, for a
    // blank text, the hits cleared before it returns, even for a caller that does not await the
    // task.
    const QString q = ConversationFilter().trimmed();
    if (m_globalSearchCts)
        m_globalSearchCts->request_stop();
    auto cts = std::make_shared<std::stop_source>();
    // The member keeps the stop source reachable for the next call, while the search owns its own
    // share, so replacing the member does not take it away from a search still running.
    m_globalSearchCts = cts;
    const quint64 generation = ++m_globalSearchGeneration;
    if (q.isEmpty()) {
        m_messageMatchConversationIds.clear();
        ReplaceGlobalSearchHits({});
        return []() -> QCoro::Task<void> { co_return; }();
    }
    return searchAsync(q, immediate, std::move(cts), generation);
}

QCoro::Task<void> MainViewModel::searchAsync(QString q, bool immediate, std::shared_ptr<std::stop_source> cts,
                                             quint64 generation)
{
    const std::stop_token token = cts->get_token();
    const std::weak_ptr<int> alive = m_alive;
    // A newer keystroke stops this one; a result that comes late for any reason is still dropped.
    const auto stale = [&] {
        // The expiry test has to stay first, because the generation is a member of the view model
        // that may be gone.
        return alive.expired() || token.stop_requested() || generation != m_globalSearchGeneration;
    };
    try {
        if (!immediate) {
            auto pause = m_delay(GlobalSearchDelayMs, token);
            co_await std::move(pause);
            if (stale())
                co_return;
        }
        auto searching = client()->SearchAllMessagesAsync(q, MaxGlobalSearchHits, token);
        const QList<Core::Models::ChatMessage> found = co_await std::move(searching);
        if (stale())
            co_return;
        // Ids are case-folded on both sides, so a message finds its chat whatever the spelling of
        // the id. A message whose chat is not listed gets a null row and, below, the general
        // title.
        QHash<QString, ConversationRow> byId;
        for (const ConversationRow &row : m_conversations)
            byId.insert(row->Id().toCaseFolded(), row);
        QList<SearchHit> hits;
        QSet<QString> matched;
        const qint64 now = NowMs();
        for (const Core::Models::ChatMessage &m : found) {
            const ConversationRow row = byId.value(m.ConversationId.toCaseFolded());
            const QString title =
                row && !row->Title().trimmed().isEmpty() ? row->Title().trimmed() : QStringLiteral("聊天");
            // A group has no username, so its hits get an empty line and no copy action.
            const QString username = row && !row->IsGroup() ? row->UsernameText() : QString();
            auto hit = std::make_shared<GlobalSearchHitViewModel>(m, title, q, now);
            hit->SetUsernameLine(Core::Util::ConversationUsername::ForListRow(username, title).value_or(QString()));
            if (hit->HasUsernameLine()) {
                // The callback is stored in the hit itself. Capturing the shared pointer would
                // make the hit own itself and never be freed; the raw pointer is valid as long as
                // the callback exists.
                GlobalSearchHitViewModel *raw = hit.get();
                hit->CopyUsername = [this, raw, alive] {
                    if (!alive.expired() && raw->HasUsernameLine())
                        CopyTextToClipboard(raw->UsernameLine());
                };
            }
            matched.insert(m.ConversationId.toCaseFolded());
            hits.append(std::move(hit));
        }
        // Stored before the filter runs again, since matchesFilter reads it to bring in chats
        // found only through their messages.
        m_messageMatchConversationIds = std::move(matched);
        ReplaceGlobalSearchHits(std::move(hits));
        ApplyConversationFilter();
    } catch (const Corvanti::OperationCanceled &) {
    } catch (const std::exception &e) {
        // The failure of a search that has been replaced says nothing about the present text, so
        // it neither reaches the status nor clears the newer hits.
        if (stale())
            co_return;
        setStatusText(QStringLiteral("搜索失败：") + RootMessage(e));
        ReplaceGlobalSearchHits({});
    }
}

void MainViewModel::ReplaceGlobalSearchHits(QList<SearchHit> hits)
{
    // The list is complete before the first notification, so the nine CanOpen values and the list
    // itself are read from the same hits.
    m_globalSearchHits = std::move(hits);
    for (const char *name : HitDependents)
        RaisePropertyChanged(QString::fromLatin1(name));
}

QCoro::Task<void> MainViewModel::RefreshGlobalSearchFromMenuAsync()
{
    closeListMenus();
    if (!HasConversationFilter())
        co_return;
    auto searching = RefreshGlobalSearchAsync(true);
    co_await std::move(searching);
}

bool MainViewModel::OpenGlobalSearch()
{
    closeListMenus();
    if (!IsRegistered())
        return false;
    setSettingsOpen(false);
    SetMainNavTab(ViewModels::MainNavTab::Chats);
    // The new-chat page is closed only when it is open, after settings were closed and the chat
    // tab chosen, so the list with its search field is what remains.
    if (IsNewChatOpen())
        CloseNewChat();
    return true;
}

QCoro::Task<void> MainViewModel::OpenGlobalSearchHitAsync(SearchHit hit)
{
    if (!hit)
        co_return;
    // The id is copied because the reload below builds new hits and rows, and it is the id that
    // finds the chat again.
    const QString id = hit->ConversationId();
    ConversationRow row = findRow(m_conversations, id);
    // A message can be found in a chat the loaded list lacks. One reload is tried, and if the chat
    // is still missing nothing is opened.
    if (!row) {
        const std::weak_ptr<int> alive = m_alive;
        auto reloading = RefreshConversationsAsync(id);
        co_await std::move(reloading);
        if (alive.expired())
            co_return;
        row = findRow(m_conversations, id);
    }
    if (!row)
        co_return;
    // An archived chat is not in the plain list, so the view is switched before the filtered rows
    // are searched below.
    if (row->IsArchived() && !ShowArchivedChats())
        setShowArchivedChats(true);
    // The bar and its text are set before the chat is selected, so the chat opens on the hits of
    // the text that found it.
    setIsChatSearchOpen(true);
    if (ChatSearchQuery() != ConversationFilter())
        setChatSearchQuery(ConversationFilter());
    // Taken from the filtered rows when the chat is among them; a chat that another filter leaves
    // out is opened through its unfiltered row.
    const ConversationRow visible = findRow(m_filteredConversations, row->Id());
    // The flag is up only for the one selectRow call, so the search prepared above belongs to this
    // change of chat and not to the user's next one.
    m_chatSearchForNextChat = true;
    selectRow(visible ? visible : row);
    m_chatSearchForNextChat = false;
}

QCoro::Task<bool> MainViewModel::OpenGlobalSearchHitFromMenuAsync(int index)
{
    closeListMenus();
    if (!CanOpenGlobalSearchHit(index)) {
        bool refused = false;
        co_return refused;
    }
    // The shared pointer is copied out of the list because opening can trigger a reload that
    // replaces the list during the wait.
    const SearchHit hit = m_globalSearchHits.at(index);
    auto opening = OpenGlobalSearchHitAsync(hit);
    co_await std::move(opening);
    bool opened = true;
    co_return opened;
}

} // namespace Quelvan::Controls::ViewModels
