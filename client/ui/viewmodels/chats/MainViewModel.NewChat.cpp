// The new-chat panel and its steps, the contact list with its filter and the contact sync, and
// starting a one-to-one chat by phone number, username or contact.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/core/conversations/GroupJoinPreviewFormat.h"
#include "client/core/identity/PhoneNumbers.h"
#include "client/core/identity/Usernames.h"
#include "client/core/links/InAppLinks.h"
#include "client/core/messages/MessageTexts.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

namespace Quelvan::Controls::ViewModels {

using namespace Quelvan::Core;

namespace {

// A missing value, an empty text and one of spaces only all count as blank, so callers may
// dereference the optional once this has returned false.
bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// The lines the sync wrote after offset, joined by line feeds (the file's "\r\n" endings dropped).
QString readAppendedLines(const QString &path, qint64 offset)
{
    // The file is opened without text translation, so line endings arrive as written and are
    // stripped by hand below. A file that can't be opened gives an empty text, the same as a sync
    // that appended nothing.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // A file shorter than before was started again: all of it is this sync's.
    if (offset > 0 && file.size() >= offset)
        file.seek(offset);
    QStringList lines;
    // With offset 100 and a file of 140 bytes only the last 40 are read; with a file of 30 bytes
    // all 30 are. A file still at 100 bytes gives no lines. Empty lines are dropped, including the
    // piece after the final line feed.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString kept = line.endsWith(u'\r') ? line.chopped(1) : line;
        if (!kept.isEmpty())
            lines << kept;
    }
    return lines.join(u'\n');
}

} // namespace

// ---- Commands -----------------------------------------------------------------------------------

void MainViewModel::initializeContactAndGroupCommands()
{
    // Binds a command name to a member coroutine and hands its task to addAsyncCommand. The
    // command's argument is ignored, so methods that need one are registered separately, as
    // StartChatWithContactAsync is.
    const auto async = [this](const char *name, QCoro::Task<void> (MainViewModel::*method)()) {
        addAsyncCommand(QString::fromLatin1(name), [this, method](const QVariant &) { return (this->*method)(); });
    };
    const auto plain = [this](const char *name, std::function<void()> fn) {
        addCommand(QString::fromLatin1(name), [fn = std::move(fn)](const QVariant &) { fn(); });
    };
    // The new-chat panel.
    plain("ToggleNewChat", [this] { ToggleNewChat(); });
    plain("CloseNewChat", [this] { CloseNewChat(); });
    plain("NewChatBack", [this] { NewChatBack(); });
    plain("OpenCreateGroupStep", [this] { OpenCreateGroupStep(); });
    plain("OpenJoinGroupLinkStep", [this] { OpenJoinGroupLinkStep(); });
    plain("OpenFindUsernameStep", [this] { OpenFindUsernameStep(); });
    plain("OpenFindPhoneStep", [this] { OpenFindPhoneStep(); });
    async("OpenNoteToSelfAsync", &MainViewModel::OpenNoteToSelfAsync);
    async("CreateGroupAsync", &MainViewModel::CreateGroupAsync);
    async("StartChatByUsernameAsync", &MainViewModel::StartChatByUsernameAsync);
    async("StartChatByPhoneAsync", &MainViewModel::StartChatByPhoneAsync);
    // The argument arrives as a plain QObject pointer. It is matched by address against
    // m_contactRows to get back the shared row, which then keeps the contact alive through the
    // coroutine. An argument of another type, or a row that a refresh has since replaced, leaves
    // contact null, and StartChatWithContactAsync then returns without doing anything.
    addAsyncCommand(QStringLiteral("StartChatWithContactAsync"), [this](const QVariant &p) {
        ContactRow contact;
        if (auto *row = qobject_cast<ContactItemViewModel *>(p.value<QObject *>()))
            for (const ContactRow &c : m_contactRows)
                if (c.get() == row)
                    contact = c;
        return StartChatWithContactAsync(contact);
    });
    // Contacts.
    async("RefreshContactsAsync", &MainViewModel::RefreshContactsAsync);
    async("SyncContactsAsync", &MainViewModel::SyncContactsAsync);
    async("AddContactAsync", &MainViewModel::AddContactAsync);
    // Group settings, members and links.
    async("OpenGroupSettingsAsync", &MainViewModel::OpenGroupSettingsAsync);
    async("SaveGroupSettingsAsync", &MainViewModel::SaveGroupSettingsAsync);
    plain("CloseGroupSettings", [this] { CloseGroupSettings(); });
    async("AddGroupMemberAsync", &MainViewModel::AddGroupMemberAsync);
    async("RemoveGroupMemberAsync", &MainViewModel::RemoveGroupMemberAsync);
    async("ToggleGroupMemberAdminAsync", &MainViewModel::ToggleGroupMemberAdminAsync);
    async("SaveGroupMemberLabelAsync", &MainViewModel::SaveGroupMemberLabelAsync);
    async("MessageGroupMemberAsync", &MainViewModel::MessageGroupMemberAsync);
    async("SaveGroupInviteLinkAsync", &MainViewModel::SaveGroupInviteLinkAsync);
    async("ResetGroupInviteLinkAsync", &MainViewModel::ResetGroupInviteLinkAsync);
    plain("CopyGroupInviteLink", [this] { CopyGroupInviteLink(); });
    async("CopyChatGroupInviteLinkAsync", &MainViewModel::CopyChatGroupInviteLinkAsync);
    async("JoinGroupInviteLinkAsync", &MainViewModel::JoinGroupInviteLinkAsync);
    async("LeaveGroupAsync", &MainViewModel::LeaveGroupAsync);
    async("TerminateGroupAsync", &MainViewModel::TerminateGroupAsync);
    // Safety numbers.
    async("ShowSafetyNumberAsync", &MainViewModel::ShowSafetyNumberAsync);
    async("ShowGroupMemberSafetyNumberAsync", &MainViewModel::ShowGroupMemberSafetyNumberAsync);
    plain("CloseSafetyNumber", [this] { CloseSafetyNumber(); });
    plain("CopySafetyNumber", [this] { CopySafetyNumber(); });
    async("MarkIdentityVerifiedAsync", &MainViewModel::MarkIdentityVerifiedAsync);
}

