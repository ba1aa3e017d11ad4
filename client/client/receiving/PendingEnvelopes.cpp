// The receive loop's run of envelopes: duplicates recognised, decryptions with their protocol-state
// writes held back and committed in one transaction with one pending row per envelope, and the
// pending rows handled afterwards (EnvelopeHandler.h).

#include "client/client/receiving/EnvelopeHandler.h"

#include "client/client/receiving/ReceiveLog.h"

#include "client/client/connection/PreKeyManager.h"
#include "client/client/lifecycle/TaskGroup.h"
#include "client/core/text/TextScan.h"
#include "client/librovozi/protocol/GuardedProtocolService.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/protocol/StagedProtocolStore.h"
#include "client/net/crypto/ciphers/MessagePadding.h"
#include "client/schema/EnvelopeSender.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/crypto/Crypto.h"

#include <QElapsedTimer>

#include <limits>
#include <utility>

namespace Quelvan::Client::Handlers {

using Core::Models::SidecarEvent;
using Core::Models::ChatMessage;
using Net::Messaging::IncomingEnvelope;
using Storage::PendingEnvelope;
using Storage::PendingEnvelopeState;
namespace Code = Core::Models::SidecarErrorCode;

namespace {

// The view borrows the string's bytes without copying them, so the string must outlive it.
QByteArrayView bytesOf(const std::string &bytes)
{
    return QByteArrayView(bytes.data(), qsizetype(bytes.size()));
}

// A handled marker: the decision to drop the envelope, kept so that it is not taken again.
PendingEnvelope marker(const QString &key)
{
    PendingEnvelope row;
    row.Key = key;
    row.State = PendingEnvelopeState::Handled;
    return row;
}

// Ends the guarded run on every way out of the scope, whether an early return, a cancellation or
// an exception. With no guarded service there is nothing to end.
struct RunTurn {
    std::shared_ptr<LibRovozi::Protocol::GuardedProtocolService> guarded;
    ~RunTurn()
    {
        if (guarded)
            guarded->EndRun();
    }
};

} // namespace

// The key under which an envelope is recognised when it is delivered again. The server's guid
// serves where there is one; otherwise the digest of the encrypted content does, so the same bytes
// give the same key. The prefix keeps digests apart from guids.
QString EnvelopeHandler::EnvelopeKey(const rovoziservice::Envelope &envelope)
{
    if (!envelope.serverguid().empty())
        return QString::fromStdString(envelope.serverguid());
    const QByteArray digest = Corvanti::Crypto::sha256(bytesOf(envelope.content()));
    return QStringLiteral("sha256:") + QString::fromLatin1(digest.toHex());
}

QCoro::Task<QList<ReceiveOutcome>> EnvelopeHandler::DecryptRunAsync(QList<IncomingEnvelope> run, std::stop_token ct)
{
    return decryptRunAsync(std::move(run), std::move(ct));
}

// Decrypts a run in order and returns one outcome per envelope, at the same index. Protocol-state
// writes collect in a staged store and reach the database only with the commit near the end,
// together with the rows that handlePendingAsync later works through.
QCoro::Task<QList<ReceiveOutcome>> EnvelopeHandler::decryptRunAsync(QList<IncomingEnvelope> run, std::stop_token ct)
{
    QElapsedTimer clock;
    clock.start();
    // Each outcome starts as Retry, so an early return hands the whole run back untaken.
    QList<ReceiveOutcome> outcomes(run.size(), ReceiveOutcome{EnvelopeFate::Retry, {}});
    const ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (!snapshot.Account || !snapshot.Protocol) {
        LogReceive(QStringLiteral("skip: protocol/account not ready"));
        co_return outcomes;
    }
    // Parallel to the run: keys[i] belongs to run[i].
    QStringList keys;
    keys.reserve(run.size());
    for (const IncomingEnvelope &incoming : run)
        keys << EnvelopeKey(incoming.Envelope);

    // Keys already stored by an earlier run, looked up once for the whole run rather than per
    // envelope.
    QSet<QString> known;
    std::exception_ptr readFailure;
    try {
        auto finding = _messages->FindReceivedEnvelopesAsync(keys, ct);
        known = co_await std::move(finding);
    } catch (...) {
        readFailure = std::current_exception();
    }
    // A cancelled lookup is passed on to the caller. After any other failure the duplicates cannot
    // be told apart, so nothing is decrypted and the run stays at Retry.
    if (readFailure) {
        if (ct.stop_requested())
            std::rethrow_exception(readFailure);
        co_return outcomes;
    }

    const auto guarded = std::dynamic_pointer_cast<LibRovozi::Protocol::GuardedProtocolService>(snapshot.Protocol);
    // The run is opened before the guard object below exists: if opening throws, EndRun is not
    // called for a run that did not begin.
    if (guarded) {
        auto beginning = guarded->BeginRunAsync(ct);
        co_await std::move(beginning);
    }
    const RunTurn turn{guarded};
    // Inside the opened run the decryptions go straight to the inner service; the guard was
    // entered once for all of them.
    const std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService> protocol =
        guarded ? guarded->Inner() : snapshot.Protocol;
    // Null where the protocol is not native or has no sender-key support. A distribution message
    // then stays in the content and is kept with the row.
    auto *senderKeys = protocol->UsesNativeFfi()
                           ? dynamic_cast<LibRovozi::Protocol::IGroupSenderKeyProtocol *>(protocol.get())
                           : nullptr;
    // Holds back what the decryptions write. Checkpoint marks a point and Rollback drops what came
    // after it, so one failed envelope does not cost the state of those before it.
    const auto staged = std::make_shared<LibRovozi::Protocol::StagedProtocolStore>(_messages);

    QList<PendingEnvelope> rows;
    // Catches a key that occurs twice within this run, which the lookup above cannot show because
    // nothing of the run is stored yet.
    QSet<QString> takenInRun;
    bool decrypted = false;
    // Index of the first envelope left for later. It stays at the run's length unless a failure
    // that calls for a retry stops the loop.
    qsizetype end = run.size();
    for (qsizetype i = 0; i < run.size(); ++i) {
        const rovoziservice::Envelope &envelope = run[i].Envelope;
        const QString &key = keys[i];
        if (known.contains(key) || takenInRun.contains(key)) {
            outcomes[i] = {EnvelopeFate::Duplicate, {}};
            continue;
        }
        const qint32 type = envelope.type();
        const QString text = QString::fromStdString(envelope.sourceserviceid());
        const std::optional<QString> source = ResolveServiceId(text, bytesOf(envelope.sourceserviceidbinary()));
        const bool sealed = type == rovoziservice::Envelope_Type_UNIDENTIFIED_SENDER;
        // Reasons to give up an envelope before decrypting it. A server delivery receipt may come
        // without content, and a sealed envelope without an outer sender, since decryption
        // supplies the sender; the conditions below leave both alone.
        std::optional<QString> drop;
        if (source && !Schema::envelopeSender(envelope))
            drop = QStringLiteral("skip: malformed sender id type=%1 len=%2")
                       .arg(type)
                       .arg(envelope.sourceserviceidbinary().size());
        else if (type == rovoziservice::Envelope_Type_PLAINTEXT_CONTENT)
            drop = QStringLiteral("skip: plaintext content (decrypt error receipt)");
        else if (type != rovoziservice::Envelope_Type_SERVER_DELIVERY_RECEIPT && envelope.content().empty())
            drop = QStringLiteral("skip: empty content");
        else if (type != rovoziservice::Envelope_Type_SERVER_DELIVERY_RECEIPT && (!source || source->isEmpty()) &&
                 !sealed)
            drop = QStringLiteral("skip: missing sender on identified envelope");
        // A dropped envelope still counts as taken and leaves a marker, so a second delivery of it
        // is found as a duplicate instead of being judged again.
        if (drop) {
            LogReceive(*drop);
            rows << marker(key);
            takenInRun.insert(key);
            outcomes[i] = {EnvelopeFate::Taken, {}};
            continue;
        }

        PendingEnvelope row;
        row.Key = key;
        row.State = PendingEnvelopeState::Decrypted;
        row.ServerTimestampMs = qint64(envelope.servertimestamp());
        // The envelope is kept without its encrypted content. The decrypted content goes into its
        // own field of the row, and a later pass needs only the remaining envelope fields.
        rovoziservice::Envelope kept = envelope;
        kept.clear_content();
        row.Envelope = QByteArray::fromStdString(kept.SerializeAsString());
        const qint32 deviceId = qint32(envelope.sourcedeviceid());
        row.SenderServiceId = source.value_or(QString());
        row.SenderDeviceId = deviceId;

        // Server delivery receipts skip decryption: their row carries the envelope alone, and
        // handlePendingRowAsync reads the sender and the time from it.
        if (type != rovoziservice::Envelope_Type_SERVER_DELIVERY_RECEIPT) {
            const QString shownSender = source && !source->isEmpty() ? *source : QStringLiteral("?");
            // Taken before each decryption, so that the rollback on failure removes this
            // envelope's writes only.
            staged->Checkpoint();
            LibRovozi::Protocol::DecryptResult result;
            std::exception_ptr failure;
            QString failureText;
            try {
                // A device id of 0 means the envelope named none; device 1 is used in its place.
                auto decrypting =
                    protocol->DecryptStagedAsync(source.value_or(QString()), deviceId == 0 ? 1 : deviceId, type,
                                                 QByteArray::fromStdString(envelope.content()), staged, ct);
                result = co_await std::move(decrypting);
            } catch (const std::exception &e) {
                failure = std::current_exception();
                failureText = dynamic_cast<const Corvanti::OperationCanceled *>(&e)
                                  ? QStringLiteral("cancelled")
                                  : Corvanti::describeException(e);
            } catch (...) {
                failure = std::current_exception();
            }
            // The half-made state goes first, then the failure decides. Retry ends the loop here
            // without a marker, since a marker would make the next delivery look like a duplicate.
            // Any other fate writes a marker and goes on with the next envelope.
            if (failure) {
                staged->Rollback();
                const EnvelopeFate fate = AcknowledgementRule::FateOf(failure);
                const QString detail = QStringLiteral("type=%1 from=%2: %3").arg(type).arg(shownSender, failureText);
                LogReceive(QStringLiteral("decrypt-fail ") + detail);
                if (fate == EnvelopeFate::Retry) {
                    // What follows would overtake it: the rest comes again after it.
                    end = i;
                    break;
                }
                rows << marker(key);
                takenInRun.insert(key);
                outcomes[i] = {fate, detail};
                continue;
            }
            // Set before the sender is checked: the decryption has succeeded and its staged writes
            // stay, even where the message itself is then given up.
            decrypted = true;
            // The sender found by decryption wins over the one on the envelope, which is empty for
            // a sealed envelope that names none.
            const QString sender = !result.SenderServiceId.isEmpty() ? result.SenderServiceId : row.SenderServiceId;
            if (sender.isEmpty()) {
                LogReceive(QStringLiteral("skip: decrypt ok but sender still empty"));
                rows << marker(key);
                takenInRun.insert(key);
                outcomes[i] = {EnvelopeFate::Taken, {}};
                continue;
            }
            row.SenderServiceId = sender;
            row.SenderDeviceId = result.SenderDeviceId;
            // The padding is taken off here, once, before the content is parsed and kept. The
            // later handling is told not to do it again.
            QByteArray plain = Quelvan::Protocol::Crypto::MessagePadding::UnpadOrOriginal(result.Plaintext);
            // A sender key carried along is state the next group message depends on: it is taken
            // with this commit, and the content keeps the rest.
            rovoziservice::Content content;
            if (senderKeys && content.ParseFromArray(plain.constData(), int(plain.size())) &&
                !content.senderkeydistributionmessage().empty()) {
                // A second checkpoint, after the decryption's own writes. If the sender key fails,
                // only its writes are undone; the session state that decrypting this message
                // advanced has to stay.
                staged->Checkpoint();
                std::optional<QString> skdmFailure;
                try {
                    auto processing = senderKeys->ProcessDistributionMessageStagedAsync(
                        sender, result.SenderDeviceId == 0 ? 1 : result.SenderDeviceId,
                        QByteArray::fromStdString(content.senderkeydistributionmessage()), staged, ct);
                    co_await std::move(processing);
                    LogReceive(QStringLiteral("processed SKDM from=%1 dev=%2").arg(sender).arg(result.SenderDeviceId));
                } catch (const std::exception &e) {
                    skdmFailure = Corvanti::describeException(e);
                }
                // A sender key that cannot be processed is logged and rolled back, and the rest of
                // the message is still kept.
                if (skdmFailure) {
                    staged->Rollback();
                    LogReceive(QStringLiteral("skdm-fail from=%1: %2").arg(sender, *skdmFailure));
                }
                // The content is serialised again without the key, so the row holds only what is
                // left to handle.
                content.clear_senderkeydistributionmessage();
                plain = QByteArray::fromStdString(content.SerializeAsString());
            }
            row.Content = plain;
        }
        rows << std::move(row);
        takenInRun.insert(key);
        outcomes[i] = {EnvelopeFate::Taken, {}};
    }
    // Example: in a run of 5 where index 2 must be retried, end is 2, so 2, 3 and 4 come again,
    // while the rows of 0 and 1 are still committed below.
    for (qsizetype i = end; i < run.size(); ++i)
        if (outcomes[i].Fate != EnvelopeFate::Duplicate)
            outcomes[i] = {EnvelopeFate::Retry, {}};

    std::exception_ptr commitFailure;
    // State and rows go in one transaction. State saved without its row would lose the message,
    // because the advanced session cannot decrypt it a second time. A run of nothing but
    // duplicates has no rows and skips the commit.
    if (!rows.isEmpty()) {
        try {
            auto committing = _messages->CommitReceivedEnvelopesAsync(staged->Writes(), rows, ct);
            co_await std::move(committing);
        } catch (...) {
            commitFailure = std::current_exception();
        }
    }
    // A cancellation is passed on. Any other failure is logged and answered with Retry, which
    // works because the staged state was not saved either: the next delivery meets the old state.
    if (commitFailure) {
        if (ct.stop_requested())
            std::rethrow_exception(commitFailure);
        try {
            std::rethrow_exception(commitFailure);
        } catch (const std::exception &e) {
            LogReceive(QStringLiteral("pending-commit-fail: ") + Corvanti::describeException(e));
        } catch (...) {
        }
        // Nothing of the run was taken; it comes again whole.
        for (ReceiveOutcome &outcome : outcomes)
            if (outcome.Fate != EnvelopeFate::Duplicate)
                outcome = {EnvelopeFate::Retry, {}};
        co_return outcomes;
    }
    // Remembers which rows this process took, only after the commit succeeded. Handling uses it to
    // tell a fresh row from one an earlier process may have left half done.
    for (const PendingEnvelope &row : rows)
        _takenHere.insert(row.Key);
    // One line per run, not per envelope.
    LogReceive(QStringLiteral("run n=%1 taken=%2 us=%3").arg(run.size()).arg(rows.size()).arg(clock.nsecsElapsed() / 1000));
    // Each decryption may have used up a one-time pre-key.
    if (decrypted)
        _tasks.Start(_preKeys.EnsureWaterlineAsync(_tasks.Token()), QStringLiteral("pre-key top-up"));
    co_return outcomes;
}

QCoro::Task<void> EnvelopeHandler::HandlePendingAsync(std::stop_token ct)
{
    return handlePendingAsync(std::move(ct));
}

// Works through the stored rows in order. Rows that only owe a receipt are collected, neighbouring
// plain texts are stored together, and everything else is handled alone. A failure that calls for
// a retry ends the pass with the exception, after what was finished has been settled.
QCoro::Task<void> EnvelopeHandler::handlePendingAsync(std::stop_token ct)
{
    const ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (!snapshot.Account || !snapshot.Protocol)
        co_return;
    // Old markers go once per start.
    const qint32 keep = _markersPruned ? -1 : KeptEnvelopeMarkers;
    auto listing = _messages->ListPendingEnvelopesAsync(keep, ct);
    const QList<PendingEnvelope> rows = co_await std::move(listing);
    // Set only once the listing has succeeded, so that a failed one prunes again next time.
    _markersPruned = true;
    // The rows' new states are written, and their receipts sent, a batch at a time.
    PendingBatch batch;
    // After a handled (or tried) row: its new state and the receipt it owes.
    auto settleRow = [&](const QString &key, std::optional<QPair<QString, QList<quint64>>> owed) {
        // Without a way to send, the owed receipt is dropped and the row counts as handled;
        // otherwise it would stay owed with nothing to settle it.
        if (owed && SendEncryptedContent) {
            batch.Owed << key;
            PendingBatch::Receipt &receipt = batch.Receipts[owed->first];
            receipt.Keys << key;
            receipt.Times << owed->second;
        } else {
            batch.Handled << key;
        }
    };
    // No increment in the header: a run of texts advances by its length, a single row by one, and
    // a failed run of texts not at all, so that its rows are gone through again.
    for (qsizetype i = 0; i < rows.size();) {
        Corvanti::throwIfStopRequested(ct);
        const PendingEnvelope &row = rows[i];
        // The message of such a row was handled before; only the receipt is missing. Its state is
        // right already, so it joins the receipts but neither list of state changes.
        if (row.State == PendingEnvelopeState::ReceiptOwed) {
            ++i;
            // A task from an earlier pass is still sending this receipt; taking the row up again
            // would send it twice.
            if (_receiptsInFlight.contains(row.Key))
                continue;
            // The receipt's time is rebuilt from the stored row: the data message's timestamp, or
            // the envelope's client timestamp where the content has no data message.
            rovoziservice::Content content;
            QList<quint64> times;
            if (content.ParseFromArray(row.Content.constData(), int(row.Content.size())) && content.has_datamessage())
                times << content.datamessage().timestamp();
            rovoziservice::Envelope envelope;
            if (times.isEmpty() && envelope.ParseFromArray(row.Envelope.constData(), int(row.Envelope.size())))
                times << envelope.clienttimestamp();
            PendingBatch::Receipt &receipt = batch.Receipts[row.SenderServiceId];
            receipt.Keys << row.Key;
            receipt.Times << times;
            continue;
        }
        // A run of plain texts is stored in one transaction, up to a batch's length.
        QList<PlainText> texts;
        // What the batch can still take. With 3 rows waiting in it, at most PendingBatchLength - 3
        // texts are collected. It is at least 1 here, since a full batch is settled at the foot of
        // the loop.
        const qsizetype room = PendingBatchLength - (batch.Owed.size() + batch.Handled.size());
        for (qsizetype j = i; j < rows.size() && texts.size() < room; ++j) {
            std::optional<PlainText> text = plainTextOf(snapshot, rows[j]);
            // The first row that is not plain text ends the run, so that messages are not stored
            // out of order.
            if (!text)
                break;
            texts << std::move(*text);
        }
        if (!texts.isEmpty()) {
            // Counted before the list is moved into the call below, as the count is needed to step
            // past the rows.
            const qsizetype count = texts.size();
            std::exception_ptr failure;
            QList<std::optional<QPair<QString, QList<quint64>>>> owed;
            try {
                auto storing = storePlainTextsAsync(snapshot.Account, std::move(texts), ct);
                owed = co_await std::move(storing);
            } catch (...) {
                failure = std::current_exception();
            }
            // A failure while announcing can leave the context of one text behind; it must not
            // pass to the next row.
            _pending.reset();
            if (failure) {
                // Handled again as rows left half done: what was stored is completed and announced.
                for (qsizetype k = 0; k < count; ++k)
                    _takenHere.remove(rows[i + k].Key);
                // With the keys out of _takenHere, plainTextOf refuses these rows. Where the
                // failure is not worth a retry, the loop therefore meets the same rows again and
                // handles them one by one instead of forming the same run.
                if (ct.stop_requested() || AcknowledgementRule::FateOf(failure) == EnvelopeFate::Retry) {
                    auto settling = settlePendingBatchAsync(std::move(batch), ct);
                    co_await std::move(settling);
                    std::rethrow_exception(failure);
                }
                // Each row goes the whole way, where it fails alone.
                continue;
            }
            for (qsizetype k = 0; k < count; ++k) {
                _takenHere.remove(rows[i + k].Key);
                // The receipts are in the order of the texts. An empty entry, as for a duplicate,
                // settles the row as handled with no receipt.
                settleRow(rows[i + k].Key, owed.value(k));
            }
            i += count;
        } else {
            std::exception_ptr failure;
            try {
                auto handling = handlePendingRowAsync(snapshot, row, ct);
                co_await std::move(handling);
            } catch (...) {
                failure = std::current_exception();
            }
            // The receipt was noted in _pending by oweDeliveryReceipt while the row was handled.
            // There is no context if the envelope could not be read, and such a row is then
            // settled as handled.
            std::optional<QPair<QString, QList<quint64>>> owed;
            if (_pending)
                owed = std::move(_pending->OwedReceipt);
            _pending.reset();
            // Handled or tried: a later pass completes what this one may have left half done.
            _takenHere.remove(row.Key);
            if (failure) {
                if (ct.stop_requested() || AcknowledgementRule::FateOf(failure) == EnvelopeFate::Retry) {
                    // What is done so far is kept; this row waits for the next pass.
                    auto settling = settlePendingBatchAsync(std::move(batch), ct);
                    co_await std::move(settling);
                    std::rethrow_exception(failure);
                }
                QString text = QStringLiteral("unknown failure");
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception &e) {
                    text = Corvanti::exceptionKind(e) + QStringLiteral(": ") +
                           Corvanti::describeException(e);
                } catch (...) {
                }
                // It would fail the same way every time.
                LogReceive(QStringLiteral("pending-handle-fail key=%1 %2").arg(row.Key, text));
                // A message that failed for good gets no delivery receipt, but its row is still
                // marked handled so that later passes leave it alone.
                owed.reset();
            }
            settleRow(row.Key, std::move(owed));
            ++i;
        }
        if (batch.Owed.size() + batch.Handled.size() >= PendingBatchLength) {
            auto settling = settlePendingBatchAsync(std::exchange(batch, {}), ct);
            co_await std::move(settling);
        }
    }
    // Settles the remainder, including receipts from rows that were owed before this pass and do
    // not count towards the batch length.
    auto settling = settlePendingBatchAsync(std::move(batch), ct);
    co_await std::move(settling);
}

