/*
 * Sends a group message by encrypting the content once under a sender key instead of once for each
 * device. SendGroupWithSenderKeyAsync first gives the key to members with a device that lacks it,
 * then encrypts, then tries one request for all recipients, and falls back to a sealed request for
 * each member. The message store holds what must last between sends: the group's distribution id,
 * the device addresses that have the key, and the endorsements behind the single request. The copy
 * for the account's own devices is a separate call, whose failure never undoes the group send.
 */
#include "client/client/groups/GroupSenderKeySender.h"

#include "client/client/receiving/GroupServices.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/core/models/SidecarEvent.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/zk/GroupSendEndorsementNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/net/crypto/ciphers/MessagePadding.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"

#include "RovoziService.pb.h"

#include <QUuid>
#include <QtEndian>

#include <exception>

namespace Quelvan::Client::Groups {

using Core::Models::SidecarEvent;
using LibRovozi::Native::GroupSendEndorsementNative;
using LibRovozi::Native::GroupV2Native;
using LibRovozi::Protocol::EncryptedPayload;
using LibRovozi::Protocol::IGroupSenderKeyProtocol;

namespace {

// Rethrows the stored exception to look at its type. The pointer must not be null, which the
// caller tests first. Status 409 and 410 count as a changed device list; everything else,
// including foreign exceptions, does not.
bool isDeviceMismatch(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Net::Http::RovoziApiException &e) {
        return e.StatusCode() == 409 || e.StatusCode() == 410;
    } catch (...) {
        return false;
    }
}

// A new id in the byte order a GUID keeps in memory: the first three fields little-endian.
QByteArray newDistributionId()
{
    const QUuid id = QUuid::createUuid();
    QByteArray bytes(16, '\0');
    // For example, 00112233-4455-6677-8899-aabbccddeeff starts with the bytes 33 22 11 00, 55 44,
    // 77 66; the last eight follow in written order.
    qToLittleEndian<quint32>(id.data1, bytes.data());
    qToLittleEndian<quint16>(id.data2, bytes.data() + 4);
    qToLittleEndian<quint16>(id.data3, bytes.data() + 6);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = char(id.data4[i]);
    return bytes;
}

} // namespace

// The state and the content sender are kept as references and must outlive this object. Of the
// shared parts, the group refresh is the one whose absence the methods handle.
GroupSenderKeySender::GroupSenderKeySender(std::shared_ptr<const Core::RovoziServerOptions> options,
                                           std::shared_ptr<Storage::IMessageStore> messages,
                                           Handlers::ClientState &state, Sending::EncryptedContentSender &encrypted,
                                           std::shared_ptr<Net::Http::RovoziRestClient> rest,
                                           std::shared_ptr<Handlers::IGroupRefresh> groups)
    : _options(std::move(options)),
      _messages(std::move(messages)),
      _state(state),
      _encrypted(encrypted),
      _rest(std::move(rest)),
      _groups(std::move(groups))
{}

// Marks are written and looked up under this address, so both sides must build it here; a
// different spelling would make the key look unshared.
QString GroupSenderKeySender::SharedKeyAddress(const QString &serviceId, qint32 deviceId)
{
    return Sending::EncryptedContentSender::SessionAddress(serviceId, deviceId);
}

QCoro::Task<void> GroupSenderKeySender::RefreshAsync(QString conversationId, bool force, std::stop_token ct)
{
    // The local copy keeps the handler alive while the coroutine is suspended. A missing handler
    // is an error here, while TrySendGroupMultiRecipientAsync merely gives up its shortcut.
    const std::shared_ptr<Handlers::IGroupRefresh> groups = _groups;
    if (!groups)
        throw Corvanti::InvalidOperationException(QStringLiteral("no group handler"));
    auto refreshing = groups->RefreshAsync(conversationId, force, ct);
    co_await std::move(refreshing);
}