// ---- Properties ---------------------------------------------------------------------------------

void MainViewModel::setNewGroupName(const QString &value)
{
    set(m_NewGroupName, value, "NewGroupName");
}

void MainViewModel::setNewGroupMembersText(const QString &value)
{
    set(m_NewGroupMembersText, value, "NewGroupMembersText");
}

void MainViewModel::setJoinGroupLinkQuery(const QString &value)
{
    // The preview follows the query from here, so typing, pasting and prefilling all go through
    // the same path. The coroutine takes its own copy of the text because it runs on after this
    // setter returns.
    if (set(m_JoinGroupLinkQuery, value, "JoinGroupLinkQuery"))
        Corvanti::fireAndForget(RefreshJoinGroupPreviewAsync(value), QStringLiteral("RefreshJoinGroupPreviewAsync"));
}

void MainViewModel::setJoinGroupPreviewText(const QString &value)
{
    set(m_JoinGroupPreviewText, value, "JoinGroupPreviewText", {"HasJoinGroupPreview"});
}

void MainViewModel::setFindUsernameQuery(const QString &value)
{
    set(m_FindUsernameQuery, value, "FindUsernameQuery");
}

void MainViewModel::setFindPhoneQuery(const QString &value)
{
    set(m_FindPhoneQuery, value, "FindPhoneQuery");
}

// This setter is re-entered: OnSelectedComposeContactChanged may call it again with null while the
// outer call is still running. The inner call stores null and its handler returns at once, so the
// nesting ends there. The value is passed by copy so that the handler's reference stays valid when
// the inner call clears the member.
void MainViewModel::setSelectedComposeContact(ContactRow value)
{
    // Choosing the row that is already selected does nothing, which is why the handler clears the
    // selection after acting on it.
    if (m_selectedComposeContact == value)
        return;
    announceChanging("SelectedComposeContact", {});
    m_selectedComposeContact = value;
    announceChanged("SelectedComposeContact", {});
    OnSelectedComposeContactChanged(value);
}

void MainViewModel::setContactFilter(const QString &value)
{
    // The filtered list is rebuilt from m_contactRows in memory; changing the filter doesn't ask
    // the client for contacts.
    if (set(m_ContactFilter, value, "ContactFilter"))
        ApplyContactFilter();
}

void MainViewModel::setNewContactServiceId(const QString &value)
{
    set(m_NewContactServiceId, value, "NewContactServiceId");
}

void MainViewModel::setNewContactName(const QString &value)
{
    set(m_NewContactName, value, "NewContactName");
}

// ---- Opening and stepping -----------------------------------------------------------------------

void MainViewModel::openNewChatPanel()
{
    // Opens the panel without choosing a step, so callers must set the step themselves, before or
    // after. The contact refresh runs in the background and the panel may show before it ends.
    setIsNewChatOpen(true);
    Corvanti::fireAndForget(runCommandAsync(RefreshContactsAsync()), QStringLiteral("RefreshContactsAsync"));
}

