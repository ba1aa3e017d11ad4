#include "client/librovozi/managed/SessionState.h"

#include "common/Errors.h"
#include "common/Json.h"

using Quelvan::LibRovozi::Managed::SessionState;
using Quelvan::LibRovozi::Managed::SkippedMessageKey;

CORVANTI_JSON_RECORD(SkippedMessageKey, RatchetKey, Counter, MessageKey)
CORVANTI_JSON_RECORD(SessionState, RegistrationId, RootKey, SendChainKey, ReceiveChainKey, SendCounter, ReceiveCounter,
                     TheirIdentityKey, TheirRatchetKey, OurEphemeralPrivate, OurEphemeralPublic, TheirSignedPreKeyId,
                     TheirPreKeyId, IsPreKeySession, ReceiveRootKey, ReceiveRatchetKey, SeenBootstrapKeys,
                     SkippedMessageKeys)

namespace Quelvan::LibRovozi::Managed {

namespace {

namespace Json = Corvanti::Json;

} // namespace

qsizetype SessionState::FindSkippedKey(const QByteArray &ratchetKey, qint32 counter) const
{
    for (qsizetype i = 0; i < SkippedMessageKeys.size(); ++i)
        if (SkippedMessageKeys[i].Counter == counter && SkippedMessageKeys[i].RatchetKey == ratchetKey)
            return i;
    return -1;
}

QByteArray SessionState::Encode(const SessionState &state)
{
    return Json::toText(state, Json::Formats::ClientStored);
}

SessionState SessionState::Decode(const QByteArray &raw)
{
    const Json::Value j = Json::parse(raw);
    if (j.is_null())
        throw Corvanti::InvalidOperationException(QStringLiteral("Corrupt session"));
    return Json::read<SessionState>(j, Json::Formats::ClientStored);
}

} // namespace Quelvan::LibRovozi::Managed