// Writes the new row states first and only then starts the receipts. If the process ends while a
// receipt is being sent, its row already says ReceiptOwed, and a later pass sends it without
// handling the message again.
QCoro::Task<void> EnvelopeHandler::settlePendingBatchAsync(PendingBatch batch, std::stop_token ct)
{
    if (!batch.Handled.isEmpty()) {
        auto marking = _messages->SetPendingEnvelopeStatesAsync(batch.Handled, PendingEnvelopeState::Handled, ct);
        co_await std::move(marking);
    }
    if (!batch.Owed.isEmpty()) {
        auto marking = _messages->SetPendingEnvelopeStatesAsync(batch.Owed, PendingEnvelopeState::ReceiptOwed, ct);
        co_await std::move(marking);
    }
    // One receipt per sender carries the times of all its messages of the batch; the rows of the
    // receipts sent are marked handled together, once the last of the batch is answered.
    QList<std::pair<QString, QStringList>> receipts;
    for (auto it = batch.Receipts.cbegin(); it != batch.Receipts.cend(); ++it) {
        QStringList keys;
        for (const QString &key : it.value().Keys)
            if (!_receiptsInFlight.contains(key))
                keys << key;
        if (keys.isEmpty())
            continue;
        // Marked before any task starts, so that the next pass skips these rows while the sending
        // is under way.
        for (const QString &key : keys)
            _receiptsInFlight.insert(key);
        receipts.append({it.key(), std::move(keys)});
    }
    // Shared by the batch's receipt tasks. Left gets its full count before the first task starts:
    // with 3 senders it goes 3, 2, 1, 0, and the task that reaches 0 writes the marks for all.
    const auto round = std::make_shared<ReceiptRound>();
    round->Left = receipts.size();
    // These tasks run under the task group's token rather than the pass's, so they may go on after
    // the pass has returned.
    for (auto &[destination, keys] : receipts)
        _tasks.Start(settleOwedReceiptAsync(std::move(keys), destination, batch.Receipts.value(destination).Times,
                                            round, _tasks.Token()),
                     QStringLiteral("delivery receipt"));
}