void MainViewModel::ToggleNewChat()
{
    if (IsNewChatOpen()) {
        CloseNewChat();
        return;
    }
    setSettingsOpen(false);
    SetNewChatStep(NewChatStep::Home);
    openNewChatPanel();
}

bool MainViewModel::OpenNewChat()
{
    closeMenus();
    if (!IsRegistered())
        return false;
    // Unlike ToggleNewChat, a panel that is already open stays open and only goes back to its
    // first step, without another contact refresh.
    if (IsNewChatOpen()) {
        SetNewChatStep(NewChatStep::Home);
    } else {
        setSettingsOpen(false);
        SetNewChatStep(NewChatStep::Home);
        openNewChatPanel();
    }
    return true;
}

bool MainViewModel::OpenNewGroup()
{
    // Menus are closed before the registration check, so they close even when the method refuses
    // and returns false.
    closeMenus();
    if (!IsRegistered())
        return false;
    setSettingsOpen(false);
    if (!IsNewChatOpen())
        openNewChatPanel();
    SetNewChatStep(NewChatStep::CreateGroup);
    // A filter left from the first step would hide contacts from the member choice, so the step
    // starts with the full list.
    setContactFilter(QString());
    return true;
}

bool MainViewModel::OpenJoinGroup()
{
    closeMenus();
    if (!IsRegistered())
        return false;
    setSettingsOpen(false);
    if (!IsNewChatOpen())
        openNewChatPanel();
    SetNewChatStep(NewChatStep::JoinLink);
    return true;
}

bool MainViewModel::OpenNoteToSelf()
{
    closeMenus();
    if (!IsRegistered())
        return false;
    setSettingsOpen(false);
    // Runs the registered command instead of calling the coroutine directly. The true returned
    // below means that the registration check passed, not that the chat has opened: the work may
    // still be running or may fail later with a status text.
    if (auto *command = Command(QStringLiteral("OpenNoteToSelfCommand")))
        command->Execute();
    return true;
}

void MainViewModel::OpenCreateGroupStep()
{
    setContactFilter(QString());
    SetNewChatStep(NewChatStep::CreateGroup);
    // m_contactRows is also empty while a refresh is under way, so this can start a second one.
    // That does no harm, as the generation check in RefreshContactsAsync drops the older result.
    if (m_contactRows.isEmpty())
        Corvanti::fireAndForget(runCommandAsync(RefreshContactsAsync()), QStringLiteral("RefreshContactsAsync"));
}

void MainViewModel::OpenJoinGroupLinkStep()
{
    SetNewChatStep(NewChatStep::JoinLink);
}

void MainViewModel::NewChatBack()
{
    // From any other step this returns to the first one; from the first step it closes the panel
    // and clears its inputs.
    if (m_newChatStep != NewChatStep::Home)
        SetNewChatStep(NewChatStep::Home);
    else
        CloseNewChat();
}

// Resets every input of the panel so that the next opening starts empty. The create and open
// coroutines call it only after their client call has succeeded, which leaves the typed text in
// place for another try when that call fails.
void MainViewModel::CloseNewChat()
{
    setIsNewChatOpen(false);
    SetNewChatStep(NewChatStep::Home);
    setFindUsernameQuery(QString());
    setFindPhoneQuery(QString());
    setNewGroupName(QString());
    setNewGroupMembersText(QString());
    setNewContactServiceId(QString());
    setNewContactName(QString());
    setContactFilter(QString());
    // The running preview is stopped before its texts are cleared, otherwise a late answer could
    // write a preview into the closed panel.
    if (m_joinPreviewCts)
        m_joinPreviewCts->request_stop();
    setJoinGroupLinkQuery(QString());
    // Clearing the query may start a refresh that empties this text too, but a query that was
    // already empty need not, so the text is cleared here as well.
    setJoinGroupPreviewText(QString());
}

void MainViewModel::TryPrefillJoinGroupLink(const std::optional<QString> &clipboardText)
{
    // Text already typed wins over the clipboard; a query of spaces only counts as empty and may
    // be replaced.
    if (!blank(JoinGroupLinkQuery()) || !clipboardText)
        return;
    if (const auto link = Util::GroupInviteLinkText::TryExtract(*clipboardText))
        setJoinGroupLinkQuery(*link);
}

