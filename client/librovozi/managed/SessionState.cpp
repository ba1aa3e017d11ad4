#include "client/librovozi/managed/SessionState.h"

#include "common/Errors.h"
#include "common/Json.h"

using Quelvan::LibRovozi::Managed::SessionState;

CORVANTI_JSON_RECORD(SessionState, RegistrationId, RootKey, SendChainKey, ReceiveChainKey, SendCounter, ReceiveCounter,
                     TheirIdentityKey, TheirRatchetKey, OurEphemeralPrivate, OurEphemeralPublic, TheirSignedPreKeyId,
                     TheirPreKeyId, IsPreKeySession, ReceiveRootKey, ReceiveRatchetKey, SeenBootstrapKeys)

namespace Quelvan::LibRovozi::Managed {

namespace {

namespace Json = Corvanti::Json;

// Names as declared, absent values written as null, names matched exactly on reading.
Json::Options storedOptions()
{
    Json::Options o;
    o.naming = Json::Naming::AsDeclared;
    o.writeNulls = true;
    o.caseInsensitive = false;
    return o;
}

} // namespace

QByteArray SessionState::Encode(const SessionState &state)
{
    return Json::toText(state, storedOptions());
}

SessionState SessionState::Decode(const QByteArray &raw)
{
    const Json::Value j = Json::parse(raw);
    if (j.is_null())
        throw Corvanti::InvalidOperationException(QStringLiteral("Corrupt session"));
    return Json::read<SessionState>(j, storedOptions());
}

} // namespace Quelvan::LibRovozi::Managed
