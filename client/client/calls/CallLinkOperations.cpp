// Call links: the SFU authorisation from the daily call-link credentials, creating, reading,
// peeking, joining, editing and deleting a link, and the stored record with its storage push and
// its notice to the account's other devices.

#include "client/client/calls/CallOperations.h"

#include "client/calling/CallLinkNameCipher.h"
#include "client/client/handlers/CallingHandler.h"
#include "client/client/receiving/GroupServices.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/core/calls/CallLinkStorage.h"
#include "client/core/calls/CallLinkUrl.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/CallLinkNative.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Logging.h"

#include <QDateTime>

namespace Quelvan::Client::Calls {

using Core::Models::CallLinkRow;
using Core::Util::CallingSfu;
using Core::Util::CallLinkNameCipher;
using Core::Util::CallLinkPeekInfo;
namespace LinkUrl = Core::Util::CallLinkUrl;
namespace LinkStorage = Core::Util::CallLinkStorage;
namespace Native = LibRovozi::Native;

namespace {

// Never returns, which is why callers can use an optional straight after a check that refuses when
// it is empty.
[[noreturn]] void refuse(const QString &text)
{
    throw Corvanti::InvalidOperationException(text);
}

// The answer is handed to the native credential calls; every profile other than staging gives
// false.
bool isStaging(const Core::RovoziServerOptions &options)
{
    return options.Profile == Core::RovoziServerProfile::Staging;
}

// Turns a redemption time given as a day number into Unix seconds.
constexpr quint64 DaySeconds = 86400;

} // namespace

// Turns a root key into what the SFU asks for: its address, an authorisation value and the room id
// in hex. It fetches credentials for a span of days, receives one with the native library and
// presents it for this link's secret parameters. Every failure along the way gives an empty
// result, so callers choose their own message; only cancellation is thrown.
QCoro::Task<std::optional<CallOperations::CallLinkSfuAuth>> CallOperations::TryCallLinkSfuAuthAsync(QByteArray rootKey,
                                                                                                    std::stop_token ct)
{
    std::optional<CallLinkSfuAuth> none;
    // These checks need no network, so a key of the wrong length or an unsuitable server never
    // leads to a request.
    if (rootKey.size() != LinkUrl::RootKeyLength || !Native::LibRovoziNative::IsAvailable() ||
        !_options->IsOfficialLike())
        co_return none;
    const std::optional<QString> base = SfuBaseUrl();
    if (!base)
        co_return none;
    const std::optional<QByteArray> roomId = LinkUrl::TryDeriveRoomId(rootKey);
    const QString aci = ownAci();
    if (!roomId || aci.trimmed().isEmpty())
        co_return none;
    const std::optional<QByteArray> secretParams = Native::CallLinkAuthNative::TryDeriveSecretParams(rootKey);
    if (!secretParams)
        co_return none;
    // Start of the current UTC day. It opens the requested span and later picks out today's
    // credential by exact comparison.
    const quint64 start =
        Native::GroupV2AuthNative::DayStartUnixSeconds(QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC));
    const quint64 end = start + quint64(CredentialWindowSeconds);
    QList<Net::Http::GroupAuthCredentialItem> items;
    try {
        auto fetching = _rest->GetCallLinkAuthCredentialsAsync(start, end, ct);
        items = co_await std::move(fetching);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        Corvanti::Log::info(QStringLiteral("call-link credentials: ") + Corvanti::describeException(e));
        co_return none;
    }
    const bool staging = isStaging(*_options);
    std::optional<QByteArray> presentation;
    for (const Net::Http::GroupAuthCredentialItem &item : items) {
        if (item.Credential.trimmed().isEmpty())
            continue;
        // Decoding stops at the first bad character, so a damaged credential is skipped instead of
        // being passed on half decoded.
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            item.Credential.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            continue;
        // Small values are day numbers: 19675 becomes 1699920000. Values from 100000 up are taken
        // as seconds already, and 0 is left as it is.
        quint64 redemption = item.RedemptionTime;
        if (redemption > 0 && redemption < 100000)
            redemption *= DaySeconds;
        // The first usable credential is kept as a fallback, and after that only today's may
        // replace it. With items for tomorrow, the day after and today, tomorrow's is kept, the
        // next is skipped, and today's takes over.
        if (presentation && redemption != start)
            continue;
        const std::optional<QByteArray> credential =
            Native::CallLinkAuthNative::TryReceiveAuthCredential(staging, aci, redemption, *decoded);
        if (!credential)
            continue;
        const std::optional<QByteArray> presented =
            Native::CallLinkAuthNative::TryCreatePresentation(staging, aci, redemption, *credential, *secretParams);
        if (!presented)
            continue;
        presentation = presented;
        // Nothing beats today's credential, so the remaining items need no native calls.
        if (redemption == start)
            break;
    }
    if (!presentation)
        co_return none;
    std::optional<CallLinkSfuAuth> auth = CallLinkSfuAuth{
        *base, CallingSfu::AuthorizationFromCallLinkPresentation(*presentation), CallingSfu::RoomIdHex(*roomId)};
    co_return auth;
}