// Handles one row on its own. It returns normally for a row there is nothing to do with, which the
// caller settles as handled, and throws where handling failed.
QCoro::Task<void> EnvelopeHandler::handlePendingRowAsync(ClientState::AccountAndProtocol snapshot,
                                                         PendingEnvelope row, std::stop_token ct)
{
    rovoziservice::Envelope envelope;
    if (!envelope.ParseFromArray(row.Envelope.constData(), int(row.Envelope.size()))) {
        LogReceive(QStringLiteral("skip: unreadable pending envelope key=") + row.Key);
        co_return;
    }
    // The second value is true for a row this process did not take, or has already tried once: its
    // message may be stored without having been announced.
    _pending = PendingContext{row.Key, !_takenHere.contains(row.Key), std::nullopt};
    if (envelope.type() == rovoziservice::Envelope_Type_SERVER_DELIVERY_RECEIPT) {
        const std::optional<QString> source = ResolveServiceId(QString::fromStdString(envelope.sourceserviceid()),
                                                               bytesOf(envelope.sourceserviceidbinary()));
        // The receipt names the outgoing message by its client timestamp, so without a sender or
        // with a time of 0 there is nothing to look up.
        if (source && !source->isEmpty() && envelope.clienttimestamp() != 0) {
            auto upgrading = UpgradeOutgoingStatusAsync(*source, qint64(envelope.clienttimestamp()),
                                                        Core::Models::MessageStatus::Delivered, ct);
            co_await std::move(upgrading);
        }
        co_return;
    }
    LogReceive(QStringLiteral("recv type=%1 src=%2 dev=%3 content=%4b key=%5")
                   .arg(envelope.type())
                   .arg(row.SenderServiceId)
                   .arg(envelope.sourcedeviceid())
                   .arg(row.Content.size())
                   .arg(row.Key));
    // Read before the envelope is moved into the call. It is the device on the envelope, passed
    // beside the one found by decryption, and the two can differ.
    const qint32 deviceId = qint32(envelope.sourcedeviceid());
    // The content was unpadded before it was kept.
    auto handling = handleDecryptedAsync(snapshot, std::move(envelope), row.SenderServiceId, deviceId,
                                         row.SenderDeviceId, row.Content, ct, false);
    co_await std::move(handling);
}