// Shows a preview for the link being typed, after a pause and for the newest text only. Each call
// first stops the one before it, then waits, asks the client and writes the result. The text is
// taken by value because the coroutine outlives the caller's string.
QCoro::Task<void> MainViewModel::RefreshJoinGroupPreviewAsync(QString value)
{
    // This comes before the blank check so that emptying the field also cancels a preview still on
    // its way.
    if (m_joinPreviewCts)
        m_joinPreviewCts->request_stop();
    const QString link = Util::GroupInviteLinkText::ForJoin(value);
    if (blank(link)) {
        setJoinGroupPreviewText(QString());
        co_return;
    }
    // The local pointer keeps this call's stop source alive after a newer call has replaced
    // m_joinPreviewCts, so each call tests its own stop state and not its successor's.
    auto cts = std::make_shared<std::stop_source>();
    m_joinPreviewCts = cts;
    // The weak pointer tells whether the view model still exists. After each co_await it must be
    // tested before any member is touched, since the object may have been destroyed while the
    // coroutine was suspended. The other coroutines here follow the same rule.
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto pausing = m_delay(JoinPreviewDelayMs, cts->get_token());
        co_await std::move(pausing);
        // A stopped wait ends here if the delay returns normally, and in the handler below if it
        // throws; both ways leave the text to the newer call.
        if (alive.expired() || cts->stop_requested())
            co_return;
        auto previewing = client()->PreviewGroupInviteLinkAsync(link, cts->get_token());
        const Models::GroupJoinPreview preview = co_await std::move(previewing);
        if (alive.expired() || cts->stop_requested())
            co_return;
        setJoinGroupPreviewText(Util::GroupJoinPreviewFormat::Format(preview));
    } catch (...) {
        // An error caused by stopping this request, or one that arrives after it was replaced,
        // must stay silent and not overwrite the newer preview.
        if (alive.expired() || cts->stop_requested())
            co_return;
        // The failure text appears only if the input holds a recognisable link. For other input
        // that failed, such as a half-typed one, the preview is just emptied.
        setJoinGroupPreviewText(Util::GroupInviteLinkText::TryExtract(value) ? QStringLiteral("无法预览该链接")
                                                                             : QString());
    }
}

// ---- Creating a group and Note to Self ------------------------------------------------------------

QStringList MainViewModel::SplitNewGroupMembers(const QString &text)
{
    // Splits at commas, semicolons, line feeds, spaces and tabs. For "ann, bob;\r\nANN" the pieces
    // are "ann", "bob", "\r" and "ANN": the lone carriage return is trimmed away and "ANN" repeats
    // "ann" without regard to case, so the result is "ann" and "bob". The first spelling is the
    // one kept, and a name containing a space becomes two entries.
    static const QRegularExpression separators(QStringLiteral("[,;\\n \\t]"));
    QStringList members;
    for (const QString &piece : text.split(separators, Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty() && !members.contains(trimmed, Qt::CaseInsensitive))
            members << trimmed;
    }
    return members;
}