// Looks a link up by the room id derived from its key. The row may be one marked deleted, so
// callers have to test DeletedAtMs themselves.
QCoro::Task<std::optional<CallLinkRow>> CallOperations::StoredLinkAsync(const QByteArray &rootKey, std::stop_token ct)
{
    std::optional<CallLinkRow> none;
    const std::optional<QByteArray> roomId = LinkUrl::TryDeriveRoomId(rootKey);
    if (!roomId)
        co_return none;
    auto reading = _messages->GetCallLinkByRoomIdAsync(CallingSfu::RoomIdHex(*roomId), ct);
    std::optional<CallLinkRow> stored = co_await std::move(reading);
    co_return stored;
}

// Like StoredLinkAsync, but takes the room id out of the conversation id. That id is a reference
// and must be read only before the first await: GetStoredCallLinkAsync returns this task directly,
// and its own parameter is gone by the time the task resumes.
QCoro::Task<std::optional<CallLinkRow>> CallOperations::StoredLinkOfConversationAsync(const QString &conversationId,
                                                                                      std::stop_token ct)
{
    std::optional<CallLinkRow> none;
    const std::optional<QString> roomId = LinkStorage::TryRoomIdFromConversation(conversationId);
    if (!roomId)
        co_return none;
    auto reading = _messages->GetCallLinkByRoomIdAsync(*roomId, ct);
    std::optional<CallLinkRow> stored = co_await std::move(reading);
    co_return stored;
}

