/*
 * Answers the client's questions about contacts and changes their stored data. Reads go to the
 * message store first; phone and username lookups turn to the service only for what the store or
 * the entered text does not settle, and write what they learn back to the store. Nickname and note
 * changes first resolve the conversation to its peer, then write the contact, then hand the
 * conversation on for storage sync. Safety numbers combine the account's identity key with the
 * peer's, found locally or fetched. Calls into the native library go through the replaceable
 * functions in _natives.
 */
#include "client/client/contacts/ContactCommands.h"

#include "client/client/contacts/ContactLookups.h"
#include "client/client/lifecycle/TaskGroup.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/core/conversations/ConversationTexts.h"
#include "client/core/identity/PhoneDirectoryId.h"
#include "client/core/identity/Usernames.h"
#include "client/core/text/RovoziBase64.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/UsernameNative.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"

#include <QDateTime>
#include <QTimer>

namespace Quelvan::Client::Contacts {

using Core::Models::ContactInfo;
using Core::Models::Conversation;
using Core::Models::DirectoryLookup;
using Core::Models::SidecarEvent;
using Storage::ContactRecord;

namespace {

// Service ids arrive in either letter case, so they are compared without regard to it; an exact
// comparison would miss the same account written differently.
bool SameId(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The form in which looked-up accounts are returned and used as store keys: lower case, no braces.
QString Lower(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

// Keeps input such as "+" or plain letters from reaching the contact search and the directory.
bool HasDigit(const QString &text)
{
    for (const QChar c : text)
        if (c.isDigit())
            return true;
    return false;
}

// The fields are filled by position, so this order must follow the declaration of ContactInfo.
// Several neighbours have the same type, and a swapped pair would still compile. The contact's
// note is not passed on here.
ContactInfo InfoOf(const ContactRecord &contact)
{
    return ContactInfo{contact.ServiceId,  contact.Number,   contact.ProfileName, contact.About,
                       contact.AvatarPath, contact.Nickname, contact.AboutEmoji,  contact.Username};
}

} // namespace

ContactCommands::ContactCommands(std::shared_ptr<const Core::RovoziServerOptions> options,
                                 std::shared_ptr<Storage::IMessageStore> messages,
                                 std::shared_ptr<Net::Http::RovoziRestClient> rest, Handlers::ClientState &state,
                                 std::shared_ptr<Sending::IConversationSteps> conversations, Mentionables mentionables,
                                 Natives natives)
    : _options(std::move(options)),
      _messages(std::move(messages)),
      _rest(std::move(rest)),
      _state(state),
      _conversations(std::move(conversations)),
      _mentionables(std::move(mentionables)),
      _natives(std::move(natives))
{
    namespace Native = LibRovozi::Native;
    // Each function the caller left empty gets the one backed by the library or the REST client,
    // so a caller can replace single ones and keep the rest.
    if (!_natives.Available)
        _natives.Available = [] { return Native::LibRovoziNative::IsAvailable(); };
    if (!_natives.Cdsi)
        _natives.Cdsi = [](quint8 environment, std::optional<QString> userAgent, QString username, QString password,
                           QList<QString> e164s, std::optional<QList<QString>> previous,
                           std::optional<QByteArray> token, std::stop_token ct) {
            return Native::CdsiNative::LookupAsync(environment, std::move(userAgent), std::move(username),
                                                   std::move(password), std::move(e164s), std::move(previous),
                                                   std::move(token), std::move(ct));
        };
    if (!_natives.NormalizeUsername)
        _natives.NormalizeUsername = [](const QString &raw) { return Native::UsernameNative::Normalize(raw); };
    if (!_natives.HashUsername)
        _natives.HashUsername = [](const QString &name) { return Native::UsernameNative::TryHash(name); };
    if (!_natives.DecryptUsernameLink)
        _natives.DecryptUsernameLink = [](QByteArrayView entropy, QByteArrayView encrypted) {
            return Native::UsernameNative::TryDecryptLink(entropy, encrypted);
        };
    if (!_natives.DirectoryAuth) {
        const auto rest = _rest;
        // Captures the shared client rather than this, so the function does not depend on the
        // address of the object. The capture lives in the function stored in _natives, not in the
        // coroutine.
        _natives.DirectoryAuth = [rest](std::stop_token ct) -> QCoro::Task<std::pair<QString, QString>> {
            auto asking = rest->GetDirectoryAuthAsync(ct);
            const auto credentials = co_await std::move(asking);
            co_return std::pair<QString, QString>(credentials.Username, credentials.Password);
        };
    }
    if (!_natives.Fingerprint)
        _natives.Fingerprint = [](QByteArrayView localAci, QByteArrayView localKey, QByteArrayView remoteAci,
                                  QByteArrayView remoteKey) {
            return LibRovozi::Protocol::FingerprintNative::TryCreate(localAci, localKey, remoteAci, remoteKey);
        };
}

QCoro::Task<QList<ContactInfo>> ContactCommands::ListContactsAsync(std::stop_token ct)
{
    auto listing = _messages->ListContactsAsync(ct);
    const QList<ContactRecord> contacts = co_await std::move(listing);
    QList<ContactInfo> out;
    for (const auto &contact : contacts)
        out << InfoOf(contact);
    co_return out;
}

QCoro::Task<void> ContactCommands::UpsertContactAsync(ContactInfo contact, std::stop_token ct)
{
    ContactRecord record;
    record.ServiceId = contact.ServiceId;
    record.Number = contact.Number;
    record.ProfileName = contact.ProfileName;
    record.About = contact.About;
    record.AboutEmoji = contact.AboutEmoji;
    auto storing = _messages->UpsertContactAsync(record, ct);
    co_await std::move(storing);

    // The contact also gets a conversation, keyed by its service id, so it can be opened before
    // any message was exchanged.
    Conversation conversation;
    conversation.Id = contact.ServiceId;
    conversation.ServiceId = contact.ServiceId;
    // The first name that is present wins. Without a nickname, a profile name "Ana" and a number
    // "+4912" give "Ana"; with neither name the number is shown, and the service id is the last
    // resort, so a title source always exists.
    conversation.Title = contact.Nickname      ? *contact.Nickname
                         : contact.ProfileName ? *contact.ProfileName
                         : contact.Number      ? *contact.Number
                                               : contact.ServiceId;
    conversation.LastMessageAtMs = QDateTime::currentMSecsSinceEpoch();
    auto upserting = _messages->UpsertConversationAsync(conversation, ct);
    co_await std::move(upserting);
    // A contact entered on purpose is no longer a pending message request. The conversation is
    // written first, so there is a row to clear the flag on.
    auto clearing = _messages->SetConversationMessageRequestAsync(contact.ServiceId, false, ct);
    co_await std::move(clearing);
    // Sent last, when all three writes are done, so a listener that reads the store on this event
    // finds the new data. It carries the conversation built above, not one read back.
    SidecarEvent event = SidecarEvent::ConversationUpdated{conversation};
    auto emitting = _state.EmitAsync(std::move(event), ct);
    co_await std::move(emitting);
}

QCoro::Task<std::optional<ContactRecord>> ContactCommands::FindContactForConversationAsync(QString conversationId,
                                                                                           std::stop_token ct)
{
    auto reading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conversation = co_await std::move(reading);
    // Contacts are keyed by service id, which may differ from the conversation id. An unknown
    // conversation is no error: its id is then tried as the contact key itself.
    const QString key = conversation && conversation->ServiceId ? *conversation->ServiceId : conversationId;
    auto finding = _messages->GetContactAsync(key, ct);
    std::optional<ContactRecord> contact = co_await std::move(finding);
    // A second try under the conversation id, only when it differs from the key already tried,
    // since the same query would give the same nothing.
    if (!contact && key != conversationId) {
        auto again = _messages->GetContactAsync(conversationId, ct);
        contact = co_await std::move(again);
    }
    co_return contact;
}

QCoro::Task<std::optional<QString>> ContactCommands::GetContactNicknameAsync(QString conversationId, std::stop_token ct)
{
    auto finding = FindContactForConversationAsync(conversationId, ct);
    const auto contact = co_await std::move(finding);
    // Empty both for an unknown contact and for a contact without a nickname; callers cannot tell
    // the two apart.
    std::optional<QString> out = contact ? contact->Nickname : std::nullopt;
    co_return out;
}

QCoro::Task<std::optional<QString>> ContactCommands::GetContactNoteAsync(QString conversationId, std::stop_token ct)
{
    auto finding = FindContactForConversationAsync(conversationId, ct);
    const auto contact = co_await std::move(finding);
    std::optional<QString> out = contact ? contact->Note : std::nullopt;
    co_return out;
}

QCoro::Task<std::optional<QString>> ContactCommands::GetContactUsernameAsync(QString conversationId, std::stop_token ct)
{
    auto finding = FindContactForConversationAsync(conversationId, ct);
    const auto contact = co_await std::move(finding);
    std::optional<QString> out = contact ? contact->Username : std::nullopt;
    co_return out;
}

QCoro::Task<std::optional<QString>> ContactCommands::GetContactAboutAsync(QString conversationId, std::stop_token ct)
{
    auto finding = FindContactForConversationAsync(conversationId, ct);
    const auto contact = co_await std::move(finding);
    if (!contact)
        co_return std::nullopt;
    // An absent text or emoji is passed as an empty string, so the formatting decides what is
    // shown when only one of them is set.
    std::optional<QString> out = Core::Util::ConversationAbout::ForChatSettings(
        contact->About.value_or(QString()), false, false, contact->AboutEmoji.value_or(QString()));
    co_return out;
}

// The peer of a one-to-one conversation that may carry a nickname or note; none for groups,
// Note to Self and conversations that do not exist.
QCoro::Task<std::optional<QString>> ContactCommands::peerOf(QString conversationId, std::stop_token ct)
{
    auto reading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conversation = co_await std::move(reading);
    if (!conversation || conversation->IsGroup)
        co_return std::nullopt;
    const QString peer = conversation->ServiceId ? *conversation->ServiceId : conversation->Id;
    // Both ids are checked because Note to Self may be recognisable by either one. Without an
    // account the check is skipped and the peer is returned.
    if (const auto account = _state.Account())
        if (SameId(peer, account->Aci) || SameId(conversationId, account->Aci))
            co_return std::nullopt;
    std::optional<QString> out = peer;
    co_return out;
}

QCoro::Task<void> ContactCommands::SetContactNicknameAsync(QString conversationId, std::optional<QString> nickname,
                                                           std::stop_token ct)
{
    auto resolving = peerOf(conversationId, ct);
    const std::optional<QString> peer = co_await std::move(resolving);
    if (!peer)
        co_return;
    // Surrounding blanks are cut, and a nickname of blanks only counts as none: "  Bo " is stored
    // as "Bo", while "   " removes the nickname.
    const std::optional<QString> value =
        nickname && !nickname->trimmed().isEmpty() ? std::optional<QString>(nickname->trimmed()) : std::nullopt;
    auto storing = _messages->SetContactNicknameAsync(*peer, value, ct);
    co_await std::move(storing);
    // Read back after the write, so that DisplayName already works with the new nickname, or
    // without the removed one.
    auto reading = _messages->GetContactAsync(*peer, ct);
    const std::optional<ContactRecord> contact = co_await std::move(reading);
    auto conversing = _messages->GetConversationAsync(conversationId, ct);
    std::optional<Conversation> conversation = co_await std::move(conversing);
    if (conversation) {
        const QString title = contact ? contact->DisplayName() : conversation->Title;
        // The row is written only when the title really changes. A contact that cannot be read
        // keeps the conversation's old title.
        if (title != conversation->Title) {
            conversation->Title = title;
            auto upserting = _messages->UpsertConversationAsync(*conversation, ct);
            co_await std::move(upserting);
        }
    }
    // The interface is told before the storage push, so the new name does not wait for the
    // network.
    auto emitting = _conversations->EmitConversationAsync(conversationId, ct);
    co_await std::move(emitting);
    auto pushing = _conversations->PushStorageSafeAsync(conversationId, ct);
    co_await std::move(pushing);
}

QCoro::Task<void> ContactCommands::SetContactNoteAsync(QString conversationId, std::optional<QString> note,
                                                       std::stop_token ct)
{
    auto resolving = peerOf(conversationId, ct);
    const std::optional<QString> peer = co_await std::move(resolving);
    if (!peer)
        co_return;
    // The note is stored as given, without trimming. It plays no part in the title, so the
    // conversation row is left alone and no update event is sent here.
    auto storing = _messages->SetContactNoteAsync(*peer, note, ct);
    co_await std::move(storing);
    auto pushing = _conversations->PushStorageSafeAsync(conversationId, ct);
    co_await std::move(pushing);
}

QCoro::Task<QList<ContactInfo>> ContactCommands::ListConversationMembersAsync(QString conversationId,
                                                                              std::stop_token ct)
{
    // The member list decides who is returned and in which order; contacts only add details.
    // Members without a contact row are still listed, with id and name alone.
    auto loading = _mentionables(conversationId, ct);
    const Core::Util::MentionCodec::MemberList members = co_await std::move(loading);
    auto listing = _messages->ListContactsAsync(ct);
    const QList<ContactRecord> contacts = co_await std::move(listing);
    QList<ContactInfo> out;
    for (const auto &[aci, name] : members) {
        const ContactRecord *found = nullptr;
        // The first matching contact is kept. The pointer refers into the contacts list, which is
        // const and lives until the end of the function.
        for (const auto &contact : contacts)
            if (!found && SameId(contact.ServiceId, aci))
                found = &contact;
        ContactInfo info;
        info.ServiceId = aci;
        // The member's own name goes first; the contact's profile name steps in only when that
        // name is blank. A blank name without a contact is passed on as it is.
        info.ProfileName = name.trimmed().isEmpty() && found ? found->ProfileName : std::optional<QString>(name);
        if (found) {
            info.Number = found->Number;
            info.About = found->About;
            info.AvatarPath = found->AvatarPath;
            info.Nickname = found->Nickname;
            info.AboutEmoji = found->AboutEmoji;
            info.Username = found->Username;
        }
        out << info;
    }
    co_return out;
}

QCoro::Task<std::optional<DirectoryLookup>> ContactCommands::LookupPhoneAsync(QString e164, std::stop_token ct)
{
    // Normalised first, so "0049 …" is the same number as a stored "+49 …".
    const QString entered = NormalizeE164(e164);
    if (!HasDigit(entered))
        co_return std::nullopt;
    auto listing = _messages->ListContactsAsync(ct);
    const QList<ContactRecord> contacts = co_await std::move(listing);
    for (const auto &contact : contacts) {
        // Both sides are normalised before comparing, and contacts without a number are passed
        // over, so they can never match.
        if (!contact.Number || contact.Number->trimmed().isEmpty() || NormalizeE164(contact.Number) != entered)
            continue;
        // A matching contact without a service id cannot be messaged, so the local search ends and
        // the directory is asked for the id.
        if (contact.ServiceId.trimmed().isEmpty())
            break;
        std::optional<DirectoryLookup> found = DirectoryLookup{contact.ServiceId, std::nullopt, contact.Number};
        co_return found;
    }
    // The directory is used only with the official-like server options; elsewhere a number missing
    // from the contacts is simply not found.
    if (!_options->IsOfficialLike())
        co_return std::nullopt;
    // Checked only after the contact search, so known numbers can be looked up even when the
    // native library is missing.
    if (!_natives.Available())
        throw Corvanti::InvalidOperationException(QStringLiteral("按通讯录外的手机号开聊需要 rovozi_ffi（CDSI）。"));
    auto discovering = discover(entered, ct);
    std::optional<DirectoryLookup> found = co_await std::move(discovering);
    co_return found;
}

QCoro::Task<std::optional<DirectoryLookup>> ContactCommands::discover(QString entered, std::stop_token ct)
{
    // The whole exchange stops when the caller cancels or when LookupBudget runs out, whichever
    // comes first; LinkedStop joins the two. The timer is declared after the stop source it refers
    // to, so it is destroyed first and cannot fire into a dead object.
    std::stop_source budget;
    const LinkedStop limited(ct, budget.get_token());
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&budget] { budget.request_stop(); });
    timer.start(_natives.LookupBudget);

