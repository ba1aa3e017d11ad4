// The open chat's header: the chat menu with its labels, the header features, the chat settings
// panel (the peer's about line, username and number, the private nickname and note of a contact)
// and the disappearing-message timer of the chat or of new chats.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/conversations/ConversationTexts.h"
#include "client/core/identity/Usernames.h"
#include "common/Tasks.h"

#include <QLocale>

namespace Quelvan::Controls::ViewModels {

namespace {

// Lighter than CloseChatMenu: only these two flags drop, while the mute, duration, custom entry
// and message context flags keep their values. The FromMenu methods and ChatHeaderStub run it
// first, so the menus go away even when the action itself is then refused.
void closeTwoMenus(MainViewModel &vm)
{
    vm.setIsChatMenuOpen(false);
    vm.setIsConversationListMenuOpen(false);
}

// An absent first id or an empty second one never matches, so two missing ids do not count as the
// same chat. Letter case is ignored: "AB-1" equals "ab-1".
bool sameId(const std::optional<QString> &a, const QString &b)
{
    return a && !b.isEmpty() && a->compare(b, Qt::CaseInsensitive) == 0;
}

// A whole number in the current locale, white space around it and a leading sign allowed.
std::optional<int> readSeconds(const QString &text)
{
    if (text.isNull())
        return std::nullopt;
    bool ok = false;
    // Text that is empty, not a whole number or too large for an int leaves ok false and so gives
    // no value, rather than a 0 that callers could not tell from a typed 0.
    const int value = QLocale().toInt(text.trimmed(), &ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

void MainViewModel::initializeChatManagementCommands()
{
    // For commands without a parameter: the QVariant is dropped. The function is moved into the
    // handler because the handler outlives this call.
    const auto plain = [this](const char *name, std::function<void()> fn) {
        addCommand(QString::fromLatin1(name), [fn = std::move(fn)](const QVariant &) { fn(); });
    };
    // The same for member coroutines. The member pointer is captured by value, and the handler
    // returns the task instead of starting it unobserved.
    const auto async = [this](const char *name, QCoro::Task<void> (MainViewModel::*method)()) {
        addAsyncCommand(QString::fromLatin1(name), [this, method](const QVariant &) { return (this->*method)(); });
    };
    // In-chat search.
    plain("ToggleChatSearch", [this] { ToggleChatSearch(); });
    // Chat menu and settings.
    plain("ToggleChatMenu", [this] { ToggleChatMenu(); });
    plain("CloseChatMenu", [this] { CloseChatMenu(); });
    // A missing or null parameter becomes a null string on purpose: ChatHeaderStub tells null from
    // empty and puts a general word in place of the feature name.
    addCommand(QStringLiteral("ChatHeaderStub"),
               [this](const QVariant &p) { ChatHeaderStub(p.isValid() && !p.isNull() ? p.toString() : QString()); });
    plain("OpenChatSettings", [this] { OpenChatSettings(); });
    plain("CloseChatSettings", [this] { CloseChatSettings(); });
    async("SaveContactNicknameAsync", &MainViewModel::SaveContactNicknameAsync);
    // Timer.
    plain("OpenDefaultExpirePicker", [this] { OpenDefaultExpirePicker(); });
    plain("CloseExpirePicker", [this] { CloseExpirePicker(); });
    // Without a parameter the text is null, which SetExpireTimerAsync reads as 0, that is, timer
    // off.
    addAsyncCommand(QStringLiteral("SetExpireTimerAsync"),
                    [this](const QVariant &p) { return SetExpireTimerAsync(p.isValid() ? p.toString() : QString()); });
    plain("ShowExpireDurations", [this] { ShowExpireDurations(); });
    plain("ShowCustomExpireEntry", [this] { ShowCustomExpireEntry(); });
    async("ApplyCustomExpireAsync", &MainViewModel::ApplyCustomExpireAsync);
    // Chat actions.
    async("MuteForOneHourAsync", &MainViewModel::MuteForOneHourAsync);
    async("MuteForEightHoursAsync", &MainViewModel::MuteForEightHoursAsync);
    async("MuteForOneDayAsync", &MainViewModel::MuteForOneDayAsync);
    async("MuteForOneWeekAsync", &MainViewModel::MuteForOneWeekAsync);
    async("MuteForeverAsync", &MainViewModel::MuteForeverAsync);
    async("ToggleMuteChatAsync", &MainViewModel::ToggleMuteChatAsync);
    plain("ShowMuteDurations", [this] { ShowMuteDurations(); });
    async("TogglePinChatAsync", &MainViewModel::TogglePinChatAsync);
    async("ToggleArchiveChatAsync", &MainViewModel::ToggleArchiveChatAsync);
    async("MarkChatUnreadAsync", &MainViewModel::MarkChatUnreadAsync);
    async("ToggleDontNotifyMentionsAsync", &MainViewModel::ToggleDontNotifyMentionsAsync);
    async("DeleteChatAsync", &MainViewModel::DeleteChatAsync);
    async("ClearChatMessagesAsync", &MainViewModel::ClearChatMessagesAsync);
    plain("ToggleArchivedList", [this] { ToggleArchivedList(); });
    // Requests and the blocked list.
    async("AcceptMessageRequestAsync", &MainViewModel::AcceptMessageRequestAsync);
    async("BlockMessageRequestAsync", &MainViewModel::BlockMessageRequestAsync);
    addAsyncCommand(QStringLiteral("UnblockConversationAsync"), [this](const QVariant &p) {
        // The parameter carries a bare object pointer, while UnblockConversationAsync takes a
        // ConversationRow, so the row is found in the blocked list by comparing addresses. If
        // nothing matches, the row passed on stays empty.
        ConversationRow row;
        if (auto *raw = qobject_cast<ConversationItemViewModel *>(p.value<QObject *>()))
            for (const ConversationRow &blocked : m_allBlockedConversations)
                if (blocked.get() == raw)
                    row = blocked;
        return UnblockConversationAsync(row);
    });
}

// ---- Sub-menu flags -----------------------------------------------------------------------------

void MainViewModel::setIsMuteDurationMenuOpen(const bool &value)
{
    set(m_IsMuteDurationMenuOpen, value, "IsMuteDurationMenuOpen", {"IsChatHeaderSubmenuOpen"});
}
void MainViewModel::setIsExpireDurationMenuOpen(const bool &value)
{
    set(m_IsExpireDurationMenuOpen, value, "IsExpireDurationMenuOpen", {"IsChatHeaderSubmenuOpen"});
}
void MainViewModel::setIsCustomExpireEntryOpen(const bool &value)
{
    set(m_IsCustomExpireEntryOpen, value, "IsCustomExpireEntryOpen");
}
void MainViewModel::setIsChatSettingsExpireOpen(const bool &value)
{
    set(m_IsChatSettingsExpireOpen, value, "IsChatSettingsExpireOpen");
}
void MainViewModel::setIsChatNicknameEditorOpen(const bool &value)
{
    set(m_IsChatNicknameEditorOpen, value, "IsChatNicknameEditorOpen");
}
void MainViewModel::setChatNickname(const QString &value)
{
    set(m_ChatNickname, value, "ChatNickname");
}
void MainViewModel::setChatNote(const QString &value)
{
    set(m_ChatNote, value, "ChatNote");
}
void MainViewModel::setChatPeerAbout(const QString &value)
{
    set(m_ChatPeerAbout, value, "ChatPeerAbout", {"HasChatPeerAbout"});
}
void MainViewModel::setChatPeerUsername(const QString &value)
{
    set(m_ChatPeerUsername, value, "ChatPeerUsername", {"HasChatPeerUsername"});
}
void MainViewModel::setCustomExpireText(const QString &value)
{
    set(m_CustomExpireText, value, "CustomExpireText");
}

// ---- Menu labels --------------------------------------------------------------------------------

QString MainViewModel::PinChatMenuLabel() const
{
    // The pin, archive and mute labels ask chatActionRow, not SelectedRow as the labels further
    // down do. Each names what a click would do, and with no row it falls back to the wording for
    // a chat that is not pinned, archived or muted.
    const ConversationRow row = chatActionRow();
    return row && row->IsPinned() ? QStringLiteral("取消置顶") : QStringLiteral("置顶聊天");
}

QString MainViewModel::ArchiveChatMenuLabel() const
{
    const ConversationRow row = chatActionRow();
    return row && row->IsArchived() ? QStringLiteral("取消存档") : QStringLiteral("存档");
}

QString MainViewModel::MuteChatMenuLabel() const
{
    const ConversationRow row = chatActionRow();
    return row && row->IsMuted() ? QStringLiteral("取消静音") : QStringLiteral("静音通知");
}

QString MainViewModel::ChatSettingsMuteLabel() const
{
    // The settings panel belongs to the selected chat, so this goes by SelectedRow, unlike
    // MuteChatMenuLabel.
    return IsSelectedConversationMuted() ? QStringLiteral("取消静音") : QStringLiteral("静音");
}

bool MainViewModel::IsSelectedConversationMuted() const
{
    const auto *row = SelectedRow();
    return row && row->IsMuted();
}

QString MainViewModel::DontNotifyMentionsMenuLabel() const
{
    // The text offers the opposite of the current state: with the flag set, the entry offers to
    // notify for mentions again.
    const auto *row = SelectedRow();
    return row && row->DontNotifyForMentionsIfMuted() ? QStringLiteral("静音时被 @ 仍通知")
                                                      : QStringLiteral("静音时被 @ 也不通知");
}

QString MainViewModel::BlockChatMenuLabel() const
{
    const auto *row = SelectedRow();
    return row && row->IsBlocked() ? QStringLiteral("取消屏蔽") : QStringLiteral("屏蔽");
}

QString MainViewModel::HideChatMenuLabel() const
{
    const auto *row = SelectedRow();
    return row && row->IsHidden() ? QStringLiteral("重新显示") : QStringLiteral("从列表隐藏");
}

QString MainViewModel::ArchivedListLabel() const
{
    return ShowArchivedChats() ? QStringLiteral("返回聊天") : QStringLiteral("已归档");
}

QString MainViewModel::ChatSettingsTitle() const
{
    return SelectedConversationTitle() + QStringLiteral("  ›");
}

// The gate for loading, saving and copying the private nickname and note. It is false with no chat
// selected, for groups and for the own account. While m_selfServiceId has no value, no row is
// recognised as the own account here.
bool MainViewModel::CanEditContactNickname() const
{
    const auto *row = SelectedRow();
    if (!row || row->IsGroup())
        return false;
    // Never the own account (Note to Self).
    return !(m_selfServiceId && (sameId(m_selfServiceId, row->Id()) || sameId(m_selfServiceId, row->ServiceIdText())));
}

std::optional<QString> MainViewModel::LookupPeerNumber() const
{
    const auto *row = SelectedRow();
    if (!row)
        return std::nullopt;
    // The service id is tried first; the row's own id is the fallback when that lookup finds no
    // number.
    if (const auto byServiceId = LookupContactNumber(row->ServiceId()))
        return byServiceId;
    return LookupContactNumber(row->Id());
}

QString MainViewModel::ChatPeerNumber() const
{
    // The row may be null here: the number is then empty and the group flag false, and
    // SettingsPhone decides what is shown. No result becomes an empty string.
    const auto *row = SelectedRow();
    const auto number = Core::Util::ConversationSubtitle::SettingsPhone(LookupPeerNumber().value_or(QString()),
                                                                        row && row->IsGroup(), IsNoteToSelf());
    return number.value_or(QString());
}

// ---- The chat menu ------------------------------------------------------------------------------

void MainViewModel::ToggleChatMenu()
{
    // With no chat the menu is forced shut instead of toggled, so a click can't open it over
    // nothing.
    if (!SelectedConversation()) {
        setIsChatMenuOpen(false);
        return;
    }
    setIsAttachMenuOpen(false);
    setIsEmojiPickerOpen(false);
    setIsConversationListMenuOpen(false);
    setIsChatMenuOpen(!IsChatMenuOpen());
}

// Closes the menu with everything that hangs on it. Use this rather than clearing IsChatMenuOpen
// alone, or a side card left open would show again with the next menu.
void MainViewModel::CloseChatMenu()
{
    setIsChatMenuOpen(false);
    setIsMuteDurationMenuOpen(false);
    setIsExpireDurationMenuOpen(false);
    setIsCustomExpireEntryOpen(false);
    setIsConversationListMenuOpen(false);
    setIsMessageContextMenuOpen(false);
}

// Unlike ToggleChatMenu, a second call leaves the menu open. It returns false and changes nothing
// when no chat is selected or when the settings or the new chat view is open.
bool MainViewModel::OpenChatMenu()
{
    if (!SelectedConversation() || SettingsOpen() || IsNewChatOpen())
        return false;
    setIsAttachMenuOpen(false);
    setIsEmojiPickerOpen(false);
    setIsConversationListMenuOpen(false);
    setIsMessageContextMenuOpen(false);
    setIsChatMenuOpen(true);
    return true;
}

// Dispatches on the Chinese feature name itself, compared exactly, so a caller's text and the
// literal here must be changed together. An unknown name is no error: it ends in the status line.
void MainViewModel::ChatHeaderStub(const QString &feature)
{
    closeTwoMenus(*this);
    if (feature == QStringLiteral("限时消息")) {
        // The picker serves both the open chat and the default for new chats. This flag tells
        // SetExpireTimerAsync which one is meant, so it is settled before the picker opens.
        m_expirePickerForDefault = false;
        setIsExpirePickerOpen(true);
    } else if (feature == QStringLiteral("搜索")) {
        ToggleChatSearch();
    } else if (feature == QStringLiteral("安全码")) {
        // The call isn't awaited, so this method returns while the work may still be running. The
        // other asynchronous features below are started the same way.
        Corvanti::fireAndForget(ShowSafetyNumberAsync(), QStringLiteral("ShowSafetyNumberAsync"));
    } else if (feature == QStringLiteral("聊天设置")) {
        OpenChatSettings();
    } else if (feature == QStringLiteral("选择消息")) {
        EnterMessageSelection();
    } else if (feature == QStringLiteral("语音通话")) {
        Corvanti::fireAndForget(StartDirectCallAsync(false), QStringLiteral("StartDirectCallAsync"));
    } else if (feature == QStringLiteral("视频通话")) {
        Corvanti::fireAndForget(StartDirectCallAsync(true), QStringLiteral("StartDirectCallAsync"));
    } else if (feature == QStringLiteral("全部媒体")) {
        Corvanti::fireAndForget(OpenMediaGalleryAsync(), QStringLiteral("OpenMediaGalleryAsync"));
    } else {
        // A null name gives "该功能尚未实现"; a name such as "投票" gives "投票尚未实现".
        setStatusText((feature.isNull() ? QStringLiteral("该功能") : feature) + QStringLiteral("尚未实现"));
    }
}

// ---- The chat settings panel --------------------------------------------------------------------

void MainViewModel::OpenChatSettings()
{
    // Runs before the selection check, so the menus close even when there is no chat to show
    // settings for.
    closeTwoMenus(*this);
    if (!SelectedConversation())
        return;
    setIsExpirePickerOpen(false);
    setIsSafetyNumberOpen(false);
    setIsGroupSettingsOpen(false);
    // The panel takes the gallery's place, also that of one still loading.
    ++m_galleryLoad;
    setIsMediaGalleryOpen(false);
    setIsChatSettingsOpen(true);
    // The values are read again every time the panel opens.
    setChatNickname(QString());
    // All four values are emptied before the load starts. Otherwise the previous peer's values
    // would stand until the answers arrive, and would stay for a group, where
    // LoadChatNicknameAsync returns at once.
    setChatNote(QString());
    setChatPeerAbout(QString());
    setChatPeerUsername(QString());
    Corvanti::fireAndForget(LoadChatNicknameAsync(), QStringLiteral("LoadChatNicknameAsync"));
}

bool MainViewModel::TryOpenChatSettings()
{
    if (!SelectedConversation() || SettingsOpen() || IsNewChatOpen())
        return false;
    // A panel that is already open is left alone and still counts as success. Opening it again
    // would clear the fields and lose a nickname or note being typed.
    if (!IsChatSettingsOpen())
        OpenChatSettings();
    return true;
}

// The timer section and the nickname editor are closed too, so the panel doesn't come back with
// them unfolded. The loaded values stay in their fields until OpenChatSettings clears them.
void MainViewModel::CloseChatSettings()
{
    setIsChatSettingsOpen(false);
    setIsChatSettingsExpireOpen(false);
    setIsChatNicknameEditorOpen(false);
}

// The result says whether a panel was really closed; the two menus are closed either way.
bool MainViewModel::CloseChatSettingsFromMenu()
{
    closeTwoMenus(*this);
    if (!IsChatSettingsOpen())
        return false;
    CloseChatSettings();
    return true;
}

// Reads nickname, note, about line and username one after another and shows each as it arrives.
// After every wait it checks that the same chat is still selected, and stops without touching the
// fields if not.
QCoro::Task<void> MainViewModel::LoadChatNicknameAsync()
{
    const ConversationRow conv = m_selectedHold;
    // Nothing for groups and Note to Self.
    if (!conv || !CanEditContactNickname())
        co_return;
    // Id and chat kind are taken before the first wait, because afterwards the selection may be
    // another chat.
    const QString id = conv->Id();
    const bool group = conv->IsGroup();
    const bool noteToSelf = IsNoteToSelf();
    // Expires with the view model. The check below tests it first, so a coroutine resumed after
    // destruction stops before it calls a member.
    const std::weak_ptr<int> alive = m_alive;
    // An answer for a chat the user has left since (its about line and username may come over the
    // network, in any order) is not shown in the next chat's panel, where saving would store it.
    const auto left = [this, alive, id] { return alive.expired() || !sameId(SelectedConversationId(), id); };
    // Fields fill one by one, so a failure on the third read finds two already set. The flag leads
    // to the block below, which empties all four instead of showing half a record.
    bool failed = false;
    try {
        auto nickname = client()->GetContactNicknameAsync(id);
        const QString nick = co_await std::move(nickname);
        if (left())
            co_return;
        setChatNickname(nick);
        auto note = client()->GetContactNoteAsync(id);
        const QString noteText = co_await std::move(note);
        if (left())
            co_return;
        setChatNote(noteText);
        auto about = client()->GetContactAboutAsync(id);
        const QString aboutText = co_await std::move(about);
        if (left())
            co_return;
        // The about line goes through the settings panel's own formatter with the chat kind
        // captured above; no result shows as an empty field.
        setChatPeerAbout(Core::Util::ConversationAbout::ForChatSettings(aboutText, group, noteToSelf, QString())
                             .value_or(QString()));
        auto username = client()->GetContactUsernameAsync(id);
        const QString raw = co_await std::move(username);
        if (left())
            co_return;
        const auto normalized = Core::Util::UsernameNickname::TryNormalizeFull(raw);
        // Only a username the normaliser accepts is shown, with "@" in front. Raw text it rejects
        // leaves the field empty.
        setChatPeerUsername(normalized && !noteToSelf && !group ? QStringLiteral("@") + *normalized : QString());
    } catch (...) {
        failed = true;
    }
    // A failed read leaves empty fields and reports nothing.
    if (failed && !left()) {
        setChatNickname(QString());
        setChatNote(QString());
        setChatPeerAbout(QString());
        setChatPeerUsername(QString());
    }
}

// True means the load ran to its end, not that it found something: LoadChatNicknameAsync swallows
// read errors and then leaves the fields empty.
QCoro::Task<bool> MainViewModel::LoadChatNicknameFromMenuAsync()
{
    closeTwoMenus(*this);
    if (!CanEditContactNickname()) {
        bool refused = false;
        co_return refused;
    }
    auto loading = LoadChatNicknameAsync();
    co_await std::move(loading);
    bool loaded = true;
    co_return loaded;
}

// Stores the nickname, then the note, then reloads the list, all in one try: the first failure
// skips the remaining steps and its message goes to the status line.
QCoro::Task<void> MainViewModel::SaveContactNicknameAsync()
{
    const ConversationRow conv = m_selectedHold;
    if (!conv || !CanEditContactNickname())
        co_return;
    const QString id = conv->Id();
    const std::weak_ptr<int> alive = m_alive;
    std::optional<QString> failure;
    try {
        auto nickname = client()->SetContactNicknameAsync(id, ChatNickname());
        co_await std::move(nickname);
        auto note = client()->SetContactNoteAsync(id, ChatNote());
        co_await std::move(note);
        auto reloading = RefreshConversationsAsync(id);
        co_await std::move(reloading);
    } catch (const std::exception &e) {
        failure = RootMessage(e);
    }
    // The view model may have gone during the waits, so this must come before the status text is
    // set.
    if (alive.expired())
        co_return;
    // What was saved before a failure stays saved.
    setStatusText(failure ? QStringLiteral("保存备注失败：") + *failure : QStringLiteral("已保存联系人备注"));
}

QCoro::Task<void> MainViewModel::SaveContactNicknameFromMenuAsync()
{
    closeTwoMenus(*this);
    if (!CanEditContactNickname())
        co_return;
    auto saving = SaveContactNicknameAsync();
    co_await std::move(saving);
}

// Loads the peer's values afresh before copying, so it also works when the settings panel was
// never opened. When refused by the first check it returns false without a status text; an empty
// about line gets one.
QCoro::Task<bool> MainViewModel::CopyChatPeerAboutFromMenuAsync()
{
    closeTwoMenus(*this);
    bool copied = false;
    if (!IsRegistered() || !CanEditContactNickname())
        co_return copied;
    auto loading = LoadChatNicknameAsync();
    co_await std::move(loading);
    copied = TryCopyChatPeerAbout();
    if (!copied)
        setStatusText(QStringLiteral("没有对方简介"));
    co_return copied;
}

namespace {
// Reads the settings values again, then copies one of them trimmed, or says there is none.
QCoro::Task<bool> copySettingsValueAsync(MainViewModel *vm, QString (MainViewModel::*value)() const, QString none)
{
    closeTwoMenus(*vm);
    bool copied = false;
    if (!vm->IsRegistered() || !vm->CanEditContactNickname())
        co_return copied;
    auto loading = vm->LoadChatNicknameAsync();
    co_await std::move(loading);
    // The getter is called only after the load, so it sees the fresh field. The trimmed text is
    // what gets copied: "  Ann " goes to the clipboard as "Ann".
    const QString text = (vm->*value)().trimmed();
    if (text.isEmpty()) {
        vm->setStatusText(none);
        co_return copied;
    }
    vm->CopyTextToClipboard(text);
    copied = true;
    co_return copied;
}
} // namespace

// Not a coroutine itself: it hands on the helper's task. The message is passed by value, so it
// lives in the helper's frame until the end.
QCoro::Task<bool> MainViewModel::CopyContactNicknameFromMenuAsync()
{
    return copySettingsValueAsync(this, &MainViewModel::ChatNickname, QStringLiteral("没有备注名"));
}

QCoro::Task<bool> MainViewModel::CopyContactNoteFromMenuAsync()
{
    return copySettingsValueAsync(this, &MainViewModel::ChatNote, QStringLiteral("没有私人备注"));
}

namespace {
// Trimming only decides whether there is anything to copy; the text itself is copied with its
// outer spaces, unlike in copySettingsValueAsync.
bool copyIfAny(MainViewModel &vm, const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    vm.CopyTextToClipboard(text);
    return true;
}
} // namespace

bool MainViewModel::TryCopyChatPeerNumber()
{
    return copyIfAny(*this, ChatPeerNumber());
}

bool MainViewModel::TryCopyChatPeerAbout()
{
    return copyIfAny(*this, ChatPeerAbout());
}

bool MainViewModel::TryCopyChatPeerUsername()
{
    return copyIfAny(*this, ChatPeerUsername());
}

// Copies the line under the chat's title: the phone line if there is one, otherwise the username
// line. It returns false and leaves the clipboard alone when there is neither.
bool MainViewModel::TryCopyConversationPhone()
{
    const auto *row = SelectedRow();
    if (!row || SettingsOpen() || IsNewChatOpen())
        return false;
    // While the peer is typing the header shows neither line.
    if (IsPeerTyping())
        return false;
    const QString title = row->Title();
    std::optional<QString> line = Core::Util::ConversationSubtitle::PhoneLine(
        title, LookupPeerNumber().value_or(QString()), row->IsGroup(), IsNoteToSelf());
    if (!line)
        line = Core::Util::ConversationSubtitle::UsernameLine(title, LookupPeerUsername().value_or(QString()),
                                                              row->IsGroup(), IsNoteToSelf());
    if (!line)
        return false;
    CopyTextToClipboard(*line);
    return true;
}

// ---- The disappearing-message timer -------------------------------------------------------------

QString MainViewModel::ExpireChoiceLabel(int seconds, const QString &text, int selectedSeconds)
{
    // Marks the current choice: with 3600 selected, the entry for 3600 gets the tick and the
    // others get spaces in its place.
    return (seconds == selectedSeconds ? QStringLiteral("✓  ") : QStringLiteral("    ")) + text;
}

QString MainViewModel::expireChoice(int seconds, const QString &text) const
{
    const auto *row = SelectedRow();
    // No selected chat counts as 0 seconds, so the choice for 0 carries the tick then.
    return ExpireChoiceLabel(seconds, text, row ? row->ExpireTimerSeconds() : 0);
}

QString MainViewModel::ExpireTimerMenuLabel() const
{
    const auto *row = SelectedRow();
    const int seconds = row ? row->ExpireTimerSeconds() : 0;
    return seconds > 0 ? QStringLiteral("限时消息 · ") + FormatExpireTimer(seconds) : QStringLiteral("限时消息");
}

QString MainViewModel::ChatSettingsExpireValue() const
{
    const auto *row = SelectedRow();
    const int seconds = row ? row->ExpireTimerSeconds() : 0;
    return seconds > 0 ? FormatExpireTimer(seconds) : QStringLiteral("关");
}

// These labels are computed from the selected row and have no setter of their own, so their change
// must be announced by hand once the row holds the new timer.
void MainViewModel::NotifyExpireMenuLabels()
{
    raise({"ExpireOffMenuLabel", "Expire30SecondMenuLabel", "Expire5MinuteMenuLabel", "Expire1HourMenuLabel",
           "Expire8HourMenuLabel", "Expire1DayMenuLabel", "Expire1WeekMenuLabel", "Expire4WeekMenuLabel",
           "ChatSettingsExpireValue"});
}

void MainViewModel::OpenDefaultExpirePicker()
{
    m_expirePickerForDefault = true;
    setIsExpirePickerOpen(true);
}

// Clears the purpose flag as well. If a dismissed default picker left it set, the next timer
// chosen for a chat would be stored as the default for new chats.
void MainViewModel::CloseExpirePicker()
{
    setIsExpirePickerOpen(false);
    m_expirePickerForDefault = false;
}

bool MainViewModel::CloseExpirePickerFromMenu()
{
    closeTwoMenus(*this);
    if (!IsExpirePickerOpen())
        return false;
    CloseExpirePicker();
    return true;
}

void MainViewModel::ShowExpireDurations()
{
    // The mute card and the custom field are closed first, so the duration list doesn't open
    // beside them.
    setIsMuteDurationMenuOpen(false);
    setIsCustomExpireEntryOpen(false);
    setIsExpireDurationMenuOpen(!IsExpireDurationMenuOpen());
}

void MainViewModel::ShowCustomExpireEntry()
{
    setIsCustomExpireEntryOpen(true);
}

QCoro::Task<void> MainViewModel::ApplyCustomExpireAsync()
{
    const auto seconds = readSeconds(CustomExpireText().trimmed());
    // Checked here because SetExpireTimerAsync reads unusable text as 0 and would turn the timer
    // off. Empty text, "abc" or "-5" only gives the hint and leaves the menu open; "90" goes on as
    // 90 seconds.
    if (!seconds || *seconds < 0) {
        setStatusText(QStringLiteral("请输入秒数"));
        co_return;
    }
    // 0 turns the timer off.
    auto setting = SetExpireTimerAsync(QString::number(*seconds));
    co_await std::move(setting);
}

// One entry for both targets: m_expirePickerForDefault selects either the default for new chats,
// kept in the UI preferences, or the timer of the selected chat, set through the client. The text
// is taken by value so that it outlives the waits.
QCoro::Task<void> MainViewModel::SetExpireTimerAsync(QString secondsText)
{
    // Only the open flag is cleared here. CloseExpirePicker would also reset
    // m_expirePickerForDefault, which is still needed below to choose the target.
    setIsExpirePickerOpen(false);
    // The whole menu, its side cards and the custom field with it: nothing reopens with the next menu.
    CloseChatMenu();
    const int seconds = readSeconds(secondsText).value_or(0);
    const std::weak_ptr<int> alive = m_alive;

    if (m_expirePickerForDefault) {
        // Used up before the wait, so a timer set while the preferences are being saved already
        // goes to the chat again.
        m_expirePickerForDefault = false;
        // A negative number is stored as 0, and the status text below treats both alike as no
        // limit.
        setDefaultExpireTimerSeconds(qMax(0, seconds));
        auto saving = PersistUiPrefsAsync(false);
        co_await std::move(saving);
        if (alive.expired())
            co_return;
        setStatusText(seconds <= 0 ? QStringLiteral("新聊天默认不限时")
                                   : QStringLiteral("新聊天默认限时：") + FormatExpireTimer(seconds));
        co_return;
    }

    const ConversationRow conv = m_selectedHold;
    if (!conv)
        co_return;
    // Taken before the waits, so the timer and the reload concern the same chat even if the user
    // selects another one meanwhile.
    const QString id = conv->Id();
    std::optional<QString> failure;
    try {
        // A negative value goes to the facade as it is (it stores 0).
        auto setting = client()->SetExpireTimerAsync(id, seconds);
        co_await std::move(setting);
        // The reload is awaited before the labels are announced further down, since they read the
        // timer from the row.
        auto reloading = RefreshConversationsAsync(id);
        co_await std::move(reloading);
    } catch (const std::exception &e) {
        failure = RootMessage(e);
    }
    if (alive.expired())
        co_return;
    // On failure the labels are not announced and the status line carries the root message.
    if (failure) {
        setStatusText(QStringLiteral("设置限时消息失败：") + *failure);
        co_return;
    }
    setStatusText(seconds <= 0 ? QStringLiteral("已关闭限时消息")
                               : QStringLiteral("已设置限时消息：") + FormatExpireTimer(seconds));
    NotifyExpireMenuLabels();
}

namespace {
// The menu forms act only while the picker is open.
QCoro::Task<void> setFromMenuAsync(MainViewModel *vm, QString seconds)
{
    // The choice still follows the purpose flag: made while the default picker is open, it sets
    // the default for new chats.
    closeTwoMenus(*vm);
    if (!vm->IsExpirePickerOpen())
        co_return;
    auto setting = vm->SetExpireTimerAsync(std::move(seconds));
    co_await std::move(setting);
}
} // namespace

QCoro::Task<void> MainViewModel::SetExpireOffFromMenuAsync()
{
    // Seconds travel as text because SetExpireTimerAsync also serves the command, whose parameter
    // is a string. "0" switches the timer off.
    return setFromMenuAsync(this, QStringLiteral("0"));
}
QCoro::Task<void> MainViewModel::SetExpire30SecondsFromMenuAsync()
{
    return setFromMenuAsync(this, QStringLiteral("30"));
}
QCoro::Task<void> MainViewModel::SetExpire5MinutesFromMenuAsync()
{
    return setFromMenuAsync(this, QStringLiteral("300"));
}
QCoro::Task<void> MainViewModel::SetExpire1HourFromMenuAsync()
{
    return setFromMenuAsync(this, QStringLiteral("3600"));
}
QCoro::Task<void> MainViewModel::SetExpire1DayFromMenuAsync()
{
    // 24 × 3600 seconds.
    return setFromMenuAsync(this, QStringLiteral("86400"));
}
QCoro::Task<void> MainViewModel::SetExpire1WeekFromMenuAsync()
{
    // 7 × 86400 seconds.
    return setFromMenuAsync(this, QStringLiteral("604800"));
}

} // namespace Quelvan::Controls::ViewModels
