#pragma once
// The start that group requests to the storage service share: the service and the protocol library
// there, the registered account with its PNI, the group's parameters from its master key and the
// presented group credential. Each step refuses with its own text; callers run them in their own
// order, between their own checks.

#include "client/client/lifecycle/ClientState.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <stop_token>

namespace Quelvan::Core {
class RovoziServerOptions;
}

namespace Quelvan::Client::Groups {

class GroupV2SyncHandler;

namespace GroupV2Preflight {

// action: what a refusal says cannot be done ("改群", "加入群", "建群").
// officialOnly: the refusal without an official-like profile or the protocol library.
void RequireService(const Core::RovoziServerOptions &options, const QString &officialOnly, const QString &action);

// needsProfileKey: the account's own profile key is refused when missing, before the PNI.
Handlers::ClientState::AccountPtr RequireAccount(const Handlers::ClientState &state, const QString &action,
                                                 bool needsProfileKey);

struct Params {
    QByteArray Secret;
    QByteArray Public;
};
Params DeriveParams(const QByteArray &masterKey);

// The account's group credential presented for the group; refused when either is missing.
QCoro::Task<QByteArray> PresentCredentialAsync(GroupV2SyncHandler &groups, Handlers::ClientState::AccountPtr account,
                                               QByteArray secretParams, bool staging, std::stop_token ct);

} // namespace GroupV2Preflight

} // namespace Quelvan::Client::Groups
