// The call history: listing, marking read, deleting and clearing, each change stored first, then
// told to the account's other devices (best effort) and announced to the interface.

#include "client/client/calls/CallOperations.h"

#include "client/client/sending/DataMessageSender.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/core/calls/CallEventWire.h"
#include "client/core/calls/CallLinkStorage.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Logging.h"

namespace Quelvan::Client::Calls {

using Core::Models::CallHistoryItem;
using Core::Util::CallEventWire;
using Core::Util::CallLogEventWire;

// Gives the ids to search for one conversation's calls: its own id and, where it differs, the
// service id. A missing or blank service id, or one that differs only in case, adds nothing, so
// "ABC" with "abc" gives just "ABC".
QStringList CallOperations::DistinctConversationIds(const QString &conversationId,
                                                    const std::optional<QString> &serviceId)
{
    if (!serviceId || serviceId->trimmed().isEmpty() || serviceId->compare(conversationId, Qt::CaseInsensitive) == 0)
        return {conversationId};
    return {conversationId, *serviceId};
}

// Called as the last step of a change, so that an interface reloading the list on this event reads
// the stored result.
QCoro::Task<void> CallOperations::HistoryChangedAsync(std::stop_token ct)
{
    auto emitting = _state.EmitAsync(Core::Models::SidecarEvent::CallHistoryChanged{}, ct);
    co_await std::move(emitting);
}

// Makes the sync best effort: the local change is already stored, so a failed send is logged and
// the caller goes on to announce it. Empty content means that no sync message could be built, and
// nothing is sent. Cancellation is passed on, which also keeps a stopped operation from
// announcing.
QCoro::Task<void> CallOperations::SendSyncSafeAsync(std::optional<rovoziservice::Content> content, std::stop_token ct)
{
    if (!content)
        co_return;
    try {
        auto sending = SendCallEventSyncAsync(std::move(*content), ct);
        co_await std::move(sending);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        Corvanti::Log::info(QStringLiteral("call sync not sent: ") + Corvanti::describeException(e));
    }
}

QCoro::Task<void> CallOperations::SendToOwnDevicesAsync(rovoziservice::Content content, bool urgent, std::stop_token ct)
{
    // Account and protocol are taken together once, and the same pair is used after the await even
    // if the client state changes meanwhile. Without both, the call ends quietly, as there is
    // nobody to send as.
    const Handlers::ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (!snapshot.Account || !snapshot.Protocol)
        co_return;
    auto certifying = _sender.EnsureSenderCertificateAsync(ct);
    // A missing certificate does not stop the send; an empty one is passed instead.
    const std::optional<QByteArray> certificate = co_await std::move(certifying);
    const QByteArray plaintext = QByteArray::fromStdString(content.SerializeAsString());
    // The recipient is the account itself, with this device's id given alongside.
    auto sending = _sender.SendEncryptedContentAsync(snapshot.Protocol, snapshot.Account->Aci, plaintext,
                                                     certificate.value_or(QByteArray()), snapshot.Account->DeviceId,
                                                     nowMs(), Sending::DataMessageSender::NoOtherDevice, ct, urgent,
                                                     false, std::nullopt, false);
    co_await std::move(sending);
}

QCoro::Task<void> CallOperations::SendCallEventSyncAsync(rovoziservice::Content content, std::stop_token ct)
{
    // Call log events go out as not urgent, while call link updates use SendToOwnDevicesAsync
    // directly with the urgent flag set.
    return SendToOwnDevicesAsync(std::move(content), false, std::move(ct));
}

// Leaves out calls made through links that have since been deleted. The limit applies to the
// stored list before this filter, so a request for 50 with 3 such calls gives 47.
QCoro::Task<QList<CallHistoryItem>> CallOperations::ListCallHistoryAsync(qint32 limit, std::stop_token ct)
{
    auto listing = _messages->ListCallHistoryAsync(limit, ct);
    const QList<CallHistoryItem> items = co_await std::move(listing);
    QList<CallHistoryItem> shown;
    for (const CallHistoryItem &item : items) {
        const std::optional<QString> roomId =
            Core::Util::CallLinkStorage::TryRoomIdFromConversation(item.ConversationId);
        if (roomId) {
            // The lookup is made only for conversation ids that name a call link room. A call
            // whose link has no stored row is still shown.
            auto reading = _messages->GetCallLinkByRoomIdAsync(*roomId, ct);
            const std::optional<Core::Models::CallLinkRow> link = co_await std::move(reading);
            if (link && link->DeletedAtMs != 0)
                continue;
        }
        shown << item;
    }
    co_return shown;
}

// Uses the newest call as the mark up to which everything counts as read. The same call goes into
// the sync message, so the other devices get the same limit.
QCoro::Task<void> CallOperations::MarkCallHistoryReadAsync(std::stop_token ct)
{
    auto listing = _messages->ListCallHistoryAsync(1, ct);
    const QList<CallHistoryItem> newest = co_await std::move(listing);
    if (newest.isEmpty())
        co_return;
    const CallHistoryItem latest = newest.first();
    // The call id goes along with the time, so the limit names one call even where two share a
    // millisecond.
    auto marking = _messages->MarkCallHistoryReadBeforeAsync(latest.TimestampMs, latest.CallId, ct);
    const qint32 changed = co_await std::move(marking);
    // Nothing was unread, so neither the other devices nor the interface are told. Repeated calls
    // therefore cause no traffic.
    if (changed == 0)
        co_return;
    auto syncing = SendSyncSafeAsync(CallLogEventWire::TryMarkedAsReadSync(latest), ct);
    co_await std::move(syncing);
    auto announcing = HistoryChangedAsync(ct);
    co_await std::move(announcing);
}

// Same steps as MarkCallHistoryReadAsync, narrowed to one conversation and starting from its
// latest unseen call instead of the newest call overall.
QCoro::Task<void> CallOperations::MarkCallHistoryReadInConversationAsync(QString conversationId,
                                                                         std::optional<QString> serviceId,
                                                                         std::stop_token ct)
{
    if (conversationId.trimmed().isEmpty())
        co_return;
    // Calls may be filed under either id, so the search and the marking must use the same list.
    const QStringList ids = DistinctConversationIds(conversationId, serviceId);
    auto reading = _messages->GetLatestUnseenCallHistoryInConversationAsync(ids, ct);
    const std::optional<CallHistoryItem> latest = co_await std::move(reading);
    if (!latest)
        co_return;
    auto marking =
        _messages->MarkCallHistoryReadInConversationBeforeAsync(ids, latest->TimestampMs, latest->CallId, ct);
    const qint32 changed = co_await std::move(marking);
    if (changed == 0)
        co_return;
    auto syncing = SendSyncSafeAsync(CallLogEventWire::TryMarkedAsReadInConversationSync(*latest), ct);
    co_await std::move(syncing);
    auto announcing = HistoryChangedAsync(ct);
    co_await std::move(announcing);
}

QCoro::Task<void> CallOperations::DeleteCallHistoryAsync(CallHistoryItem item, std::stop_token ct)
{
    // A call is deleted by the pair of call id and conversation. An entry lacking either cannot be
    // found, so it is refused before the store is touched.
    if (item.CallId == 0 || item.ConversationId.trimmed().isEmpty())
        throw Corvanti::InvalidOperationException(InvalidHistoryEntry);
    auto deleting = _messages->DeleteCallHistoryAsync(item.CallId, item.ConversationId, ct);
    co_await std::move(deleting);
    // The sync is built from the item held here, so it does not need the row that was just
    // deleted.
    auto syncing = SendSyncSafeAsync(CallEventWire::TryDeleteSync(item), ct);
    co_await std::move(syncing);
    auto announcing = HistoryChangedAsync(ct);
    co_await std::move(announcing);
}

// Clears up to the newest call known at the start; that call is also the limit sent to the other
// devices. With an empty history the method ends at once and leaves the call links untouched.
QCoro::Task<void> CallOperations::ClearCallHistoryAsync(std::stop_token ct)
{
    auto listing = _messages->ListCallHistoryAsync(1, ct);
    const QList<CallHistoryItem> newest = co_await std::move(listing);
    if (newest.isEmpty())
        co_return;
    const CallHistoryItem latest = newest.first();
    auto clearing = _messages->ClearCallHistoryBeforeAsync(latest.TimestampMs, latest.CallId, ct);
    co_await std::move(clearing);
    // The history is already cleared here, so trouble with the links is logged and the sync and
    // the announcement still follow. Only cancellation ends the operation early.
    try {
        auto deleting = DeleteAllCallLinksForClearAsync(ct);
        co_await std::move(deleting);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        Corvanti::Log::info(QStringLiteral("call links not cleared: ") + Corvanti::describeException(e));
    }
    auto syncing = SendSyncSafeAsync(CallLogEventWire::TryClearSync(latest), ct);
    co_await std::move(syncing);
    auto announcing = HistoryChangedAsync(ct);
    co_await std::move(announcing);
}

} // namespace Quelvan::Client::Calls
