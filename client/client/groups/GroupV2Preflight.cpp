/*
 * Turns a master key and the registered account into what a storage request needs, and stops at
 * the first thing that is missing. Params.Secret and the account go into PresentCredentialAsync;
 * the caller then joins the presentation with Params.Public to form its auth header. A refusal is
 * an InvalidOperationException whose text names the obstacle. No state is kept between the calls.
 */
#include "client/client/groups/GroupV2Preflight.h"

#include "client/client/groups/GroupV2SyncHandler.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "common/Errors.h"

namespace Quelvan::Client::Groups::GroupV2Preflight {

using LibRovozi::Native::GroupV2AuthNative;
using LibRovozi::Native::GroupV2Native;

namespace {

Corvanti::InvalidOperationException failure(const QString &text)
{
    return Corvanti::InvalidOperationException(text);
}

} // namespace

void RequireService(const Core::RovoziServerOptions &options, const QString &officialOnly, const QString &action)
{
    if (!options.IsOfficialLike() || !LibRovozi::Native::LibRovoziNative::IsAvailable())
        throw failure(officialOnly);
    if (!options.StorageUrl || options.StorageUrl->trimmed().isEmpty())
        throw failure(QStringLiteral("StorageUrl 未配置，无法") + action + QStringLiteral("。"));
}

Handlers::ClientState::AccountPtr RequireAccount(const Handlers::ClientState &state, const QString &action,
                                                 bool needsProfileKey)
{
    // Taken from a single snapshot, so the checks below and the caller all see the same account
    // even if the client state changes meanwhile.
    Handlers::ClientState::AccountPtr account = state.Snapshot().Account;
    if (!account)
        throw failure(QStringLiteral("Not registered"));
    // The length is checked along with the presence, so a caller that passed true may dereference
    // ProfileKey without testing it again.
    if (needsProfileKey && (!account->ProfileKey || account->ProfileKey->size() != GroupV2Native::ProfileKeyLength))
        throw failure(QStringLiteral("缺少本机 ProfileKey，无法") + action + QStringLiteral("。请重新扫码关联。"));
    if (account->Pni.trimmed().isEmpty())
        throw failure(QStringLiteral("缺少 PNI，无法") + action + QStringLiteral("。"));
    return account;
}

Params DeriveParams(const QByteArray &masterKey)
{
    // A result of the wrong length is treated like a failed derivation, so a returned Params has
    // both parts at full size.
    const std::optional<QByteArray> secret = GroupV2Native::TryGetSecretParams(masterKey);
    if (!secret || secret->size() != GroupV2Native::SecretParamsLength)
        throw failure(QStringLiteral("无法派生 GroupSecretParams"));
    const std::optional<QByteArray> publicParams = GroupV2Native::TryGetPublicParams(masterKey);
    if (!publicParams || publicParams->size() != GroupV2Native::PublicParamsLength)
        throw failure(QStringLiteral("无法派生 GroupPublicParams"));
    return Params{*secret, *publicParams};
}

// The account and the parameters are taken by value because the coroutine uses them after it has
// been suspended. groups is a reference and has to outlive the task.
QCoro::Task<QByteArray> PresentCredentialAsync(GroupV2SyncHandler &groups, Handlers::ClientState::AccountPtr account,
                                               QByteArray secretParams, bool staging, std::stop_token ct)
{
    auto crediting = groups.GetAuthCredentialAsync(account->Aci, account->Pni, ct);
    const std::optional<QByteArray> credential = co_await std::move(crediting);
    if (!credential || credential->isEmpty())
        throw failure(QStringLiteral("拿不到群认证凭证。"));
    const std::optional<QByteArray> presentation =
        GroupV2AuthNative::TryCreatePresentation(staging, secretParams, *credential);
    if (!presentation || presentation->isEmpty())
        throw failure(QStringLiteral("无法创建群认证 presentation。"));
    const QByteArray presented = *presentation;
    co_return presented;
}

} // namespace Quelvan::Client::Groups::GroupV2Preflight
