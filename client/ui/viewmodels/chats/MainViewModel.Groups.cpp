// The group settings panel of the selected group chat: loading, saving and the access rules, the
// change log and its username chip, the members with their filter, roles and label, the contacts
// that can be added, the invite link, joining by link, leaving and ending the group. Every change
// goes to the facade first; the panel is then reloaded from it.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/identity/Usernames.h"
#include "client/core/links/InAppLinks.h"
#include "client/core/messages/MessageTexts.h"
#include "common/Errors.h"
#include "common/Tasks.h"

namespace Quelvan::Controls::ViewModels {

using namespace Quelvan::Core;

namespace {

bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Whether that chat is still the selected one.
bool isSelected(const MainViewModel &vm, const QString &conversationId)
{
    // SelectedConversationId is empty when no chat is open, and an empty optional equals no id, so
    // the answer is then false as well.
    return vm.SelectedConversationId() == std::optional<QString>(conversationId);
}

// ApplyGroupChangeLogUsername recognises this placeholder by its first two characters, so a new
// wording has to keep them or change that test too.
const char *const EmptyChangeLog = "暂无操作记录。打开本面板时会按官方变更日志增量拉取。";

// "#" revision " " summary, one line per entry, in order.
QString changeLogLines(const QList<Models::GroupChangeLogEntry> &entries)
{
    // Revision 12 with the summary "x" gives "#12 x"; a missing summary leaves "#12 " with nothing
    // after it. No entries give an empty text, which the copy command relies on to report that
    // there is no log.
    QStringList lines;
    for (const auto &entry : entries)
        lines << QStringLiteral("#") + QString::number(entry.Revision) + u' ' + entry.Summary.value_or(QString());
    return lines.join(u'\n');
}

} // namespace

// ---- Properties ---------------------------------------------------------------------------------

// An armed end lasts only as long as the place it was armed in: the card while it stays open on its
// chat (the chat changing closes it too), a menu press until the menus next close or the card opens.
// A lone press later therefore only arms again.
void MainViewModel::setIsGroupSettingsOpen(const bool &value)
{
    // Example: armed in the open card, then reloaded there. The value is true and the card already
    // open, so the arm stays; closing the card or opening it anew drops it.
    if (!value || !m_IsGroupSettingsOpen) // opened or closed, not reloaded while open
        m_terminateArmedConversationId.reset();
    set(m_IsGroupSettingsOpen, value, "IsGroupSettingsOpen",
        {"CanSelectFirstGroupMember", "CanSelectSecondGroupMember", "CanSelectThirdGroupMember",
         "CanSelectFourthGroupMember", "CanSelectFifthGroupMember", "CanSelectSixthGroupMember",
         "CanSelectSeventhGroupMember", "CanSelectEighthGroupMember", "CanSelectNinthGroupMember"});
}

void MainViewModel::setIsChatMenuOpen(const bool &value)
{
    // Only a real closing counts, from open to closed, and not while the card is open, because the
    // arm then belongs to the card.
    if (m_IsChatMenuOpen && !value && !m_IsGroupSettingsOpen)
        m_terminateArmedConversationId.reset();
    set(m_IsChatMenuOpen, value, "IsChatMenuOpen");
}

void MainViewModel::setIsConversationListMenuOpen(const bool &value)
{
    // The same rule as for the chat menu: with the card open, a closing row menu leaves the armed
    // end alone.
    if (m_IsConversationListMenuOpen && !value && !m_IsGroupSettingsOpen)
        m_terminateArmedConversationId.reset();
    // The menu's labels speak of its row while it is open, of the open chat after.
    set(m_IsConversationListMenuOpen, value, "IsConversationListMenuOpen",
        {"PinChatMenuLabel", "ArchiveChatMenuLabel", "MuteChatMenuLabel"});
}

void MainViewModel::setGroupSettingsTitle(const QString &value)
{
    set(m_GroupSettingsTitle, value, "GroupSettingsTitle");
}

void MainViewModel::setGroupSettingsDescription(const QString &value)
{
    set(m_GroupSettingsDescription, value, "GroupSettingsDescription");
}

// The names listed are the getters that read the administrator flag. The access-rule setters below
// list theirs the same way, and a getter that starts to use one of these flags needs its name
// added.
void MainViewModel::setGroupSettingsSelfIsAdmin(const bool &value)
{
    set(m_groupSettingsSelfIsAdmin, value, "GroupSettingsSelfIsAdmin",
        {"GroupSettingsCanEditInfo", "GroupSettingsCanAddMembers", "GroupSettingsCanKick",
         "GroupSettingsCanToggleAdmin", "GroupSettingsCanTerminate", "HasGroupMemberToAdd"});
}

void MainViewModel::setGroupSettingsAttributesAdminsOnly(const bool &value)
{
    set(m_GroupSettingsAttributesAdminsOnly, value, "GroupSettingsAttributesAdminsOnly",
        {"GroupSettingsCanEditInfo", "GroupSettingsAttributesAdminsOnlyMenuLabel"});
}

void MainViewModel::setGroupSettingsAddMembersAdminsOnly(const bool &value)
{
    set(m_GroupSettingsAddMembersAdminsOnly, value, "GroupSettingsAddMembersAdminsOnly",
        {"GroupSettingsCanAddMembers", "GroupSettingsAddMembersAdminsOnlyMenuLabel", "HasGroupMemberToAdd"});
}

void MainViewModel::setGroupSettingsInviteLinkEnabled(const bool &value)
{
    set(m_GroupSettingsInviteLinkEnabled, value, "GroupSettingsInviteLinkEnabled",
        {"GroupSettingsInviteLinkMenuLabel"});
}

void MainViewModel::setGroupSettingsInviteLinkRequireAdmin(const bool &value)
{
    set(m_GroupSettingsInviteLinkRequireAdmin, value, "GroupSettingsInviteLinkRequireAdmin",
        {"GroupSettingsInviteLinkRequireAdminMenuLabel"});
}

void MainViewModel::setGroupSettingsInviteLink(const QString &value)
{
    set(m_GroupSettingsInviteLink, value, "GroupSettingsInviteLink", {"HasGroupInviteLink"});
}

void MainViewModel::setGroupSettingsTerminated(const bool &value)
{
    set(m_GroupSettingsTerminated, value, "GroupSettingsTerminated", {"GroupSettingsCanTerminate"});
}

void MainViewModel::setGroupSettingsChangeLog(const QString &value)
{
    set(m_GroupSettingsChangeLog, value, "GroupSettingsChangeLog");
}

void MainViewModel::setGroupSettingsChangeLogUsername(const QString &value)
{
    set(m_GroupSettingsChangeLogUsername, value, "GroupSettingsChangeLogUsername",
        {"HasGroupSettingsChangeLogUsername"});
}

void MainViewModel::setGroupSettingsMemberLabel(const QString &value)
{
    set(m_GroupSettingsMemberLabel, value, "GroupSettingsMemberLabel");
}

void MainViewModel::setGroupSettingsMemberFilter(const QString &value)
{
    if (m_GroupSettingsMemberFilter == value)
        return;
    // The filter runs between the two announcements, so the member rows already fit the text when
    // the change becomes known.
    announceChanging("GroupSettingsMemberFilter", {});
    m_GroupSettingsMemberFilter = value;
    ApplyGroupMemberFilter();
    announceChanged("GroupSettingsMemberFilter", {});
}

void MainViewModel::setGroupSettingsAddText(const QString &value)
{
    set(m_GroupSettingsAddText, value, "GroupSettingsAddText", {"HasGroupMemberToAdd"});
}

void MainViewModel::setGroupSettingsAddContactFilter(const QString &value)
{
    if (m_GroupSettingsAddContactFilter == value)
        return;
    announceChanging("GroupSettingsAddContactFilter", {});
    m_GroupSettingsAddContactFilter = value;
    // Rebuilt before the change is announced, as with the member filter, so the text and the list
    // of candidates agree.
    ApplyGroupAddContactFilter();
    announceChanged("GroupSettingsAddContactFilter", {});
}

void MainViewModel::setSelectedGroupMember(MemberRow value)
{
    // Rows are compared by object, not by member. After a reload the new row of the same member
    // counts as a change, and the buttons that depend on it are announced again, as its role may
    // differ.
    if (m_selectedGroupMember == value)
        return;
    // One list serves both announcements, so no dependent can be announced as changing without
    // also being announced as changed.
    const std::initializer_list<const char *> dependents = {
        "GroupSettingsCanKick",          "GroupSettingsCanToggleAdmin",      "GroupSettingsToggleAdminLabel",
        "GroupSettingsCanMessageMember", "GroupSettingsCanCopyMemberNumber", "GroupSettingsCanCopyMemberUsername"};
    announceChanging("SelectedGroupMember", dependents);
    m_selectedGroupMember = std::move(value);
    announceChanged("SelectedGroupMember", dependents);
}

void MainViewModel::setSelectedGroupAddContact(ContactRow value)
{
    if (m_selectedGroupAddContact == value)
        return;
    announceChanging("SelectedGroupAddContact", {});
    m_selectedGroupAddContact = value;
    // Selecting a contact works like a click. The handler takes the contact and calls this setter
    // again with null, so the selection is empty when the outer call ends and the same contact can
    // be chosen again. The inner null call stops there, because the handler ignores null.
    OnSelectedGroupAddContactChanged(value);
    announceChanged("SelectedGroupAddContact", {});
}

bool MainViewModel::GroupSettingsCanEditInfo() const
{
    // An administrator may always edit; other members may while the rule is off. A
    // non-administrator with the rule on is the one combination refused.
    return GroupSettingsSelfIsAdmin() || !GroupSettingsAttributesAdminsOnly();
}

bool MainViewModel::GroupSettingsCanAddMembers() const
{
    return GroupSettingsSelfIsAdmin() || !GroupSettingsAddMembersAdminsOnly();
}

bool MainViewModel::GroupSettingsCanKick() const
{
    // Oneself is excluded because leaving has its own command, LeaveGroupAsync, which also closes
    // the panel and reloads the chat list.
    return GroupSettingsSelfIsAdmin() && m_selectedGroupMember && !m_selectedGroupMember->IsSelf();
}

QString MainViewModel::GroupSettingsAttributesAdminsOnlyMenuLabel() const
{
    // The label names what a press will do, not the present state: with the rule on it offers to
    // allow the members.
    return GroupSettingsAttributesAdminsOnly() ? QStringLiteral("允许成员改群名和描述")
                                               : QStringLiteral("仅管理员可改群名和描述");
}

QString MainViewModel::GroupSettingsAddMembersAdminsOnlyMenuLabel() const
{
    return GroupSettingsAddMembersAdminsOnly() ? QStringLiteral("允许成员添加成员")
                                               : QStringLiteral("仅管理员可添加成员");
}

QString MainViewModel::GroupSettingsInviteLinkMenuLabel() const
{
    return GroupSettingsInviteLinkEnabled() ? QStringLiteral("关闭邀请链接") : QStringLiteral("启用邀请链接");
}

QString MainViewModel::GroupSettingsInviteLinkRequireAdminMenuLabel() const
{
    return GroupSettingsInviteLinkRequireAdmin() ? QStringLiteral("关闭链接加入审批")
                                                 : QStringLiteral("链接加入需管理员批准");
}

bool MainViewModel::GroupSettingsCanMessageMember() const
{
    return m_selectedGroupMember && !m_selectedGroupMember->IsSelf();
}

bool MainViewModel::GroupSettingsCanCopyMemberNumber() const
{
    // The first test also guarantees a selected member, so the pointer may be followed in the
    // second.
    return GroupSettingsCanMessageMember() && LookupContactNumber(m_selectedGroupMember->ServiceId()).has_value();
}

bool MainViewModel::GroupSettingsCanCopyMemberUsername() const
{
    if (!GroupSettingsCanMessageMember())
        return false;
    const auto username = LookupContactUsername(m_selectedGroupMember->ServiceId());
    // A username that cannot be normalised counts as none, so the button is not offered where
    // TryCopyGroupMemberUsername would have nothing to copy.
    return username && Util::UsernameNickname::TryNormalizeFull(*username).has_value();
}

QString MainViewModel::GroupSettingsToggleAdminLabel() const
{
    return m_selectedGroupMember && m_selectedGroupMember->IsAdministrator() ? QStringLiteral("取消管理员")
                                                                             : QStringLiteral("设为管理员");
}

bool MainViewModel::HasGroupMemberToAdd() const
{
    // The text alone is not enough: the open chat must be a group and the rules must let this
    // account add members.
    return selectedIsGroup() && GroupSettingsCanAddMembers() && !blank(GroupSettingsAddText());
}

bool MainViewModel::CanSelectGroupMember(int n) const
{
    // Counts from one over the filtered rows. With two rows shown 1 and 2 pass, while 0 and 3 do
    // not.
    return IsGroupSettingsOpen() && n >= 1 && m_groupSettingsMembers.size() >= n;
}

bool MainViewModel::selectedIsGroup() const
{
    const auto *row = SelectedRow();
    return row && row->IsGroup();
}

QStringList MainViewModel::groupMemberServiceIds() const
{
    // Taken from all members, not the filtered rows. Otherwise typing in the member filter would
    // make members already in the group appear as contacts to add.
    QStringList ids;
    for (const MemberRow &row : m_allGroupSettingsMembers)
        ids << row->ServiceId();
    return ids;
}

// ---- Opening, loading, closing --------------------------------------------------------------------

QCoro::Task<void> MainViewModel::OpenGroupSettingsAsync()
{
    closeMenus();
    if (!selectedIsGroup()) {
        setStatusText(QStringLiteral("当前不是群聊"));
        co_return;
    }
    // The id is fixed before any wait, so the load keeps to the group for which the panel was
    // asked.
    const QString id = SelectedRow()->Id();
    // Old filter texts go before the load, so the panel opens with all its members and candidates.
    setGroupSettingsMemberFilter(QString());
    setGroupSettingsAddContactFilter(QString());
    // Contacts are fetched only when none are loaded, and not awaited, so a slow answer does not
    // delay the panel.
    if (m_contactRows.isEmpty())
        Corvanti::fireAndForget(runCommandAsync(RefreshContactsAsync()), QStringLiteral("RefreshContactsAsync"));
    auto loading = LoadGroupSettingsAsync(id);
    co_await std::move(loading);
}

QCoro::Task<void> MainViewModel::LoadGroupSettingsAsync(QString conversationId)
{
    // Copies everything the panel shows from one answer and opens the panel last. Failures do not
    // reach the caller: they close the panel and go to the status text. Since success opens the
    // panel, the menu commands that use this load close it again afterwards.
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto reading = client()->GetGroupDetailsAsync(conversationId);
        const Models::GroupDetails details = co_await std::move(reading);
        // The user moved on to another chat: this group's details would reopen the panel over it,
        // and a save there would write them into the other group.
        if (alive.expired() || !isSelected(*this, conversationId))
            co_return;
        setGroupSettingsTitle(details.Title);
        setGroupSettingsDescription(details.Description.value_or(QString()));
        setGroupSettingsSelfIsAdmin(details.SelfIsAdministrator);
        setGroupSettingsAttributesAdminsOnly(details.AttributesRestrictedToAdmins);
        setGroupSettingsAddMembersAdminsOnly(details.AddMembersRestrictedToAdmins);
        setGroupSettingsInviteLinkEnabled(details.InviteLinkEnabled);
        setGroupSettingsInviteLinkRequireAdmin(details.InviteLinkRequiresAdminApproval);
        setGroupSettingsInviteLink(details.InviteLinkUrl.value_or(QString()));
        setGroupSettingsTerminated(details.IsTerminated);
        // An empty log shows the placeholder instead of a blank field.
        setGroupSettingsChangeLog(details.RecentChanges.isEmpty() ? QString::fromUtf8(EmptyChangeLog)
                                                                  : changeLogLines(details.RecentChanges));
        setGroupSettingsMemberLabel(details.SelfMemberLabel.value_or(QString()));
        QList<MemberRow> members;
        for (const Models::GroupMemberInfo &member : details.Members) {
            members.append(BindCopyUsername(std::make_shared<GroupMemberItemViewModel>(member)));
        }
        // The order matters: the member filter reads this list, and the chip on the log needs both
        // the members and the log text set above.
        m_allGroupSettingsMembers = std::move(members);
        ApplyGroupMemberFilter();
        ApplyGroupChangeLogUsername();
        // The selected row belongs to the old list, so the member is looked up by id among the new
        // ones. The filtered rows come first, then all of them, so a member the filter hides stays
        // selected. One who has left the group is not found, and the selection becomes empty.
        MemberRow keep;
        if (m_selectedGroupMember) {
            const QString selected = m_selectedGroupMember->ServiceId();
            for (const QList<MemberRow> *rows : {&m_groupSettingsMembers, &m_allGroupSettingsMembers}) {
                for (const MemberRow &row : *rows)
                    if (row->ServiceId().compare(selected, Qt::CaseInsensitive) == 0) {
                        keep = row;
                        break;
                    }
                if (keep)
                    break;
            }
        }
        setSelectedGroupMember(keep);
        // Opened only after all fields are filled, so the panel never appears with the values of
        // the group before.
        setIsGroupSettingsOpen(true);
    } catch (...) {
        // A late failure for a chat the user has left must not close the panel of the chat now
        // open.
        if (alive.expired() || !isSelected(*this, conversationId))
            co_return;
        setIsGroupSettingsOpen(false);
        setStatusText(QStringLiteral("无法打开群设置：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::LoadGroupSettingsFromMenuAsync()
{
    closeMenus();
    if (!selectedIsGroup())
        co_return;
    // Noted first because a successful load always opens the panel. This command only refreshes
    // the values, so a panel that was closed is closed again.
    const bool wasOpen = IsGroupSettingsOpen();
    const QString id = SelectedRow()->Id();
    const std::weak_ptr<int> alive = m_alive;
    auto loading = LoadGroupSettingsAsync(id);
    co_await std::move(loading);
    if (alive.expired())
        co_return;
    if (!wasOpen)
        setIsGroupSettingsOpen(false);
}

void MainViewModel::CloseGroupSettings()
{
    // Closing also drops an armed end of the group.
    setIsGroupSettingsOpen(false);
    setGroupSettingsMemberFilter(QString());
    setGroupSettingsAddContactFilter(QString());
    setGroupSettingsChangeLogUsername(QString());
    // These members also decide who is left out of the contacts to add, so that list has to be
    // rebuilt on the next line for the group's members to be offered again.
    m_allGroupSettingsMembers.clear();
    ApplyGroupAddContactFilter();
}

bool MainViewModel::CloseGroupSettingsFromMenu()
{
    closeMenus();
    // The menus close in any case; the result tells whether there was a panel to close.
    if (!IsGroupSettingsOpen())
        return false;
    CloseGroupSettings();
    return true;
}

// ---- Saving and the access rules ------------------------------------------------------------------

QCoro::Task<void> MainViewModel::SaveGroupSettingsAsync()
{
    const auto *row = SelectedRow();
    if (!row)
        co_return;
    // Kept as a copy, because the row may be replaced by a reload during the waits below while the
    // save goes on for the same chat.
    const QString id = row->Id();
    // Nothing could be sent: saying it was saved would report a save that never happened.
    if (!GroupSettingsCanEditInfo() && !GroupSettingsSelfIsAdmin()) {
        setStatusText(QStringLiteral("只有管理员可以修改群资料。"));
        co_return;
    }
    const std::weak_ptr<int> alive = m_alive;
    try {
        // Title, description and access rules are separate requests in this order. If the
        // description fails, the title has already been sent and the rules are not.
        if (GroupSettingsCanEditInfo()) {
            auto titling = client()->UpdateGroupTitleAsync(id, GroupSettingsTitle());
            co_await std::move(titling);
            if (alive.expired())
                co_return;
            auto describing = client()->UpdateGroupDescriptionAsync(id, GroupSettingsDescription());
            co_await std::move(describing);
            if (alive.expired())
                co_return;
        }
        // The access rules are sent only by an administrator. A member who may edit the texts
        // saves those two alone.
        if (GroupSettingsSelfIsAdmin()) {
            auto access = client()->SetGroupAccessAsync(id, GroupSettingsAttributesAdminsOnly(),
                                                        GroupSettingsAddMembersAdminsOnly());
            co_await std::move(access);
            if (alive.expired())
                co_return;
        }
        setStatusText(QStringLiteral("群资料已更新"));
        // Read back from the facade, so the panel ends on what the group now holds and not on what
        // was typed.
        auto loading = LoadGroupSettingsAsync(id);
        co_await std::move(loading);
        if (alive.expired())
            co_return;
        // The chat list shows the title too, so it is reloaded after the panel.
        auto listing = RefreshConversationsAsync(std::nullopt);
        co_await std::move(listing);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法更新群资料：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::SaveGroupSettingsFromMenuAsync()
{
    closeMenus();
    if (!selectedIsGroup())
        co_return;
    const QString id = SelectedRow()->Id();
    const std::weak_ptr<int> alive = m_alive;
    // While the panel is closed its fields may be empty or describe another group, so they are
    // loaded before the save sends them. With the panel open they hold what the user typed, and a
    // load would overwrite it.
    if (!IsGroupSettingsOpen()) {
        auto loading = LoadGroupSettingsAsync(id);
        co_await std::move(loading);
        // Started on one chat, never finished on another.
        if (alive.expired() || !isSelected(*this, id))
            co_return;
    }
    // The load above has opened the panel, and a menu command is meant to leave it closed.
    setIsGroupSettingsOpen(false);
    auto saving = SaveGroupSettingsAsync();
    co_await std::move(saving);
    setIsGroupSettingsOpen(false);
}

bool MainViewModel::flipAttributesAdminsOnly()
{
    // Only the local field is turned; SaveGroupSettingsAsync sends it. The bool result is there to
    // fit the member pointer that adminMenuAsync takes.
    setGroupSettingsAttributesAdminsOnly(!GroupSettingsAttributesAdminsOnly());
    return true;
}

bool MainViewModel::flipAddMembersAdminsOnly()
{
    // Local as well: the new value leaves with the next SaveGroupSettingsAsync, which sends both
    // access rules together.
    setGroupSettingsAddMembersAdminsOnly(!GroupSettingsAddMembersAdminsOnly());
    return true;
}

bool MainViewModel::flipInviteLinkEnabled()
{
    // Local until SaveGroupInviteLinkAsync sends it along with the approval rule.
    setGroupSettingsInviteLinkEnabled(!GroupSettingsInviteLinkEnabled());
    return true;
}

bool MainViewModel::flipInviteLinkRequireAdmin()
{
    // Turned here and sent by SaveGroupInviteLinkAsync, which passes the on/off state of the link
    // unchanged.
    setGroupSettingsInviteLinkRequireAdmin(!GroupSettingsInviteLinkRequireAdmin());
    return true;
}

// The menu forms that act only for an administrator: refresh (always, or only when not known to be
// an administrator), refuse, else flip and run the operation; true once it ran.
QCoro::Task<bool> MainViewModel::adminMenuAsync(bool refreshAlways, QString refusal, bool (MainViewModel::*flip)(),
                                                QCoro::Task<void> (MainViewModel::*then)())
{
    closeMenus();
    if (!IsRegistered() || !selectedIsGroup())
        co_return false;
    const std::weak_ptr<int> alive = m_alive;
    // The id is compared with the selection after the load; the operation itself takes the chat
    // selected when it runs, so both must be the same.
    const QString id = SelectedRow()->Id();
    // A toggle needs fresh values, because it sends the opposite of what is loaded. If the link is
    // on in the group while the field still says off, turning the old field would ask for on again
    // and change nothing. A reset has no value to turn and reloads only to learn the role.
    if (refreshAlways || !GroupSettingsSelfIsAdmin()) {
        auto loading = LoadGroupSettingsAsync(id);
        co_await std::move(loading);
        // Started on one chat, never finished on another.
        if (alive.expired() || !isSelected(*this, id))
            co_return false;
        setIsGroupSettingsOpen(false);
    }
    // Tested after the refresh, so someone made administrator meanwhile is not refused because of
    // an old flag.
    if (!GroupSettingsSelfIsAdmin()) {
        setStatusText(refusal);
        co_return false;
    }
    // Null for commands that have nothing to turn, such as resetting the link.
    if (flip)
        (this->*flip)();
    auto running = (this->*then)();
    co_await std::move(running);
    // The operation has run by now, so the answer is true even if the view model is gone and the
    // panel cannot be touched. True does not mean success: the operations report failures in the
    // status text.
    if (alive.expired())
        co_return true;
    // The reload at the end of a successful operation opened the panel again.
    setIsGroupSettingsOpen(false);
    co_return true;
}

QCoro::Task<bool> MainViewModel::ToggleGroupAttributesAdminsOnlyFromMenuAsync()
{
    return adminMenuAsync(true, QStringLiteral("只有管理员可以改「仅管理员可改群名和描述」。"),
                          &MainViewModel::flipAttributesAdminsOnly, &MainViewModel::SaveGroupSettingsAsync);
}

QCoro::Task<bool> MainViewModel::ToggleGroupAddMembersAdminsOnlyFromMenuAsync()
{
    return adminMenuAsync(true, QStringLiteral("只有管理员可以改「仅管理员可添加成员」。"),
                          &MainViewModel::flipAddMembersAdminsOnly, &MainViewModel::SaveGroupSettingsAsync);
}

QCoro::Task<bool> MainViewModel::ResetGroupInviteLinkFromMenuAsync()
{
    // False, since the reset does not depend on loaded values and reloads only when the role is
    // not known to be administrator.
    return adminMenuAsync(false, QStringLiteral("只有管理员可以重置邀请链接。"), nullptr,
                          &MainViewModel::ResetGroupInviteLinkAsync);
}

QCoro::Task<bool> MainViewModel::ToggleGroupInviteLinkFromMenuAsync()
{
    // SaveGroupInviteLinkAsync sends both link settings, and the refresh makes sure that the one
    // not turned goes back as the group has it.
    return adminMenuAsync(true, QStringLiteral("只有管理员可以开关邀请链接。"), &MainViewModel::flipInviteLinkEnabled,
                          &MainViewModel::SaveGroupInviteLinkAsync);
}

QCoro::Task<bool> MainViewModel::ToggleGroupInviteLinkRequireAdminFromMenuAsync()
{
    return adminMenuAsync(true, QStringLiteral("只有管理员可以改链接加入审批。"),
                          &MainViewModel::flipInviteLinkRequireAdmin, &MainViewModel::SaveGroupInviteLinkAsync);
}

// ---- Copies ---------------------------------------------------------------------------------------

QCoro::Task<bool> MainViewModel::copyGroupValueAsync(std::function<QString(const Models::GroupDetails &)> value,
                                                     QString emptyText, QString failurePrefix)
{
    closeMenus();
    if (!IsRegistered() || !selectedIsGroup())
        co_return false;
    // Reads the details anew and touches no field of the panel, so a copy works with the panel
    // closed and does not overwrite what is being typed there.
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto reading = client()->GetGroupDetailsAsync(SelectedRow()->Id());
        const Models::GroupDetails details = co_await std::move(reading);
        if (alive.expired())
            co_return false;
        const QString text = value(details);
        // Nothing is copied for an empty value, so what was on the clipboard stays there.
        if (text.isEmpty()) {
            setStatusText(emptyText);
            co_return false;
        }
        CopyTextToClipboard(text);
        co_return true;
    } catch (...) {
        // A failure is reported with the prefix of the command that asked; control then leaves the
        // handler and returns false.
        if (!alive.expired())
            setStatusText(failurePrefix + RootMessage(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> MainViewModel::CopyGroupTitleFromMenuAsync()
{
    // Trimmed, so a title of spaces counts as none and gives the message instead of a blank copy.
    return copyGroupValueAsync([](const Models::GroupDetails &d) { return d.Title.trimmed(); },
                               QStringLiteral("没有群名"), QStringLiteral("无法复制群名："));
}

QCoro::Task<bool> MainViewModel::CopyGroupDescriptionFromMenuAsync()
{
    return copyGroupValueAsync(
        [](const Models::GroupDetails &d) { return d.Description.value_or(QString()).trimmed(); },
        QStringLiteral("没有群描述"), QStringLiteral("无法复制群描述："));
}

QCoro::Task<bool> MainViewModel::CopyGroupChangeLogFromMenuAsync()
{
    // Built from the entries and not from the panel's text, so the placeholder for an empty log is
    // never copied.
    return copyGroupValueAsync([](const Models::GroupDetails &d) { return changeLogLines(d.RecentChanges); },
                               QStringLiteral("没有群操作记录"), QStringLiteral("无法复制群操作记录："));
}

QCoro::Task<bool> MainViewModel::CopyGroupMemberLabelFromMenuAsync()
{
    return copyGroupValueAsync(
        [](const Models::GroupDetails &d) { return d.SelfMemberLabel.value_or(QString()).trimmed(); },
        QStringLiteral("没有本机群内标签"), QStringLiteral("无法复制群内标签："));
}

// ---- The change-log chip --------------------------------------------------------------------------

void MainViewModel::ApplyGroupChangeLogUsername()
{
    // Cleared first, so each early return below leaves no chip from an earlier log.
    setGroupSettingsChangeLogUsername(QString());
    const QString log = GroupSettingsChangeLog();
    if (blank(log) || (log.size() >= 2 && log.startsWith(QStringLiteral("暂无"))))
        return;
    // The first member in list order who occurs in the log wins, not the one named first in the
    // log. The username line is tried before the name.
    for (const MemberRow &row : m_allGroupSettingsMembers) {
        if (row->IsSelf() || blank(row->UsernameLine()))
            continue;
        const QString line = *row->UsernameLine();
        if (log.contains(line, Qt::CaseInsensitive)) {
            setGroupSettingsChangeLogUsername(line);
            return;
        }
        const QString name = row->ChatName().trimmed();
        // A name counts only from two characters on, as a single letter would turn up in almost
        // any log. A name that is just the service id is not a real name. "Bo" is looked for, "B"
        // is not, and the case has to agree here.
        if (!name.isEmpty() && name.size() >= 2 && name.compare(row->ServiceId(), Qt::CaseInsensitive) != 0 &&
            log.contains(name, Qt::CaseSensitive)) {
            setGroupSettingsChangeLogUsername(line);
            return;
        }
    }
    // No other member was found, so the chip may show one's own username, provided the log speaks
    // of 你 at all.
    const QString own =
        Util::ConversationUsername::ForListRow(OwnUsernameCurrent(), QStringLiteral("你")).value_or(QString());
    if (blank(own) || !log.contains(QStringLiteral("你")))
        return;
    // 你 alone is too weak, as it can be part of other wording. Either one's own username or 你
    // followed by one of the listed actions must occur: "#7 你添加了成员" qualifies through 你添加.
    bool mentionsOwn = log.contains(own, Qt::CaseInsensitive);
    for (const char16_t *phrase : {u"你结束", u"你添加", u"你移除", u"你更改", u"你申请", u"你批准", u"你更新"})
        mentionsOwn = mentionsOwn || log.contains(QString::fromUtf16(phrase));
    if (mentionsOwn)
        setGroupSettingsChangeLogUsername(own);
}

bool MainViewModel::TryCopyGroupSettingsChangeLogUsername()
{
    // Says whether something was copied; without a chip the clipboard stays as it is.
    if (blank(GroupSettingsChangeLogUsername()))
        return false;
    CopyTextToClipboard(GroupSettingsChangeLogUsername());
    return true;
}

// ---- Members --------------------------------------------------------------------------------------

void MainViewModel::ApplyGroupMemberFilter()
{
    const QString q = GroupSettingsMemberFilter().trimmed();
    QList<MemberRow> rows;
    // An empty filter keeps every member, and the order of the full list is kept.
    for (const MemberRow &row : m_allGroupSettingsMembers)
        if (q.isEmpty() || row->Matches(q))
            rows.append(row);
    // The id is noted before the rows are replaced and announced, so the member can be found again
    // even if a listener changes the selection meanwhile.
    const std::optional<QString> selected =
        m_selectedGroupMember ? std::optional<QString>(m_selectedGroupMember->ServiceId()) : std::nullopt;
    m_groupSettingsMembers = std::move(rows);
    raise({"GroupSettingsMembers"});
    // Reads the full member list, so it also brings the candidates up to date after a load, which
    // comes through here.
    ApplyGroupAddContactFilter();
    raise({"CanSelectFirstGroupMember", "CanSelectSecondGroupMember", "CanSelectThirdGroupMember",
           "CanSelectFourthGroupMember", "CanSelectFifthGroupMember", "CanSelectSixthGroupMember",
           "CanSelectSeventhGroupMember", "CanSelectEighthGroupMember", "CanSelectNinthGroupMember"});
    // If the filter leaves the selected member out, this method does not touch the selection.
    if (selected)
        for (const MemberRow &row : m_groupSettingsMembers)
            if (row->ServiceId().compare(*selected, Qt::CaseInsensitive) == 0) {
                setSelectedGroupMember(row);
                break;
            }
}

void MainViewModel::ApplyGroupAddContactFilter()
{
    // The loaded contacts stay untouched and the candidates are a second list. Without a known own
    // id an empty one is passed to CanPick.
    const QString q = GroupSettingsAddContactFilter().trimmed();
    const QStringList members = groupMemberServiceIds();
    const QString self = m_selfServiceId.value_or(QString());
    QList<ContactRow> rows;
    for (const ContactRow &contact : m_contactRows)
        if (Util::GroupAddCandidate::CanPick(contact->ServiceId(), members, self) &&
            (q.isEmpty() || contact->Matches(q)))
            rows.append(contact);
    m_filteredGroupAddContacts = std::move(rows);
    raise({"FilteredGroupAddContacts"});
}

void MainViewModel::TryPickGroupAddContact(const ContactRow &contact)
{
    // Tested again at the moment of the click, because the contact may have joined the group since
    // the list was built.
    if (!contact || !Util::GroupAddCandidate::CanPick(contact->ServiceId(), groupMemberServiceIds(),
                                                      m_selfServiceId.value_or(QString())))
        return;
    // Picking only fills the text field with the service id. The member is added when
    // AddGroupMemberAsync reads that field.
    setGroupSettingsAddText(contact->ServiceId());
    setStatusText(QStringLiteral("已选 ") + contact->DisplayName());
}

void MainViewModel::OnSelectedGroupAddContactChanged(const ContactRow &value)
{
    // Ends the recursion: the call with null that follows a pick comes back here and does nothing.
    if (!value)
        return;
    TryPickGroupAddContact(value);
    setSelectedGroupAddContact(nullptr);
}

QCoro::Task<void> MainViewModel::AddGroupMemberAsync()
{
    const auto *row = SelectedRow();
    if (!row)
        co_return;
    const QString id = row->Id();
    // The text may have been typed or put there by a pick; either way a single entry is sent per
    // call.
    const QString member = GroupSettingsAddText().trimmed();
    if (member.isEmpty()) {
        setStatusText(QStringLiteral("请输入成员名字、手机号或 ACI，或从通讯录点选"));
        co_return;
    }
    const std::weak_ptr<int> alive = m_alive;
    // The try covers the request alone, since LoadGroupSettingsAsync reports its own failures.
    // After a failed request the text is still in the field for another attempt.
    try {
        auto adding = client()->AddGroupMembersAsync(id, QStringList{member});
        co_await std::move(adding);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法添加成员：") + RootMessage(std::current_exception()));
        co_return;
    }
    if (alive.expired())
        co_return;
    setGroupSettingsAddText(QString());
    setStatusText(QStringLiteral("已添加成员"));
    auto loading = LoadGroupSettingsAsync(id);
    co_await std::move(loading);
}

QCoro::Task<void> MainViewModel::RemoveGroupMemberAsync()
{
    const auto *row = SelectedRow();
    if (!row || !m_selectedGroupMember)
        co_return;
    const QString id = row->Id();
    // A share of the row is held through the waits, because a reload replaces the selected member,
    // and the request and the message must speak of the same one.
    const MemberRow member = m_selectedGroupMember;
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto removing = client()->RemoveGroupMemberAsync(id, member->ServiceId());
        co_await std::move(removing);
        if (alive.expired())
            co_return;
        // Removing one's own row is leaving, so the message differs.
        setStatusText(member->IsSelf() ? QStringLiteral("已退出群组") : QStringLiteral("已移除成员"));
        auto loading = LoadGroupSettingsAsync(id);
        co_await std::move(loading);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法移除成员：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::ToggleGroupMemberAdminAsync()
{
    const auto *row = SelectedRow();
    if (!row || !m_selectedGroupMember)
        co_return;
    const QString id = row->Id();
    const MemberRow member = m_selectedGroupMember;
    // Read once before the wait, so the request and the message agree. An administrator gives
    // wasAdmin true, the request carries false and the status says the role was taken away.
    const bool wasAdmin = member->IsAdministrator();
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto setting = client()->SetGroupMemberAdminAsync(id, member->ServiceId(), !wasAdmin);
        co_await std::move(setting);
        if (alive.expired())
            co_return;
        setStatusText(wasAdmin ? QStringLiteral("已取消管理员") : QStringLiteral("已设为管理员"));
        // The new role is not written to the row. The reload builds a new one and selects it,
        // which also renews the label of the button.
        auto loading = LoadGroupSettingsAsync(id);
        co_await std::move(loading);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法更改管理员：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::SaveGroupMemberLabelAsync()
{
    const auto *row = SelectedRow();
    if (!row)
        co_return;
    const QString id = row->Id();
    // Copied before the wait, so the status describes the label that was sent even if the field is
    // edited meanwhile. A blank label is a valid request and is reported as cleared.
    const QString label = GroupSettingsMemberLabel();
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto saving = client()->SetGroupMemberLabelAsync(id, label);
        co_await std::move(saving);
        if (alive.expired())
            co_return;
        setStatusText(blank(label) ? QStringLiteral("已清除成员标签") : QStringLiteral("已保存成员标签"));
        auto loading = LoadGroupSettingsAsync(id);
        co_await std::move(loading);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法保存成员标签：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::MessageGroupMemberAsync()
{
    if (!GroupSettingsCanMessageMember())
        co_return;
    // Held locally, so the service id and name can still be read after the panels are closed on
    // the next lines.
    const MemberRow member = m_selectedGroupMember;
    CloseGroupSettings();
    CloseChatSettings();
    auto opening = OpenDirectChatAsync(member->ServiceId(), QString(), member->ChatName());
    co_await std::move(opening);
}

bool MainViewModel::TryCopyGroupMemberNumber()
{
    if (!GroupSettingsCanCopyMemberNumber())
        return false;
    const auto number = LookupContactNumber(m_selectedGroupMember->ServiceId());
    if (!number)
        return false;
    CopyTextToClipboard(*number);
    return true;
}

bool MainViewModel::TryCopyGroupMemberUsername()
{
    if (!GroupSettingsCanCopyMemberUsername())
        return false;
    const auto username = Util::UsernameNickname::TryNormalizeFull(
        LookupContactUsername(m_selectedGroupMember->ServiceId()).value_or(QString()));
    if (!username)
        return false;
    // Copied in its normalised form with one "@" in front: alice.42 gives "@alice.42".
    CopyTextToClipboard(QStringLiteral("@") + *username);
    return true;
}

bool MainViewModel::CopyGroupMemberNumberFromMenu()
{
    closeMenus();
    // The test guards the selected member, and the result is true only when a number reached the
    // clipboard.
    return GroupSettingsCanCopyMemberNumber() && TryCopyGroupMemberNumber();
}

bool MainViewModel::SelectGroupMemberFromMenu(int n)
{
    closeMenus();
    if (!IsGroupSettingsOpen() || n < 1 || n > m_groupSettingsMembers.size())
        return false;
    // Menu numbers count from one, the list from zero: 1 takes the row at 0. The filtered rows are
    // meant, so the numbers follow what the panel shows.
    setSelectedGroupMember(m_groupSettingsMembers.at(n - 1));
    return true;
}

QCoro::Task<void> MainViewModel::AddGroupMemberFromMenuAsync()
{
    closeMenus();
    // Needs a text in the add field, which stays there when the panel is closed without adding.
    if (!HasGroupMemberToAdd())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    auto adding = AddGroupMemberAsync();
    co_await std::move(adding);
    if (alive.expired())
        co_return;
    // Adding reloads the details, and that opened the panel.
    setIsGroupSettingsOpen(false);
}

QCoro::Task<void> MainViewModel::RemoveGroupMemberFromMenuAsync()
{
    closeMenus();
    // The same condition as the button, so from the menu neither oneself nor anyone without an
    // administrator's rights gets as far as the request.
    if (!GroupSettingsCanKick())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    auto removing = RemoveGroupMemberAsync();
    co_await std::move(removing);
    if (alive.expired())
        co_return;
    // Closed after the removal because the reload in it opens the panel on success.
    setIsGroupSettingsOpen(false);
}

QCoro::Task<void> MainViewModel::ToggleGroupMemberAdminFromMenuAsync()
{
    closeMenus();
    if (!GroupSettingsCanToggleAdmin())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    auto toggling = ToggleGroupMemberAdminAsync();
    co_await std::move(toggling);
    if (alive.expired())
        co_return;
    // The reload after a changed role opens the panel, and the menu form leaves it closed.
    setIsGroupSettingsOpen(false);
}

QCoro::Task<void> MainViewModel::MessageGroupMemberFromMenuAsync()
{
    closeMenus();
    if (!GroupSettingsCanMessageMember())
        co_return;
    auto messaging = MessageGroupMemberAsync();
    co_await std::move(messaging);
}

QCoro::Task<void> MainViewModel::SaveGroupMemberLabelFromMenuAsync()
{
    closeMenus();
    if (!selectedIsGroup())
        co_return;
    const QString id = SelectedRow()->Id();
    const std::weak_ptr<int> alive = m_alive;
    // A label not yet loaded would be sent as empty or as that of another group, so a closed panel
    // is loaded first.
    if (!IsGroupSettingsOpen()) {
        auto loading = LoadGroupSettingsAsync(id);
        co_await std::move(loading);
        // Started on one chat, never finished on another.
        if (alive.expired() || !isSelected(*this, id))
            co_return;
    }
    setIsGroupSettingsOpen(false);
    auto saving = SaveGroupMemberLabelAsync();
    co_await std::move(saving);
    if (alive.expired())
        co_return;
    // Saving ends with a reload that opens the panel once more, so closing it before the save was
    // not enough.
    setIsGroupSettingsOpen(false);
}

void MainViewModel::TryAddNewGroupMember(const ContactRow &contact)
{
    if (!contact)
        return;
    const auto text = Util::NewGroupMemberList::TryAppend(NewGroupMembersText(), contact->ServiceId(),
                                                          m_selfServiceId.value_or(QString()));
    // No value means that nothing was appended; the text and the status then stay as they were.
    if (!text)
        return;
    setNewGroupMembersText(*text);
    setStatusText(QStringLiteral("已加入 ") + contact->DisplayName());
}

// ---- Invite link, joining, leaving and ending -----------------------------------------------------

QCoro::Task<void> MainViewModel::SaveGroupInviteLinkAsync()
{
    const auto *row = SelectedRow();
    if (!row)
        co_return;
    // The id is taken before the request and used for the reload too, so both concern the same
    // group even when the selection changes.
    const QString id = row->Id();
    const std::weak_ptr<int> alive = m_alive;
    try {
        // Both link settings travel in one request, so a caller that changes one must have the
        // other loaded.
        auto saving = client()->SetGroupInviteLinkAsync(id, GroupSettingsInviteLinkEnabled(),
                                                        GroupSettingsInviteLinkRequireAdmin());
        co_await std::move(saving);
        if (alive.expired())
            co_return;
        setStatusText(GroupSettingsInviteLinkEnabled() ? QStringLiteral("群链接已更新")
                                                       : QStringLiteral("群链接已关闭"));
        auto loading = LoadGroupSettingsAsync(id);
        co_await std::move(loading);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法更新群链接：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::ResetGroupInviteLinkAsync()
{
    const auto *row = SelectedRow();
    if (!row)
        co_return;
    const QString id = row->Id();
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto resetting = client()->ResetGroupInviteLinkAsync(id);
        co_await std::move(resetting);
        if (alive.expired())
            co_return;
        setStatusText(QStringLiteral("已重置群链接"));
        // The new link is not taken from the reset itself; it reaches the panel's field through
        // this reload.
        auto loading = LoadGroupSettingsAsync(id);
        co_await std::move(loading);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法重置群链接：") + RootMessage(std::current_exception()));
    }
}

void MainViewModel::CopyGroupInviteLink()
{
    // Uses the link the panel has loaded, and does nothing when ForClipboard returns no value.
    if (const auto link = Util::GroupInviteLinkText::ForClipboard(GroupSettingsInviteLink()))
        CopyTextToClipboard(*link);
}

QCoro::Task<void> MainViewModel::CopyChatGroupInviteLinkAsync()
{
    closeMenus();
    if (!selectedIsGroup())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    try {
        // Asks the facade for the link, so the command works without the panel ever having been
        // opened and leaves its fields alone.
        auto reading = client()->GetGroupDetailsAsync(SelectedRow()->Id());
        const Models::GroupDetails details = co_await std::move(reading);
        if (alive.expired())
            co_return;
        if (const auto link = Util::GroupInviteLinkText::ForClipboard(details.InviteLinkUrl.value_or(QString())))
            CopyTextToClipboard(*link);
        else
            setStatusText(QStringLiteral("该群还没有邀请链接"));
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法复制邀请链接：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::JoinGroupInviteLinkAsync()
{
    // The pasted text is reduced to a usable link first, and a blank result is answered with a
    // hint without asking the facade.
    const QString link = Util::GroupInviteLinkText::ForJoin(JoinGroupLinkQuery());
    if (blank(link)) {
        setStatusText(QStringLiteral("请粘贴 ") + Util::GroupInviteLinkText::UrlPrefix() + QStringLiteral("… 链接"));
        co_return;
    }
    setStatusText(QStringLiteral("正在加入群组…"));
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto joining = client()->JoinGroupInviteLinkAsync(link);
        const Models::Conversation joined = co_await std::move(joining);
        if (alive.expired())
            co_return;
        // The field is emptied and the page closed only after success, so a link that failed is
        // still there to be corrected.
        setJoinGroupLinkQuery(QString());
        setIsNewChatOpen(false);
        auto listing = RefreshConversationsAsync(joined.Id);
        co_await std::move(listing);
        if (alive.expired())
            co_return;
        // Set after the reload, because the reload can write a status of its own. A preview that
        // came with the joined chat is preferred to the general message.
        setStatusText(blank(joined.LastMessagePreview) ? QStringLiteral("已加入群组") : *joined.LastMessagePreview);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法加入群组：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::LeaveGroupAsync()
{
    const auto *row = SelectedRow();
    if (!row)
        co_return;
    const QString id = row->Id();
    // Leaving is sent as removing oneself, which needs one's own entry. It is looked for among all
    // members, so the member filter cannot hide it.
    MemberRow self;
    for (const MemberRow &member : m_allGroupSettingsMembers)
        if (member->IsSelf()) {
            self = member;
            break;
        }
    // Without that entry there is no id to send, so the user is asked to wait for the members to
    // load.
    if (!self) {
        setStatusText(QStringLiteral("本地还没有本机成员记录，请等群状态刷新后再试。"));
        co_return;
    }
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto removing = client()->RemoveGroupMemberAsync(id, self->ServiceId());
        co_await std::move(removing);
        if (alive.expired())
            co_return;
        // Here the panel is closed and not reloaded, as the group has been left; the chat list is
        // reloaded instead.
        setIsGroupSettingsOpen(false);
        setStatusText(QStringLiteral("已退出群组"));
        auto listing = RefreshConversationsAsync(std::nullopt);
        co_await std::move(listing);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法退出群组：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::TerminateGroupAsync()
{
    const auto *row = SelectedRow();
    if (!row)
        co_return;
    const QString id = row->Id();
    // Tested before arming, so a refused press leaves nothing armed that a later press could
    // confirm.
    if (!GroupSettingsCanTerminate()) {
        setStatusText(GroupSettingsTerminated() ? QStringLiteral("该群组已经结束。")
                                                : QStringLiteral("只有管理员可以结束群组。"));
        co_return;
    }
    // The first press arms for this chat; only a second press on the same chat ends the group.
    if (!m_terminateArmedConversationId || *m_terminateArmedConversationId != id) {
        // The arm holds the chat's id. Pressing in A and then in B arms B and ends neither; a
        // second press in B ends B.
        m_terminateArmedConversationId = id;
        setStatusText(QStringLiteral("再点一次「结束群组」以确认。此操作无法撤销，所有成员都将无法再发消息。"));
        co_return;
    }
    // Disarmed before the request, so after a failure, or on a further press during the wait, the
    // question is asked again.
    m_terminateArmedConversationId.reset();
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto ending = client()->TerminateGroupAsync(id);
        co_await std::move(ending);
        if (alive.expired())
            co_return;
        // Set at once, so the panel shows the group as ended even if the reload below fails.
        setGroupSettingsTerminated(true);
        setStatusText(QStringLiteral("群组已结束"));
        auto loading = LoadGroupSettingsAsync(id);
        co_await std::move(loading);
        if (alive.expired())
            co_return;
        auto listing = RefreshConversationsAsync(std::nullopt);
        co_await std::move(listing);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法结束群组：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::SaveGroupInviteLinkFromMenuAsync()
{
    closeMenus();
    if (!selectedIsGroup())
        co_return;
    const QString id = SelectedRow()->Id();
    const std::weak_ptr<int> alive = m_alive;
    // Both link settings are sent together, so with the panel closed they are read from the group
    // first.
    if (!IsGroupSettingsOpen()) {
        auto loading = LoadGroupSettingsAsync(id);
        co_await std::move(loading);
        // Started on one chat, never finished on another.
        if (alive.expired() || !isSelected(*this, id))
            co_return;
    }
    setIsGroupSettingsOpen(false);
    auto saving = SaveGroupInviteLinkAsync();
    co_await std::move(saving);
    setIsGroupSettingsOpen(false);
}

QCoro::Task<bool> MainViewModel::LeaveGroupFromMenuAsync()
{
    closeMenus();
    if (!IsRegistered() || !selectedIsGroup())
        co_return false;
    // Only the presence of one's own entry matters, since LeaveGroupAsync needs nothing else from
    // the panel. If it is there, the load is skipped.
    const bool known = std::any_of(m_allGroupSettingsMembers.begin(), m_allGroupSettingsMembers.end(),
                                   [](const MemberRow &m) { return m->IsSelf(); });
    if (!known) {
        const QString id = SelectedRow()->Id();
        const std::weak_ptr<int> alive = m_alive;
        auto loading = LoadGroupSettingsAsync(id);
        co_await std::move(loading);
        // Leaving acts on the chat selected when it runs, so a change of chat during the load has
        // to end the command here.
        if (alive.expired() || !isSelected(*this, id))
            co_return false;
        setIsGroupSettingsOpen(false);
    }
    // The true below says that leaving was attempted; the outcome stands in the status text.
    auto leaving = LeaveGroupAsync();
    co_await std::move(leaving);
    co_return true;
}

QCoro::Task<bool> MainViewModel::TerminateGroupFromMenuAsync()
{
    // This press may be the confirming one: the menus it closes itself do not disarm it.
    const std::optional<QString> armed = m_terminateArmedConversationId;
    closeMenus();
    // Closing the menus has just disarmed, which is right for other commands, so the value saved
    // before is put back.
    m_terminateArmedConversationId = armed;
    if (!IsRegistered() || !selectedIsGroup())
        co_return false;
    // A missing permission may only mean that this group's details are not loaded. The load opens
    // the panel and the close below disarms, so such a press can only arm. On the next one the
    // permission is known, no load is needed and the restored arm confirms the end.
    if (!GroupSettingsCanTerminate() && !GroupSettingsTerminated()) {
        const QString id = SelectedRow()->Id();
        const std::weak_ptr<int> alive = m_alive;
        auto loading = LoadGroupSettingsAsync(id);
        co_await std::move(loading);
        if (alive.expired() || !isSelected(*this, id))
            co_return false;
        setIsGroupSettingsOpen(false);
    }
    auto ending = TerminateGroupAsync();
    co_await std::move(ending);
    co_return GroupSettingsTerminated();
}

} // namespace Quelvan::Controls::ViewModels