QCoro::Task<void> MainViewModel::CreateGroupAsync()
{
    if (blank(NewGroupName())) {
        setStatusText(QStringLiteral("请输入群组名称"));
        co_return;
    }
    // The members are read before the first suspension because CloseNewChat clears the text, while
    // the status text at the end still needs their count. An empty list is allowed and creates the
    // group without further members.
    const QStringList members = SplitNewGroupMembers(NewGroupMembersText());
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto creating = client()->CreateGroupConversationAsync(NewGroupName().trimmed(), members);
        const Models::Conversation created = co_await std::move(creating);
        if (alive.expired())
            co_return;
        CloseNewChat();
        auto contacts = RefreshContactsAsync();
        co_await std::move(contacts);
        if (alive.expired())
            co_return;
        // The conversation list has to be reloaded before the search below, since the new group's
        // row is looked up in Conversations() by the id the client returned.
        auto listing = RefreshConversationsAsync(std::nullopt);
        co_await std::move(listing);
        if (alive.expired())
            co_return;
        ConversationRow found;
        for (const ConversationRow &row : Conversations())
            if (row->Id() == created.Id) {
                found = row;
                break;
            }
        setSelectedConversation(found.get());
        QString text = QStringLiteral("已创建群组「") + created.Title + QStringLiteral("」");
        if (!members.isEmpty())
            text += QStringLiteral("（") + QString::number(members.size()) + QStringLiteral(" 名成员）");
        setStatusText(text);
    } catch (...) {
        // The exception can arrive after the view model is gone, so the status is set only if it
        // still exists.
        if (!alive.expired())
            setStatusText(QStringLiteral("创建群组失败：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::OpenNoteToSelfAsync()
{
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto ensuring = client()->EnsureNoteToSelfAsync();
        const Models::Conversation note = co_await std::move(ensuring);
        if (alive.expired())
            co_return;
        CloseNewChat();
        // The note's id is handed to the refresh, and the row is then looked up again here,
        // ignoring case, because rows from before the refresh can't be relied on.
        auto listing = RefreshConversationsAsync(note.Id);
        co_await std::move(listing);
        if (alive.expired())
            co_return;
        ConversationRow found;
        for (const ConversationRow &row : Conversations())
            if (row->Id().compare(note.Id, Qt::CaseInsensitive) == 0) {
                found = row;
                break;
            }
        setSelectedConversation(found.get());
        setStatusText(QStringLiteral("已打开 Note to Self"));
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("打开 Note to Self 失败：") + RootMessage(std::current_exception()));
    }
}

// ---- Finding a person -----------------------------------------------------------------------------

bool MainViewModel::OpenFindPhone()
{
    closeMenus();
    if (!IsRegistered())
        return false;
    setSettingsOpen(false);
    // A panel that is already open is reused, which avoids a second contact refresh; only its step
    // changes.
    if (!IsNewChatOpen())
        openNewChatPanel();
    SetNewChatStep(NewChatStep::FindPhone);
    return true;
}

bool MainViewModel::OpenFindUsername()
{
    closeMenus();
    if (!IsRegistered())
        return false;
    setSettingsOpen(false);
    if (!IsNewChatOpen())
        openNewChatPanel();
    SetNewChatStep(NewChatStep::FindUsername);
    return true;
}

void MainViewModel::OpenFindUsernameStep()
{
    SetNewChatStep(NewChatStep::FindUsername);
}

void MainViewModel::OpenFindPhoneStep()
{
    SetNewChatStep(NewChatStep::FindPhone);
}

void MainViewModel::TryPrefillFindPhone(const std::optional<QString> &clipboardText)
{
    // Only a blank field is filled, so a number the user has typed is never replaced by the
    // clipboard. The text is stored as extracted and no lookup starts until the user asks for it.
    if (!blank(FindPhoneQuery()) || !clipboardText)
        return;
    if (const auto number = Util::PhoneLookupText::TryExtract(*clipboardText))
        setFindPhoneQuery(*number);
}

void MainViewModel::TryPrefillFindUsername(const std::optional<QString> &clipboardText)
{
    if (!blank(FindUsernameQuery()) || !clipboardText)
        return;
    if (const auto username = Util::UsernameLookupText::TryExtract(*clipboardText))
        setFindUsernameQuery(*username);
}

std::optional<QString> MainViewModel::NormalizeLookupPhone(const QString &raw)
{
    return Util::PhoneLookupText::Normalize(raw);
}

QCoro::Task<void> MainViewModel::StartChatByPhoneAsync()
{
    // Extraction is tried first so that a pasted share link works; only if it finds nothing is the
    // whole input normalised as a number. If both fail, the user gets a hint and the client isn't
    // called.
    std::optional<QString> number = Util::PhoneLookupText::TryExtract(FindPhoneQuery());
    if (!number)
        number = Util::PhoneLookupText::Normalize(FindPhoneQuery());
    if (!number) {
        setStatusText(QStringLiteral("请输入有效的手机号码（+ 与国家代码），或粘贴 ") +
                      Util::PhoneLookupText::SharePrefix() + QStringLiteral("… 号码分享链接"));
        co_return;
    }
    const QString e164 = *number;
    const std::weak_ptr<int> alive = m_alive;
    try {
        setStatusText(QStringLiteral("正在查找手机号…"));
        auto looking = client()->LookupPhoneAsync(e164, std::stop_token());
        const Models::DirectoryLookup found = co_await std::move(looking);
        if (alive.expired())
            co_return;
        // An empty service id is the facade's "not found".
        if (blank(found.ServiceId)) {
            setStatusText(QStringLiteral("找不到 ") + e164 + QStringLiteral(" 对应的 Rovozi 账号。可改用用户名查找。"));
            co_return;
        }
        // The directory's own number is preferred and the one searched for is the fallback. It is
        // passed twice below, as the contact's number and as its label, since a phone lookup gives
        // this method no other name to show.
        const QString shownNumber = blank(found.Number) ? e164 : *found.Number;
        // OpenDirectChatAsync reports its own failures in the status text, so the handler below is
        // in effect there for the lookup.
        auto opening = OpenDirectChatAsync(found.ServiceId, shownNumber, shownNumber);
        co_await std::move(opening);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("查找手机号失败：") + RootMessage(std::current_exception()));
    }
}

