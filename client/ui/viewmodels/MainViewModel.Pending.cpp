// The least body of the members that the conversation list, timeline, composer, calls and stories
// build on: enough for the session to call them in order, nothing of their own state.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/links/InAppLinks.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Quelvan::Controls::ViewModels {

QCoro::Task<void> MainViewModel::RefreshContactsAsync()
{
    co_return;
}
QCoro::Task<void> MainViewModel::SyncContactsAsync()
{
    co_return;
}
QCoro::Task<void> MainViewModel::RefreshCallHistoryAsync()
{
    co_return;
}
QCoro::Task<void> MainViewModel::RefreshBlockedConversationsAsync()
{
    co_return;
}
void MainViewModel::ApplyBlockedFilter() {}

void MainViewModel::CopyTextToClipboard(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    setStatusText(QStringLiteral("已复制"));
}

void MainViewModel::CloseMediaPlayer()
{
    setIsMediaPlayerOpen(false);
}

void MainViewModel::ShowCallsTab()
{
    setSettingsOpen(false);
    setIsNewChatOpen(false);
    SetMainNavTab(ViewModels::MainNavTab::Calls);
    setStatusText(QStringLiteral("Calls"));
}

QCoro::Task<void> MainViewModel::DeclineIncomingCallAsync()
{
    if (!calls())
        co_return;
    auto declining = calls()->DeclineIncomingCallAsync();
    co_await std::move(declining);
}

QCoro::Task<void> MainViewModel::HangupCallAsync()
{
    if (!calls())
        co_return;
    auto hanging = calls()->HangupCallAsync();
    co_await std::move(hanging);
}

// ---- What the event loop hands the stories and calls ----------------------------------------------
QCoro::Task<void> MainViewModel::RefreshSelectedIdentityTrustAsync()
{
    co_return;
}
void MainViewModel::ClearCallHeartbeats() {}
void MainViewModel::ClearCallVideo() {}
void MainViewModel::ClearRemoteCallVideo() {}
bool MainViewModel::JoinerHasDemux(const Core::Models::DirectCallSession &session, quint32 demuxId) const
{
    for (const auto &joiner : session.ActiveJoiners)
        if (joiner.DemuxId == demuxId)
            return true;
    return false;
}
int MainViewModel::RemoteForwardingCount(const Core::Models::DirectCallSession &, const QList<quint32> &) const
{
    return 0;
}
void MainViewModel::ApplyCallVideoFrame(const Core::Models::SidecarEvent::CallVideoFrame &) {}
void MainViewModel::ApplyCallHeartbeat(quint32, bool, bool) {}
void MainViewModel::ApplyCallLeaving(quint32) {}
void MainViewModel::ApplyCallReaction(quint32, const QString &) {}

void MainViewModel::CloseAttachMenu()
{
    setIsAttachMenuOpen(false);
}
void MainViewModel::CloseEmojiPicker()
{
    setIsEmojiPickerOpen(false);
    setEmojiSearchQuery(QString());
}
void MainViewModel::CloseExpirePicker()
{
    setIsExpirePickerOpen(false);
    m_expirePickerForDefault = false;
}
void MainViewModel::CloseChatMenu()
{
    setIsChatMenuOpen(false);
}
void MainViewModel::CloseConversationListMenu()
{
    setIsConversationListMenuOpen(false);
}
void MainViewModel::CloseMessageContextMenu()
{
    setIsMessageContextMenuOpen(false);
}
void MainViewModel::ClosePollComposer()
{
    setIsPollComposerOpen(false);
}
void MainViewModel::CloseForwardPicker()
{
    setIsForwardPickerOpen(false);
}
void MainViewModel::CloseMediaGallery()
{
    setIsMediaGalleryOpen(false);
}
void MainViewModel::CloseGroupSettings()
{
    setIsGroupSettingsOpen(false);
}
void MainViewModel::CloseChatSettings()
{
    setIsChatSettingsOpen(false);
}
void MainViewModel::CloseMessageDetails()
{
    setIsMessageDetailsOpen(false);
}
void MainViewModel::CloseSafetyNumber()
{
    setIsSafetyNumberOpen(false);
}
void MainViewModel::CloseChatSearch()
{
    setIsChatSearchOpen(false);
}
void MainViewModel::CancelMessageSelection()
{
    setIsMessageSelectionOpen(false);
}
void MainViewModel::NewChatBack()
{
    if (m_newChatStep != ViewModels::NewChatStep::Home)
        SetNewChatStep(ViewModels::NewChatStep::Home);
    else
        CloseNewChat();
}
void MainViewModel::CloseNewChat()
{
    setIsNewChatOpen(false);
    SetNewChatStep(ViewModels::NewChatStep::Home);
}
void MainViewModel::CollapseComposer()
{
    setIsComposerExpanded(false);
}
void MainViewModel::CloseCallsMenu()
{
    setIsCallsMenuOpen(false);
}

// ---- What the chat selection starts elsewhere --------------------------------------------------
void MainViewModel::NotifyExpireMenuLabels() {}
QCoro::Task<void> MainViewModel::UnhideConversationIfNeededAsync(QString)
{
    co_return;
}
QCoro::Task<void> MainViewModel::MarkConversationCallHistoryReadAsync(QString)
{
    co_return;
}
QCoro::Task<void> MainViewModel::MarkChatUnreadAsync()
{
    co_return;
}
std::optional<QString> MainViewModel::LookupPeerNumber() const
{
    return std::nullopt;
}
std::optional<QString> MainViewModel::LookupPeerUsername() const
{
    const auto *row = SelectedRow();
    if (!row || row->IsGroup())
        return std::nullopt;
    return row->Username();
}

// ---- What a timeline row asks of features built elsewhere ----------------------------------------
// The poll voters' lines come with the message details and sender names: none yet.
void MainViewModel::ApplyPollVoterLines(MessageItemViewModel &) {}
// The service's own links are taken (never handed to the browser); the new-chat, join and call-link
// steps they open come with those features.
bool MainViewModel::TryOpenRovoziAppLink(const QString &url)
{
    return Core::Util::RovoziAppLink::Classify(url) != Core::Util::RovoziAppLinkKind::None;
}
// The message actions (forward picker, copy and save, the context menu, selection), the chat's
// search and navigation (quote jump, a mention's chat) and the media player (in-app media,
// view-once) serve these; until then a request does nothing (a view-once medium stays unopened).
QCoro::Task<void> MainViewModel::OpenForwardPickerAsync(MessageRow)
{
    co_return;
}
void MainViewModel::JumpToQuotedMessage(MessageRow) {}
QCoro::Task<void> MainViewModel::OpenChatFromMentionAsync(QString)
{
    co_return;
}
void MainViewModel::CopyMessage(MessageRow) {}
void MainViewModel::SaveAttachment(MessageRow) {}
void MainViewModel::OpenMessageContextMenu(MessageRow) {}
QCoro::Task<void> MainViewModel::OpenViewOnceAsync(MessageRow)
{
    co_return;
}
void MainViewModel::OpenInAppAttachment(MessageRow) {}
void MainViewModel::ToggleMessageSelected(const QString &) {}

} // namespace Quelvan::Controls::ViewModels
