// The forward picker and forwarding: each source message is sent anew to the picked chat, oldest
// first, as the own account's text, file or sticker.

#include "client/ui/viewmodels/MainViewModel.h"

#include "common/Tasks.h"

#include <algorithm>

namespace Quelvan::Controls::ViewModels {

namespace {

// Gathers messages to forward, offers the chats they can go to and sends them to the one picked. A
// single row and a selection both lead to OpenForwardPickerCoreAsync, which fills m_forwardSources
// and m_allForwardTargets; the filter narrows the latter into m_forwardTargets, which the numbered
// menu slots index. Setting the target while the picker is open starts ForwardToAsync. The longer
// coroutines keep a weak copy of m_alive and test it after waiting, before they touch the model
// again.
const std::initializer_list<const char *> forwardSlots = {
    "CanForwardToFirstTarget",   "CanForwardToSecondTarget", "CanForwardToThirdTarget",
    "CanForwardToFourthTarget",  "CanForwardToFifthTarget",  "CanForwardToSixthTarget",
    "CanForwardToSeventhTarget", "CanForwardToEighthTarget", "CanForwardToNinthTarget"};

bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

QObject *MainViewModel::SelectedForwardTargetObject() const
{
    return m_selectedForwardTarget.get();
}

// Rebuilds the target list before announcing the filter, so listeners who react to the new filter
// already find matching targets.
void MainViewModel::setForwardFilter(const QString &value)
{
    if (value == m_forwardFilter)
        return;
    emit PropertyChanging(QStringLiteral("ForwardFilter"));
    m_forwardFilter = value;
    ApplyForwardFilter();
    emit PropertyChanged(QStringLiteral("ForwardFilter"));
}

// Only records the row when the picker is closed or there is nothing to forward. The row is taken
// by value, which keeps the target alive while closing the picker clears the lists that also hold
// it.
void MainViewModel::setSelectedForwardTarget(ForwardTargetRow row)
{
    if (row == m_selectedForwardTarget)
        return;
    emit PropertyChanging(QStringLiteral("SelectedForwardTarget"));
    m_selectedForwardTarget = row;
    // Picking a chat forwards at once.
    if (row && IsForwardPickerOpen() && !m_forwardSources.isEmpty())
        Corvanti::fireAndForget(ForwardToAsync(row), QStringLiteral("ForwardToAsync"));
    // ForwardToAsync closes the picker before its first wait, and that clears the selection again.
    // Listeners may therefore already read an empty selection here.
    emit PropertyChanged(QStringLiteral("SelectedForwardTarget"));
}

// A blank query keeps every target. The slot properties are announced as well, because which slots
// have a chat behind them depends on the filtered list.
void MainViewModel::ApplyForwardFilter()
{
    const QString query = m_forwardFilter.trimmed();
    QList<ForwardTargetRow> rows;
    for (const auto &row : m_allForwardTargets)
        if (query.isEmpty() || row->MatchesPick(query))
            rows << row;
    m_forwardTargets = std::move(rows);
    emit PropertyChanged(QStringLiteral("ForwardTargets"));
    for (const char *slot : forwardSlots)
        emit PropertyChanged(QString::fromLatin1(slot));
}

// Not a coroutine itself: for a row that cannot be forwarded it returns a task that finishes at
// once, so callers can always await the result.
QCoro::Task<void> MainViewModel::OpenForwardPickerAsync(MessageRow row)
{
    if (!row || !row->CanForward())
        return []() -> QCoro::Task<void> { co_return; }();
    return OpenForwardPickerCoreAsync({std::move(row)});
}

QCoro::Task<void> MainViewModel::ForwardSelectionAsync()
{
    QList<MessageRow> sources;
    for (const auto &row : *m_messages)
        if (row->IsSelected() && row->CanForward())
            sources << row;
    if (sources.isEmpty()) {
        setStatusText(QStringLiteral("没有可转发的消息"));
        return []() -> QCoro::Task<void> { co_return; }();
    }
    return OpenForwardPickerCoreAsync(std::move(sources));
}

QCoro::Task<void> MainViewModel::ForwardSelectionFromMenuAsync()
{
    closeChatMenus();
    if (!CanForwardSelection())
        co_return;
    auto forwarding = ForwardSelectionAsync();
    co_await std::move(forwarding);
}

// Note to Self is ensured before the conversations are refreshed, so that the refreshed list can
// offer it as a target. Sources and targets are replaced only after both waits, so a failure in
// either leaves the picker's state as it was.
QCoro::Task<void> MainViewModel::OpenForwardPickerCoreAsync(QList<MessageRow> sources)
{
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto ensuring = client()->EnsureNoteToSelfAsync({});
        co_await std::move(ensuring);
        if (alive.expired())
            co_return;
        const auto *chat = SelectedRow();
        auto refreshing = RefreshConversationsAsync(chat ? std::optional<QString>(chat->Id()) : std::nullopt);
        co_await std::move(refreshing);
        if (alive.expired())
            co_return;
        m_forwardSources = std::move(sources);
        m_allForwardTargets.clear();
        for (const auto &row : Conversations())
            if (!row->IsArchived() && !row->IsBlocked() && !row->IsHidden())
                m_allForwardTargets << row;
        if (!m_forwardFilter.isEmpty())
            setForwardFilter(QString());
        // Needed even when the filter was already empty and the setter was not called, since the
        // new targets have not reached m_forwardTargets yet.
        ApplyForwardFilter();
        // A selection left over would make the setter return early when the same chat is picked
        // again, and nothing would be forwarded.
        if (m_selectedForwardTarget) {
            emit PropertyChanging(QStringLiteral("SelectedForwardTarget"));
            m_selectedForwardTarget.reset();
            emit PropertyChanged(QStringLiteral("SelectedForwardTarget"));
        }
        setIsChatMenuOpen(false);
        setIsForwardPickerOpen(true);
    } catch (const std::exception &ex) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法转发：") + RootMessage(ex));
    }
}

