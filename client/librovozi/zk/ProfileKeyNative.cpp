#include "client/librovozi/zk/ProfileKeyNative.h"

#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/librovozi/zk/ZkSupport.h"

namespace Quelvan::LibRovozi::Native {

using namespace Zk;

std::optional<QString> ProfileKeyNative::TryGetProfileKeyVersion(QByteArrayView profileKey, const QString &serviceId)
{
    if (!LibRovoziNative::IsAvailable() || profileKey.size() != ProfileKeyLength)
        return std::nullopt;
    QByteArray userId;
    if (!TryEncodeServiceId(serviceId, userId))
        return std::nullopt;
    return Guarded([&]() -> std::optional<QString> {
        QByteArray version = NewFixed<64>();
        LibRovoziInterop::Check(
            LibRovoziNative::ProfileKeyGetProfileKeyVersion(Out<64>(version), In<32>(profileKey), In<17>(userId)));
        while (!version.isEmpty() && version.back() == '\0')
            version.chop(1);
        return QString::fromLatin1(version);
    });
}

std::optional<QByteArray> ProfileKeyNative::TryDeriveAccessKey(QByteArrayView profileKey)
{
    if (!LibRovoziNative::IsAvailable() || profileKey.size() != ProfileKeyLength)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        QByteArray accessKey = NewFixed<16>();
        LibRovoziInterop::Check(LibRovoziNative::ProfileKeyDeriveAccessKey(Out<16>(accessKey), In<32>(profileKey)));
        return accessKey;
    });
}

std::optional<QByteArray> ProfileKeyNative::TryGetCommitment(QByteArrayView profileKey, const QString &serviceId)
{
    if (!LibRovoziNative::IsAvailable() || profileKey.size() != ProfileKeyLength)
        return std::nullopt;
    QByteArray userId;
    if (!TryEncodeServiceId(serviceId, userId))
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        QByteArray commitment = NewFixed<97>();
        LibRovoziInterop::Check(
            LibRovoziNative::ProfileKeyGetCommitment(Out<97>(commitment), In<32>(profileKey), In<17>(userId)));
        return commitment;
    });
}

bool ProfileKeyNative::TryEncodeServiceId(const QString &serviceId, QByteArray &userId)
{
    return GroupV2Native::TryEncodeServiceId(serviceId, userId);
}

} // namespace Quelvan::LibRovozi::Native