// Decides whether a row may take the short way through storePlainTextsAsync. It works by
// exclusion: the fields that way can deal with are cleared from a copy, and if anything is left
// the row is refused and handled alone.
std::optional<EnvelopeHandler::PlainText>
EnvelopeHandler::plainTextOf(const ClientState::AccountAndProtocol &snapshot, const PendingEnvelope &row) const
{
    // A row left by an earlier process may have stored its message already: it goes the whole way.
    if (row.State != PendingEnvelopeState::Decrypted || !_takenHere.contains(row.Key) || row.SenderServiceId.isEmpty())
        return std::nullopt;
    PlainText text;
    if (!text.Envelope.ParseFromArray(row.Envelope.constData(), int(row.Envelope.size())) ||
        text.Envelope.type() == rovoziservice::Envelope_Type_SERVER_DELIVERY_RECEIPT)
        return std::nullopt;
    rovoziservice::Content content;
    if (!content.ParseFromArray(row.Content.constData(), int(row.Content.size())) || !content.has_datamessage())
        return std::nullopt;
    text.Data = content.datamessage();
    if (text.Data.body().empty())
        return std::nullopt;
    // Nothing but the text, its time, its styles and the sender's profile key.
    content.clear_datamessage();
    content.clear_pnisignaturemessage();
    // Example: a text that also quotes another message still has the quote after the fields below
    // are cleared, so its size is not 0 and it goes the whole way. Here the same test covers the
    // content around the data message.
    if (content.ByteSizeLong() != 0)
        return std::nullopt;
    rovoziservice::DataMessage rest = text.Data;
    rest.clear_body();
    rest.clear_timestamp();
    rest.clear_profilekey();
    rest.clear_bodyranges();
    rest.clear_requiredprotocolversion();
    if (rest.ByteSizeLong() != 0)
        return std::nullopt;
    // storePlainTextsAsync dereferences the account without checking it.
    if (!snapshot.Account)
        return std::nullopt;
    text.Key = row.Key;
    text.Sender = row.SenderServiceId;
    text.Sealed = text.Envelope.type() == rovoziservice::Envelope_Type_UNIDENTIFIED_SENDER;
    return text;
}