QCoro::Task<QByteArray> GroupSenderKeySender::distributionIdAsync(QString conversationId, std::stop_token ct)
{
    auto reading = _messages->GetGroupSenderDistributionIdAsync(conversationId, ct);
    const std::optional<QByteArray> stored = co_await std::move(reading);
    // A stored id of any length other than 16 counts as absent and is overwritten below.
    if (stored && stored->size() == 16) {
        const QByteArray id = *stored;
        co_return id;
    }
    const QByteArray fresh = newDistributionId();
    // Saved before it is returned, so the next send finds the same id. The marks of shared devices
    // are kept per id, and a new one would mean handing the key out again.
    auto saving = _messages->SaveGroupSenderDistributionIdAsync(conversationId, fresh, ct);
    co_await std::move(saving);
    co_return fresh;
}

QCoro::Task<bool> GroupSenderKeySender::needsKeyAsync(QString conversationId, QString member, QByteArray distributionId,
                                                      std::stop_token ct)
{
    auto listing = _messages->ListSessionDeviceIdsAsync(member, ct);
    const QList<qint32> devices = co_await std::move(listing);
    // Without a session the per-device path finds the devices and builds the sessions.
    if (devices.isEmpty())
        co_return true;
    // One unmarked device is enough, since the key is sent to the member as a whole. With devices
    // 1 and 2 and a mark for 1 only, the answer is true.
    for (const qint32 device : devices) {
        auto checking =
            _messages->HasSharedSenderKeyAsync(conversationId, SharedKeyAddress(member, device), distributionId, ct);
        if (!co_await std::move(checking))
            co_return true;
    }
    co_return false;
}

// Call this only after the key was sent successfully: a mark makes needsKeyAsync pass over the
// device from then on.
QCoro::Task<void> GroupSenderKeySender::markSharedAsync(QString conversationId, QString member,
                                                        QByteArray distributionId, std::stop_token ct)
{
    // The send may have built sessions for devices it found: each of them has the key now.
    auto listing = _messages->ListSessionDeviceIdsAsync(member, ct);
    const QList<qint32> devices = co_await std::move(listing);
    for (const qint32 device : devices) {
        auto marking =
            _messages->MarkSenderKeySharedAsync(conversationId, SharedKeyAddress(member, device), distributionId, ct);
        co_await std::move(marking);
    }
}

QCoro::Task<std::optional<QByteArray>> GroupSenderKeySender::groupIdAsync(QString conversationId, std::stop_token ct)
{
    auto loading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Core::Models::Conversation> conversation = co_await std::move(loading);
    if (!conversation)
        co_return std::nullopt;
    QByteArray masterKey;
    // The service id is tried first and the conversation id second. If neither holds a master key,
    // the result is empty and the message is sealed without a group id.
    if (!(conversation->ServiceId && GroupV2Native::TryParseMasterKey(*conversation->ServiceId, masterKey)) &&
        !GroupV2Native::TryParseMasterKey(conversation->Id, masterKey))
        co_return std::nullopt;
    co_return GroupV2Native::TryGetGroupIdentifier(masterKey);
}