// Creates the room on the server first and stores the link only once that is confirmed, so a
// failure on the way leaves no record of a link that does not work. The path is: fresh keys, a
// credential request, the presentation built from the answer, the PUT that creates the room, then
// storing, telling the other devices and starting the call.
QCoro::Task<QString> CallOperations::CreateCallLinkAsync(std::stop_token ct)
{
    if (!Native::LibRovoziNative::IsAvailable() || !_options->IsOfficialLike())
        refuse(CallLinkNotReady);
    const std::optional<QString> base = SfuBaseUrl();
    const QString aci = ownAci();
    if (!base || aci.trimmed().isEmpty())
        refuse(CallLinkNotReady);
    // The room id derives from the root key, and the same two keys must serve the whole method:
    // the request, the room, the stored row and the link text all depend on them.
    const QByteArray rootKey = LinkUrl::GenerateRootKey();
    const QByteArray adminPasskey = LinkUrl::GenerateAdminPasskey();
    const std::optional<QByteArray> roomId = LinkUrl::TryDeriveRoomId(rootKey);
    if (!roomId)
        refuse(CallLinkInvalid);
    // Kept until the answer arrives, because its context is needed to receive the credential.
    const auto request = Native::CallLinkCreateNative::TryNewRequest(*roomId);
    if (!request)
        refuse(CallLinkNotReady);
    QByteArray response;
    try {
        auto asking = _rest->CreateCallLinkAuthAsync(QString::fromLatin1(request->Request.toBase64()), ct);
        const QString answer = co_await std::move(asking);
        const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(answer.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            refuse(CallLinkNotReady);
        response = *decoded;
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &) {
        // A failed request ends with the same message as an answer that is not valid base64.
        refuse(CallLinkNotReady);
    }
    const bool staging = isStaging(*_options);
    const auto credential = Native::CallLinkCreateNative::TryReceive(staging, aci, request->Context, response);
    const auto secretParams = Native::CallLinkAuthNative::TryDeriveSecretParams(rootKey);
    if (!credential || !secretParams)
        refuse(CallLinkNotReady);
    const auto presentation =
        Native::CallLinkCreateNative::TryPresent(staging, aci, *credential, *roomId, *secretParams);
    // Only the public parameters go into the request body; the secret ones stay here and serve to
    // build the presentation.
    const auto publicParams = Native::CallLinkCreateNative::TryGetPublicParams(*secretParams);
    if (!presentation || !publicParams)
        refuse(CallLinkNotReady);
    const QString authorization = CallingSfu::AuthorizationFromCallLinkCreatePresentation(*presentation);
    const QString body = CallingSfu::BuildCreateRequestJson(adminPasskey, *publicParams);
    std::optional<CallLinkPeekInfo> created;
    try {
        auto putting = _rest->PutSfuCallLinkAsync(*base, authorization, CallingSfu::RoomIdHex(*roomId), body, ct);
        created = co_await std::move(putting);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &) {
        // A failed request is treated like an answer without a room, so one check below covers
        // both.
        created.reset();
    }
    if (!created || !created->Found || created->Revoked)
        refuse(CallLinkCreateFailed);
    // The link text is made before anything is stored, so a key that cannot be written as a link
    // leaves no record behind.
    const std::optional<QString> text = LinkUrl::TryFrom(rootKey);
    if (!text)
        refuse(CallLinkInvalid);
    // The link is recorded without a name and with admin approval required, and with the expiry
    // the server gave.
    auto storing =
        PersistAndSyncCallLinkAsync(rootKey, adminPasskey, ct, std::nullopt, CallLinkNameCipher::RestrictionsWire(true),
                                    created->ExpirationUnixSeconds);
    co_await std::move(storing);
    // Opens the call for the new link with the admin passkey, so its creator joins as admin.
    auto starting = handler().StartCallLinkAsync(rootKey, _instance, adminPasskey);
    co_await std::move(starting);
    const QString link = *text;
    co_return link;
}

// Stores first, then pushes to storage, then tells the other devices, then announces. The later
// steps are best effort and never undo the stored row. If no row can be built from the key, the
// method ends without storing or announcing anything.
QCoro::Task<void> CallOperations::PersistAndSyncCallLinkAsync(QByteArray rootKey,
                                                              std::optional<QByteArray> adminPasskey,
                                                              std::stop_token ct, std::optional<QString> name,
                                                              std::optional<QString> restrictions,
                                                              qint64 expirationUnixSeconds)
{
    // The third argument is the deletion time; 0 describes a live link.
    const std::optional<CallLinkRow> row =
        LinkStorage::TryCreate(rootKey, adminPasskey, 0, name, restrictions, expirationUnixSeconds);
    if (!row)
        co_return;
    auto reading = _messages->GetCallLinkByRoomIdAsync(row->RoomId, ct);
    const std::optional<CallLinkRow> stored = co_await std::move(reading);
    // From here on the merged row is used, so the storage push and the other devices get what the
    // store holds and not just the values of this call.
    const CallLinkRow merged = LinkStorage::Merge(stored, *row);
    auto upserting = _messages->UpsertCallLinkAsync(merged, ct);
    co_await std::move(upserting);
    auto pushing = PushCallLinkSafeAsync(merged, ct);
    co_await std::move(pushing);
    // A failed send is only logged, so the link still appears in this device's list.
    try {
        auto telling = SendCallLinkUpdateAsync(merged, ct);
        co_await std::move(telling);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        Corvanti::Log::info(QStringLiteral("call link not sent to the other devices: ") +
                            Corvanti::describeException(e));
    }
    auto announcing = HistoryChangedAsync(ct);
    co_await std::move(announcing);
}

// Does nothing when no push provider is set or the provider gives none. Failures are logged and
// not thrown, since the row is already stored when this is called; cancellation is passed on.
QCoro::Task<void> CallOperations::PushCallLinkSafeAsync(CallLinkRow row, std::stop_token ct)
{
    try {
        // Holds a share of the push object, so it stays alive during the await even if its
        // provider drops it.
        const std::shared_ptr<Handlers::IStorageSettingsPush> push = _storagePush ? _storagePush() : nullptr;
        if (!push)
            co_return;
        auto pushing = push->TryPushCallLinkAsync(std::move(row), ct);
        const bool pushed = co_await std::move(pushing);
        // The other devices are told of a new manifest only after a push that succeeded, as
        // otherwise there is nothing new for them to read.
        if (pushed && _notifyManifest) {
            auto notifying = _notifyManifest(ct);
            co_await std::move(notifying);
        }
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        Corvanti::Log::info(QStringLiteral("call link not pushed: ") + Corvanti::describeException(e));
    }
}

QCoro::Task<void> CallOperations::SendCallLinkUpdateAsync(CallLinkRow row, std::stop_token ct)
{
    // This message can only say "update", so a deleted link is never sent this way. Deletions
    // travel through the storage push instead.
    if (row.DeletedAtMs != 0)
        co_return;
    rovoziservice::Content content;
    auto *update = content.mutable_syncmessage()->mutable_calllinkupdate();
    update->set_rootkey(row.RootKey.toStdString());
    // The field is left unset for a link this account does not administer, so that the receiver
    // can tell "no passkey" from an empty one.
    if (!row.AdminPasskey.isEmpty())
        update->set_adminpasskey(row.AdminPasskey.toStdString());
    update->set_type(rovoziservice::SyncMessage_CallLinkUpdate_Type_UPDATE);
    auto sending = SendToOwnDevicesAsync(std::move(content), true, ct);
    co_await std::move(sending);
}

QCoro::Task<std::optional<CallLinkRow>> CallOperations::GetStoredCallLinkAsync(QString conversationId,
                                                                               std::stop_token ct)
{
    return StoredLinkOfConversationAsync(conversationId, std::move(ct));
}

// Reads the link's state, stores it, and adds who is in the call. Empty means that no
// authorisation was available or the read failed, while a result with Found false is the server's
// own answer. Callers can tell the two apart.
QCoro::Task<std::optional<CallLinkPeekInfo>> CallOperations::PeekCallLinkAsync(QByteArray rootKey, std::stop_token ct)
{
    std::optional<CallLinkPeekInfo> none;
    auto authorising = TryCallLinkSfuAuthAsync(rootKey, ct);
    const std::optional<CallLinkSfuAuth> auth = co_await std::move(authorising);
    if (!auth)
        co_return none;
    std::optional<CallLinkPeekInfo> read;
    try {
        auto reading = _rest->ReadSfuCallLinkAsync(auth->Sfu, auth->Authorization, auth->RoomIdHex, ct);
        read = co_await std::move(reading);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &) {
        read.reset();
    }
    if (!read || !read->Found)
        co_return read;
    // The server holds the name encrypted under the root key. One that is missing or cannot be
    // decrypted gives no name, and the rest of the result stands.
    const std::optional<QString> name =
        read->EncryptedNameBase64 ? CallLinkNameCipher::TryDecryptFromBase64(rootKey, read->EncryptedNameBase64)
                                  : std::nullopt;
    // Done before the check for revoked and expired links, so that their last known state is
    // stored as well.
    auto caching = CacheCallLinkPeekAsync(rootKey, name, read->Restrictions, read->ExpirationUnixSeconds, ct);
    co_await std::move(caching);
    CallLinkPeekInfo result = *read;
    result.Name = name;
    // Expiry is in seconds, hence the division. Nobody can be in such a call, so the second
    // request is saved.
    if (result.Revoked || Core::Util::CallLinkExpire::IsExpired(result.ExpirationUnixSeconds, nowMs() / 1000)) {
        std::optional<CallLinkPeekInfo> out = result;
        co_return out;
    }
    std::optional<Core::Util::GroupCallPeekInfo> peek;
    try {
        auto peeking = _rest->PeekSfuParticipantsAsync(auth->Sfu, auth->Authorization, auth->RoomIdHex, ct);
        peek = co_await std::move(peeking);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &) {
        // Losing the participant count does not lose the peek: the result is returned with 0
        // devices and no era.
        peek.reset();
    }
    result.DeviceCount = peek ? peek->DeviceCount : 0;
    result.EraId = peek ? peek->EraId : std::nullopt;
    const std::optional<QString> conversationId = LinkUrl::TryConversationId(rootKey);
    // A running call is recorded only if someone is in it and it has an era id to tell it from
    // earlier calls of the same link. The recording is best effort and does not affect the
    // returned result.
    if (result.DeviceCount > 0 && result.EraId && !result.EraId->trimmed().isEmpty() && conversationId) {
        try {
            auto observing = handler().ObserveAdhocCallAsync(*conversationId, *result.EraId, ct);
            co_await std::move(observing);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (const std::exception &e) {
            Corvanti::Log::info(QStringLiteral("call-link call not recorded: ") + Corvanti::describeException(e));
        }
    }
    std::optional<CallLinkPeekInfo> out = result;
    co_return out;
}

// Brings the stored row up to date with what a peek found. It neither pushes, syncs nor announces,
// so frequent peeking causes no traffic to other devices.
QCoro::Task<void> CallOperations::CacheCallLinkPeekAsync(QByteArray rootKey, std::optional<QString> name,
                                                         std::optional<QString> restrictions,
                                                         qint64 expirationUnixSeconds, std::stop_token ct)
{
    // A peek learns no passkey and says nothing of deletion, hence the empty passkey and the 0.
    const std::optional<CallLinkRow> row =
        LinkStorage::TryCreate(rootKey, std::nullopt, 0, name, restrictions, expirationUnixSeconds);
    if (!row)
        co_return;
    auto reading = _messages->GetCallLinkByRoomIdAsync(row->RoomId, ct);
    const std::optional<CallLinkRow> stored = co_await std::move(reading);
    CallLinkRow merged = LinkStorage::Merge(stored, *row);
    // A peek never revives a link deleted here.
    if (stored && stored->DeletedAtMs != 0) {
        // The new row was built as a live one, so the stored deletion time is put back after the
        // merge. The deletion checks in joining, editing and clearing depend on it.
        merged.DeletedAtMs = stored->DeletedAtMs;
        merged.AdminPasskey.clear();
    }
    auto upserting = _messages->UpsertCallLinkAsync(merged, ct);
    co_await std::move(upserting);
}

// Starts the call for a link known only by its key, so it also serves links opened for the first
// time. It does not look at the expiry; JoinCallLinkConversationAsync does that for stored links.
QCoro::Task<void> CallOperations::JoinCallLinkAsync(QByteArray rootKey, std::stop_token ct)
{
    auto reading = StoredLinkAsync(rootKey, ct);
    const std::optional<CallLinkRow> stored = co_await std::move(reading);
    std::optional<QByteArray> adminPasskey;
    // The passkey is used only while the link is live. After a deletion the user joins as an
    // ordinary participant.
    if (stored && stored->DeletedAtMs == 0 && !stored->AdminPasskey.isEmpty())
        adminPasskey = stored->AdminPasskey;
    // A first join records the link and shares it with the other devices. A row marked deleted
    // counts as stored, so joining does not bring the link back into the list.
    if (!stored) {
        auto storing = PersistAndSyncCallLinkAsync(rootKey, std::nullopt, ct, std::nullopt, std::nullopt, 0);
        co_await std::move(storing);
    }
    auto starting = handler().StartCallLinkAsync(rootKey, _instance, adminPasskey);
    auto applying = ApplyCallCommandAsync(std::move(starting));
    co_await std::move(applying);
}

// The stricter way in, for a link picked from the stored ones: it must have a row, not be deleted
// and not be expired. Each case is refused before the SFU is contacted.
QCoro::Task<void> CallOperations::JoinCallLinkConversationAsync(QString conversationId, std::stop_token ct)
{
    if (!LinkStorage::TryRoomIdFromConversation(conversationId))
        refuse(CallLinkInvalid);
    auto reading = StoredLinkOfConversationAsync(conversationId, ct);
    const std::optional<CallLinkRow> stored = co_await std::move(reading);
    if (!stored || stored->DeletedAtMs != 0)
        refuse(CallLinkInvalid);
    if (Core::Util::CallLinkExpire::IsExpired(stored->ExpirationUnixSeconds, nowMs() / 1000))
        refuse(CallLinkExpired);
    auto joining = JoinCallLinkAsync(stored->RootKey, ct);
    co_await std::move(joining);
}

// Changes name and approval on the server first and copies them to the store only after a good
// answer, so that a refused edit leaves the stored row as it was.
QCoro::Task<void> CallOperations::UpdateCallLinkAsync(QString conversationId, std::optional<QString> name,
                                                      bool requireAdminApproval, std::stop_token ct)
{
    if (!LinkStorage::TryRoomIdFromConversation(conversationId))
        refuse(CallLinkInvalid);
    auto reading = StoredLinkOfConversationAsync(conversationId, ct);
    const std::optional<CallLinkRow> stored = co_await std::move(reading);
    if (!stored || stored->DeletedAtMs != 0)
        refuse(CallLinkInvalid);
    if (stored->AdminPasskey.isEmpty())
        refuse(OnlyAdminEdits);
    // No name is treated as an empty one, so leaving it out clears the link's name.
    const QString newName = name.value_or(QString());
    const QByteArray nameBytes = newName.toUtf8();
    // The limit counts UTF-8 bytes, not characters: "é" takes 2 and many emoji take 4.
    if (nameBytes.size() > MaxNameBytes)
        refuse(CallLinkNameTooLong);
    auto authorising = TryCallLinkSfuAuthAsync(stored->RootKey, ct);
    const std::optional<CallLinkSfuAuth> auth = co_await std::move(authorising);
    if (!auth)
        refuse(CallLinkNotReady);
    // The name is encrypted under the link's root key before it goes into the request body.
    const QByteArray encryptedName = CallLinkNameCipher::Encrypt(stored->RootKey, nameBytes);
    const QString body = CallingSfu::BuildUpdateRequestJson(stored->AdminPasskey, encryptedName, requireAdminApproval);
    std::optional<CallLinkPeekInfo> answer;
    try {
        auto putting = _rest->PutSfuCallLinkAsync(auth->Sfu, auth->Authorization, auth->RoomIdHex, body, ct);
        answer = co_await std::move(putting);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &) {
        answer.reset();
    }
    if (!answer || !answer->Found || answer->Revoked)
        refuse(CallLinkUpdateFailed);
    // Starts from the stored row, so the keys and everything the edit does not touch are kept.
    CallLinkRow changed = *stored;
    changed.Name = newName;
    changed.Restrictions = CallLinkNameCipher::RestrictionsWire(requireAdminApproval);
    // An answer without a usable expiry, such as 0, leaves the stored one in place.
    if (answer->ExpirationUnixSeconds >= 1)
        changed.ExpirationUnixSeconds = answer->ExpirationUnixSeconds;
    auto upserting = _messages->UpsertCallLinkAsync(changed, ct);
    co_await std::move(upserting);
    auto announcing = HistoryChangedAsync(ct);
    co_await std::move(announcing);
}

// Deletes the room on the server and marks the row only when that has succeeded. Deleting needs
// the admin passkey and is refused while the peek shows anyone in the call.
QCoro::Task<void> CallOperations::DeleteCallLinkAsync(QString conversationId, std::stop_token ct)
{
    if (!LinkStorage::TryRoomIdFromConversation(conversationId))
        refuse(CallLinkInvalid);
    auto reading = StoredLinkOfConversationAsync(conversationId, ct);
    const std::optional<CallLinkRow> stored = co_await std::move(reading);
    if (!stored)
        refuse(CallLinkInvalid);
    // A second deletion ends as a success with no request, so calling this twice does no harm.
    if (stored->DeletedAtMs != 0)
        co_return;
    if (stored->AdminPasskey.isEmpty())
        refuse(OnlyAdminDeletes);
    auto peeking = PeekCallLinkAsync(stored->RootKey, ct);
    const std::optional<CallLinkPeekInfo> peek = co_await std::move(peeking);
    // Only a peek that really shows devices blocks the deletion. An empty or unfound result lets
    // it go on to the server, which has the last word.
    if (peek && peek->Found && peek->DeviceCount > 0)
        refuse(CallInProgress);
    auto authorising = TryCallLinkSfuAuthAsync(stored->RootKey, ct);
    const std::optional<CallLinkSfuAuth> auth = co_await std::move(authorising);
    if (!auth)
        refuse(CallLinkNotReady);
    qint32 status = 0;
    try {
        auto deleting = _rest->DeleteSfuCallLinkAsync(auth->Sfu, auth->Authorization, auth->RoomIdHex,
                                                      CallingSfu::BuildDeleteRequestJson(stored->AdminPasskey), ct);
        status = co_await std::move(deleting);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &) {
        // A request that throws leaves status 0, so it goes through the same check as a refusal
        // from the server.
        status = 0;
    }
    if (!CallingSfu::IsCallLinkDeleteSuccess(status))
        refuse(CallLinkDeleteFailed);
    auto recording = PersistDeletedCallLinkAsync(*stored, ct);
    co_await std::move(recording);
}

// Keeps the row and gives it a deletion time instead of removing it. The marked row is what hides
// the link's calls in ListCallHistoryAsync, keeps a later peek from reviving the link, and carries
// the deletion through the storage push.
QCoro::Task<void> CallOperations::PersistDeletedCallLinkAsync(CallLinkRow stored, std::stop_token ct)
{
    const std::optional<CallLinkRow> deleted = LinkStorage::TryCreate(
        stored.RootKey, stored.AdminPasskey, nowMs(), stored.Name, stored.Restrictions, stored.ExpirationUnixSeconds);
    if (!deleted)
        co_return;
    const CallLinkRow merged = LinkStorage::Merge(stored, *deleted);
    auto upserting = _messages->UpsertCallLinkAsync(merged, ct);
    co_await std::move(upserting);
    auto pushing = PushCallLinkSafeAsync(merged, ct);
    co_await std::move(pushing);
    auto announcing = HistoryChangedAsync(ct);
    co_await std::move(announcing);
}

// Used when the history is cleared. Unlike DeleteCallLinkAsync it does not look for a running
// call, and a link is marked deleted here even if its room could not be removed on the server.
QCoro::Task<void> CallOperations::DeleteAllCallLinksForClearAsync(std::stop_token ct)
{
    auto listing = _messages->ListCallLinksAsync(ct);
    const QList<CallLinkRow> links = co_await std::move(listing);
    for (const CallLinkRow &link : links) {
        // Rows already marked are skipped, which keeps their first deletion time and saves pushing
        // them again.
        if (link.DeletedAtMs != 0)
            continue;
        // Without the passkey the room belongs to someone else, so the link is only taken off this
        // account's list.
        if (!link.AdminPasskey.isEmpty()) {
            // The handler sits inside the loop so that one failing room does not keep the
            // remaining links from being cleared.
            try {
                auto authorising = TryCallLinkSfuAuthAsync(link.RootKey, ct);
                const std::optional<CallLinkSfuAuth> auth = co_await std::move(authorising);
                if (auth) {
                    auto deleting =
                        _rest->DeleteSfuCallLinkAsync(auth->Sfu, auth->Authorization, auth->RoomIdHex,
                                                      CallingSfu::BuildDeleteRequestJson(link.AdminPasskey), ct);
                    co_await std::move(deleting);
                }
            } catch (const Corvanti::OperationCanceled &) {
                throw;
            } catch (const std::exception &e) {
                Corvanti::Log::info(QStringLiteral("call link room not deleted: ") + Corvanti::describeException(e));
            }
        }
        // Outside the handler above: a failure to store ends the loop and is logged by
        // ClearCallHistoryAsync.
        auto recording = PersistDeletedCallLinkAsync(link, ct);
        co_await std::move(recording);
    }
}

} // namespace Quelvan::Client::Calls
