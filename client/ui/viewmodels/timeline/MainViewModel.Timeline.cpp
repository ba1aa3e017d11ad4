// The selected chat's timeline: the list holder, loading a page, and the upkeep after every change
// (day headers, the unread divider, the expiry tick, scrolling).

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/conversations/ConversationTexts.h"
#include "common/Tasks.h"

#include <QDateTime>

#include <algorithm>

namespace Quelvan::Controls::ViewModels {

namespace {
// Compares ids without regard to letter case, so "AB12" and "ab12" are one id. The lookups of a
// row by message id in this code use == instead and are exact.
bool sameId(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Some row's meta line changes with the time: a countdown runs, or its time reads relative to now.
template <typename Rows>
bool anyRowTicks(const Rows &rows, qint64 nowMs)
{
    // One such row is enough to keep the tick going, so the search stops at the first. An empty
    // list gives false, and then no tick is started.
    for (const auto &row : rows)
        if (row->HasExpireCountdown() || row->ShowsRelativeTime(nowMs))
            return true;
    return false;
}
} // namespace

// ---- The list -----------------------------------------------------------------------------------

MainViewModel::MessageCollection MainViewModel::CopyMessages(const QList<MessageRow> &items)
{
    // The list is shared and const: a change builds a new list and swaps the pointer, so code
    // still walking the old one is not disturbed. The rows themselves are shared between the
    // lists, not copied.
    return std::make_shared<const QList<MessageRow>>(items);
}

void MainViewModel::setMessages(MessageCollection items)
{
    // A null holder is turned into an empty list, because the rest of the timeline code
    // dereferences m_messages without a check.
    m_messages = items ? std::move(items) : CopyMessages({});
    raise({"Messages"});
}

void MainViewModel::setHighlightedMessage(MessageRow row)
{
    // Rows are compared by pointer, not by id: a row bound again for the same message counts as a
    // new highlight and is announced.
    if (row == m_highlightedMessage)
        return;
    m_highlightedMessage = std::move(row);
    raise({"HighlightedMessage", "ChatSearchHitLabel"});
}

bool MainViewModel::CanClearChatMessages() const
{
    return SelectedConversation() != nullptr && !SettingsOpen() && !IsNewChatOpen();
}

bool MainViewModel::ShouldHideDeleted(const Core::Models::ChatMessage &message) const
{
    // A deleted message stays visible when it names the admin who deleted it. A missing name or
    // one of blanks alone, such as "  ", trims to nothing and hides the message.
    return message.IsDeleted && message.DeletedByAdminName.value_or(QString()).trimmed().isEmpty();
}

bool MainViewModel::ShouldHideGroupStoryReply(const Core::Models::ChatMessage &message) const
{
    // The answer depends on the chat selected at the time of the call, not on the conversation the
    // message names.
    const auto *selected = SelectedRow();
    return message.StoryContext.has_value() && selected && selected->IsGroup();
}

void MainViewModel::retireMessages(const QList<MessageRow> &dropped)
{
    // The processing overlay keeps plain pointers to rows it has queued: a dropped row lives on
    // until the overlay has nothing left to do, or the next full load has cancelled that work.
    m_retiredMessages.append(dropped);
    // With an idle overlay the rows just added are let go right here, so a caller that still needs
    // them must hold its own list.
    releaseRetiredMessages();
}

void MainViewModel::releaseRetiredMessages()
{
    // It is all or nothing: while the overlay has work, even rows it no longer uses stay in the
    // list.
    if (!m_retiredMessages.isEmpty() && m_messageProcessing->IsIdle())
        m_retiredMessages.clear();
}

void MainViewModel::publishMessages(QList<MessageRow> items)
{
    // The list must be in place first, since day headers and the divider are written to the rows
    // of m_messages. The notice comes last, so views that read the rows on it find them complete.
    setMessages(CopyMessages(items));
    ApplyDayHeaders();
    RestoreUnreadDivider();
    NotifyMessagesChanged();
}

void MainViewModel::NotifyMessagesChanged()
{
    raise({"Messages", "CanShowMessageDetails", "CanClearChatMessages", "ChatSearchHitLabel", "CanStepChatSearch"});
    // The change may have added the first countdown or removed the last one, so whether a tick is
    // needed is decided again each time.
    RestartExpireTick();
}

void MainViewModel::AppendMessage(const Core::Models::ChatMessage &message)
{
    if (ShouldHideDeleted(message) || ShouldHideGroupStoryReply(message))
        return;
    // The published list is const and may be held elsewhere, so the new row goes into a copy. The
    // id is not checked for a duplicate here; ReplaceOrAppendMessage does that before it calls.
    QList<MessageRow> items = *m_messages;
    items.append(BindMessage(message));
    publishMessages(std::move(items));
}

void MainViewModel::ReplaceOrAppendMessage(const Core::Models::ChatMessage &message)
{
    // Before this update queues work of its own, rows dropped earlier may go.
    releaseRetiredMessages();
    // This refers into the current list, which publishMessages replaces and may free. It must not
    // be used after that call.
    const QList<MessageRow> &rows = *m_messages;
    // With rows A, B, C, a visible update of B gives A, a new B, C in the same order, and a
    // visible D goes to the end. An update that hides B leaves A, C.
    if (!ShouldHideDeleted(message) && !ShouldHideGroupStoryReply(message)) {
        bool found = false;
        for (const auto &row : rows)
            found = found || row->Id() == message.Id;
        if (!found) {
            AppendMessage(message);
            return;
        }
        QList<MessageRow> items, dropped;
        for (const auto &row : rows) {
            if (row->Id() == message.Id) {
                dropped << row;
                items << BindMessage(message);
            } else {
                items << row;
            }
        }
        retireMessages(dropped);
        publishMessages(std::move(items));
        return;
    }
    QList<MessageRow> items, dropped;
    for (const auto &row : rows)
        (row->Id() == message.Id ? dropped : items) << row;
    // A hidden message that was not in the list changes nothing, so the views are not notified.
    if (dropped.isEmpty())
        return;
    retireMessages(dropped);
    // Otherwise the highlight would point to a row that is no longer in the list. The local list
    // still holds the row, so the test works even if the retired rows were released just above.
    if (m_highlightedMessage && dropped.contains(m_highlightedMessage))
        setHighlightedMessage(nullptr);
    publishMessages(std::move(items));
}

void MainViewModel::ApplyMessageStatus(const QString &messageId, Core::Models::MessageStatus status)
{
    for (const auto &row : *m_messages)
        if (row->Id() == messageId) {
            // The row is changed in place: no new row is bound and the list is not published
            // again. An id that is not in the timeline is ignored.
            row->ApplyStatus(status);
            // The open details of this message follow its status.
            if (IsMessageDetailsOpen() && m_detailsMessageId && sameId(*m_detailsMessageId, messageId))
                setMessageDetailsText(row->FormatDetails(NowMs(), SealedSenderIndicatorsEnabled()));
            return;
        }
}

bool MainViewModel::TimelineHasMessage(const QString &messageId) const
{
    for (const auto &row : *m_messages)
        if (row->Id() == messageId)
            return true;
    return false;
}

std::vector<Host::ProcessedMessageRow *> MainViewModel::ProcessingRows() const
{
    // These plain pointers do not keep the rows alive. They hold only while a row is in m_messages
    // or among the retired rows, which is why dropped rows pass through retireMessages.
    std::vector<Host::ProcessedMessageRow *> out;
    out.reserve(m_messages->size());
    for (const auto &row : *m_messages)
        out.push_back(row.get());
    return out;
}

QList<MainViewModel::ComposeMessage> MainViewModel::TimelineMessages() const
{
    QList<ComposeMessage> out;
    for (const auto &row : *m_messages)
        out << composeMessageOf(*row);
    return out;
}

MainViewModel::ComposeMessage MainViewModel::composeMessageOf(const MessageItemViewModel &row) const
{
    // The result is a copy of values, so it does not follow later changes of the row.
    ComposeMessage out;
    out.Id = row.Id();
    out.Body = row.Body();
    out.Styles = row.DisplayStyles();
    out.AttachmentLabel = row.HasAttachment() ? row.AttachmentLabel() : QString();
    out.AuthorName = row.IsOutgoing() ? QStringLiteral("你") : FormatQuoteAuthorName(row.Model().SenderServiceId);
    out.AuthorUsernameLine = row.IsOutgoing() ? QString() : row.SenderUsernameLine();
    out.IsSelected = row.IsSelected();
    out.CanAct = row.CanAct();
    out.CanEdit = row.CanEdit();
    return out;
}

void MainViewModel::RebindMessages()
{
    if (m_messages->isEmpty())
        return;
    // The models are copied out first, since the new rows are built from them after the old rows
    // have been retired. The full list is also handed to each BindMessage call.
    QList<Core::Models::ChatMessage> models;
    for (const auto &row : *m_messages)
        models << row->Model();
    // The highlight is remembered by id because its row object is about to be replaced. After
    // publishing, the new row with that id is looked up.
    const QString highlighted = m_highlightedMessage ? m_highlightedMessage->Id() : QString();
    releaseRetiredMessages();
    retireMessages(*m_messages);
    m_messageProcessing->BeginBatch();
    try {
        QList<MessageRow> items;
        for (const auto &model : models)
            items << BindMessage(model, &models, false);
        publishMessages(std::move(items));
        RestoreHighlightedMessage(highlighted);
    } catch (...) {
        // The batch must be closed on the failing path too, or the BeginBatch above would stay
        // without its EndBatch.
        m_messageProcessing->EndBatch();
        throw;
    }
    m_messageProcessing->EndBatch();
}

// ---- Day headers, divider, expiry tick, scrolling ---------------------------------------------

void MainViewModel::ApplyDayHeaders()
{
    if (m_messages->isEmpty())
        return;
    // Times and labels are matched by index, so the times must be gathered in the order of the
    // rows.
    QList<qint64> times;
    for (const auto &row : *m_messages)
        times << row->SentAtMs();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(NowMs()).toLocalTime();
    const auto labels = Core::Util::ChatDayHeader::Labels(times, now);
    // Rows without a label get an empty header rather than being skipped. This clears the header
    // of a row that had one before, for instance after an earlier message was put in front of it
    // or the day changed.
    for (int i = 0; i < m_messages->size(); ++i)
        m_messages->at(i)->SetDayHeader(i < labels.size() ? labels.at(i).value_or(QString()) : QString());
}

void MainViewModel::ApplyUnreadDivider(int unreadCount)
{
    // The old id is forgotten before the search, so when no divider is due RestoreUnreadDivider
    // has nothing to bring back.
    m_unreadDividerMessageId.reset();
    QList<bool> outgoing;
    for (const auto &row : *m_messages)
        outgoing << row->IsOutgoing();
    const auto index = Core::Util::UnreadDivider::FirstIndex(outgoing, unreadCount);
    // No index, or one outside the list, means no divider; the check also keeps at() below within
    // its range.
    if (!index || *index < 0 || *index >= m_messages->size())
        return;
    const auto &row = m_messages->at(*index);
    row->SetUnreadDivider(UnreadDividerText);
    // The id outlives the row object: when the message is bound again, RestoreUnreadDivider finds
    // the new row by it.
    m_unreadDividerMessageId = row->Id();
}

void MainViewModel::RestoreUnreadDivider()
{
    // Rows bound since the load carry no divider yet, so each publish sets it again. If the
    // message has left the list, no row gets it.
    if (!m_unreadDividerMessageId || m_unreadDividerMessageId->isEmpty())
        return;
    for (const auto &row : *m_messages)
        if (row->Id() == *m_unreadDividerMessageId)
            row->SetUnreadDivider(UnreadDividerText);
}

void MainViewModel::RestartExpireTick()
{
    // The running loop is told to stop before another starts, so two loops do not tick the same
    // rows. An empty m_expireTickCts means that no tick is wanted.
    if (m_expireTickCts) {
        m_expireTickCts->request_stop();
        m_expireTickCts.reset();
    }
    if (!anyRowTicks(*m_messages, NowMs()))
        return;
    m_expireTickCts = std::make_shared<std::stop_source>();
    Corvanti::fireAndForget(RunExpireTickAsync(m_expireTickCts->get_token()), QStringLiteral("RunExpireTickAsync"));
}

QCoro::Task<void> MainViewModel::RunExpireTickAsync(std::stop_token token)
{
    // The coroutine can resume after the view model is gone. This weak pointer can still be asked
    // then, while any use of a member would be invalid.
    const std::weak_ptr<int> alive = m_alive;
    while (!token.stop_requested()) {
        // Every second, and at the end of a countdown due sooner: the message goes at its end.
        qint64 wait = ExpireTickMs;
        const qint64 from = NowMs();
        // The wait shrinks to the nearest end. Starting from 1000 ms, a countdown with 300 ms left
        // gives 300, and one already 50 ms past its end gives 0, so the next pass runs without
        // delay.
        for (const auto &row : *m_messages)
            if (row->HasExpireCountdown())
                wait = std::clamp<qint64>(*row->ExpiresAtMs() - from, 0, wait);
        try {
            auto waiting = m_delay(int(wait), token);
            co_await std::move(waiting);
        } catch (const Corvanti::OperationCanceled &) {
            // A cancelled wait leaves without touching a member, as the view model may already be
            // gone.
            co_return;
        }
        // The wait can also end normally after a stop was asked for, so both conditions are
        // checked before the rows are read.
        if (alive.expired() || token.stop_requested())
            co_return;
        const qint64 now = NowMs();
        // This holder keeps the rows of this pass alive and the loop valid, even if m_messages is
        // replaced while they tick.
        const MessageCollection rows = m_messages;
        for (const auto &row : *rows)
            row->TickExpire(now);
        // A countdown at its end takes its message off the thread at once: the store's sweep (or a
        // page read that deleted it without a word) may say so only later, or never to this view.
        QList<MessageRow> kept, gone;
        for (const auto &row : *rows)
            (row->HasExpiredAt(now) ? gone : kept) << row;
        if (!gone.isEmpty()) {
            // The expired rows are retired before the new list is published, so the overlay's
            // plain pointers to them stay valid while it has work.
            retireMessages(gone);
            if (m_highlightedMessage && gone.contains(m_highlightedMessage))
                setHighlightedMessage(nullptr);
            // The tick starts again over the rows left.
            publishMessages(std::move(kept));
            // publishMessages has already stopped this loop's token and, if the rows left need it,
            // started a new loop. Going on here would serve no purpose.
            co_return;
        }
        // Every countdown over and every time past the hour: nothing reads differently later.
        if (!anyRowTicks(*rows, now)) {
            // Tokens are equal when they belong to the same stop source. If RestartExpireTick has
            // put another source there meanwhile, it belongs to a newer loop and is left alone.
            if (m_expireTickCts && m_expireTickCts->get_token() == token)
                m_expireTickCts.reset();
            co_return;
        }
    }
}

void MainViewModel::ScrollChatToLatest()
{
    const std::weak_ptr<int> alive = m_alive;
    m_post([this, alive] {
        // The posted call runs later, so the view model may be gone or the list emptied by then.
        // The last row is likewise taken at that moment, not when the scroll was asked for.
        if (alive.expired() || m_messages->isEmpty())
            return;
        setHighlightedMessage(m_messages->last());
        // The number changes on every request. If the last row is already highlighted,
        // setHighlightedMessage raises nothing, and this is what still tells the view to scroll.
        ++m_chatScrollToEndVersion;
        raise({"ChatScrollToEndVersion"});
    });
}

bool MainViewModel::TryScrollChat(bool toTop)
{
    // False means that the chat is not what is on screen and the request was not handled. An empty
    // chat below returns true: handled, with nothing to scroll.
    if (!SelectedConversation() || SettingsOpen() || IsNewChatOpen() || MainNavTabValue() != 0)
        return false;
    if (m_messages->isEmpty())
        return true;
    if (toTop)
        setHighlightedMessage(m_messages->first());
    else
        ScrollChatToLatest();
    return true;
}

void MainViewModel::RestoreHighlightedMessage(const QString &messageId)
{
    // An empty id means nothing was highlighted before. An id no longer in the list leaves the
    // highlight as it is.
    if (messageId.isEmpty() || m_messages->isEmpty())
        return;
    for (const auto &row : *m_messages)
        if (row->Id() == messageId) {
            setHighlightedMessage(row);
            return;
        }
}

bool MainViewModel::TryJumpUnreadOrLast()
{
    if (!SelectedConversation() || SettingsOpen() || IsNewChatOpen() || MainNavTabValue() != 0)
        return false;
    if (m_messages->isEmpty())
        return true;
    // The last row is the fallback; the first row with an unread divider takes its place. With
    // rows A, B, C and the divider on B the target is B, without a divider it is C.
    MessageRow target = m_messages->last();
    for (const auto &row : *m_messages)
        if (!row->UnreadDividerLabel().isEmpty()) {
            target = row;
            break;
        }
    setHighlightedMessage(target);
    return true;
}

void MainViewModel::clearTimeline()
{
    // Everything is reset through the members directly, so no property change is raised from here.
    if (m_messageLoadCts)
        m_messageLoadCts->request_stop();
    m_messageLoadCts.reset();
    if (m_expireTickCts)
        m_expireTickCts->request_stop();
    m_expireTickCts.reset();
    // The overlay's work is cancelled before the rows are let go, since it holds plain pointers to
    // them.
    m_messageProcessing->CancelInFlight();
    m_retiredMessages.clear();
    m_unreadDividerMessageId.reset();
    m_highlightedMessage.reset();
    m_messages = CopyMessages({});
}

// ---- Reading what arrives ---------------------------------------------------------------------

void MainViewModel::SetWindowActive(bool active)
{
    if (m_windowActive == active)
        return;
    m_windowActive = active;
    // This runs when the window loses focus too, but then ReadArrivalOnceShown returns at its
    // first check and the arrival stays pending.
    ReadArrivalOnceShown();
}

void MainViewModel::ReadArrivalOnceShown()
{
    if (!m_windowActive || !IsShowingChatsTab() || !m_unreadArrival)
        return;
    // The pair is copied out before the reset destroys it. The arrival is used up even when
    // another chat is selected by now.
    const auto [conversationId, messageId] = *m_unreadArrival;
    m_unreadArrival.reset();
    const auto selected = SelectedConversationId();
    // A chat opened since then sent its own receipt when it loaded.
    if (selected && sameId(*selected, conversationId))
        sendArrivalReadReceipt(conversationId, messageId);
}

void MainViewModel::MarkArrivedMessageRead(const Core::Models::ChatMessage &message)
{
    const auto selected = SelectedConversationId();
    if (message.IsOutgoing || !selected || !sameId(*selected, message.ConversationId))
        return;
    // Behind another tab or the settings the chat is not seen: it is read when it shows again.
    if (!m_windowActive || !IsShowingChatsTab()) {
        // One arrival is kept, and a newer one replaces it: if m1 and then m2 arrive while the
        // chat is hidden, one receipt is sent later, for m2.
        m_unreadArrival = std::make_pair(message.ConversationId, message.Id);
        return;
    }
    // An older arrival still pending is dropped, so its receipt does not follow the one for this
    // newer message.
    m_unreadArrival.reset();
    sendArrivalReadReceipt(message.ConversationId, message.Id);
}

void MainViewModel::sendArrivalReadReceipt(const QString &conversationId, const QString &messageId)
{
    if (!client())
        return;
    // Like the receipt after a load, a failure is not reported; the next load reads the chat again.
    Corvanti::fireAndForget(
        [](ClientPtr client, QString conversationId, QString messageId) -> QCoro::Task<void> {
            // The lambda takes its values as parameters because they are copied into the
            // coroutine, while captures would die with the temporary lambda. The empty stop token
            // means that opening another chat does not cancel the receipt.
            auto sending = client->SendReadReceiptAsync(conversationId, messageId, {});
            co_await std::move(sending);
        }(client(), conversationId, messageId),
        QStringLiteral("SendReadReceiptAsync"));
}

// ---- Loading ------------------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::LoadMessagesAsync(QObject *conversation)
{
    return loadMessagesAsync(QPointer<QObject>(conversation));
}

QCoro::Task<void> MainViewModel::loadMessagesAsync(QPointer<QObject> conversation)
{
    // A new load replaces the one before it: the older one is asked to stop, and its media loads
    // share the same token.
    if (m_messageLoadCts)
        m_messageLoadCts->request_stop();
    m_messageProcessing->CancelInFlight();
    // The source is held here as well, so that the end of this load can tell whether
    // m_messageLoadCts is still its own or belongs to a newer load.
    auto own = std::make_shared<std::stop_source>();
    m_messageLoadCts = own;
    const std::stop_token token = own->get_token();
    const std::weak_ptr<int> alive = m_alive;
    std::optional<QCoro::Task<void>> media;
    std::exception_ptr failure;

    // The selection can change without a new load having stopped this one, so after a wait both
    // the token and the selection are checked.
    const auto stillSelected = [this](const QString &id) {
        const auto selected = SelectedConversationId();
        return selected && sameId(*selected, id);
    };

    try {
        m_unreadDividerMessageId.reset();
        setHighlightedMessage(nullptr);
        if (!conversation) {
            retireMessages(*m_messages);
            // The rows can go without asking whether the overlay is idle, since its work was
            // cancelled at the start of this load.
            m_retiredMessages.clear();
            setMessages(CopyMessages({}));
            NotifyMessagesChanged();
            auto trust = RefreshSelectedIdentityTrustAsync();
            co_await std::move(trust);
        } else {
            // Everything needed from the conversation is read before the first wait, because the
            // object may be destroyed during it.
            const QString id = conversation->property("Id").toString();
            const int unread = conversation->property("UnreadCount").toInt();
            const QString query = ChatSearchQuery();
            const bool searching = !query.trimmed().isEmpty();
            QList<Core::Models::ChatMessage> page;
            if (!searching) {
                auto reading = client()->GetMessagesAsync(id, MessagePageSize, token);
                page = co_await std::move(reading);
            } else {
                auto reading = client()->SearchMessagesAsync(id, query, MessagePageSize, token);
                page = co_await std::move(reading);
            }
            // This check comes first because stillSelected reads members of the view model.
            if (alive.expired())
                co_return;
            // A page that arrives after another chat was opened is thrown away, so it cannot
            // overwrite the newer timeline.
            if (!token.stop_requested() && stillSelected(id)) {
                // Work queued for the rows about to go is dropped before they are.
                m_messageProcessing->CancelInFlight();
                m_retiredMessages.clear();
                m_messageProcessing->BeginBatch();
                try {
                    QList<MessageRow> items;
                    // Hidden deleted messages get no row, but the page passed to BindMessage still
                    // contains them.
                    for (const auto &message : page)
                        if (!ShouldHideDeleted(message))
                            items << BindMessage(message, &page, true);
                    // These are the steps of publishMessages except for the divider, which is
                    // placed here from the unread count instead of a remembered id. Search hits
                    // get none, as the count belongs to the whole chat.
                    setMessages(CopyMessages(items));
                    ApplyDayHeaders();
                    if (!searching)
                        ApplyUnreadDivider(unread);
                    NotifyMessagesChanged();
                } catch (...) {
                    m_messageProcessing->EndBatch();
                    throw;
                }
                m_messageProcessing->EndBatch();
                if (!m_messages->isEmpty())
                    ScrollChatToLatest();
                // This copy keeps the loaded rows alive for the media loads, even after an update
                // has taken them out of m_messages.
                const QList<MessageRow> shown = *m_messages;
                // A row an update replaced or removed meanwhile keeps what it has.
                media = LoadMessageMediaPreviewsAsync(shown, token, [this, alive](const MessageItemViewModel *row) {
                    if (alive.expired())
                        return false;
                    // The address is only compared. It cannot pass to another row meanwhile, as
                    // the media load holds its rows until it ends.
                    for (const auto &current : *m_messages)
                        if (current.get() == row)
                            return true;
                    return false;
                });

                // The receipt names the last incoming message in page order: for incoming m1,
                // outgoing m2, incoming m3, outgoing m4 that is m3. The page is searched rather
                // than the rows, so a hidden message counts too.
                QString lastIncoming = QStringLiteral("");
                for (const auto &message : page)
                    if (!message.IsOutgoing)
                        lastIncoming = message.Id;
                auto receipt = client()->SendReadReceiptAsync(id, lastIncoming, token);
                co_await std::move(receipt);
                if (alive.expired())
                    co_return;
                if (!token.stop_requested() && stillSelected(id)) {
                    // The list is looked at again because messages may have come or gone while the
                    // receipt was being sent.
                    if (!m_messages->isEmpty())
                        ScrollChatToLatest();
                    auto trust = RefreshSelectedIdentityTrustAsync();
                    co_await std::move(trust);
                }
            }
        }
    } catch (const Corvanti::OperationCanceled &) {
        // A cancellation this load was asked for is a normal end. One that comes without a stop
        // request is passed on as a failure.
        if (!token.stop_requested())
            failure = std::current_exception();
    } catch (...) {
        // The exception is kept rather than thrown on, since the media task and the stop source
        // must be dealt with first.
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    if (media) {
        // The media loads are still running, so m_messageLoadCts stays set until they end and the
        // next load can stop them through it. The caller does not wait for them.
        Corvanti::fireAndForget(ReleaseMessageLoadAfterMediaAsync(std::move(*media), own),
                                QStringLiteral("ReleaseMessageLoadAfterMediaAsync"));
    } else if (m_messageLoadCts == own) {
        m_messageLoadCts.reset();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> MainViewModel::ReleaseMessageLoadAfterMediaAsync(QCoro::Task<void> mediaLoad,
                                                                   std::shared_ptr<std::stop_source> cts)
{
    const std::weak_ptr<int> alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await std::move(mediaLoad);
    } catch (const Corvanti::OperationCanceled &) {
    } catch (...) {
        failure = std::current_exception();
    }
    // The source is cleared only if no newer load has put its own there; otherwise that load could
    // no longer be stopped.
    if (!alive.expired() && m_messageLoadCts == cts)
        m_messageLoadCts.reset();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> MainViewModel::LoadMessageMediaPreviewsAsync(
    QList<MessageRow> messages, std::stop_token token,
    std::function<bool(const MessageItemViewModel *)> stillShown)
{
    // A QCoro task starts when it is called, so this first loop sets all loads going side by side
    // and the second one collects their results.
    std::vector<QCoro::Task<void>> loads;
    loads.reserve(messages.size());
    for (const auto &row : messages) {
        std::function<bool()> shown;
        // Without a stillShown check the row receives an empty function. The plain row pointer is
        // good for as long as this coroutine holds the messages list.
        if (stillShown)
            shown = [stillShown, raw = row.get()] { return stillShown(raw); };
        loads.push_back(row->LoadMediaPreviewsAsync(token, std::move(shown)));
    }
    bool cancelled = false;
    std::exception_ptr failure;
    // Every load is awaited even after one has failed. A failure outranks a cancellation: if the
    // first load is cancelled, the second fails and the third succeeds, the second's error is
    // thrown.
    for (auto &load : loads) {
        try {
            co_await std::move(load);
        } catch (const Corvanti::OperationCanceled &) {
            cancelled = true;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if (cancelled)
        throw Corvanti::OperationCanceled();
}

QCoro::Task<void> MainViewModel::ReloadChatMessagesFromMenuAsync()
{
    setIsChatMenuOpen(false);
    setIsConversationListMenuOpen(false);
    // Both menus close in either case, but only an open chat search causes a reload. Otherwise the
    // caller gets a task that is already finished.
    if (!IsChatSearchOpen())
        return []() -> QCoro::Task<void> { co_return; }();
    return LoadMessagesAsync(SelectedConversation());
}

} // namespace Quelvan::Controls::ViewModels
