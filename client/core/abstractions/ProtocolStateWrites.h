#pragma once
// Protocol-state writes held back in memory (StagedProtocolStore) so that the store can commit them
// in one transaction together with what the decrypted messages yielded. The last write of a key wins;
// a removed pre-key is an empty optional.

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

namespace Quelvan::Core::Abstractions {

struct ProtocolStateWrites {
    QMap<QString, QByteArray> Sessions;
    QMap<QString, QByteArray> Identities;
    QMap<quint32, std::optional<QByteArray>> PreKeys;
    QMap<quint32, QByteArray> SignedPreKeys;
    QMap<quint32, std::optional<QByteArray>> KyberPreKeys;
    // (address, distribution id) -> record
    QMap<QPair<QString, QByteArray>, QByteArray> SenderKeys;

    bool IsEmpty() const
    {
        return Sessions.isEmpty() && Identities.isEmpty() && PreKeys.isEmpty() && SignedPreKeys.isEmpty() &&
               KyberPreKeys.isEmpty() && SenderKeys.isEmpty();
    }
};

} // namespace Quelvan::Core::Abstractions