    auto authorising = _natives.DirectoryAuth(limited.Token());
    const auto credentials = co_await std::move(authorising);
    auto loading = _messages->LoadCdsiLookupStateAsync(limited.Token());
    const auto state = co_await std::move(loading);
    // An await may finish normally although the stop came meanwhile; without this check the
    // directory would still be asked after the budget was spent.
    Corvanti::throwIfStopRequested(limited.Token());
    QList<QString> previous;
    for (const QString &number : state.PreviousE164s) {
        const QString normalised = NormalizeE164(number);
        // Drops entries that normalise to nothing or to a lone sign, and numbers that become equal
        // once normalised, so each is sent once.
        if (normalised.size() > 1 && !previous.contains(normalised))
            previous << normalised;
    }
    std::optional<QByteArray> token =
        state.Token && !state.Token->isEmpty() ? state.Token : std::optional<QByteArray>();
    // With A and B stored and B entered, the list and the token are both dropped: the directory
    // gets B with no history, and afterwards only B is saved. The token must go with the list, as
    // it stands for the numbers asked before.
    if (previous.contains(entered)) {
        // Asked before without an answer: ask afresh.
        previous.clear();
        token.reset();
    }
    const quint8 environment = _options->Profile == Core::RovoziServerProfile::Staging
                                   ? LibRovozi::Native::CdsiNative::EnvironmentStaging
                                   : LibRovozi::Native::CdsiNative::EnvironmentProduction;
    auto looking = _natives.Cdsi(environment, _options->UserAgent, credentials.first, credentials.second,
                                 QList<QString>{entered}, previous, token, limited.Token());
    const LibRovozi::Native::CdsiLookupResult result = co_await std::move(looking);
    Corvanti::throwIfStopRequested(limited.Token());
    // The budget covers the directory exchange only. The writes below take the caller's own token,
    // so a late timeout cannot break them off half way.
    timer.stop();