// Stores a run of texts in one call and then announces each. The result has one entry per text, in
// the same order, holding the receipt it owes or nothing.
QCoro::Task<QList<std::optional<QPair<QString, QList<quint64>>>>>
EnvelopeHandler::storePlainTextsAsync(ClientState::AccountPtr account, QList<PlainText> texts, std::stop_token ct)
{
    auto listing = _messages->ListContactsAsync(ct);
    const QList<Storage::ContactRecord> contacts = co_await std::move(listing);
    // Compares service ids without regard to case, over the contact list read once for the run.
    auto contactOf = [&contacts](const QString &serviceId) -> std::optional<Storage::ContactRecord> {
        for (const Storage::ContactRecord &contact : contacts)
            if (contact.ServiceId.compare(serviceId, Qt::CaseInsensitive) == 0)
                return contact;
        return std::nullopt;
    };
    // One time for the whole run, so its messages share the moment of receipt.
    const qint64 now = nowMs();
    QList<ReceivedChatMessage> received;
    QList<Storage::ReceivedMessageWrite> writes;
    received.reserve(texts.size());
    writes.reserve(texts.size());
    // The newest profile key of each sender in the run.
    QMap<QString, QByteArray> profileKeys;
    for (const PlainText &text : texts) {
        const rovoziservice::DataMessage &data = text.Data;
        // Only a key of exactly 32 bytes counts. A later text of the same sender overwrites the
        // earlier key.
        if (data.has_profilekey() && data.profilekey().size() == 32)
            profileKeys[text.Sender] = QByteArray::fromStdString(data.profilekey());
        // The message's own time, else the envelope's, else now. With a message time of 0 and an
        // envelope time of 5000, the result is 5000.
        const qint64 sentAt = data.timestamp() != 0                  ? qint64(data.timestamp())
                              : text.Envelope.clienttimestamp() != 0 ? qint64(text.Envelope.clienttimestamp())
                                                                     : now;
        auto preparing = prepareDataMessageAsync(
            data, receivedOrigin(text.Sender, text.Sender, sentAt, now, false, std::nullopt, data, text.Sealed), ct);
        ChatMessage msg = co_await std::move(preparing);
        received << composeReceived(*account, text.Sender, false, QString(), contactOf(text.Sender), contacts, data,
                                    std::move(msg));
        writes << received.last().Write;
    }
    // Captured in the background, and only where the contact is unknown or holds a different key,
    // so a run of texts with an unchanged key starts no task.
    for (auto it = profileKeys.cbegin(); it != profileKeys.cend(); ++it)
        if (const std::optional<Storage::ContactRecord> known = contactOf(it.key());
            !known || known->ProfileKey != it.value())
            _tasks.Start(CaptureProfileKeyAsync(it.key(), it.value(), ct), QStringLiteral("profile-key capture"));

    auto storing = _messages->StoreReceivedMessagesAsync(std::move(writes), account->KeepMutedChatsArchived, now, ct);
    const QList<Storage::ReceivedMessageResult> results = co_await std::move(storing);

    // The log lines are made before the announcements, which move the received entries away. A
    // result without a conversation means the message was stored before.
    QStringList lines;
    for (qsizetype i = 0; i < received.size(); ++i) {
        const Storage::ReceivedMessageResult result = results.value(i);
        lines << (result.Conversation ? storedLine(received[i])
                                      : QStringLiteral("skip: duplicate from=%1 ts=%2")
                                            .arg(received[i].Sender)
                                            .arg(received[i].Write.Message.SentAtMs));
    }
    AppendReceiveLog(_options->DataDirectory, lines);

    QList<std::optional<QPair<QString, QList<quint64>>>> owed(received.size());
    // Announced only after the store has succeeded. Duplicates are passed over and owe no receipt.
    for (qsizetype i = 0; i < received.size(); ++i) {
        const Storage::ReceivedMessageResult result = results.value(i);
        if (!result.Conversation)
            continue;
        // The context lets oweDeliveryReceipt note the receipt for this text instead of sending it
        // at once. False: the message is new, not left by an earlier attempt.
        _pending = PendingContext{texts[i].Key, false, std::nullopt};
        auto announcing = announceReceivedAsync(std::move(received[i]), result, now, ct);
        co_await std::move(announcing);
        owed[i] = std::move(_pending->OwedReceipt);
        _pending.reset();
    }
    co_return owed;
}

