// The calls tab's state: the newest history entries with their titles, the search and missed-calls
// filters, the unseen badge, the selected entry and the editor of an own call link, and the
// history commands (call back, delete, clear, create a call link, the calls menu).

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/calls/CallLinkStorage.h"
#include "common/Tasks.h"

namespace Quelvan::Controls::ViewModels {

using Core::Models::CallHistoryItem;
using Core::Models::DirectCallEndReason;

namespace {

// The colon belongs to the prefix, which makes it nine characters long; the length tests in this
// file rest on that.
const QLatin1StringView CallLinkPrefix{"calllink:"};

bool isCallLinkId(const QString &conversationId)
{
    return conversationId.startsWith(CallLinkPrefix, Qt::CaseInsensitive);
}

// Ids are compared without regard to case. Code that uses an id as a hash key has to fold it
// itself, as the names table in RefreshCallHistoryAsync does with toLower.
bool sameId(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- State --------------------------------------------------------------------------------------

int MainViewModel::CallsUnseenBadgeCount() const
{
    return m_callsUnseenBadgeCount;
}

void MainViewModel::setCallsUnseenBadgeCount(int value)
{
    set(m_callsUnseenBadgeCount, value, "CallsUnseenBadgeCount");
}

void MainViewModel::setCanEditCallLink(const bool &value)
{
    set(m_CanEditCallLink, value, "CanEditCallLink");
}

void MainViewModel::setCallLinkEditName(const QString &value)
{
    set(m_CallLinkEditName, value, "CallLinkEditName");
}

void MainViewModel::setCallLinkRequireAdminApproval(const bool &value)
{
    set(m_CallLinkRequireAdminApproval, value, "CallLinkRequireAdminApproval");
}

// The filtered list is computed on each read and not stored, so the properties derived from it
// must be announced here. The empty-state texts are left out because they depend on the
// missed-calls switch alone.
void MainViewModel::setCallHistoryFilter(const QString &value)
{
    set(m_CallHistoryFilter, value, "CallHistoryFilter",
        {"FilteredCallHistory", "HasEmptyCallHistoryFilter", "HasFilteredCallHistory", "HasNoFilteredCallHistory"});
}

// Announces the empty-state title and subtitle too, since both switch wording with this flag.
void MainViewModel::setIsMissedCallsFilterOn(const bool &value)
{
    set(m_IsMissedCallsFilterOn, value, "IsMissedCallsFilterOn",
        {"FilteredCallHistory", "HasFilteredCallHistory", "HasNoFilteredCallHistory", "CallsEmptyTitle",
         "CallsEmptySubtitle"});
}

void MainViewModel::setSelectedCallHistory(const CallHistoryRow &row)
{
    // When set reports no change, the editor is not loaded again.
    if (!set(m_selectedCallHistory, row, "SelectedCallHistory",
             {"SelectedCallDetailTitle", "SelectedCallDetailSubtitle", "HasSelectedCallHistory",
              "HasNoSelectedCallHistory"}))
        return;
    // Only the load of the newest selection writes the editor.
    const int epoch = ++m_callLinkEditorEpoch;
    Corvanti::fireAndForget(loadCallLinkEditorAsync(row, epoch), QStringLiteral("LoadCallLinkEditorAsync"));
}

// Fills the call link editor for a row, or resets it when the row is not a call link. Row and
// epoch are taken by value, so they stay valid while the coroutine is suspended. QCoro tasks start
// at once, so for a null row the reset is done before setSelectedCallHistory returns.
QCoro::Task<void> MainViewModel::loadCallLinkEditorAsync(CallHistoryRow row, int epoch)
{
    // The coroutine can outlive the view model. This weak reference lives in the coroutine's own
    // frame, so it can be tested after a wait without touching a member; the members may be used
    // only once that test has passed.
    const std::weak_ptr<int> alive = m_alive;
    const auto reset = [this, epoch] {
        if (epoch != m_callLinkEditorEpoch.load())
            return;
        // Editing is switched off before the fields are emptied, and approval falls back to
        // required, the stricter setting.
        setCanEditCallLink(false);
        setCallLinkEditName(QString());
        setCallLinkRequireAdminApproval(true);
    };
    if (!row || !Core::Util::CallLinkStorage::TryRoomIdFromConversation(row->ConversationId()) || !calls()) {
        reset();
        co_return;
    }
    Core::Models::CallLinkRow link;
    try {
        auto reading = calls()->GetStoredCallLinkAsync(row->ConversationId());
        link = co_await std::move(reading);
    } catch (...) {
        co_return;
    }
    // Expiry is tested first because reading the epoch already touches the object.
    if (alive.expired() || epoch != m_callLinkEditorEpoch.load())
        co_return;
    // A row with neither a room id nor a root key counts as not found.
    const bool exists = !link.RoomId.isEmpty() || !link.RootKey.isEmpty();
    setCallLinkEditName(link.Name.value_or(QString()));
    // An unknown link counts as requiring approval.
    setCallLinkRequireAdminApproval(!(link.Restrictions && sameId(*link.Restrictions, QStringLiteral("none"))));
    // Comes last, so the fields already hold this link's values when editing is enabled. A link
    // that was found but has no admin passkey, or carries a deletion time, shows its name and
    // approval setting but stays read-only.
    setCanEditCallLink(exists && link.DeletedAtMs == 0 && !link.AdminPasskey.isEmpty());
}

QList<CallHistoryRow> MainViewModel::FilteredCallHistory() const
{
    // Trimmed, so a filter of spaces alone hides nothing.
    const QString filter = CallHistoryFilter().trimmed();
    QList<CallHistoryRow> out;
    for (const CallHistoryRow &row : m_callHistory) {
        // Both filters must pass: with the switch on and "an" typed, a missed call from "Anna"
        // stays and an answered one from her is dropped. The order of the history is kept.
        if (IsMissedCallsFilterOn() && row->EndReason() != DirectCallEndReason::Missed)
            continue;
        if (!filter.isEmpty() && !row->Title().contains(filter, Qt::CaseInsensitive))
            continue;
        out << row;
    }
    return out;
}

QString MainViewModel::CallsEmptyTitle() const
{
    return IsMissedCallsFilterOn() ? QStringLiteral("没有未接来电") : QStringLiteral("没有通话");
}

QString MainViewModel::CallsEmptySubtitle() const
{
    return IsMissedCallsFilterOn() ? QStringLiteral("未接来电将会在这里显示。") : QStringLiteral("最近的通话将会在这里显示。");
}

QString MainViewModel::SelectedCallDetailTitle() const
{
    return m_selectedCallHistory ? m_selectedCallHistory->Title() : QStringLiteral("No call selected");
}

QString MainViewModel::SelectedCallDetailSubtitle() const
{
    return m_selectedCallHistory ? m_selectedCallHistory->DetailLine()
                                 : QStringLiteral("Start a call from a chat, or view call history on the left.");
}

bool MainViewModel::CanPlaceDirectCall() const
{
    const ConversationItemViewModel *row = SelectedRow();
    if (!row) {
        // A selection the list does not know is taken as a one-to-one chat by its id.
        const std::optional<QString> id = SelectedConversationId();
        // Without a selection there is nothing to call. With one, the id is refused only when the
        // own id is known and equal to it.
        return id && !(m_selfServiceId && sameId(*id, *m_selfServiceId));
    }
    // For groups the answer rests on group call support alone; the comparison with the own id
    // below is for one-to-one chats.
    if (row->IsGroup())
        return CanJoinGroupCalls();
    // While the own id is unknown there is nothing to compare with, so the call is allowed.
    if (!m_selfServiceId)
        return true;
    // The own note-to-self chat cannot be called.
    return !sameId(row->Id(), *m_selfServiceId) && !(row->ServiceId() && sameId(*row->ServiceId(), *m_selfServiceId));
}

// The history list is assigned directly and not through a setter, so whoever replaces it has to
// call this afterwards.
void MainViewModel::NotifyCallHistoryChanged()
{
    raise({"CallHistory", "HasCallHistory", "HasNoCallHistory", "FilteredCallHistory", "HasFilteredCallHistory",
           "HasNoFilteredCallHistory"});
}

// ---- Refresh ------------------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::RefreshCallHistoryAsync()
{
    if (!calls())
        co_return;
    // Both are taken before the first wait: the weak reference to detect destruction, the facade
    // so that the listing and the link names come from the same one even if calls() changes
    // meanwhile.
    const std::weak_ptr<int> alive = m_alive;
    const CallsPtr facade = calls();
    // Only the newest refresh applies what it read, so that an older, slower one never brings back
    // an entry deleted meanwhile.
    const int generation = ++m_callHistoryGeneration;
    QList<CallHistoryItem> items;
    try {
        auto listing = facade->ListCallHistoryAsync(50);
        items = co_await std::move(listing);
    } catch (const std::exception &e) {
        // The error of a refresh that a newer one has overtaken is not shown.
        if (!alive.expired() && generation == m_callHistoryGeneration)
            setStatusText(RootMessage(e));
        co_return;
    }
    // Names of call links by lower-cased id, gathered before the rows are built because each one
    // needs a wait.
    QHash<QString, QString> names;
    for (const CallHistoryItem &item : items) {
        // An id of eight characters or fewer cannot hold the nine-character prefix "calllink:".
        if (item.ConversationId.size() <= 8 || !isCallLinkId(item.ConversationId))
            continue;
        // One unreadable link does not fail the refresh; its row simply gets a fallback title.
        try {
            auto reading = facade->GetStoredCallLinkAsync(item.ConversationId);
            const Core::Models::CallLinkRow link = co_await std::move(reading);
            if (link.Name && !link.Name->trimmed().isEmpty())
                names.insert(item.ConversationId.toLower(), *link.Name);
        } catch (...) {
        }
        // Tested after each link because the loop goes on to further waits. The generation is
        // tested once, after the loop, so an overtaken refresh may finish its reads but applies
        // none of them.
        if (alive.expired())
            co_return;
    }
    // Nothing below waits, so list, badge and selection are replaced in one go on this thread.
    if (alive.expired() || generation != m_callHistoryGeneration)
        co_return;
    QList<CallHistoryRow> rows;
    int unseen = 0;
    for (const CallHistoryItem &item : items) {
        QString title;
        // The title comes from the first source that has one: a chat matching by id or service id,
        // then the stored link name, then the generic link label or, for other entries, the bare
        // id. A call link without a stored name thus shows "通话链接" and not its long id.
        for (const auto &chat : Conversations())
            if (sameId(chat->Id(), item.ConversationId) ||
                (chat->ServiceId() && sameId(*chat->ServiceId(), item.ConversationId))) {
                title = chat->Title();
                break;
            }
        if (title.isEmpty())
            title = names.value(item.ConversationId.toLower());
        if (title.isEmpty())
            title = isCallLinkId(item.ConversationId) ? QStringLiteral("通话链接") : item.ConversationId;
        rows << std::make_shared<const CallHistoryItemViewModel>(item, title, m_now);
        // Counts over the whole list that was read, so the badge does not shrink when a filter
        // hides rows.
        unseen += item.Unseen ? 1 : 0;
    }
    m_callHistory = std::move(rows);
    setCallsUnseenBadgeCount(unseen);
    // Must follow the assignment, since views read the list again when they are notified.
    NotifyCallHistoryChanged();
    // The rows are new objects, so the selection still points at an old one. It is moved to the
    // new row with the same call id and conversation; if the entry is gone, it becomes null, which
    // also resets the link editor.
    if (m_selectedCallHistory) {
        CallHistoryRow same;
        for (const CallHistoryRow &row : m_callHistory)
            if (row->CallId() == m_selectedCallHistory->CallId() &&
                sameId(row->ConversationId(), m_selectedCallHistory->ConversationId())) {
                same = row;
                break;
            }
        setSelectedCallHistory(same);
    }
}

// ---- Commands -----------------------------------------------------------------------------------

void MainViewModel::ShowCallsTab()
{
    setSettingsOpen(false);
    setIsNewChatOpen(false);
    SetMainNavTab(ViewModels::MainNavTab::Calls);
    setStatusText(QStringLiteral("Calls"));
    // Runs detached, so the tab opens with the rows at hand and does not wait for the facade.
    Corvanti::fireAndForget(MarkCallsTabReadAsync(), QStringLiteral("MarkCallsTabReadAsync"));
}

QCoro::Task<void> MainViewModel::MarkCallsTabReadAsync()
{
    if (!calls())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    // A failure to mark is ignored on purpose of the flow below: the refresh runs either way and
    // shows the unseen state as it is stored.
    try {
        auto marking = calls()->MarkCallHistoryReadAsync();
        co_await std::move(marking);
    } catch (...) {
    }
    if (alive.expired())
        co_return;
    auto refreshing = RefreshCallHistoryAsync();
    co_await std::move(refreshing);
}

QCoro::Task<void> MainViewModel::MarkConversationCallHistoryReadAsync(QString conversationId)
{
    if (!calls() || conversationId.isEmpty())
        co_return;
    // The facade gets the service id as well when the conversation is in the list; for an unlisted
    // one it stays empty and the id has to do.
    std::optional<QString> serviceId;
    for (const auto &row : Conversations())
        if (row->Id() == conversationId) {
            serviceId = row->ServiceId();
            break;
        }
    // Failures are swallowed. No member is used after the wait, so no test for destruction is
    // needed.
    try {
        auto marking = calls()->MarkCallHistoryReadInConversationAsync(conversationId, serviceId);
        co_await std::move(marking);
    } catch (...) {
    }
}

void MainViewModel::ToggleCallsMenu()
{
    setIsCallsMenuOpen(!IsCallsMenuOpen());
}

void MainViewModel::CloseCallsMenu()
{
    setIsCallsMenuOpen(false);
}

void MainViewModel::ToggleMissedCallsFilter()
{
    setIsMissedCallsFilterOn(!IsMissedCallsFilterOn());
}

QCoro::Task<void> MainViewModel::StartNewCallAsync()
{
    CloseCallsMenu();
    const std::weak_ptr<int> alive = m_alive;
    auto showing = ShowChatsTabAsync();
    co_await std::move(showing);
    // Tested after the wait because the command is a toggle: calling it with the panel already
    // open would close it.
    if (!alive.expired() && !IsNewChatOpen())
        ToggleNewChat();
}

QCoro::Task<void> MainViewModel::CreateCallLinkAsync()
{
    // Refused with a status text before any request is made.
    if (!CanJoinGroupCalls()) {
        setStatusText(QStringLiteral("通话链接尚未接上"));
        co_return;
    }
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto creating = calls()->CreateCallLinkAsync();
        const QString url = co_await std::move(creating);
        if (alive.expired())
            co_return;
        // A blank address counts as a failure and leaves the clipboard as it was.
        if (url.trimmed().isEmpty()) {
            setStatusText(QStringLiteral("通话链接创建失败"));
            co_return;
        }
        CopyTextToClipboard(url);
        setStatusText(QStringLiteral("已复制通话链接"));
    } catch (const std::exception &e) {
        if (!alive.expired())
            setStatusText(RootMessage(e));
    }
}

QCoro::Task<void> MainViewModel::SaveCallLinkAsync()
{
    // Saves only what the editor has unlocked: loadCallLinkEditorAsync must have enabled editing
    // for the selected link.
    if (!CanEditCallLink() || !m_selectedCallHistory || m_selectedCallHistory->ConversationId().trimmed().isEmpty() ||
        !calls())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    try {
        // The editor's values are read here, before the wait, so typing during the save does not
        // alter the request. The name is trimmed; one of spaces alone is sent as an empty string.
        auto saving = calls()->UpdateCallLinkAsync(m_selectedCallHistory->ConversationId(),
                                                   CallLinkEditName().trimmed(), CallLinkRequireAdminApproval());
        co_await std::move(saving);
    } catch (const std::exception &e) {
        if (!alive.expired())
            setStatusText(RootMessage(e));
        co_return;
    }
    if (alive.expired())
        co_return;
    setStatusText(QStringLiteral("已保存通话链接"));
    // Row titles are built from the stored link names, so a new name reaches the list through this
    // refresh.
    auto refreshing = RefreshCallHistoryAsync();
    co_await std::move(refreshing);
}

QCoro::Task<void> MainViewModel::DeleteCallLinkAsync()
{
    if (!CanEditCallLink() || !m_selectedCallHistory || m_selectedCallHistory->ConversationId().trimmed().isEmpty() ||
        !calls())
        co_return;
    // Copied because the selection may change while the deletion is awaited.
    const QString id = m_selectedCallHistory->ConversationId();
    // The link of the call in progress cannot be deleted; a call over another link does not block
    // it.
    if (m_activeCall && m_activeCall->IsCallLink && sameId(m_activeCall->ConversationId, id)) {
        setStatusText(QStringLiteral("结束通话后再删除"));
        co_return;
    }
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto deleting = calls()->DeleteCallLinkAsync(id);
        co_await std::move(deleting);
    } catch (const std::exception &e) {
        if (!alive.expired())
            setStatusText(RootMessage(e));
        co_return;
    }
    if (alive.expired())
        co_return;
    // Cleared before the refresh, which then has no old selection to match against the new rows.
    // It also resets the link editor.
    setSelectedCallHistory(nullptr);
    setStatusText(QStringLiteral("已删除通话链接"));
    auto refreshing = RefreshCallHistoryAsync();
    co_await std::move(refreshing);
}

QCoro::Task<void> MainViewModel::DeleteCallHistoryAsync()
{
    if (!m_selectedCallHistory || !calls())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    try {
        // Sends the row's entry without its expiry, the form ToHistory builds. Unlike
        // DeleteCallLinkAsync, this removes the history entry and does not ask for the link itself
        // to be deleted.
        auto deleting = calls()->DeleteCallHistoryAsync(m_selectedCallHistory->ToHistory());
        co_await std::move(deleting);
    } catch (const std::exception &e) {
        if (!alive.expired())
            setStatusText(RootMessage(e));
        co_return;
    }
    if (alive.expired())
        co_return;
    // Reached only after the facade succeeded; on an error the selection stays, so the command can
    // be repeated.
    setSelectedCallHistory(nullptr);
    setStatusText(QStringLiteral("已从通话记录删除"));
    auto refreshing = RefreshCallHistoryAsync();
    co_await std::move(refreshing);
}

QCoro::Task<void> MainViewModel::ClearCallHistoryAsync()
{
    // The menu closes even when there is nothing to clear.
    CloseCallsMenu();
    if (m_callHistory.isEmpty() || !calls())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto clearing = calls()->ClearCallHistoryAsync();
        co_await std::move(clearing);
    } catch (const std::exception &e) {
        if (!alive.expired())
            setStatusText(QStringLiteral("清空失败：") + RootMessage(e));
        co_return;
    }
    if (alive.expired())
        co_return;
    // The selected row belongs to the history just cleared, so it is dropped before the list is
    // read again.
    setSelectedCallHistory(nullptr);
    setStatusText(QStringLiteral("已清空通话记录"));
    auto refreshing = RefreshCallHistoryAsync();
    co_await std::move(refreshing);
}

QCoro::Task<void> MainViewModel::StartCallFromHistoryAsync()
{
    if (!m_selectedCallHistory || !calls())
        co_return;
    const QString id = m_selectedCallHistory->ConversationId();
    if (id.trimmed().isEmpty())
        co_return;
    // Read before the wait, along with the id. Only the direct call below uses it; a link is
    // joined without a media choice.
    const bool video = m_selectedCallHistory->IsVideo();
    const std::weak_ptr<int> alive = m_alive;
    try {
        // Nine is the length of "calllink:". Ids with that prefix are joined as links, in either
        // letter case; every other id goes to StartDirectCallAsync, with video if the earlier call
        // was a video call.
        if (id.size() >= 9 && isCallLinkId(id)) {
            auto joining = calls()->JoinCallLinkConversationAsync(id);
            co_await std::move(joining);
        } else {
            auto starting = calls()->StartDirectCallAsync(id, video);
            co_await std::move(starting);
        }
    } catch (const std::exception &e) {
        if (!alive.expired())
            setStatusText(RootMessage(e));
    }
}

} // namespace Quelvan::Controls::ViewModels