QCoro::Task<void> MainViewModel::StartChatByUsernameAsync()
{
    QString name = FindUsernameQuery().trimmed();
    // Leading at signs are all removed, so "@@ann" is looked up as "ann", and an input of "@"
    // alone becomes blank and is refused below.
    while (name.startsWith(u'@'))
        name.remove(0, 1);
    if (blank(name)) {
        setStatusText(QStringLiteral("请输入用户名或粘贴用户名链接"));
        co_return;
    }
    const std::weak_ptr<int> alive = m_alive;
    try {
        setStatusText(QStringLiteral("正在查找用户名…"));
        auto looking = client()->LookupUsernameAsync(name, std::stop_token());
        const Models::DirectoryLookup found = co_await std::move(looking);
        if (alive.expired())
            co_return;
        // TryParse serves here only to tell whether the input was a link, so that the message can
        // speak of a dead link instead of an unknown name. The entropy and handle it fills in are
        // not used.
        if (blank(found.ServiceId)) {
            QByteArray entropy;
            QUuid handle;
            setStatusText(Util::UsernameLinkUrl::TryParse(name, entropy, handle)
                              ? QStringLiteral("这个用户名链接无效或已失效")
                              : QStringLiteral("找不到用户名 @") + name);
            co_return;
        }
        // The service id stands in when the directory returns no username. OpenDirectChatAsync
        // recognises a label equal to the id and doesn't store it as a name.
        QString shown = found.ServiceId;
        if (!blank(found.Username)) {
            QString username = found.Username->trimmed();
            while (username.startsWith(u'@'))
                username.remove(0, 1);
            shown = QStringLiteral("@") + username;
        }
        auto opening = OpenDirectChatAsync(found.ServiceId, QString(), shown);
        co_await std::move(opening);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("查找用户名失败：") + RootMessage(std::current_exception()));
    }
}

// The row is taken by value, so it stays alive while RefreshContactsAsync, called further down the
// path, empties m_contactRows.
QCoro::Task<void> MainViewModel::StartChatWithContactAsync(ContactRow contact)
{
    if (!contact)
        co_return;
    auto opening = OpenDirectChatAsync(contact->ServiceId(), QString(), contact->DisplayName());
    co_await std::move(opening);
}

void MainViewModel::OnSelectedComposeContactChanged(const ContactRow &value)
{
    if (!value)
        return;
    // In the group step a click adds a member and in the first step it opens a chat; in the other
    // steps the selection is simply kept. Clearing it afterwards lets the same contact be clicked
    // again, because the setter ignores a value equal to the current one.
    if (m_newChatStep == NewChatStep::CreateGroup) {
        TryAddNewGroupMember(value);
        setSelectedComposeContact(nullptr);
    } else if (m_newChatStep == NewChatStep::Home) {
        Corvanti::fireAndForget(StartChatWithContactAsync(value), QStringLiteral("StartChatWithContactAsync"));
        setSelectedComposeContact(nullptr);
    }
}

// The common end of the phone, username, contact and add-contact paths. It stores the contact,
// closes the panel, reloads contacts and conversations, and then selects the row for the service
// id. Errors end in the status text, so callers get no result to check.
QCoro::Task<void> MainViewModel::OpenDirectChatAsync(QString serviceId, QString number, QString displayName)
{
    const QString id = serviceId.trimmed();
    // A blank display name falls back to the id, which gives the status text something to show
    // while the stored profile name stays unset.
    const QString label = blank(displayName) ? id : displayName.trimmed();
    const std::weak_ptr<int> alive = m_alive;
    try {
        Models::ContactInfo contact;
        contact.ServiceId = id;
        if (!number.isEmpty())
            contact.Number = number;
        // The bare id is no name: a profile name known already stays the chat's title.
        if (label.compare(id, Qt::CaseInsensitive) != 0)
            contact.ProfileName = label;
        // Storing has to come before the two refreshes: the chat is opened through a conversation
        // row that must exist by the time the list is reloaded.
        auto storing = client()->UpsertContactAsync(contact, std::stop_token());
        co_await std::move(storing);
        if (alive.expired())
            co_return;
        CloseNewChat();
        auto contacts = RefreshContactsAsync();
        co_await std::move(contacts);
        if (alive.expired())
            co_return;
        auto listing = RefreshConversationsAsync(std::nullopt);
        co_await std::move(listing);
        if (alive.expired())
            co_return;
        // The row the client made for the contact; without it nothing was opened.
        const ConversationRow found = findRow(m_conversations, id);
        if (!found) {
            setStatusText(QStringLiteral("打开会话失败：找不到会话"));
            co_return;
        }
        selectRow(found);
        setStatusText(QStringLiteral("已打开与 ") + label + QStringLiteral(" 的会话"));
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("打开会话失败：") + RootMessage(std::current_exception()));
    }
}