// Sends one sender's receipt and takes part in closing the round. An exception counts as not sent,
// so that the count below is still lowered and the other senders' rows get their marks.
QCoro::Task<void> EnvelopeHandler::settleOwedReceiptAsync(QStringList keys, QString destination,
                                                          QList<quint64> sentTimes, std::shared_ptr<ReceiptRound> round,
                                                          std::stop_token ct)
{
    bool sent = false;
    try {
        auto sending =
            trySendReceiptAsync(destination, rovoziservice::ReceiptMessage_Type_DELIVERY, std::move(sentTimes), ct);
        sent = co_await std::move(sending);
    } catch (...) {
    }
    // Keys that were sent stay in flight until their rows are marked; released earlier, a pass in
    // between would find them still owed and send again.
    if (sent) {
        round->Sent << keys;
    } else {
        // Left owed: the next pass over the pending rows sends it again.
        for (const QString &key : keys)
            _receiptsInFlight.remove(key);
    }
    // Only the last task of the round goes on, writing the marks of all receipts sent in one call.
    if (--round->Left > 0)
        co_return;
    const QStringList marked = std::exchange(round->Sent, {});
    if (!marked.isEmpty()) {
        try {
            auto marking = _messages->SetPendingEnvelopeStatesAsync(marked, PendingEnvelopeState::Handled, ct);
            co_await std::move(marking);
        } catch (...) {
        }
    }
    // Left owed where the mark failed: the receipt goes again, which its sender takes once.
    for (const QString &key : marked)
        _receiptsInFlight.remove(key);
}

// While a pending row is being handled the receipt is only noted, and goes out with its batch once
// the row's state is written. Outside of that it is sent straight away in the background.
void EnvelopeHandler::oweDeliveryReceipt(const QString &destination, const QList<quint64> &sentTimes,
                                         std::stop_token ct)
{
    if (_pending) {
        // One receipt is held per row: a second call for the same row replaces the first.
        _pending->OwedReceipt = QPair<QString, QList<quint64>>{destination, sentTimes};
        return;
    }
    _tasks.Start(SendReceiptSafeAsync(destination, rovoziservice::ReceiptMessage_Type_DELIVERY, sentTimes, ct),
                 QStringLiteral("delivery receipt"));
}

} // namespace Quelvan::Client::Handlers
