/*
 * Takes an envelope from its raw sender fields to the handler for its content. handleEnvelope
 * sorts out what cannot be decrypted and decrypts the rest, handleDecryptedAsync turns the
 * plaintext into Content, and dispatchAsync tests the content's parts in a fixed order and stops
 * at the first it finds. One snapshot of account and protocol is taken at the start and handed
 * down, so the steps agree on them even if the shared state changes between suspensions. The
 * static helpers turn wire ids into the strings that name senders and conversations.
 */
#include "client/client/receiving/EnvelopeHandler.h"

#include "client/client/connection/MessageSocketHandler.h"
#include "client/client/connection/PreKeyManager.h"
#include "client/client/lifecycle/TaskGroup.h"
#include "client/client/receiving/ContactsSyncHandler.h"
#include "client/client/receiving/ReceiveLog.h"
#include "client/client/receiving/stickers/StickerPackHandler.h"
#include "client/core/text/TextScan.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/net/crypto/ciphers/MessagePadding.h"
#include "client/schema/EnvelopeSender.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Identifiers.h"

#include <QDateTime>

namespace Quelvan::Client::Handlers {

using Core::Models::SidecarEvent;
namespace Code = Core::Models::SidecarErrorCode;

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// A view, not a copy: the string must outlive every use of the result.
QByteArrayView bytesOf(const std::string &bytes)
{
    return QByteArrayView(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

// Protobuf messages have no equality operator, so the call messages are compared by their
// serialised bytes.
bool InboundCallEnvelope::operator==(const InboundCallEnvelope &other) const
{
    return SenderServiceId == other.SenderServiceId && SenderDeviceId == other.SenderDeviceId &&
           AgeSec == other.AgeSec && Message.SerializeAsString() == other.Message.SerializeAsString();
}

// The two helpers are built from the members, not the parameters, which have been moved from by
// then. This relies on _options, _messages and _rest being declared before _stickers and
// _contactsSync, as members are initialised in declaration order. The objects passed by reference
// are not owned and must outlive the handler.
EnvelopeHandler::EnvelopeHandler(std::shared_ptr<const Core::RovoziServerOptions> options,
                                 std::shared_ptr<Storage::IMessageStore> messages,
                                 std::shared_ptr<Net::Http::RovoziRestClient> rest, ClientState &state,
                                 PreKeyManager &preKeys, MessageSocketHandler &socket, TaskGroup &tasks)
    : _options(std::move(options)),
      _messages(std::move(messages)),
      _rest(std::move(rest)),
      _state(state),
      _preKeys(preKeys),
      _socket(socket),
      _tasks(tasks),
      _stickers(std::make_unique<StickerPackHandler>(_rest, _messages, _options->DataDirectory, tasks)),
      _contactsSync(std::make_unique<ContactsSyncHandler>(_rest, _messages, state))
{}

// Defined here because the unique_ptr members need the complete helper types to destroy them, and
// the header only declares those classes.
EnvelopeHandler::~EnvelopeHandler() = default;

qint64 EnvelopeHandler::nowMs() const
{
    return Now ? Now() : QDateTime::currentMSecsSinceEpoch();
}

void EnvelopeHandler::LogReceive(const QString &line) const
{
    AppendReceiveLog(_options->DataDirectory, line);
}

// Bytes of an unexpected length still give a result, their hex, so a value here does not prove a
// well-formed id. handleEnvelope therefore checks the sender separately before using it.
std::optional<QString> EnvelopeHandler::ResolveServiceId(const QString &text, QByteArrayView bytes)
{
    if (!Core::Util::TextScan::IsBlank(text))
        return text.trimmed();
    if (bytes.isEmpty())
        return std::nullopt;
    return ParseServiceIdBinary(bytes);
}

// The kind byte of a 17-byte id is cut off before the UUID is read, and only the PNI kind leaves a
// trace, as the prefix. If the UUID cannot be read, the code falls through to the hex of all the
// bytes; the three bytes 0A 0B 0C give "0a0b0c".
QString EnvelopeHandler::ParseServiceIdBinary(QByteArrayView bytes)
{
    if (bytes.size() == 16 || bytes.size() == 17) {
        const bool pni = bytes.size() == 17 && quint8(bytes[0]) == Corvanti::ServiceIds::PniKind;
        const QByteArrayView uuid = bytes.size() == 17 ? bytes.sliced(1) : bytes;
        if (const auto text = Corvanti::ServiceIds::TryFromBinary(uuid))
            return pni ? QString::fromUtf16(Corvanti::ServiceIds::PniPrefix) + *text : *text;
    }
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

// Both outputs are cleared first, so after false they are empty and no earlier value can be taken
// for this message's group. Both are derived from the same master key, which must be exactly 32
// bytes.
bool EnvelopeHandler::TryResolveGroupV2(const rovoziservice::DataMessage &data, QString &conversationId,
                                        QString &masterKeyId)
{
    conversationId = QString();
    masterKeyId = QString();
    if (!data.has_groupv2() || data.groupv2().masterkey().size() != 32)
        return false;
    const QByteArrayView key = bytesOf(data.groupv2().masterkey());
    conversationId = LibRovozi::Native::GroupV2Native::FromMasterKey(key);
    masterKeyId = LibRovozi::Native::GroupV2Native::MasterKeyServiceId(key);
    return true;
}

std::optional<QString> EnvelopeHandler::TryConversationIdFromGroupV2(const rovoziservice::DataMessage &data)
{
    QString conversationId;
    QString masterKeyId;
    if (!TryResolveGroupV2(data, conversationId, masterKeyId))
        return std::nullopt;
    return conversationId;
}

// An unset group id is empty and gives none, which lets the typing branch of dispatchAsync read it
// as a one-to-one chat. 32 bytes give "group:" and 64 hex digits.
std::optional<QString> EnvelopeHandler::TryConversationIdFromGroupId(QByteArrayView groupId)
{
    if (groupId.size() != 32)
        return std::nullopt;
    return QStringLiteral("group:") + QString::fromLatin1(groupId.toByteArray().toHex());
}

QCoro::Task<void> EnvelopeHandler::HandleEnvelopeAsync(rovoziservice::Envelope envelope, std::stop_token ct)
{
    return handleEnvelope(std::move(envelope), std::move(ct));
}

QCoro::Task<void> EnvelopeHandler::handleEnvelope(rovoziservice::Envelope envelope, std::stop_token ct)
{
    const ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (!snapshot.Account || !snapshot.Protocol) {
        LogReceive(QStringLiteral("skip: protocol/account not ready"));
        co_return;
    }
    const qint32 type = envelope.type();
    const QString text = QString::fromStdString(envelope.sourceserviceid());
    const std::string &binary = envelope.sourceserviceidbinary();
    const std::optional<QString> source = ResolveServiceId(text, bytesOf(binary));
    // A byte-form sender that is no service id must never become a conversation id.
    if (source && !Schema::envelopeSender(envelope)) {
        LogReceive(QStringLiteral("skip: malformed sender id type=%1 len=%2").arg(type).arg(binary.size()));
        co_return;
    }

    // Comes before the empty-content check because a receipt is handled from the envelope's fields
    // alone: the client timestamp names the sent message that was delivered.
    if (type == rovoziservice::Envelope_Type_SERVER_DELIVERY_RECEIPT) {
        if (source && !source->isEmpty() && envelope.clienttimestamp() != 0) {
            auto upgrading = UpgradeOutgoingStatusAsync(*source, qint64(envelope.clienttimestamp()),
                                                        Core::Models::MessageStatus::Delivered, ct);
            co_await std::move(upgrading);
        }
        co_return;
    }
    if (type == rovoziservice::Envelope_Type_PLAINTEXT_CONTENT) {
        LogReceive(QStringLiteral("skip: plaintext content (decrypt error receipt)"));
        co_return;
    }
    const std::string &bytes = envelope.content();
    LogReceive(QStringLiteral("recv type=%1 src=%2 dev=%3 content=%4b ffi=%5")
                   .arg(type)
                   .arg(source ? *source : QStringLiteral("-"))
                   .arg(envelope.sourcedeviceid())
                   .arg(bytes.size())
                   .arg(flag(snapshot.Protocol->UsesNativeFfi())));
    if (bytes.empty()) {
        LogReceive(QStringLiteral("skip: empty content"));
        co_return;
    }
    // A sealed envelope may come without a sender, as decryption reveals it; any other type needs
    // one up front to decrypt with.
    const bool sealed = type == rovoziservice::Envelope_Type_UNIDENTIFIED_SENDER;
    if ((!source || source->isEmpty()) && !sealed) {
        LogReceive(QStringLiteral("skip: missing sender on identified envelope"));
        co_return;
    }
    const qint32 deviceId = qint32(envelope.sourcedeviceid());
    const QString shownSender = source && !source->isEmpty() ? *source : QStringLiteral("?");

    LibRovozi::Protocol::DecryptResult decrypted;
    // co_await is not allowed inside a catch block, so the handlers below only note the failure
    // and the event is emitted after them.
    std::optional<QString> failure;
    try {
        // An unset device id, 0, is taken as device 1.
        auto decrypting = snapshot.Protocol->DecryptAsync(source.value_or(QString()), deviceId == 0 ? 1 : deviceId,
                                                          type, QByteArray::fromStdString(bytes), ct);
        decrypted = co_await std::move(decrypting);
    } catch (const Corvanti::OperationCanceled &) {
        // Only a stop asked for by the caller passes on as a cancellation. One raised while the
        // caller's token is still live counts as a failed decryption, so it is reported and the
        // receive loop goes on.
        if (ct.stop_requested())
            throw;
        failure = QStringLiteral("cancelled");
    } catch (const std::exception &e) {
        failure = Corvanti::describeException(e);
    }
    if (failure) {
        const QString detail = QStringLiteral("type=%1 from=%2: %3").arg(type).arg(shownSender, *failure);
        LogReceive(QStringLiteral("decrypt-fail ") + detail);
        auto reporting = _state.EmitAsync(SidecarEvent::Error{QString(Code::DecryptFailed), detail}, ct);
        co_await std::move(reporting);
        co_return;
    }

    // Each decryption may have used up a one-time pre-key.
    _tasks.Start(_preKeys.EnsureWaterlineAsync(_tasks.Token()), QStringLiteral("pre-key top-up"));

    // The sender found by decryption wins over the one written on the envelope, which only fills
    // in when decryption names none.
    const QString sender =
        !decrypted.SenderServiceId.isEmpty() ? decrypted.SenderServiceId : source.value_or(QString());
    if (sender.isEmpty()) {
        LogReceive(QStringLiteral("skip: decrypt ok but sender still empty"));
        co_return;
    }
    // The envelope is moved away here, so the references binary and bytes, which point into it,
    // must not be used from this call on.
    auto handling = handleDecryptedAsync(snapshot, std::move(envelope), sender, deviceId, decrypted.SenderDeviceId,
                                         decrypted.Plaintext, ct);
    co_await std::move(handling);
}

// unpad is false when the caller holds plaintext that already had its padding removed. A parse
// failure ends as a log line and an event, not as an exception, so the caller sees a normal
// return.
QCoro::Task<void> EnvelopeHandler::handleDecryptedAsync(ClientState::AccountAndProtocol snapshot,
                                                        rovoziservice::Envelope envelope, QString sender,
                                                        qint32 deviceId, qint32 decryptedDevice, QByteArray plaintext,
                                                        std::stop_token ct, bool unpad)
{
    const qint32 type = envelope.type();
    const QByteArray plain =
        unpad ? Quelvan::Protocol::Crypto::MessagePadding::UnpadOrOriginal(plaintext) : std::move(plaintext);
    rovoziservice::Content parsed;
    if (!parsed.ParseFromArray(plain.constData(), int(plain.size()))) {
        const QString reason = QStringLiteral("not a valid Content message");
        LogReceive(QStringLiteral("parse-fail from=%1 plain=%2b: %3").arg(sender).arg(plain.size()).arg(reason));
        auto reporting =
            _state.EmitAsync(SidecarEvent::Error{QString(Code::ParseFailed),
                                                 QStringLiteral("type=%1 from=%2: %3").arg(type).arg(sender, reason)},
                             ct);
        co_await std::move(reporting);
        co_return;
    }
    auto dispatching =
        dispatchAsync(snapshot, std::move(envelope), sender, deviceId, decryptedDevice, std::move(parsed), ct);
    co_await std::move(dispatching);
}

// A failure is only logged, so the rest of the content that carried the distribution is still
// dispatched.
QCoro::Task<void> EnvelopeHandler::processSenderKeyAsync(ClientState::ProtocolPtr protocol, QString sender,
                                                         qint32 deviceId, QByteArray distribution, std::stop_token ct)
{
    // The built-in fallback has no sender keys.
    auto *senderKeys = protocol->UsesNativeFfi()
                           ? dynamic_cast<LibRovozi::Protocol::IGroupSenderKeyProtocol *>(protocol.get())
                           : nullptr;
    if (!senderKeys)
        co_return;
    std::optional<QString> failure;
    try {
        auto processing =
            senderKeys->ProcessDistributionMessageAsync(sender, deviceId == 0 ? 1 : deviceId, distribution, ct);
        co_await std::move(processing);
        LogReceive(QStringLiteral("processed SKDM from=%1 dev=%2").arg(sender).arg(deviceId));
    } catch (const std::exception &e) {
        failure = Corvanti::describeException(e);
    }
    if (failure)
        LogReceive(QStringLiteral("skdm-fail from=%1: %2").arg(sender, *failure));
}

QCoro::Task<void> EnvelopeHandler::dispatchAsync(ClientState::AccountAndProtocol snapshot,
                                                 rovoziservice::Envelope envelope, QString sender, qint32 deviceId,
                                                 qint32 decryptedDevice, rovoziservice::Content content,
                                                 std::stop_token ct)
{
    const bool hasSkdm = !content.senderkeydistributionmessage().empty();
    LogReceive(QStringLiteral("decrypted from=%1 sync=%2 data=%3 edit=%4 typing=%5 receipt=%6 call=%7 story=%8 skdm=%9")
                   .arg(sender, flag(content.has_syncmessage()), flag(content.has_datamessage()),
                        flag(content.has_editmessage()), flag(content.has_typingmessage()),
                        flag(content.has_receiptmessage()), flag(content.has_callmessage()),
                        flag(content.has_storymessage()), flag(hasSkdm)));
    // Does not return: a distribution can travel with other content, which is handled below. It
    // goes first so that the key is in place before anything later relies on it.
    if (hasSkdm) {
        auto processing = processSenderKeyAsync(snapshot.Protocol, sender, decryptedDevice,
                                                QByteArray::fromStdString(content.senderkeydistributionmessage()), ct);
        co_await std::move(processing);
    }

    const bool own = sender.compare(snapshot.Account->Aci, Qt::CaseInsensitive) == 0;
    if (content.has_syncmessage()) {
        // Only the account's own devices may speak for it.
        if (!own) {
            LogReceive(QStringLiteral("drop: sync message from non-own sender=") + sender);
            co_return;
        }
        auto syncing = HandleSyncMessageAsync(content.syncmessage(), *snapshot.Account, ct);
        co_await std::move(syncing);
        // Sync content ends here even if other parts are set, so they are not handled a second
        // time as a received message.
        co_return;
    }
    if (content.has_callmessage()) {
        if (!HandleCallMessage) {
            LogReceive(QStringLiteral("skip: CallMessage (no handler)"));
            co_return;
        }
        // The sender's id doubles as the id of its one-to-one chat, so this finds the block flag.
        // A chat not stored yet counts as not blocked.
        auto reading = _messages->GetConversationAsync(sender, ct);
        const std::optional<Core::Models::Conversation> conversation = co_await std::move(reading);
        if (conversation && conversation->IsBlocked)
            co_return;
        const qint64 now = nowMs();
        const qint64 sentAt = envelope.has_clienttimestamp()   ? qint64(envelope.clienttimestamp())
                              : envelope.has_servertimestamp() ? qint64(envelope.servertimestamp())
                                                               : now;
        // Whole seconds, rounded down: sent at 8000 and handled at 10500 gives 2. A sender's clock
        // running ahead would give a negative age, which is clamped to 0 before the cast to
        // unsigned; a time below 1 also gives 0.
        const quint32 age = sentAt < 1 ? 0 : quint32(std::max<qint64>(0, (now - sentAt) / 1000));
        // The device reported by decryption is preferred; 0 means none was, and the envelope's is
        // used.
        InboundCallEnvelope call{sender, decryptedDevice != 0 ? decryptedDevice : deviceId, age, content.callmessage()};
        auto handling = HandleCallMessage(std::move(call), ct);
        co_await std::move(handling);
        co_return;
    }
    if (content.has_receiptmessage()) {
        auto handling = HandleReceiptMessageAsync(sender, content.receiptmessage(), envelope.story(), ct);
        co_await std::move(handling);
        co_return;
    }
    if (content.has_typingmessage()) {
        const rovoziservice::TypingMessage &typing = content.typingmessage();
        // Any action other than STARTED counts as stopped, and is announced too.
        const bool started = typing.action() == rovoziservice::TypingMessage_Action_STARTED;
        const std::optional<QString> groupId = TryConversationIdFromGroupId(bytesOf(typing.groupid()));
        // Without a valid group id the typing belongs to the sender's own chat, and the membership
        // check is skipped.
        const QString conversationId = groupId.value_or(sender);
        if (groupId) {
            auto checking = isMemberAfterRefreshAsync(conversationId, sender, ct);
            if (!co_await std::move(checking)) {
                LogReceive(
                    QStringLiteral("drop: group typing from non-member from=%1 conv=%2").arg(sender, conversationId));
                co_return;
            }
        }
        auto reading = _messages->GetConversationAsync(conversationId, ct);
        const std::optional<Core::Models::Conversation> conversation = co_await std::move(reading);
        if (conversation && conversation->IsBlocked)
            co_return;
        auto emitting = _state.EmitAsync(SidecarEvent::TypingChanged{conversationId, started, sender}, ct);
        co_await std::move(emitting);
        co_return;
    }
    if (content.has_editmessage()) {
        const rovoziservice::EditMessage &edit = content.editmessage();
        QString conversationId = sender;
        QString groupId;
        QString masterKeyId;
        // The group is named by the new data message inside the edit. An edit without one keeps
        // the sender as its conversation and is then ignored by HandleEditMessageAsync.
        if (edit.has_datamessage() && TryResolveGroupV2(edit.datamessage(), groupId, masterKeyId)) {
            conversationId = groupId;
            auto checking = isMemberAfterRefreshAsync(conversationId, sender, ct);
            if (!co_await std::move(checking)) {
                LogReceive(
                    QStringLiteral("drop: group edit from non-member from=%1 conv=%2").arg(sender, conversationId));
                co_return;
            }
        }
        // Passing the sender as author is what limits the edit to messages the sender wrote.
        auto editing = HandleEditMessageAsync(conversationId, edit, false, sender, ct);
        co_await std::move(editing);
        co_return;
    }
    if (content.has_storymessage()) {
        // Here a zero timestamp is skipped as well as a missing one: client 0 and server 7000 give
        // 7000. The time matters beyond display, as HandleStoryDeleteAsync later looks a story up
        // by author and time.
        const qint64 sentAt = envelope.clienttimestamp() != 0   ? qint64(envelope.clienttimestamp())
                              : envelope.servertimestamp() != 0 ? qint64(envelope.servertimestamp())
                                                                : nowMs();
        auto storing = HandleStoryMessageAsync(sender, sentAt, content.storymessage(), false, ct);
        co_await std::move(storing);
        co_return;
    }
    if (!content.has_datamessage()) {
        // A distribution sent alone is normal traffic, so it gets its own log text rather than
        // being reported as skipped.
        LogReceive(hasSkdm ? QStringLiteral("processed SKDM-only")
                           : QStringLiteral("skip: no DataMessage/SyncMessage (other content)"));
        co_return;
    }
    // Read before the call below, because arguments are evaluated in no fixed order and the
    // envelope is moved in that same list.
    const bool sealed = envelope.type() == rovoziservice::Envelope_Type_UNIDENTIFIED_SENDER;
    auto intaking = intakeAsync(snapshot.Account, sender, sealed, std::move(envelope), content.datamessage(), ct);
    co_await std::move(intaking);
}

} // namespace Quelvan::Client::Handlers
