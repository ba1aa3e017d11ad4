// The least body of the members that the conversation list, timeline, composer, calls and stories
// build on: enough for the session to call them in order, nothing of their own state.

#include "client/ui/viewmodels/MainViewModel.h"

#include "common/Tasks.h"


namespace Quelvan::Controls::ViewModels {

QCoro::Task<void> MainViewModel::RefreshCallHistoryAsync()
{
    co_return;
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
void MainViewModel::ClosePollComposer()
{
    setIsPollComposerOpen(false);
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

// ---- What the chat header's features open: a direct call (the calls tab) --------------------------
QCoro::Task<void> MainViewModel::StartDirectCallAsync(bool)
{
    co_return;
}

// ---- The calls navigation badge (the calls tab serves it) ---------------------------------------
int MainViewModel::CallsUnseenBadgeCount() const
{
    return 0;
}
} // namespace Quelvan::Controls::ViewModels
