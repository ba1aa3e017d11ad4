#include "client/client/storage/GroupLogId.h"

#include "client/librovozi/zk/GroupV2Native.h"
#include "common/crypto/Crypto.h"

namespace Quelvan::Client::Handlers {

QString LoggableConversationId(const QString &conversationId)
{
    QByteArray masterKey;
    if (!LibRovozi::Native::GroupV2Native::TryParseMasterKey(conversationId, masterKey))
        return conversationId;
    return QStringLiteral("gkh:") + QString::fromLatin1(Corvanti::Crypto::sha256(masterKey).left(16).toHex());
}

} // namespace Quelvan::Client::Handlers
