// The overlay registry that Escape and back walk, the main tabs and navigation rail, the shortcut
// guide, zoom, the debug copy and the data folder, and the open flags of the layers.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/input/KeyboardShortcuts.h"
#include "client/ui/desktop/ShellOpen.h"
#include "common/Tasks.h"

namespace Quelvan::Controls::ViewModels {

using namespace Quelvan::Core;

// ---- Layer flags --------------------------------------------------------------------------------

#define QUELVAN_LAYER_FLAG(Name, ...)                                                                                  \
    void MainViewModel::set##Name(const bool &value)                                                                   \
    {                                                                                                                  \
        set(m_##Name, value, #Name, {__VA_ARGS__});                                                                    \
    }
// Each use below defines the setter of one open flag. The first argument names both the member and
// the announced property; the others name the computed properties that read the flag and must be
// announced with it. ShowChatThreadChrome, for instance, reads IsChatSettingsOpen and
// IsMediaGalleryOpen, so both of those lines name it; a reader left out would keep its old value
// on screen until something else announced it.
QUELVAN_LAYER_FLAG(IsStoryDetailsOpen)
QUELVAN_LAYER_FLAG(IsMediaPlayerOpen, "HasMediaPlayerImage", "HasMediaPlayerNav", "CanStepMediaPlayerOlder",
                   "CanStepMediaPlayerNewer", "MediaPlayerNavLabel", "CanToggleMediaPlayerPause",
                   "MediaPlayerPauseButtonLabel")
QUELVAN_LAYER_FLAG(IsAttachMenuOpen)
QUELVAN_LAYER_FLAG(IsEmojiPickerOpen)
QUELVAN_LAYER_FLAG(IsExpirePickerOpen)
QUELVAN_LAYER_FLAG(IsMessageContextMenuOpen)
QUELVAN_LAYER_FLAG(IsPollComposerOpen)
QUELVAN_LAYER_FLAG(IsContactSharePickerOpen)
QUELVAN_LAYER_FLAG(IsForwardPickerOpen, "CanForwardToFirstTarget", "CanForwardToSecondTarget", "CanForwardToThirdTarget", "CanForwardToFourthTarget", "CanForwardToFifthTarget", "CanForwardToSixthTarget", "CanForwardToSeventhTarget", "CanForwardToEighthTarget", "CanForwardToNinthTarget")
QUELVAN_LAYER_FLAG(IsMediaGalleryOpen, "HasMediaGalleryItems", "CanOpenFirstGalleryItem", "CanOpenSecondGalleryItem",
                   "CanOpenThirdGalleryItem", "CanOpenFourthGalleryItem", "CanOpenFifthGalleryItem",
                   "CanOpenSixthGalleryItem", "CanOpenSeventhGalleryItem", "CanOpenEighthGalleryItem",
                   "CanOpenNinthGalleryItem", "ShowChatThreadChrome", "ShowChatThreadHeader")
QUELVAN_LAYER_FLAG(IsChatSettingsOpen, "ShowChatThreadChrome", "ShowChatThreadHeader", "HasChatSearch",
                   "ShowChatStatusBar", "HasChatSearchHits", "ChatSearchHitLabel", "CanStepChatSearch")
QUELVAN_LAYER_FLAG(IsMessageDetailsOpen)
QUELVAN_LAYER_FLAG(IsSafetyNumberOpen, "HasSafetyNumber", "CanMarkIdentityVerified", "SafetyNumberHint",
                   "ShowIdentityChangedBanner")
QUELVAN_LAYER_FLAG(IsChatSearchOpen, "HasChatSearch", "HasChatSearchHits", "ChatSearchHitLabel", "CanStepChatSearch")
QUELVAN_LAYER_FLAG(IsMessageSelectionOpen, "ShowChatComposer", "HasComposeFloat", "ShowMessageSelectionBar",
                   "SelectedMessageCountLabel", "CanForwardSelection", "CanDeleteSelection", "CanCopySelection",
                   "CanSaveSelection", "CanEditSelection", "CanReplySelection", "CanJumpToQuoteSelection",
                   "CanRevealViewOnceSelection", "CanOpenSharedContactSelection", "CanOpenLinkPreviewSelection",
                   "CanOpenBodyLinkSelection", "CanEndPollSelection", "CanOpenAttachmentSelection",
                   "CanOpenMentionSelection", "CanOpenMentionSelection1", "CanOpenMentionSelection2",
                   "CanOpenMentionSelection3", "CanOpenMentionSelection4", "CanReactSelectionWithFirst",
                   "CanReactSelectionWithSecond", "CanReactSelectionWithThird", "CanOpenVoiceSelection",
                   "CanOpenGifSelection", "CanOpenStickerSelection", "CanVoteSelectionOption0",
                   "CanVoteSelectionOption1", "CanVoteSelectionOption2", "CanVoteSelectionOption3",
                   "CanVoteSelectionOption4", "CanVoteSelectionOption5", "CanVoteSelectionOption6",
                   "CanVoteSelectionOption7", "CanVoteSelectionOption8", "CanVoteSelectionOption9")
QUELVAN_LAYER_FLAG(IsComposerExpanded, "ComposerBarHeight", "ComposerInputHeight")
QUELVAN_LAYER_FLAG(IsCallsMenuOpen)
QUELVAN_LAYER_FLAG(IsShortcutGuideOpen)
QUELVAN_LAYER_FLAG(IsNavRailVisible, "IsNavRailCollapsed", "NavRailMenuLabel")
#undef QUELVAN_LAYER_FLAG

void MainViewModel::setMentionCandidates(const QStringList &value)
{
    set(m_MentionCandidates, value, "MentionCandidates");
}

// An empty query means no search. The EmojiSearch entry of the registry ends a search by setting
// one, so the picker itself stays open for the next dismissal.
void MainViewModel::setEmojiSearchQuery(const QString &value)
{
    // The follow-up runs only when set reports a change, so writing the same query again starts no
    // second search.
    if (set(m_EmojiSearchQuery, value, "EmojiSearchQuery",
            {"EmojiCategoryTitle", "VisibleEmojiItems", "IsEmojiSearching", "VisibleStickerItems",
             "VisibleStickerPacks", "StickerEmptyText"}))
        onEmojiSearchQueryChanged();
}

// An empty id means no reply is being written. The composer banner serves replies and edits alike,
// so this setter and setEditTargetId both announce HasComposerBanner and ComposerBannerText.
void MainViewModel::setReplyTargetId(const QString &value)
{
    set(m_ReplyTargetId, value, "ReplyTargetId",
        {"HasReplyTarget", "ReplyPreview", "ReplyBannerTitle", "ReplyAuthorLabel", "HasReplyAuthor",
         "ReplyAuthorUsernameLine", "HasReplyAuthorUsername", "HasComposerBanner", "ComposerBannerText"});
}

// An empty id means no message is being edited. Unlike the reply setter this one announces
// ComposerHint too.
void MainViewModel::setEditTargetId(const QString &value)
{
    set(m_EditTargetId, value, "EditTargetId",
        {"HasEditTarget", "EditPreview", "HasEditPreview", "ComposerHint", "HasComposerBanner", "ComposerBannerText"});
}

// Changes only the tab. The tabs show only while the settings are closed, so a caller that wants
// the tab on screen closes those itself, as ShowChatsTabAsync does.
void MainViewModel::SetMainNavTab(ViewModels::MainNavTab tab)
{
    // Choosing the tab that is already current ends here: playback goes on and no arrival is
    // looked at again.
    if (!set(m_mainNavTab, tab, "MainNavTab",
             {"IsShowingChatsTab", "IsShowingCallsTab", "IsShowingStoriesTab", "IsShowingChatMain",
              "ShowChatThreadChrome", "ShowChatThreadHeader", "IsChatsNavSelected", "IsCallsNavSelected",
              "IsStoriesNavSelected"}))
        return;
    // Leaving the stories for another tab ends playback, which would otherwise run on behind it;
    // entering the stories tab leaves it alone.
    if (tab != ViewModels::MainNavTab::Stories)
        StopStoryPlayback();
    // Comes last so that it runs with the new tab already in m_mainNavTab.
    ReadArrivalOnceShown();
}

// The step is held apart from the open flag, so it can still name a page while the panel is
// closed. All three conditions are needed: with the settings open, no step counts as shown,
// whatever m_newChatStep holds.
bool MainViewModel::isNewChatStep(ViewModels::NewChatStep step) const
{
    return IsShowingChatsTab() && IsNewChatOpen() && m_newChatStep == step;
}

QString MainViewModel::NewChatTitle() const
{
    // Home has no case of its own and takes the default title, as would a step added without one.
    switch (m_newChatStep) {
    case ViewModels::NewChatStep::CreateGroup:
        return QStringLiteral("新建群组");
    case ViewModels::NewChatStep::FindUsername:
        return QStringLiteral("按用户名查找");
    case ViewModels::NewChatStep::FindPhone:
        return QStringLiteral("按手机号码查找");
    case ViewModels::NewChatStep::JoinLink:
        return QStringLiteral("加入群组");
    default:
        return QStringLiteral("新聊天");
    }
}

// ---- Registry -----------------------------------------------------------------------------------

void MainViewModel::InitializeOverlayRegistry()
{
    using Id = OverlayId;
    // The order of the entries is the order of dismissal, because the walk stops at the first open
    // one. A narrow state must stand before the wider one that contains it: EmojiSearch before
    // EmojiPicker, NewChatBack before NewChat. Swapped, the wider entry would match first and the
    // narrow one would never be reached. Each Close has to make its own IsOpen false sooner or
    // later, or the entries below it stay out of reach.
    m_overlays = {
        {Id::AccountPicker, [this] { return IsAccountPickerOpen(); }, [this] { CloseAccountPicker(); }},
        // Story details and the media player lie above the call card: Escape closes them first,
        // so that it never ends a call hidden under them.
        {Id::StoryDetails, [this] { return IsStoryDetailsOpen(); }, [this] { CloseStoryDetails(); }},
        {Id::MediaPlayer, [this] { return IsMediaPlayerOpen(); }, [this] { CloseMediaPlayer(); }},
        {Id::Call, [this] { return IsCallOverlayOpen(); },
         [this] {
             // No call is left, only the card that says how it ended; there is nothing to hang up,
             // so the notice alone goes.
             if (!m_activeCall && HasCallEndNotice()) {
                 DismissCallEndNotice();
                 return;
             }
             // A ringing incoming call is declined, any other is hung up. The work is not awaited,
             // so the call may still be ending when Close returns; runCommandAsync puts a failure
             // on the status line.
             Corvanti::fireAndForget(runCommandAsync(IsIncomingCall() ? DeclineIncomingCallAsync() : HangupCallAsync()),
                                     QStringLiteral("call"));
         }},
        {Id::ShortcutGuide, [this] { return IsShortcutGuideOpen(); }, [this] { CloseShortcutGuide(); }},
        {Id::MentionPicker, [this] { return !MentionCandidates().isEmpty(); }, [this] { ClearMentionPicker(); }},
        {Id::CountryPicker, [this] { return IsCountryPickerOpen(); }, [this] { CloseCountryPicker(); }},
        {Id::AttachMenu, [this] { return IsAttachMenuOpen(); }, [this] { CloseAttachMenu(); }},
        {Id::EmojiSearch, [this] { return IsEmojiPickerOpen() && !EmojiSearchQuery().trimmed().isEmpty(); },
         [this] { setEmojiSearchQuery(QString()); }},
        {Id::EmojiPicker, [this] { return IsEmojiPickerOpen(); }, [this] { CloseEmojiPicker(); }},
        {Id::ExpirePicker, [this] { return IsExpirePickerOpen(); }, [this] { CloseExpirePicker(); }},
        {Id::ChatMenu, [this] { return IsChatMenuOpen(); }, [this] { CloseChatMenu(); }},
        {Id::ConversationListMenu, [this] { return IsConversationListMenuOpen(); },
         [this] { CloseConversationListMenu(); }},
        {Id::MessageContextMenu, [this] { return IsMessageContextMenuOpen(); }, [this] { CloseMessageContextMenu(); }},
        {Id::PollComposer, [this] { return IsPollComposerOpen(); }, [this] { ClosePollComposer(); }},
        {Id::ContactSharePicker, [this] { return IsContactSharePickerOpen(); }, [this] { CloseContactSharePicker(); }},
        {Id::ForwardPicker, [this] { return IsForwardPickerOpen(); }, [this] { CloseForwardPicker(); }},
        {Id::MediaGallery, [this] { return IsMediaGalleryOpen(); }, [this] { CloseMediaGallery(); }},
        {Id::GroupSettings, [this] { return IsGroupSettingsOpen(); }, [this] { CloseGroupSettings(); }},
        {Id::ChatSettings, [this] { return IsChatSettingsOpen(); }, [this] { CloseChatSettings(); }},
        {Id::MessageDetails, [this] { return IsMessageDetailsOpen(); }, [this] { CloseMessageDetails(); }},
        {Id::SafetyNumber, [this] { return IsSafetyNumberOpen(); }, [this] { CloseSafetyNumber(); }},
        {Id::ChatSearch, [this] { return IsChatSearchOpen(); }, [this] { CloseChatSearch(); }},
        {Id::MessageSelection, [this] { return IsMessageSelectionOpen(); }, [this] { CancelMessageSelection(); }},
        {Id::ReplyOrEdit, [this] { return !ReplyTargetId().isEmpty() || !EditTargetId().isEmpty(); },
         [this] {
             // One press clears one target. If both are set the edit goes first and the reply
             // stays for the next press.
             if (!EditTargetId().isEmpty())
                 setEditTargetId(QString());
             else
                 setReplyTargetId(QString());
         }},
        {Id::NewChatBack, [this] { return IsNewChatOpen() && m_newChatStep != ViewModels::NewChatStep::Home; },
         [this] { NewChatBack(); }},
        {Id::NewChat, [this] { return IsNewChatOpen(); }, [this] { CloseNewChat(); }},
        {Id::Settings, [this] { return SettingsOpen(); }, [this] { setSettingsOpen(false); }},
        {Id::ComposerExpanded, [this] { return IsComposerExpanded(); }, [this] { CollapseComposer(); }},
        {Id::CallsMenu, [this] { return IsCallsMenuOpen(); }, [this] { CloseCallsMenu(); }},
    };
}

// Closes at most one overlay per call and tells whether it found one. With a query typed in the
// emoji picker and nothing higher open, the first call clears the query, the second closes the
// picker.
bool MainViewModel::TryDismissRegisteredOverlay()
{
    for (const OverlayEntry &entry : m_overlays)
        if (entry.IsOpen()) {
            // The walk ends right after the close. Going on would test the later entries against
            // the changed state and could close a second layer with the same press.
            entry.Close();
            return true;
        }
    return false;
}

// Goes straight to the entry's Close without asking IsOpen, so the caller must know that the
// overlay is open. For Id::Call this matters most, since its Close declines or hangs up. An id
// without an entry does nothing.
void MainViewModel::CloseOverlay(OverlayId id)
{
    for (const OverlayEntry &entry : m_overlays)
        if (entry.Id == id) {
            entry.Close();
            return;
        }
}

// ---- Navigation ---------------------------------------------------------------------------------

bool MainViewModel::CycleNavSection()
{
    // False says that nothing was switched: there are no tabs without an account, and the settings
    // or the new chat panel would be left behind by a change of tab.
    if (!IsRegistered() || SettingsOpen() || IsNewChatOpen())
        return false;
    // The round is Chats, Calls, Stories and back to Chats. The return to Chats is a task because
    // it reloads the lists.
    switch (m_mainNavTab) {
    case ViewModels::MainNavTab::Chats:
        ShowCallsTab();
        break;
    case ViewModels::MainNavTab::Calls:
        ShowStoriesTab();
        break;
    default:
        Corvanti::fireAndForget(runCommandAsync(ShowChatsTabAsync()), QStringLiteral("ShowChatsTabAsync"));
        break;
    }
    // For Chats this means that the switch has begun, not that the lists are loaded.
    return true;
}

// The tab is shown first and filled afterwards: conversations, then contacts, then the count on
// the status line. The user can click while either list is being read, so state seen before an
// await may be out of date after it.
QCoro::Task<void> MainViewModel::ShowChatsTabAsync()
{
    // IsShowingChatsTab is false while the settings are open, so they are closed before the tab is
    // chosen.
    setSettingsOpen(false);
    SetMainNavTab(ViewModels::MainNavTab::Chats);
    // Puts the open chat away before the reload; the check after the reload relies on starting
    // with none selected.
    PrepareAccountSwitch();
    auto refreshingConversations = RefreshConversationsAsync(std::nullopt);
    co_await std::move(refreshingConversations);
    // Begun with no chat open, the reload opens none by itself: a chat open now is one the user
    // chose while the list was read, and closing it would undo that click.
    if (!SelectedConversation())
        PrepareAccountSwitch();
    auto refreshingContacts = RefreshContactsAsync();
    co_await std::move(refreshingContacts);
    // Counted after both reloads, so the number belongs to the list now shown.
    const int count = ConversationCount();
    // Three conversations read "Chats（3）"; an empty list reads "Chats" without a zero.
    setStatusText(count > 0 ? QStringLiteral("Chats（") + QString::number(count) + QStringLiteral("）")
                            : QStringLiteral("Chats"));
}

// Answers true at once, while the reload still runs; a later failure reaches the status line
// through runCommandAsync.
bool MainViewModel::ShowChatsTabFromMenu()
{
    closeMenus();
    Corvanti::fireAndForget(runCommandAsync(ShowChatsTabAsync()), QStringLiteral("ShowChatsTabAsync"));
    return true;
}

void MainViewModel::ToggleNavRail()
{
    setIsNavRailVisible(!IsNavRailVisible());
}

bool MainViewModel::ToggleNavRailFromMenu()
{
    closeMenus();
    ToggleNavRail();
    return true;
}

// The menus close even when the guide is refused for want of an account, so a false result still
// leaves them shut.
bool MainViewModel::OpenShortcutGuide()
{
    closeMenus();
    if (!IsRegistered())
        return false;
    setIsShortcutGuideOpen(true);
    return true;
}

void MainViewModel::CloseShortcutGuide()
{
    setIsShortcutGuideOpen(false);
}

// False means that no guide was open; the menus have been closed by then all the same.
bool MainViewModel::CloseShortcutGuideFromMenu()
{
    closeMenus();
    if (!IsShortcutGuideOpen())
        return false;
    CloseShortcutGuide();
    return true;
}

// Only the sign of direction counts: 3 steps up by ten percent just as 1 does, and 0 returns to
// the default zoom.
bool MainViewModel::TryZoom(int direction)
{
    if (!IsRegistered())
        return false;
    int zoom = Util::UiZoom::Default;
    // The inner clamp brings a stored value into range before the step, the outer one holds the
    // result there. Without the inner one, a stored value far above the limit could step down by
    // 10 and still be cut to the limit, so the key would seem dead.
    if (direction != 0)
        zoom = Util::UiZoom::Clamp(Util::UiZoom::Clamp(ZoomPercent()) + (direction > 0 ? 10 : -10));
    setZoomPercent(zoom);
    // Reads the zoom back instead of using the local value, so the line shows what the property
    // really holds.
    setStatusText(QStringLiteral("缩放 ") + QString::number(ZoomPercent()) + u'%');
    return true;
}

void MainViewModel::CopyDebugInfo()
{
    // A summary of blanks only counts as none, so the clipboard keeps what it had. Otherwise the
    // text is copied untrimmed.
    if (SettingsSummary().trimmed().isEmpty()) {
        setStatusText(QStringLiteral("没有可复制的调试信息"));
        return;
    }
    CopyTextToClipboard(SettingsSummary());
}

void MainViewModel::OpenDataDirectory()
{
    // The outcome is told on the status line in either case; the method itself returns nothing to
    // its caller.
    setStatusText(Desktop::ExplorerReveal::TryOpenDirectory(DataDirectory()) ? QStringLiteral("已打开数据目录")
                                                                             : QStringLiteral("打不开数据目录"));
}

} // namespace Quelvan::Controls::ViewModels