// ---- Contacts -------------------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::RefreshContactsAsync()
{
    // Only the newest of overlapping refreshes fills the list.
    const quint64 generation = ++m_contactsGeneration;
    // The rows are emptied at once, but m_filteredContacts keeps its own shared pointers, so the
    // shown list stays until ApplyContactFilter runs. Until then LookupContactNumber finds
    // nothing. A failed listing isn't caught here and goes to the caller.
    m_contactRows.clear();
    const std::weak_ptr<int> alive = m_alive;
    auto listing = client()->ListContactsAsync();
    const QList<Models::ContactInfo> listed = co_await std::move(listing);
    // If refresh 1 is still waiting when refresh 2 starts, the counter stands at 2; when the first
    // one resumes, 1 differs from 2 and its result is dropped. The lifetime test must stay on the
    // left, as the counter is a member.
    if (alive.expired() || generation != m_contactsGeneration)
        co_return;
    m_contactRows.clear();
    for (const Models::ContactInfo &contact : listed) {
        m_contactRows.append(BindCopyUsername(std::make_shared<ContactItemViewModel>(contact)));
    }
    // The full list is announced first, then both filtered lists are rebuilt from it. The
    // properties raised after them have no setter called here, so without the notice bound views
    // would keep showing old names and numbers.
    raise({"Contacts"});
    ApplyContactFilter();
    ApplyGroupAddContactFilter();
    raise({"SelectedConversationSubtitle", "HasConversationSubtitle", "PeerTypingUsernameLine", "HasPeerTypingUsername",
           "ChatPeerNumber", "HasChatPeerNumber", "GroupSettingsCanCopyMemberNumber",
           "GroupSettingsCanCopyMemberUsername"});
    // The chat settings show the contact's nickname, which the new list may have changed.
    if (IsChatSettingsOpen())
        Corvanti::fireAndForget(LoadChatNicknameAsync(), QStringLiteral("LoadChatNicknameAsync"));
}

QCoro::Task<bool> MainViewModel::RefreshContactsFromMenuAsync()
{
    closeMenus();
    if (!IsRegistered())
        co_return false;
    auto refreshing = RefreshContactsAsync();
    co_await std::move(refreshing);
    co_return true;
}

void MainViewModel::ApplyContactFilter()
{
    // A filter that is empty after trimming keeps every row. The rows keep the order of
    // m_contactRows.
    const QString q = ContactFilter().trimmed();
    QList<ContactRow> rows;
    for (const ContactRow &row : m_contactRows)
        if (q.isEmpty() || row->Matches(q))
            rows.append(row);
    m_filteredContacts = std::move(rows);
    raise({"FilteredContacts", "CanShareFirstContact", "CanShareSecondContact", "CanShareThirdContact",
           "CanShareFourthContact", "CanShareFifthContact", "CanShareSixthContact", "CanShareSeventhContact",
           "CanShareEighthContact", "CanShareNinthContact"});
}

// Returns the contacts as currently filtered, not the full list, so positions here agree with the
// filtered list on screen.
QList<Models::ContactInfo> MainViewModel::ShareContacts() const
{
    QList<Models::ContactInfo> out;
    for (const ContactRow &row : m_filteredContacts)
        out.append(row->Model());
    return out;
}

std::optional<QString> MainViewModel::LookupContactNumber(const std::optional<QString> &serviceId) const
{
    if (blank(serviceId))
        return std::nullopt;
    // Ids are compared without regard to case and the first match decides: if that contact has no
    // number, the search doesn't go on to later rows.
    for (const ContactRow &contact : m_contactRows)
        if (contact->ServiceId().compare(*serviceId, Qt::CaseInsensitive) == 0)
            return blank(contact->Number()) ? std::nullopt : std::optional<QString>(contact->Number()->trimmed());
    return std::nullopt;
}

QString MainViewModel::SyncStatusPath() const
{
    // A data directory that is blank falls back to the default one; the result is
    // logs/sync-status.txt below the chosen root.
    const QString root =
        m_dataDirectory.trimmed().isEmpty() ? RovoziServerOptions::DefaultDataDirectory() : m_dataDirectory;
    return QDir(QDir(root).filePath(QStringLiteral("logs"))).filePath(QStringLiteral("sync-status.txt"));
}

