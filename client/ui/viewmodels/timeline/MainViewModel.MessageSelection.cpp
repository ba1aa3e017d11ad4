// Selection mode: ticking rows, the selection bar's label and gates, the commands that act on the
// first qualifying ticked row, and deleting the whole selection one message after another.

#include "client/ui/viewmodels/MainViewModel.h"

#include "common/Tasks.h"

#include <algorithm>

namespace Quelvan::Controls::ViewModels {

namespace {

using Row = MessageItemViewModel;

// Runs the selection mode of the timeline: ids ticked by ToggleMessageSelected are kept in
// m_selectedMessageIds, and RebindMessages follows each change to them. One predicate per action
// decides whether a row qualifies. The Can...Selection gates hand it to anySelected, and the
// ...FromMenu commands hand the same one to firstSelected, then run on the row found through
// onFirst. The commands close the chat menus before they look for a row. Deletion differs: it
// gathers every deletable ticked row, awaits the deletions one by one, then leaves the mode and
// reloads, checking after each await that the view model still exists.
bool isCanForwardSelection(const Row &r)
{
    return r.CanForward();
}

bool isCanDeleteSelection(const Row &r)
{
    return r.CanDelete();
}

bool isCanCopySelection(const Row &r)
{
    return r.CanCopy();
}

bool isCanSaveSelection(const Row &r)
{
    return r.CanSaveAttachment();
}

bool isCanEditSelection(const Row &r)
{
    return r.CanEdit();
}

// Replying has no flag of its own on the row; it shares CanAct with the reaction predicates below.
bool isCanReplySelection(const Row &r)
{
    return r.CanAct();
}

bool isCanRevealViewOnceSelection(const Row &r)
{
    return r.CanRevealViewOnce();
}

bool isCanOpenSharedContactSelection(const Row &r)
{
    return r.HasSharedContact();
}

bool isCanOpenLinkPreviewSelection(const Row &r)
{
    return r.HasLinkPreview();
}

bool isCanOpenBodyLinkSelection(const Row &r)
{
    return !r.BodyLinkUrl().isEmpty();
}

bool isCanEndPollSelection(const Row &r)
{
    return r.CanEndPoll();
}

// View-once rows are kept out here and in the voice, GIF and sticker predicates; they are opened
// through OpenViewOnceSelectionFromMenu, which has its own predicate. Voice, GIF and sticker rows
// are not excluded, so such a row can pass this test and its narrower one.
bool isCanOpenAttachmentSelection(const Row &r)
{
    return r.CanOpenAttachment() && !r.IsViewOnce();
}

bool isCanOpenMentionSelection(const Row &r)
{
    return r.ShowMentionChip0();
}

// The number is the zero-based chip slot, and slot 0 is the predicate without a number: this one
// stands for the second chip.
bool isCanOpenMentionSelection1(const Row &r)
{
    return r.ShowMentionChip1();
}

bool isCanOpenMentionSelection2(const Row &r)
{
    return r.ShowMentionChip2();
}

bool isCanOpenMentionSelection3(const Row &r)
{
    return r.ShowMentionChip3();
}

bool isCanOpenMentionSelection4(const Row &r)
{
    return r.ShowMentionChip4();
}

// Reactions count from one, unlike mention chips and poll options. A blank emoji slot disqualifies
// the row, so an empty reaction is never requested.
bool isCanReactSelectionWithFirst(const Row &r)
{
    return r.CanAct() && !r.ReactEmoji1().trimmed().isEmpty();
}

bool isCanReactSelectionWithSecond(const Row &r)
{
    return r.CanAct() && !r.ReactEmoji2().trimmed().isEmpty();
}

bool isCanReactSelectionWithThird(const Row &r)
{
    return r.CanAct() && !r.ReactEmoji3().trimmed().isEmpty();
}

bool isCanOpenVoiceSelection(const Row &r)
{
    return r.IsVoiceMessage() && r.CanOpenAttachment() && !r.IsViewOnce();
}

// A row flagged both as GIF and as voice message counts as voice only, so the two open commands do
// not both claim it.
bool isCanOpenGifSelection(const Row &r)
{
    return r.IsGif() && !r.IsVoiceMessage() && r.CanOpenAttachment() && !r.IsViewOnce();
}

bool isCanOpenStickerSelection(const Row &r)
{
    return r.IsSticker() && r.CanOpenAttachment() && !r.IsViewOnce();
}

// Both halves are needed: CanVote speaks for the poll as a whole, ShowPollOption0 for this slot. A
// poll showing two options passes for options 0 and 1 and fails for 2 to 9.
bool isCanVoteSelectionOption0(const Row &r)
{
    return r.CanVote() && r.ShowPollOption0();
}

bool isCanVoteSelectionOption1(const Row &r)
{
    return r.CanVote() && r.ShowPollOption1();
}

bool isCanVoteSelectionOption2(const Row &r)
{
    return r.CanVote() && r.ShowPollOption2();
}

bool isCanVoteSelectionOption3(const Row &r)
{
    return r.CanVote() && r.ShowPollOption3();
}

bool isCanVoteSelectionOption4(const Row &r)
{
    return r.CanVote() && r.ShowPollOption4();
}

bool isCanVoteSelectionOption5(const Row &r)
{
    return r.CanVote() && r.ShowPollOption5();
}

bool isCanVoteSelectionOption6(const Row &r)
{
    return r.CanVote() && r.ShowPollOption6();
}

bool isCanVoteSelectionOption7(const Row &r)
{
    return r.CanVote() && r.ShowPollOption7();
}

bool isCanVoteSelectionOption8(const Row &r)
{
    return r.CanVote() && r.ShowPollOption8();
}

bool isCanVoteSelectionOption9(const Row &r)
{
    return r.CanVote() && r.ShowPollOption9();
}

// Indexed by chip slot, so the order of entries matters. If ChipSlots grew past the five entries,
// the rest would be null, and a ticked row tested with one would throw std::bad_function_call; a
// smaller ChipSlots would not compile.
bool (*const mentionGates[MessageItemViewModel::ChipSlots])(const Row &) = {
    isCanOpenMentionSelection, isCanOpenMentionSelection1, isCanOpenMentionSelection2, isCanOpenMentionSelection3,
    isCanOpenMentionSelection4};
// Indexed by the zero-based poll option, with the same tie between its ten entries and PollSlots.
bool (*const voteGates[MessageItemViewModel::PollSlots])(const Row &) = {
    isCanVoteSelectionOption0, isCanVoteSelectionOption1, isCanVoteSelectionOption2, isCanVoteSelectionOption3,
    isCanVoteSelectionOption4, isCanVoteSelectionOption5, isCanVoteSelectionOption6, isCanVoteSelectionOption7,
    isCanVoteSelectionOption8, isCanVoteSelectionOption9};
// Indexed by the reaction number minus one, as ReactSelectionFromMenu does.
bool (*const reactGates[3])(const Row &) = {isCanReactSelectionWithFirst, isCanReactSelectionWithSecond,
                                            isCanReactSelectionWithThird};

} // namespace

// The gates that ToggleMessageSelected announces after a tick. A gate added to the class must be
// named here as well, spelled like its property, or listeners are not told that it may have
// changed.
const QList<const char *> &MainViewModel::SelectionGateNames()
{
    static const QList<const char *> names = {"CanForwardSelection",
                                              "CanDeleteSelection",
                                              "CanCopySelection",
                                              "CanSaveSelection",
                                              "CanEditSelection",
                                              "CanReplySelection",
                                              "CanJumpToQuoteSelection",
                                              "CanRevealViewOnceSelection",
                                              "CanOpenSharedContactSelection",
                                              "CanOpenLinkPreviewSelection",
                                              "CanOpenBodyLinkSelection",
                                              "CanEndPollSelection",
                                              "CanOpenAttachmentSelection",
                                              "CanOpenMentionSelection",
                                              "CanOpenMentionSelection1",
                                              "CanOpenMentionSelection2",
                                              "CanOpenMentionSelection3",
                                              "CanOpenMentionSelection4",
                                              "CanReactSelectionWithFirst",
                                              "CanReactSelectionWithSecond",
                                              "CanReactSelectionWithThird",
                                              "CanOpenVoiceSelection",
                                              "CanOpenGifSelection",
                                              "CanOpenStickerSelection",
                                              "CanVoteSelectionOption0",
                                              "CanVoteSelectionOption1",
                                              "CanVoteSelectionOption2",
                                              "CanVoteSelectionOption3",
                                              "CanVoteSelectionOption4",
                                              "CanVoteSelectionOption5",
                                              "CanVoteSelectionOption6",
                                              "CanVoteSelectionOption7",
                                              "CanVoteSelectionOption8",
                                              "CanVoteSelectionOption9"};
    return names;
}

bool MainViewModel::CanForwardSelection() const
{
    return anySelected(isCanForwardSelection);
}

// DeleteSelectionAsync repeats the test behind this gate directly on the rows as IsSelected and
// CanDelete, so the two have to change together.
bool MainViewModel::CanDeleteSelection() const
{
    return anySelected(isCanDeleteSelection);
}

// Uses the predicate that CopySelectionFromMenu passes to firstSelected, so the state of the
// action and the row it picks follow one rule. The same pairing holds for the save, view-once and
// open gates.
bool MainViewModel::CanCopySelection() const
{
    return anySelected(isCanCopySelection);
}

bool MainViewModel::CanSaveSelection() const
{
    return anySelected(isCanSaveSelection);
}

bool MainViewModel::CanEditSelection() const
{
    return anySelected(isCanEditSelection);
}

bool MainViewModel::CanReplySelection() const
{
    return anySelected(isCanReplySelection);
}

bool MainViewModel::CanRevealViewOnceSelection() const
{
    return anySelected(isCanRevealViewOnceSelection);
}

bool MainViewModel::CanOpenSharedContactSelection() const
{
    return anySelected(isCanOpenSharedContactSelection);
}

bool MainViewModel::CanOpenLinkPreviewSelection() const
{
    return anySelected(isCanOpenLinkPreviewSelection);
}

bool MainViewModel::CanOpenBodyLinkSelection() const
{
    return anySelected(isCanOpenBodyLinkSelection);
}

bool MainViewModel::CanEndPollSelection() const
{
    return anySelected(isCanEndPollSelection);
}

bool MainViewModel::CanOpenAttachmentSelection() const
{
    return anySelected(isCanOpenAttachmentSelection);
}

bool MainViewModel::CanOpenMentionSelection() const
{
    return anySelected(isCanOpenMentionSelection);
}

bool MainViewModel::CanOpenMentionSelection1() const
{
    return anySelected(isCanOpenMentionSelection1);
}

bool MainViewModel::CanOpenMentionSelection2() const
{
    return anySelected(isCanOpenMentionSelection2);
}

bool MainViewModel::CanOpenMentionSelection3() const
{
    return anySelected(isCanOpenMentionSelection3);
}

bool MainViewModel::CanOpenMentionSelection4() const
{
    return anySelected(isCanOpenMentionSelection4);
}

bool MainViewModel::CanReactSelectionWithFirst() const
{
    return anySelected(isCanReactSelectionWithFirst);
}

bool MainViewModel::CanReactSelectionWithSecond() const
{
    return anySelected(isCanReactSelectionWithSecond);
}

bool MainViewModel::CanReactSelectionWithThird() const
{
    return anySelected(isCanReactSelectionWithThird);
}

bool MainViewModel::CanOpenVoiceSelection() const
{
    return anySelected(isCanOpenVoiceSelection);
}

bool MainViewModel::CanOpenGifSelection() const
{
    return anySelected(isCanOpenGifSelection);
}

bool MainViewModel::CanOpenStickerSelection() const
{
    return anySelected(isCanOpenStickerSelection);
}

// This gate and its nine siblings share their predicates with voteGates, which
// VoteSelectionOptionFromMenu indexes by the same number.
bool MainViewModel::CanVoteSelectionOption0() const
{
    return anySelected(isCanVoteSelectionOption0);
}

bool MainViewModel::CanVoteSelectionOption1() const
{
    return anySelected(isCanVoteSelectionOption1);
}

bool MainViewModel::CanVoteSelectionOption2() const
{
    return anySelected(isCanVoteSelectionOption2);
}

bool MainViewModel::CanVoteSelectionOption3() const
{
    return anySelected(isCanVoteSelectionOption3);
}

bool MainViewModel::CanVoteSelectionOption4() const
{
    return anySelected(isCanVoteSelectionOption4);
}

bool MainViewModel::CanVoteSelectionOption5() const
{
    return anySelected(isCanVoteSelectionOption5);
}

bool MainViewModel::CanVoteSelectionOption6() const
{
    return anySelected(isCanVoteSelectionOption6);
}

bool MainViewModel::CanVoteSelectionOption7() const
{
    return anySelected(isCanVoteSelectionOption7);
}

bool MainViewModel::CanVoteSelectionOption8() const
{
    return anySelected(isCanVoteSelectionOption8);
}

bool MainViewModel::CanVoteSelectionOption9() const
{
    return anySelected(isCanVoteSelectionOption9);
}

// Goes by the order of the message list, not by the order of ticking: if row 5 is ticked first and
// row 2 after it, and both qualify, row 2 is returned. Ticked rows that fail the test are passed
// over. Null means that none qualified.
MainViewModel::MessageRow MainViewModel::firstSelected(const std::function<bool(const Row &)> &can) const
{
    for (const auto &row : *m_messages)
        if (row->IsSelected() && can(*row))
            return row;
    return nullptr;
}

void MainViewModel::closeChatMenus()
{
    setIsChatMenuOpen(false);
    setIsConversationListMenuOpen(false);
}

QString MainViewModel::SelectedMessageCountLabel() const
{
    // The label doubles as a prompt: with nothing ticked it asks to select messages, with three
    // ids it reads "已选 3 条". It counts ticked ids, whether or not an action applies to them.
    if (m_selectedMessageIds.isEmpty())
        return QStringLiteral("选择消息");
    return QStringLiteral("已选 ") + QString::number(m_selectedMessageIds.size()) + QStringLiteral(" 条");
}

bool MainViewModel::ShowMessageSelectionBar() const
{
    // A message request hides the bar even while the mode flag is still set, matching
    // EnterMessageSelection, which refuses to start there.
    return IsMessageSelectionOpen() && SelectedConversation() && !IsSelectedConversationMessageRequest();
}

// ---- Entering, leaving, ticking ----------------------------------------------------------------

void MainViewModel::EnterMessageSelection()
{
    setIsChatMenuOpen(false);
    setIsConversationListMenuOpen(false);
    setIsAttachMenuOpen(false);
    setIsEmojiPickerOpen(false);
    // The menus and pickers above are closed even when the mode is then refused.
    if (!SelectedConversation() || IsSelectedConversationMessageRequest()) {
        setStatusText(QStringLiteral("请先选择会话"));
        return;
    }
    // Old ticks go before the flag is raised and the rows are bound again, so a new selection
    // starts empty.
    m_selectedMessageIds.clear();
    setIsMessageSelectionOpen(true);
    RebindMessages();
    setStatusText(QStringLiteral("点消息勾选，然后转发或删除"));
}

void MainViewModel::CancelMessageSelection()
{
    // Either a raised flag or a leftover id is reason enough to clean up; with neither, the
    // rebinding is spared.
    if (!IsMessageSelectionOpen() && m_selectedMessageIds.isEmpty())
        return;
    m_selectedMessageIds.clear();
    setIsMessageSelectionOpen(false);
    RebindMessages();
}

bool MainViewModel::CancelMessageSelectionFromMenu()
{
    closeChatMenus();
    // Repeats the test of CancelMessageSelection because that method returns nothing, and the
    // caller needs to know whether there was a selection to leave.
    if (!IsMessageSelectionOpen() && m_selectedMessageIds.isEmpty())
        return false;
    CancelMessageSelection();
    return true;
}

void MainViewModel::ToggleMessageSelected(const QString &messageId)
{
    if (!IsMessageSelectionOpen())
        return;
    // Ids are matched without regard to case, so toggling "ab1" while "AB1" is stored removes it
    // and does not add a second entry that would inflate the count.
    const auto at = std::find_if(m_selectedMessageIds.begin(), m_selectedMessageIds.end(), [&](const QString &id) {
        return id.compare(messageId, Qt::CaseInsensitive) == 0;
    });
    if (at != m_selectedMessageIds.end())
        m_selectedMessageIds.erase(at);
    else
        m_selectedMessageIds << messageId;
    // Rebinding comes before the signals, since the predicates read IsSelected from the rows; a
    // listener that rereads a gate on its signal then sees the rows after the change.
    RebindMessages();
    emit PropertyChanged(QStringLiteral("SelectedMessageCount"));
    emit PropertyChanged(QStringLiteral("SelectedMessageCountLabel"));
    // One tick can turn several gates at once, and which ones depends on the row, so all of them
    // are announced without comparing old and new values.
    for (const char *gate : SelectionGateNames())
        emit PropertyChanged(QString::fromLatin1(gate));
}

// ---- Commands on the first qualifying ticked row ------------------------------------------------

namespace {
// Runs act on the first ticked row passing gate, after the chat menus close; whether there was one.
template <typename Act>
bool onFirst(MainViewModel &vm, const MainViewModel::MessageRow &row, Act act)
{
    (void)vm;
    // Null is the "none qualified" answer of firstSelected and becomes the false that the menu
    // commands return.
    if (!row)
        return false;
    act(row);
    return true;
}
} // namespace

bool MainViewModel::CopySelectionFromMenu()
{
    closeChatMenus();
    return onFirst(*this, firstSelected(isCanCopySelection), [this](MessageRow r) { CopyMessage(std::move(r)); });
}

bool MainViewModel::SaveSelectionFromMenu()
{
    closeChatMenus();
    return onFirst(*this, firstSelected(isCanSaveSelection), [this](MessageRow r) { SaveAttachment(std::move(r)); });
}

bool MainViewModel::OpenViewOnceSelectionFromMenu()
{
    closeChatMenus();
    return onFirst(*this, firstSelected(isCanRevealViewOnceSelection), [this](MessageRow r) {
        // The opening is started and not awaited, so true means that a row was found, not that its
        // content has been shown.
        Corvanti::fireAndForget(OpenViewOnceAsync(std::move(r)), QStringLiteral("OpenViewOnceAsync"));
    });
}

bool MainViewModel::OpenSharedContactSelectionFromMenu()
{
    closeChatMenus();
    return onFirst(*this, firstSelected(isCanOpenSharedContactSelection),
                   [](MessageRow r) { r->RequestOpenSharedContact(); });
}

bool MainViewModel::OpenLinkPreviewSelectionFromMenu()
{
    closeChatMenus();
    return onFirst(*this, firstSelected(isCanOpenLinkPreviewSelection), [](MessageRow r) { r->OpenLinkPreview(); });
}

bool MainViewModel::OpenBodyLinkSelectionFromMenu()
{
    closeChatMenus();
    return onFirst(*this, firstSelected(isCanOpenBodyLinkSelection), [](MessageRow r) { r->OpenBodyLink(); });
}

bool MainViewModel::EndPollSelectionFromMenu()
{
    closeChatMenus();
    return onFirst(*this, firstSelected(isCanEndPollSelection), [](MessageRow r) {
        // The handler is optional. Without one nothing is requested, yet the command still returns
        // true because a row qualified.
        if (r->PollEndRequested)
            r->PollEndRequested(r.get());
    });
}

bool MainViewModel::OpenAttachmentSelectionFromMenu()
{
    closeChatMenus();
    return onFirst(*this, firstSelected(isCanOpenAttachmentSelection), [](MessageRow r) { r->OpenAttachment(); });
}

bool MainViewModel::OpenVoiceSelectionFromMenu()
{
    closeChatMenus();
    // Voice, GIF and sticker commands open through the same OpenAttachment; only the predicate
    // differs. With an openable picture ticked above a voice message, the general command takes
    // the picture and this one the voice message.
    return onFirst(*this, firstSelected(isCanOpenVoiceSelection), [](MessageRow r) { r->OpenAttachment(); });
}

bool MainViewModel::OpenGifSelectionFromMenu()
{
    closeChatMenus();
    return onFirst(*this, firstSelected(isCanOpenGifSelection), [](MessageRow r) { r->OpenAttachment(); });
}

bool MainViewModel::OpenStickerSelectionFromMenu()
{
    closeChatMenus();
    return onFirst(*this, firstSelected(isCanOpenStickerSelection), [](MessageRow r) { r->OpenAttachment(); });
}

bool MainViewModel::OpenMentionSelectionFromMenu(int index)
{
    closeChatMenus();
    // Must stay ahead of the table access, which has no bounds check of its own.
    if (index < 0 || index >= MessageItemViewModel::ChipSlots)
        return false;
    return onFirst(*this, firstSelected(mentionGates[index]),
                   [index](MessageRow r) { r->OpenMentionChipIgnoringSelection(index); });
}

bool MainViewModel::ReactSelectionFromMenu(int which)
{
    closeChatMenus();
    // Valid numbers are 1 to 3. For 2, the row is chosen by reactGates[1], which tests
    // ReactEmoji2, and the same ReactEmoji2 is then sent; table and emoji choice must keep this
    // pairing.
    if (which < 1 || which > 3)
        return false;
    return onFirst(*this, firstSelected(reactGates[which - 1]), [which](MessageRow r) {
        const QString emoji = which == 1 ? r->ReactEmoji1() : which == 2 ? r->ReactEmoji2() : r->ReactEmoji3();
        if (r->ReactRequested)
            r->ReactRequested(r.get(), emoji);
    });
}

bool MainViewModel::VoteSelectionOptionFromMenu(int option)
{
    closeChatMenus();
    // Options count from zero, so with ten slots 0 to 9 are accepted, and the number goes on to
    // the handler unchanged.
    if (option < 0 || option >= MessageItemViewModel::PollSlots)
        return false;
    return onFirst(*this, firstSelected(voteGates[option]), [option](MessageRow r) {
        if (r->CanVote() && r->PollVoteRequested)
            r->PollVoteRequested(r.get(), option);
    });
}

// ---- Deleting the selection ---------------------------------------------------------------------

QCoro::Task<void> MainViewModel::DeleteSelectionFromMenuAsync()
{
    closeChatMenus();
    // Ends silently when nothing can be deleted, whereas DeleteSelectionAsync called directly
    // reports that in the status text.
    if (!CanDeleteSelection())
        co_return;
    auto deleting = DeleteSelectionAsync();
    co_await std::move(deleting);
}

QCoro::Task<void> MainViewModel::DeleteSelectionAsync()
{
    // The rows are gathered up front, so the loop below does not walk m_messages across awaits,
    // during which the list may change.
    QList<MessageRow> targets;
    for (const auto &row : *m_messages)
        if (row->IsSelected() && row->CanDelete())
            targets << row;
    if (targets.isEmpty()) {
        setStatusText(QStringLiteral("没有可删除的消息"));
        co_return;
    }
    // The weak pointer lives in the coroutine and not in the view model, so it can still be asked
    // after the view model is gone. Each resumption has to check it before touching a member.
    const std::weak_ptr<int> alive = m_alive;
    try {
        // Deletions run strictly in turn, and the first failure ends the loop. With three targets
        // and an error on the second, the first is deleted, the third is never requested, and the
        // selection is not cancelled here.
        for (const auto &target : targets) {
            auto deleting = client()->DeleteMessageAsync(target->ConversationId(), target->Id(), {});
            co_await std::move(deleting);
            if (alive.expired())
                co_return;
        }
        CancelMessageSelection();
        if (auto *chat = SelectedConversation()) {
            // Taken as a copy before the reload is awaited, since the selected row may be a
            // different one afterwards. An empty id is passed on as no id.
            const QString chatId = SelectedRow() ? SelectedRow()->Id() : QString();
            auto loading = LoadMessagesAsync(chat);
            co_await std::move(loading);
            if (alive.expired())
                co_return;
            auto refreshing = RefreshConversationsAsync(chatId.isEmpty() ? std::nullopt : std::optional(chatId));
            co_await std::move(refreshing);
            if (alive.expired())
                co_return;
        }
        // Counts the rows deleted, not the ticks: five ticked with three deletable gives "已删除 3
        // 条消息".
        setStatusText(targets.size() == 1
                          ? QStringLiteral("已删除消息")
                          : QStringLiteral("已删除 ") + QString::number(targets.size()) + QStringLiteral(" 条消息"));
    } catch (const std::exception &ex) {
        // An error can also arrive after the view model is gone; then nothing is reported, as both
        // the status text and RootMessage are reached through it.
        if (!alive.expired())
            setStatusText(QStringLiteral("删除失败：") + RootMessage(ex));
    }
}

} // namespace Quelvan::Controls::ViewModels