QCoro::Task<void> GroupSenderKeySender::SendGroupWithSenderKeyAsync(Handlers::ClientState::ProtocolPtr protocol,
                                                                    QString conversationId, QStringList destinations,
                                                                    QByteArray plaintext, QByteArray senderCert,
                                                                    qint64 timestamp, std::stop_token ct)
{
    // Only a protocol service that also offers the sender key interface can go on; any other one
    // throws before something is stored or sent.
    const std::shared_ptr<IGroupSenderKeyProtocol> groupProto =
        std::dynamic_pointer_cast<IGroupSenderKeyProtocol>(protocol);
    if (!groupProto)
        throw Corvanti::InvalidOperationException(QStringLiteral("sender keys need the native protocol service"));

    auto identifying = distributionIdAsync(conversationId, ct);
    const QByteArray distributionId = co_await std::move(identifying);
    // The distribution message is made before the content is encrypted. A sender key moves forward
    // with each message, so a key handed out afterwards could not open the one just encrypted.
    auto creating = groupProto->CreateDistributionMessageAsync(distributionId, ct);
    const QByteArray skdm = co_await std::move(creating);
    rovoziservice::Content distribution;
    distribution.set_senderkeydistributionmessage(skdm.toStdString());
    const QByteArray skdmPlain = QByteArray::fromStdString(distribution.SerializeAsString());

    // A failure in this loop ends the whole call while nobody has the content yet, so a caller may
    // still choose another way to send it.
    for (const QString &member : destinations) {
        auto checking = needsKeyAsync(conversationId, member, distributionId, ct);
        if (!co_await std::move(checking))
            continue;
        auto distributing = _encrypted.SendEncryptedContentAsync(protocol, member, skdmPlain, senderCert, std::nullopt,
                                                                 timestamp, NoDevices, ct, true, false);
        co_await std::move(distributing);
        // Marked member by member, so when a later one fails, those already served are not sent
        // the key again next time.
        auto marking = markSharedAsync(conversationId, member, distributionId, ct);
        co_await std::move(marking);
    }

    auto identifyingGroup = groupIdAsync(conversationId, ct);
    const std::optional<QByteArray> groupId = co_await std::move(identifyingGroup);
    // The padding is applied here for the sender key path only; the per-device repair further down
    // is given the unpadded plaintext.
    auto encrypting =
        groupProto->EncryptGroupMessageAsync(distributionId, Protocol::Crypto::MessagePadding::Pad(plaintext), ct);
    const QByteArray skm = co_await std::move(encrypting);

    // On false the loop below reuses the same ciphertext, so the sender key is not moved forward a
    // second time for this message.
    auto multi = TrySendGroupMultiRecipientAsync(groupProto, conversationId, destinations, skm, senderCert, groupId,
                                                 timestamp, ct);
    if (co_await std::move(multi))
        co_return;

    int delivered = 0;
    std::exception_ptr lastFailure;
    QStringList failed;
    for (const QString &member : destinations) {
        // The failure is carried out of the handler because the repair has to be awaited, which
        // C++ forbids inside a catch block.
        std::exception_ptr failure;
        try {
            auto sealing = SendSealedSenderKeyAsync(groupProto, member, skm, senderCert, groupId, timestamp, ct);
            co_await std::move(sealing);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        // The member's device list changed: the per-device path repairs it and delivers the content itself.
        if (failure && isDeviceMismatch(failure)) {
            try {
                auto repairing = _encrypted.SendEncryptedContentAsync(
                    protocol, member, plaintext, senderCert, std::nullopt, timestamp, NoDevices, ct, true, false);
                co_await std::move(repairing);
                // The repair sent the content itself, so the member counts as delivered and not as
                // failed.
                failure = nullptr;
            } catch (const Corvanti::OperationCanceled &) {
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) {
            lastFailure = failure;
            failed << member;
        } else {
            ++delivered;
        }
    }
    // Throws only when nobody was reached. With three members and one failure, two are delivered,
    // the call succeeds and the event below names the third; with three failures the last error is
    // thrown. No stored failure at this point means the destination list was empty.
    if (delivered == 0) {
        if (lastFailure)
            std::rethrow_exception(lastFailure);
        throw Corvanti::InvalidOperationException(QStringLiteral("sender key 没有可送达的接收方"));
    }
    if (!failed.isEmpty()) {
        // Some members did not get it: said, not swallowed.
        SidecarEvent event = SidecarEvent::Error{QString(Core::Models::SidecarErrorCode::SenderKey),
                                                 QStringLiteral("sender key 发送失败，改用逐成员加密：") +
                                                     failed.join(QStringLiteral(", ")) + QStringLiteral(": ") +
                                                     Corvanti::describeException(lastFailure)};
        // The event lists each failed member but carries only the last error.
        auto emitting = _state.EmitAsync(std::move(event), ct);
        co_await std::move(emitting);
    }
}

// Tries to reach all destinations with one request. False means the shortcut does not apply or its
// request failed, and the caller goes on member by member. Cancellation is thrown, and so are
// errors from the store reads, which lie outside the try blocks.
QCoro::Task<bool> GroupSenderKeySender::TrySendGroupMultiRecipientAsync(
    std::shared_ptr<IGroupSenderKeyProtocol> groupProto, QString conversationId, QStringList destinations,
    QByteArray senderKeyMessage, QByteArray senderCert, std::optional<QByteArray> groupId, qint64 timestamp,
    std::stop_token ct)
{
    if (!_options->IsOfficialLike())
        co_return false;
    const Handlers::ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!account || account->Aci.trimmed().isEmpty())
        co_return false;
    auto loadingEndorsements = _messages->LoadGroupSendEndorsementsAsync(conversationId, ct);
    std::optional<Storage::GroupSendEndorsements> endorsements = co_await std::move(loadingEndorsements);
    // Missing endorsements are given one chance: a forced refresh and a second read. If they are
    // still absent, the shortcut is given up without looping.
    if (!endorsements) {
        const std::shared_ptr<Handlers::IGroupRefresh> groups = _groups;
        if (!groups)
            co_return false;
        bool refreshed = true;
        try {
            auto refreshing = groups->RefreshAsync(conversationId, true, ct);
            co_await std::move(refreshing);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (...) {
            refreshed = false;
        }
        if (!refreshed)
            co_return false;
        auto again = _messages->LoadGroupSendEndorsementsAsync(conversationId, ct);
        endorsements = co_await std::move(again);
        if (!endorsements)
            co_return false;
    }
    auto loading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Core::Models::Conversation> conversation = co_await std::move(loading);
    QByteArray masterKey;
    if (!conversation ||
        (!(conversation->ServiceId && GroupV2Native::TryParseMasterKey(*conversation->ServiceId, masterKey)) &&
         !GroupV2Native::TryParseMasterKey(conversation->Id, masterKey)))
        co_return false;
    // Without secret params of the exact expected length no token can be built, so the check comes
    // before the native call.
    const std::optional<QByteArray> secret = GroupV2Native::TryGetSecretParams(masterKey);
    if (!secret || secret->size() != GroupV2Native::SecretParamsLength)
        co_return false;

    // Two views of the same sessions: devices has one entry per device for the encryption,
    // recipients one per member for the token. If A has devices 1 and 2 and B has none, devices
    // holds (A,1) and (A,2) and recipients only A. That is one recipient against two destinations,
    // so the method returns false and B is left to the caller's loop. Repeated destinations fail
    // the same comparison.
    QList<std::pair<QString, qint32>> devices;
    QStringList recipients;
    for (const QString &member : destinations) {
        auto listing = _messages->ListSessionDeviceIdsAsync(member, ct);
        const QList<qint32> ids = co_await std::move(listing);
        for (const qint32 id : ids)
            devices.append({member, id});
        if (!ids.isEmpty() && !recipients.contains(member, Qt::CaseInsensitive))
            recipients << member;
    }
    if (devices.isEmpty())
        co_return false;
    // A member the payload would leave out makes the whole request the wrong tool.
    if (recipients.size() != destinations.size())
        co_return false;
    // The token is built for exactly the members in the payload, against the member list stored
    // with the endorsements. The first argument is true only for the staging profile.
    const std::optional<QByteArray> token = GroupSendEndorsementNative::TryBuildFullToken(
        _options->Profile == Core::RovoziServerProfile::Staging, *secret, account->Aci,
        endorsements->MembersIncludingSelf, recipients, endorsements->Response);
    if (!token)
        co_return false;
    // A failure to encrypt or to send both end as false, with the error itself dropped, because
    // the per-member path still follows.
    bool sent = false;
    try {
        auto encrypting =
            groupProto->EncryptMultiRecipientSenderKeyAsync(devices, senderKeyMessage, senderCert, groupId, ct);
        const QByteArray payload = co_await std::move(encrypting);
        auto sending = _rest->SendMultiRecipientAsync(payload, timestamp, *token, ct);
        co_await std::move(sending);
        sent = true;
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (...) {
        sent = false;
    }
    co_return sent;
}

// Seals the shared ciphertext for each device of one member and sends the results as a single
// request.
QCoro::Task<void> GroupSenderKeySender::SendSealedSenderKeyAsync(std::shared_ptr<IGroupSenderKeyProtocol> groupProto,
                                                                 QString destinationServiceId,
                                                                 QByteArray senderKeyMessage, QByteArray senderCert,
                                                                 std::optional<QByteArray> groupId, qint64 timestamp,
                                                                 std::stop_token ct)
{
    auto listing = _messages->ListSessionDeviceIdsAsync(destinationServiceId, ct);
    const QList<qint32> devices = co_await std::move(listing);
    Net::Http::OutgoingMessageRequest request;
    request.Timestamp = timestamp;
    request.Online = false;
    request.Urgent = true;
    std::exception_ptr lastFailure;
    // A device that cannot be sealed for is left out and the rest still go: with devices 1, 2 and
    // 3 and a failure at 2, the request holds 1 and 3. The error surfaces only if no device is
    // left.
    for (const qint32 device : devices) {
        try {
            auto sealing =
                groupProto->SealSenderKeyAsync(destinationServiceId, device, senderKeyMessage, senderCert, groupId, ct);
            const EncryptedPayload payload = co_await std::move(sealing);
            request.Messages.append(Net::Http::OutgoingMessage{payload.Type, device, payload.RegistrationId,
                                                               QString::fromLatin1(payload.Ciphertext.toBase64())});
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (...) {
            lastFailure = std::current_exception();
        }
    }
    // An empty request has two causes: every sealing failed, and the last error is thrown, or the
    // member had no sessions and there is no error to pass on.
    if (request.Messages.isEmpty()) {
        if (lastFailure)
            std::rethrow_exception(lastFailure);
        throw Corvanti::InvalidOperationException(QStringLiteral("无法封装 sender key 密文（没有会话）"));
    }
    // Failures leave this method unchanged, because the caller reads the status code to decide
    // whether the device list needs repair.
    auto sending = _encrypted.SendOutgoingMessagesAsync(destinationServiceId, request, ct, false);
    co_await std::move(sending);
}

QCoro::Task<void> GroupSenderKeySender::SendSyncAfterGroupAsync(Handlers::ClientState::ProtocolPtr protocol,
                                                                Handlers::ClientState::AccountPtr account,
                                                                std::optional<QByteArray> syncContent,
                                                                QByteArray senderCert, qint64 timestamp,
                                                                std::stop_token ct)
{
    // Nothing to do without a sync content or an account.
    if (!syncContent || !account)
        co_return;
    std::exception_ptr failure;
    try {
        // Goes to the account's own id and passes the current device id along. NoOtherDevice is
        // the text to fail with when no device is found.
        auto syncing =
            _encrypted.SendEncryptedContentAsync(protocol, account->Aci, *syncContent, senderCert, account->DeviceId,
                                                 timestamp, NoOtherDevice, ct, true, false);
        co_await std::move(syncing);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The harmless case is recognised by its text alone, so the constant compared here must stay
    // the one passed to the send above.
    const QString text = Corvanti::describeException(failure);
    // An account without another device is no failure worth showing after every message.
    if (text == NoOtherDevice)
        co_return;
    SidecarEvent event = SidecarEvent::Error{QString(Core::Models::SidecarErrorCode::SyncSent),
                                             QStringLiteral("消息已发给对方，但未能同步到手机：") + text};
    // The group already has the message, so a failed sync becomes an event and not an exception
    // that might prompt a second send.
    auto emitting = _state.EmitAsync(std::move(event), ct);
    co_await std::move(emitting);
}

} // namespace Quelvan::Client::Groups