QCoro::Task<void> MainViewModel::SyncContactsAsync()
{
    if (!IsRegistered())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    // The size must be taken before the sync starts, or its own lines would be skipped later. A
    // file that doesn't exist yet has size 0, and then everything in it is read.
    const QString statusPath = SyncStatusPath();
    // The decision reads only what this sync appends.
    const qint64 before = QFileInfo(statusPath).size();
    // C++ doesn't allow co_await inside a catch handler, so the exception is kept here and the
    // reloading after a failure happens below the try block.
    std::exception_ptr failure;
    try {
        setStatusText(QStringLiteral("正在同步通讯录…"));
        auto syncing = client()->SyncContactsFromStorageAsync();
        co_await std::move(syncing);
        if (alive.expired())
            co_return;
        auto listing = RefreshConversationsAsync(std::nullopt);
        co_await std::move(listing);
        if (alive.expired())
            co_return;
        auto contacts = RefreshContactsAsync();
        co_await std::move(contacts);
        if (alive.expired())
            co_return;
        const QString hint = readAppendedLines(statusPath, before);
        // The outcome is judged by whether there are conversations to show, not by the log. The
        // log is consulted only for an empty list, to tell a missing key or refused login from an
        // account without contacts.
        if (Conversations().isEmpty()) {
            // Relinking is suggested for "no-master-key" alone, or for "storage fail" together
            // with "401". The last two may stand on different lines, since the appended text is
            // searched as a whole.
            const bool relink = hint.contains(QStringLiteral("no-master-key"), Qt::CaseInsensitive) ||
                                hint.contains(QStringLiteral("fail no-master-key"), Qt::CaseInsensitive) ||
                                (hint.contains(QStringLiteral("storage fail"), Qt::CaseInsensitive) &&
                                 hint.contains(QStringLiteral("401")));
            setNeedsRelinkForContacts(relink);
            setStatusText(relink
                              ? QStringLiteral("无法同步好友：本机缺少同步密钥或认证失败。请点「重新扫码」后重新关联。")
                              : QStringLiteral("通讯录仍为空。日志：") + QDir::toNativeSeparators(statusPath));
        } else {
            setNeedsRelinkForContacts(false);
            setStatusText(QStringLiteral("已加载 ") + QString::number(Conversations().size()) +
                          QStringLiteral(" 个会话"));
        }
        // Success leaves here, so the code below runs only with failure set.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    // After a failed sync the lists are still reloaded, so that conversations already stored
    // locally remain usable. An exception from these two refreshes is no longer caught here and
    // reaches the caller.
    auto listing = RefreshConversationsAsync(std::nullopt);
    co_await std::move(listing);
    if (alive.expired())
        co_return;
    auto contacts = RefreshContactsAsync();
    co_await std::move(contacts);
    if (alive.expired())
        co_return;
    // With nothing to show, any sync error asks for relinking, whatever its cause. If local
    // conversations exist, the request is withdrawn and the error is only mentioned in the status.
    if (Conversations().isEmpty()) {
        setStatusText(QStringLiteral("通讯录同步失败：") + RootMessage(failure));
        setNeedsRelinkForContacts(true);
    } else {
        setNeedsRelinkForContacts(false);
        setStatusText(QStringLiteral("已加载本地 ") + QString::number(Conversations().size()) +
                      QStringLiteral(" 个会话（同步失败：") + RootMessage(failure) + QStringLiteral("）"));
    }
}

QCoro::Task<bool> MainViewModel::SyncContactsFromMenuAsync()
{
    closeMenus();
    if (!IsRegistered())
        co_return false;
    auto syncing = SyncContactsAsync();
    // The result says that a sync was run, not that it succeeded: SyncContactsAsync turns a failed
    // sync into a status text and returns normally.
    co_await std::move(syncing);
    co_return true;
}

QCoro::Task<void> MainViewModel::AddContactAsync()
{
    if (blank(NewContactServiceId())) {
        setStatusText(QStringLiteral("请填写对方 ACI（UUID）"));
        co_return;
    }
    // The name is optional. If it is left blank, OpenDirectChatAsync uses the id as the label and
    // leaves any known profile name alone.
    const QString name = NewContactName().trimmed();
    auto opening = OpenDirectChatAsync(NewContactServiceId().trimmed(), QString(), name);
    co_await std::move(opening);
}

} // namespace Quelvan::Controls::ViewModels
