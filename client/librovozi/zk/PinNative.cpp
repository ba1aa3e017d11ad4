#include "client/librovozi/zk/PinNative.h"

#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/ZkSupport.h"
#include "common/Errors.h"

namespace Quelvan::LibRovozi::Native {

using namespace Zk;

bool PinNative::IsSupported()
{
    return LibRovoziNative::IsAvailable();
}

QByteArray PinNative::Normalize(const QString &pin)
{
    const QString trimmed = pin.trimmed();
    if (trimmed.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("PIN 为空。"), QStringLiteral("pin"));
    bool ascii = true;
    for (QChar c : trimmed)
        if (c.unicode() > 0x7F)
            ascii = false;
    if (ascii)
        return trimmed.toUtf8();
    return trimmed.normalized(QString::NormalizationForm_KD).toUtf8();
}

std::optional<PinHashKeys> PinNative::TryHash(const QString &pin, const QString &username, QByteArrayView mrenclave)
{
    if (!IsSupported() || username.trimmed().isEmpty() || mrenclave.isEmpty())
        return std::nullopt;
    return Guarded([&]() -> std::optional<PinHashKeys> {
        const QByteArray normalized = Normalize(pin);
        OwnedHandle<Exports::rovozi_pin_hash_destroy> hash;
        WithUtf8(username, [&](const char *name) {
            LibRovoziInterop::Check(Exports::rovozi_pin_hash_from_username_mrenclave(
                hash.out(), RovoziBorrowedBuffer::From(normalized), name, RovoziBorrowedBuffer::From(mrenclave)));
        });
        PinHashKeys keys{NewFixed<32>(), NewFixed<32>()};
        LibRovoziInterop::Check(Exports::rovozi_pin_hash_access_key(Out<32>(keys.AccessKey), hash.get()));
        LibRovoziInterop::Check(Exports::rovozi_pin_hash_encryption_key(Out<32>(keys.EncryptionKey), hash.get()));
        return keys;
    });
}

std::optional<QByteArray> PinNative::TryDeriveRegistrationLock(QByteArrayView svrKey)
{
    if (!IsSupported() || svrKey.size() != 32)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        QByteArray lock = NewFixed<32>();
        LibRovoziInterop::Check(Exports::rovozi_svr_key_derive_registration_lock(Out<32>(lock), In<32>(svrKey)));
        return lock;
    });
}

QString PinNative::ToLockHex(QByteArrayView lockBytes)
{
    return Hex(lockBytes);
}

} // namespace Quelvan::LibRovozi::Native
