// The least body of the members that the conversation list, timeline, composer, calls and stories
// build on: enough for the session to call them in order, nothing of their own state.

#include "client/ui/viewmodels/MainViewModel.h"

#include "common/Tasks.h"


namespace Quelvan::Controls::ViewModels {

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

// ---- What the chat selection starts elsewhere --------------------------------------------------
std::optional<QString> MainViewModel::LookupPeerUsername() const
{
    const auto *row = SelectedRow();
    if (!row || row->IsGroup())
        return std::nullopt;
    return row->Username();
}

} // namespace Quelvan::Controls::ViewModels
