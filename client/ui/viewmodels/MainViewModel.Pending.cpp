// The least body of the members that the conversation list, timeline, composer, calls and stories
// build on: enough for the session to call them in order, nothing of their own state.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/links/InAppLinks.h"
#include "common/Tasks.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Quelvan::Controls::ViewModels {

QCoro::Task<void> MainViewModel::RefreshCallHistoryAsync()
{
    co_return;
}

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
void MainViewModel::CloseMessageDetails()
{
    setIsMessageDetailsOpen(false);
}
void MainViewModel::CancelMessageSelection()
{
    setIsMessageSelectionOpen(false);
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
QCoro::Task<void> MainViewModel::MarkConversationCallHistoryReadAsync(QString)
{
    co_return;
}
std::optional<QString> MainViewModel::LookupPeerUsername() const
{
    const auto *row = SelectedRow();
    if (!row || row->IsGroup())
        return std::nullopt;
    return row->Username();
}

// ---- What the chat header's features open: the media gallery, message selection (their panels) ---
// ---- and a direct call (the calls tab) --------------------------------------------------------------
QCoro::Task<void> MainViewModel::OpenMediaGalleryAsync()
{
    co_return;
}
void MainViewModel::EnterMessageSelection() {}
QCoro::Task<void> MainViewModel::StartDirectCallAsync(bool)
{
    co_return;
}
// ---- What a timeline row asks of features built elsewhere ----------------------------------------
// The poll voters' lines come with the message details and sender names: none yet.
void MainViewModel::ApplyPollVoterLines(MessageItemViewModel &) {}
// The service's own links are taken (never handed to the browser); the new-chat and join steps
// they open come with those features, a call link is peeked (and joined) by the chat's navigation.
bool MainViewModel::TryOpenRovoziAppLink(const QString &url)
{
    const auto kind = Core::Util::RovoziAppLink::Classify(url);
    if (kind == Core::Util::RovoziAppLinkKind::CallLink)
        Corvanti::fireAndForget(PeekOpenedCallLinkAsync(url), QStringLiteral("PeekOpenedCallLinkAsync"));
    return kind != Core::Util::RovoziAppLinkKind::None;
}
// The message actions (forward picker, copy and save, the context menu, selection) and the media
// player (in-app media, view-once) serve these; until then a request does nothing (a view-once
// medium stays unopened).
QCoro::Task<void> MainViewModel::OpenForwardPickerAsync(MessageRow)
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