    // The number is remembered even when the directory has no entry for it, and before the answer
    // is evaluated, so that list and token stay in step. With A stored and B entered, A and B are
    // saved.
    QList<QString> saved = previous;
    if (!saved.contains(entered))
        saved << entered;
    // An empty token in the answer keeps the one that was sent, if there was one.
    const std::optional<QByteArray> savedToken =
        !result.Token.isEmpty() ? std::optional<QByteArray>(result.Token) : token;
    auto saving = _messages->SaveCdsiLookupStateAsync(savedToken, saved, ct);
    co_await std::move(saving);

    for (const auto &entry : result.Entries) {
        if (NormalizeE164(entry.E164) != entered)
            continue;
        const auto serviceId =
            Core::Util::PhoneDirectoryId::FromCdsi(entry.Aci.value_or(QString()), entry.Pni.value_or(QString()));
        // The entry for this number names no usable account id, so the result is the same as for
        // an unlisted number: nothing found.
        if (!serviceId)
            break;
        // Stored so that the next lookup of this number is answered from the contacts, without the
        // directory.
        ContactRecord contact;
        contact.ServiceId = *serviceId;
        contact.Number = entered;
        auto storing = _messages->UpsertContactAsync(contact, ct);
        co_await std::move(storing);
        std::optional<DirectoryLookup> found = DirectoryLookup{*serviceId, std::nullopt, entered};
        co_return found;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<DirectoryLookup>> ContactCommands::LookupUsernameAsync(QString username, std::stop_token ct)
{
    QByteArray entropy;
    QUuid handle;
    // Not a coroutine itself: it only chooses between the two lookups and returns the chosen task.
    // A text that parses as a username link takes the link path; everything else is treated as a
    // name.
    if (Core::Util::UsernameLinkUrl::TryParse(username, entropy, handle))
        return LookupUsernameLinkAsync(std::move(entropy), handle, std::move(ct));
    return LookupUsernameHashAsync(std::move(username), std::move(ct));
}

QCoro::Task<std::optional<DirectoryLookup>> ContactCommands::LookupUsernameHashAsync(QString username,
                                                                                     std::stop_token ct)
{
    const QString normalised = _natives.NormalizeUsername(username);
    // The normaliser gives a bare UUID a discriminator, so the entered text is tried as well.
    std::optional<QUuid> uuid;
    // Leading @ signs are removed from both forms, and the first that parses as a UUID is used, so
    // "@" followed by an account id is recognised too.
    for (QString bare : {normalised, username.trimmed()}) {
        while (bare.startsWith(QLatin1Char('@')))
            bare.remove(0, 1);
        if (!uuid)
            uuid = TryParseUuid(bare);
    }
    // An account id is no username: the normaliser's discriminator on it would be a name nobody has.
    if (uuid) {
        // Returned without asking the service, so it does not show that such an account exists.
        std::optional<DirectoryLookup> direct = DirectoryLookup{Lower(*uuid), std::nullopt, std::nullopt};
        co_return direct;
    }
    const std::optional<QByteArray> hash = _natives.HashUsername(normalised);
    // A name that cannot be hashed is an error the user can act on, unlike a name nobody has,
    // which gives an empty result below.
    if (!hash)
        throw Corvanti::InvalidOperationException(
            QStringLiteral("无法计算用户名哈希。请确认 rovozi_ffi 可用，且用户名形如 nickname.01"));
    auto asking = _rest->LookupUsernameHashAsync(*hash, ct);
    const auto response = co_await std::move(asking);
    // No answer, an answer without an id and an id that is no UUID all end as not found.
    const auto aci = response && response->Uuid ? TryParseUuid(*response->Uuid) : std::nullopt;
    if (!aci)
        co_return std::nullopt;
    const std::optional<QString> full = Core::Util::UsernameNickname::TryNormalizeFull(normalised);
    // Only a complete username is stored with the contact. Otherwise the store stays untouched and
    // the result carries the normalised text.
    if (full) {
        auto storing = _messages->SetContactUsernameAsync(Lower(*aci), full, ct);
        co_await std::move(storing);
    }
    std::optional<DirectoryLookup> found = DirectoryLookup{Lower(*aci), full.value_or(normalised), std::nullopt};
    co_return found;
}

QCoro::Task<std::optional<DirectoryLookup>> ContactCommands::LookupUsernameLinkAsync(QByteArray entropy, QUuid handle,
                                                                                     std::stop_token ct)
{
    // Tested before the request, because the answer is encrypted and could not be read without the
    // library.
    if (!_natives.Available())
        throw Corvanti::InvalidOperationException(QStringLiteral("打开用户名链接需要 rovozi_ffi。"));
    auto fetching = _rest->LookupUsernameLinkAsync(handle, ct);
    const std::optional<QByteArray> encrypted = co_await std::move(fetching);
    if (!encrypted || encrypted->isEmpty())
        co_return std::nullopt;
    const std::optional<QString> username = _natives.DecryptUsernameLink(entropy, *encrypted);
    if (!username)
        throw Corvanti::InvalidOperationException(QStringLiteral("无法解密该用户名链接。"));
    // A link only hides a username, so the decrypted name goes the same way as a typed one,
    // including storing it with the contact.
    auto looking = LookupUsernameHashAsync(*username, ct);
    std::optional<DirectoryLookup> found = co_await std::move(looking);
    co_return found;
}

QCoro::Task<Core::Models::SafetyNumber> ContactCommands::GetSafetyNumberAsync(QString conversationId,
                                                                              std::stop_token ct)
{
    return safetyNumber(std::move(conversationId), std::move(ct));
}

QCoro::Task<Core::Models::SafetyNumber> ContactCommands::safetyNumber(QString conversationId, std::stop_token ct)
{
    // The local preconditions come first: without a registered account or its public identity key
    // there is nothing to compare, and no store or network access is made.
    const auto account = _state.Account();
    if (!account)
        throw Corvanti::InvalidOperationException(QStringLiteral("Not registered"));
    if (account->AciIdentityPublicKey.isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("缺少本机身份公钥"));
    const QString id = conversationId.trimmed();
    auto reading = _messages->GetConversationAsync(id, ct);
    const std::optional<Conversation> conversation = co_await std::move(reading);
    const QString peer = conversation && conversation->ServiceId ? *conversation->ServiceId : id;
    // Tested before the general check below, which would also turn it away, so that the user
    // learns that the peer's ACI is not known yet rather than that the conversation is of the
    // wrong kind.
    if (peer.startsWith(QStringLiteral("pni:"), Qt::CaseInsensitive))
        throw Corvanti::InvalidOperationException(QStringLiteral("对方还没有 ACI，无法核对安全码。等对方来信后再试。"));
    if (peer.isEmpty() || peer.startsWith(QStringLiteral("group:"), Qt::CaseInsensitive) || !TryParseUuid(peer))
        throw Corvanti::InvalidOperationException(QStringLiteral("只能核对本机与 1:1 联系人的安全码"));

    auto loading = _messages->LoadIdentityAsync(peer, ct);
    std::optional<QByteArray> key = co_await std::move(loading);
    // An identity may be stored under the bare id or under the id with ".1" added; both are tried
    // before the service is asked.
    if (!key) {
        auto device = _messages->LoadIdentityAsync(peer + QStringLiteral(".1"), ct);
        key = co_await std::move(device);
    }
    if (!key) {
        auto fetching = _rest->GetPreKeyBundleAsync(peer, -1, ct);
        const auto bundle = co_await std::move(fetching);
        // A bundle without an identity key leaves the key unset and leads to the error below. A
        // received key is saved under the bare id, where the next call finds it at the first try.
        if (bundle && bundle->IdentityKey && !bundle->IdentityKey->trimmed().isEmpty()) {
            key = Core::Util::RovoziBase64::Decode(*bundle->IdentityKey, QStringLiteral("identityKey"));
            auto saving = _messages->SaveIdentityAsync(peer, *key, ct);
            co_await std::move(saving);
        }
    }
    if (!key)
        throw Corvanti::InvalidOperationException(
            QStringLiteral("还没有对方的身份密钥。先发一条消息或等对方来信后再核对。"));
    // The local side comes first, then the remote one, each as account id followed by public key.
    // The ids go in as bytes, not as text, so their letter case has no influence.
    const auto fingerprint =
        _natives.Fingerprint(UuidBytes(account->Aci), account->AciIdentityPublicKey, UuidBytes(peer), *key);
    if (!fingerprint)
        throw Corvanti::InvalidOperationException(QStringLiteral("无法生成安全码。请确认 rovozi_ffi 可用。"));
    co_return Core::Models::SafetyNumber{peer, FormatSafetyNumber(fingerprint->DisplayString),
                                         fingerprint->ScannableEncoding};
}

QCoro::Task<Core::Models::IdentityTrust> ContactCommands::GetIdentityTrustAsync(QString conversationId,
                                                                                std::stop_token ct)
{
    auto resolving = TryResolveDirectAciAsync(*_messages, conversationId, ct);
    const std::optional<QString> aci = co_await std::move(resolving);
    // Conversations that do not resolve to a single account, such as groups, have no identity to
    // judge and report None instead of failing.
    if (!aci)
        co_return Core::Models::IdentityTrust::None;
    auto reading = _messages->GetIdentityTrustAsync(*aci, ct);
    const Core::Models::IdentityTrust trust = co_await std::move(reading);
    co_return trust;
}

QCoro::Task<void> ContactCommands::MarkIdentityVerifiedAsync(QString conversationId, bool verified, std::stop_token ct)
{
    auto resolving = TryResolveDirectAciAsync(*_messages, conversationId, ct);
    const std::optional<QString> aci = co_await std::move(resolving);
    // Nothing is marked and nothing is raised when no account can be resolved, so the caller does
    // not learn that the call had no effect.
    if (!aci)
        co_return;
    auto marking = _messages->MarkIdentityVerifiedAsync(*aci, verified, ct);
    co_await std::move(marking);
}

} // namespace Quelvan::Client::Contacts