// Empties the sources too, so whoever still needs them must copy them first, as ForwardToAsync
// does. The full target list is cleared before the filter is reset, so the rebuild that the reset
// triggers finds no rows.
void MainViewModel::CloseForwardPicker()
{
    setIsForwardPickerOpen(false);
    m_forwardSources.clear();
    m_allForwardTargets.clear();
    if (!m_forwardFilter.isEmpty())
        setForwardFilter(QString());
    if (m_selectedForwardTarget) {
        emit PropertyChanging(QStringLiteral("SelectedForwardTarget"));
        m_selectedForwardTarget.reset();
        emit PropertyChanged(QStringLiteral("SelectedForwardTarget"));
    }
    m_forwardTargets.clear();
    emit PropertyChanged(QStringLiteral("ForwardTargets"));
}

bool MainViewModel::CloseForwardPickerFromMenu()
{
    closeChatMenus();
    if (!IsForwardPickerOpen())
        return false;
    CloseForwardPicker();
    return true;
}

// Slots count from 1 in the filtered list, so slot 3 takes index 2. True means that the pick was
// made; the sending runs on its own and reports through the status text.
bool MainViewModel::ForwardToTargetFromMenu(int slot)
{
    closeChatMenus();
    if (!IsForwardPickerOpen() || slot < 1 || slot > m_forwardTargets.size())
        return false;
    setSelectedForwardTarget(m_forwardTargets.at(slot - 1));
    return true;
}

QCoro::Task<void> MainViewModel::ForwardToAsync(ForwardTargetRow target)
{
    // Copied before CloseForwardPicker empties the member. The stable sort then keeps messages
    // with equal times in the order they were gathered.
    QList<MessageRow> items = m_forwardSources;
    std::stable_sort(items.begin(), items.end(),
                     [](const MessageRow &a, const MessageRow &b) { return a->SentAtMs() < b->SentAtMs(); });
    CloseForwardPicker();
    if (items.isEmpty() || !target)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    const QString title = target->Title();
    try {
        setStatusText(QStringLiteral("正在转发到 ") + title + QStringLiteral("…"));
        const QString conversationId = target->Id();
        // The chat's service id is the recipient where there is one; otherwise the conversation id
        // serves as both.
        const QString recipient = blank(target->ServiceId()) ? target->Id() : *target->ServiceId();
        int sent = 0;
        std::optional<Core::Models::ChatMessage> last;
        for (const auto &item : items) {
            const std::optional<QString> caption =
                item->HasVisibleBody() ? std::optional<QString>(item->Body()) : std::nullopt;
            // Sticker id 0 is valid, so a missing id is mapped to -1 to tell the two apart.
            if (item->IsSticker() && !blank(item->StickerPackId()) && item->StickerId().value_or(-1) >= 0) {
                // A sticker that cannot be sent again goes as its file (or text) below.
                bool stickerSent = false;
                // Only a sticker's failure is swallowed here. A failing file or text reaches the
                // outer catch and ends the run, with the messages before it already sent.
                try {
                    auto sending = client()->SendStickerMessageAsync(conversationId, recipient,
                                                                     *item->StickerPackId(), *item->StickerId(), {});
                    last = co_await std::move(sending);
                    stickerSent = true;
                } catch (const std::exception &) {
                }
                if (alive.expired())
                    co_return;
                if (stickerSent) {
                    ++sent;
                    continue;
                }
            }
            // A message with neither a file to open nor text is passed over without being counted,
            // which is how sent can still be 0 at the end.
            if (item->CanOpenAttachment()) {
                auto sending = client()->SendFileMessageAsync(conversationId, recipient, *item->LocalPath(), caption,
                                                              false, item->IsVoiceMessage(),
                                                              item->IsGif() && !item->IsVoiceMessage(), {},
                                                              item->DisplayStyles());
                last = co_await std::move(sending);
                ++sent;
            } else if (!item->Body().trimmed().isEmpty()) {
                auto sending = client()->SendTextMessageAsync(conversationId, recipient, item->Body(), {},
                                                              std::nullopt, item->DisplayStyles());
                last = co_await std::move(sending);
                ++sent;
            }
            if (alive.expired())
                co_return;
        }
        if (sent == 0) {
            setStatusText(QStringLiteral("没有可转发的内容"));
            co_return;
        }
        CancelMessageSelection();
        // Asked anew each time, because the user may switch chats while the sends and the refresh
        // are running.
        const auto sameChat = [&] {
            const auto *chat = SelectedRow();
            return chat && chat->Id().compare(conversationId, Qt::CaseInsensitive) == 0;
        };
        if (sameChat() && last)
            ReplaceOrAppendMessage(*last);
        auto refreshing = RefreshConversationsAsync(conversationId);
        co_await std::move(refreshing);
        if (alive.expired())
            co_return;
        // Only the last sent message was put into the open chat above. After three sends the first
        // two are still absent from it, so the chat is loaded again; after one send that is
        // unnecessary.
        if (sameChat() && sent >= 2) {
            auto loading = LoadMessagesAsync(SelectedConversation());
            co_await std::move(loading);
            if (alive.expired())
                co_return;
        }
        setStatusText(sent == 1 ? QStringLiteral("已转发到 ") + title
                                : QStringLiteral("已转发 ") + QString::number(sent) + QStringLiteral(" 条到 ") + title);
    } catch (const std::exception &ex) {
        if (!alive.expired())
            setStatusText(QStringLiteral("转发失败：") + RootMessage(ex));
    }
}

} // namespace Quelvan::Controls::ViewModels
