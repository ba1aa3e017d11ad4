// Joining a group by its invite link, and the preview of the group behind a link.

#include "client/client/groups/GroupV2ManageHandler.h"
#include "client/client/groups/GroupV2Preflight.h"
#include "client/client/groups/GroupV2SyncHandler.h"
#include "client/core/models/SidecarEvent.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/net/crypto/links/GroupInviteLinkCodec.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"

#include "Groups.pb.h"

#include <QDateTime>

namespace Quelvan::Client::Groups {

using Core::Models::Conversation;
using LibRovozi::Native::GroupV2AuthNative;
using LibRovozi::Native::GroupV2Native;

namespace {

Corvanti::InvalidOperationException failure(const QString &text)
{
    return Corvanti::InvalidOperationException(text);
}

// A malformed answer becomes a FormatException here, so callers never work on a half-read message.
rovoziservice::GroupJoinInfo parseInfo(const QByteArray &bytes)
{
    rovoziservice::GroupJoinInfo info;
    if (!info.ParseFromArray(bytes.constData(), int(bytes.size())))
        throw Corvanti::FormatException(QStringLiteral("GroupJoinInfo parse failed"));
    return info;
}

// Just ADMINISTRATOR means that the join has to wait for an admin. Any other access value,
// UNSATISFIABLE included, reads as a direct join here.
bool needsApproval(const rovoziservice::GroupJoinInfo &info)
{
    return info.addfrominvitelink() == rovoziservice::AccessControl_AccessRequired_ADMINISTRATOR;
}

// The trimmed text of a blob of the expected kind; none for anything else.
std::optional<QString> decryptAttribute(const QByteArray &secret, const std::string &ciphertext,
                                        rovoziservice::GroupAttributeBlob::ContentCase kind)
{
    // An attribute that was not set arrives as an empty string, so there is nothing to decrypt and
    // the result is none, the same as for a failed decryption.
    if (ciphertext.empty())
        return std::nullopt;
    // The view borrows the bytes of the ciphertext instead of copying them, so the string has to
    // live until the call returns.
    const std::optional<QByteArray> plain =
        GroupV2Native::TryDecryptBlob(secret, QByteArrayView(ciphertext.data(), qsizetype(ciphertext.size())));
    if (!plain || plain->isEmpty())
        return std::nullopt;
    rovoziservice::GroupAttributeBlob blob;
    // The blob holds one kind of content at a time. Without the check on the kind, a description
    // sent in the title field would be read as an empty title instead of being refused.
    if (!blob.ParseFromArray(plain->constData(), int(plain->size())) || blob.content_case() != kind)
        return std::nullopt;
    // Whatever is not kTitle is read as description text, so a third kind needs its own branch
    // here before a caller may ask for it.
    const std::string &raw = kind == rovoziservice::GroupAttributeBlob::kTitle ? blob.title() : blob.descriptiontext();
    const QString text = QString::fromStdString(raw).trimmed();
    // Text of nothing but whitespace counts as absent, which lets callers put in their fallback
    // with value_or.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

QString GroupV2ManageHandler::LinkFailure()
{
    return QStringLiteral("无法识别群邀请链接。请粘贴 ") + Protocol::Crypto::GroupInviteLinkCodec::UrlPrefix() +
           QStringLiteral("… 链接。");
}

std::optional<QString> GroupV2ManageHandler::DecryptJoinTitle(const QByteArray &secretParams,
                                                              const rovoziservice::GroupJoinInfo &info)
{
    return decryptAttribute(secretParams, info.title(), rovoziservice::GroupAttributeBlob::kTitle);
}

std::optional<QString> GroupV2ManageHandler::DecryptJoinDescription(const QByteArray &secretParams,
                                                                    const rovoziservice::GroupJoinInfo &info)
{
    return decryptAttribute(secretParams, info.description(), rovoziservice::GroupAttributeBlob::kDescriptionText);
}

// Gives back the raw answer, the group's secret parameters and the auth header, in that order. The
// checks on service, link, account and parameters run before the first await, so a bad link or an
// unregistered client is refused without a request.
QCoro::Task<std::tuple<QByteArray, QByteArray, QString>> GroupV2ManageHandler::FetchJoinInfoAsync(QString url,
                                                                                                  std::stop_token ct)
{
    const QString action = QStringLiteral("加入群");
    GroupV2Preflight::RequireService(_rest->Options(), LinkOfficialOnly, action);
    QByteArray masterKey;
    QByteArray password;
    if (!Protocol::Crypto::GroupInviteLinkCodec::TryParse(url, masterKey, password))
        throw failure(LinkFailure());
    // The profile key is not asked for: the group credential rests on the account's ACI and PNI,
    // so a preview works without it. JoinInviteLinkAsync asks for it on its own.
    const Handlers::ClientState::AccountPtr account = GroupV2Preflight::RequireAccount(_state, action, false);
    const GroupV2Preflight::Params params = GroupV2Preflight::DeriveParams(masterKey);
    auto presenting = GroupV2Preflight::PresentCredentialAsync(*_groups, account, params.Secret, staging(), ct);
    const QByteArray presentation = co_await std::move(presenting);
    const QString auth = GroupV2AuthNative::FormatStorageBasicAuth(params.Public, presentation);
    // Two proofs go out together: the header shows the group credential, and the password from the
    // link shows that the caller holds a valid link.
    auto fetching = _rest->GetGroupV2JoinInfoAsync(auth, password, ct);
    const QByteArray answer = co_await std::move(fetching);
    // The parsed message is dropped on purpose of the check alone: a malformed answer throws here,
    // and the bytes handed to the callers are known to parse when they parse them again.
    parseInfo(answer);
    std::tuple<QByteArray, QByteArray, QString> result{answer, params.Secret, auth};
    co_return result;
}

// Reads the group behind the link without joining it: no change is sent, no conversation is stored
// and no event is emitted.
QCoro::Task<Core::Models::GroupJoinPreview> GroupV2ManageHandler::PreviewInviteLinkAsync(QString url,
                                                                                         std::stop_token ct)
{
    auto fetching = FetchJoinInfoAsync(url, ct);
    const std::tuple<QByteArray, QByteArray, QString> fetched = co_await std::move(fetching);
    const rovoziservice::GroupJoinInfo info = parseInfo(std::get<0>(fetched));
    const QByteArray secret = std::get<1>(fetched);
    Core::Models::GroupJoinPreview preview;
    // A title that is missing or cannot be decrypted gets a generic name, while a missing
    // description stays none, so the two can be told apart by the reader of the preview.
    preview.Title = DecryptJoinTitle(secret, info).value_or(QStringLiteral("群组"));
    preview.Description = DecryptJoinDescription(secret, info);
    preview.MemberCount = qint32(info.membercount());
    // Two separate facts: the first is the rule of the link for whoever uses it, the second says
    // that this account already has a request waiting.
    preview.RequiresAdminApproval = needsApproval(info);
    preview.AlreadyPendingApproval = info.pendingadminapproval();
    co_return preview;
}

// A group that is already stored is refreshed and returned without sending a change. Otherwise the
// join info is fetched, the member presentation is made, the change is sent with retries on
// conflict, and the new conversation is stored and announced.
QCoro::Task<GroupJoinOutcome> GroupV2ManageHandler::JoinInviteLinkAsync(QString url, std::stop_token ct)
{
    QByteArray masterKey;
    QByteArray password;
    // FetchJoinInfoAsync parses the link again for itself. The master key is needed here earlier,
    // to look for the group locally before any request goes out.
    if (!Protocol::Crypto::GroupInviteLinkCodec::TryParse(url, masterKey, password))
        throw failure(LinkFailure());
    // The profile key is required this time, because *account->ProfileKey is dereferenced below to
    // build the member presentation.
    const Handlers::ClientState::AccountPtr account =
        GroupV2Preflight::RequireAccount(_state, QStringLiteral("加入群"), true);

    // The conversation id follows from the master key alone, so the same link leads to the same
    // stored row each time.
    const QString conversationId = GroupV2Native::FromMasterKey(masterKey);
    auto looking = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> known = co_await std::move(looking);
    if (known) {
        try {
            // Forced, since an unforced call within the throttle time would return without
            // fetching anything.
            auto refreshing = _groups->RefreshAsync(conversationId, true, ct);
            co_await std::move(refreshing);
        } catch (const Corvanti::OperationCanceled &) {
            // Cancellation has to reach the caller; the general handler below swallows what it
            // catches.
            throw;
        } catch (const std::exception &) {
            // Already a member or waiting: what is stored stands.
        }
        // The refresh writes to the store, not to the copy in known, so the row is read again. If
        // it has gone in the meantime, the earlier copy is returned.
        auto rereading = _messages->GetConversationAsync(conversationId, ct);
        const std::optional<Conversation> again = co_await std::move(rereading);
        GroupJoinOutcome outcome{again.value_or(*known), std::nullopt, false};
        co_return outcome;
    }

    auto fetching = FetchJoinInfoAsync(url, ct);
    const std::tuple<QByteArray, QByteArray, QString> fetched = co_await std::move(fetching);
    rovoziservice::GroupJoinInfo info = parseInfo(std::get<0>(fetched));
    const QByteArray secret = std::get<1>(fetched);
    QString auth = std::get<2>(fetched);
    const QString title = DecryptJoinTitle(secret, info).value_or(QStringLiteral("群组"));
    // Made once, ahead of the loop: it depends on the account and the group's secret parameters,
    // not on the revision, so each retry can send it again.
    auto presenting = _groups->CreateMemberPresentationAsync(account->Aci, *account->ProfileKey, secret, staging(), ct);
    const QByteArray presentation = co_await std::move(presenting);
    const std::optional<QByteArray> source = GroupV2Native::TryEncryptServiceId(secret, account->Aci);
    // The encrypted id names the author of the change. A wrong length is refused here, before a
    // change is built around it.
    if (!source || source->size() != GroupV2Native::MemberCiphertextLength)
        throw failure(QStringLiteral("无法加密操作者 ID。"));

    qint32 revision = 0;
    bool pending = false;
    QByteArray answer;
    // The loop has no condition of its own. It ends by a break, when a request is already waiting
    // or the change is accepted, or by an exception.
    for (int attempt = 1;; ++attempt) {
        if (attempt > 1) {
            // The group moved on: read its current revision and rule again.
            auto refetching = FetchJoinInfoAsync(url, ct);
            const std::tuple<QByteArray, QByteArray, QString> newer = co_await std::move(refetching);
            info = parseInfo(std::get<0>(newer));
            auth = std::get<2>(newer);
        }
        // A change carries the revision it creates, one above the current one. With the group at
        // version 7 it is sent as 8; if someone else takes 8 first, the next round reads 8 and
        // sends 9.
        revision = qint32(info.version() + 1);
        pending = needsApproval(info) || info.pendingadminapproval();
        if (info.pendingadminapproval()) {
            // An earlier request is still waiting; asking again would fail.
            pending = true;
            // An empty answer makes the outcome below carry no group change.
            answer.clear();
            break;
        }
        rovoziservice::GroupChange_Actions actions;
        actions.set_sourceuserid(source->toStdString());
        actions.set_version(quint32(revision));
        // The rule was read again for this round, so a retry can switch from a direct join to a
        // request when the link's access has changed in between.
        if (pending) {
            actions.add_addmemberspendingadminapproval()->mutable_added()->set_presentation(presentation.toStdString());
        } else {
            auto *add = actions.add_addmembers();
            add->mutable_added()->set_role(rovoziservice::Member_Role_DEFAULT);
            add->mutable_added()->set_presentation(presentation.toStdString());
            add->set_joinfrominvitelink(true);
        }
        const QByteArray body = QByteArray::fromStdString(actions.SerializeAsString());
        bool conflict = false;
        try {
            auto patching = _rest->PatchGroupV2Async(auth, body, ct, password);
            answer = co_await std::move(patching);
        } catch (const Net::Http::RovoziApiException &e) {
            // A 409 says that the revision was taken by another change. With MaxAttempts at 3,
            // conflicts in rounds one and two lead to a new round and the third is thrown on;
            // other status codes are thrown at once.
            if (e.StatusCode() != 409 || attempt >= MaxAttempts)
                throw;
            // C++ does not allow co_await inside a catch handler, so the conflict is only noted
            // here and the new fetch happens at the top of the next round.
            conflict = true;
        }
        if (!conflict)
            break;
    }

    Conversation conversation;
    conversation.Id = conversationId;
    // The service id carries the master key, from which GroupV2SyncHandler::TryMasterKey recovers
    // it for later refreshes.
    conversation.ServiceId = GroupV2Native::MasterKeyServiceId(masterKey);
    conversation.Title = title;
    conversation.LastMessagePreview = pending ? PendingPreview : JoinedPreview;
    conversation.LastMessageAtMs = nowMs();
    conversation.IsGroup = true;
    // Stored before the event goes out, so that a listener which reads the conversation on the
    // event finds it.
    auto storing = _messages->UpsertConversationAsync(conversation, ct);
    co_await std::move(storing);
    auto emitting =
        _state.EmitAsync(Core::Models::SidecarEvent(Core::Models::SidecarEvent::ConversationUpdated{conversation}), ct);
    co_await std::move(emitting);

    GroupJoinOutcome outcome{conversation, std::nullopt, pending};
    // A pending request has not made the account a member, so there is no change to hand on; the
    // same goes for an empty answer.
    if (!pending && !answer.isEmpty())
        outcome.Change = GroupChangeResult{ExtractGroupChangeBytes(answer), revision, true, {}};
    co_return outcome;
}

} // namespace Quelvan::Client::Groups
