#include "client/net/crypto/provisioning/ProvisioningCipher.h"

#include "client/net/crypto/provisioning/ProvisioningCrypto.h"
#include "common/Errors.h"
#include "common/Identifiers.h"
#include "common/crypto/Crypto.h"

#include "DeviceMessages.pb.h"

namespace Quelvan::Protocol::Crypto {

namespace {

constexpr qsizetype MinBodyLength = 1 + 16 + 32;

QByteArrayView view(const std::string &s)
{
    return QByteArrayView(s.data(), qsizetype(s.size()));
}

std::string toStd(QByteArrayView b)
{
    return std::string(b.data(), size_t(b.size()));
}

// An id of the message (32 digits or 8-4-4-4-12, bare or bracketed) as lower-case 8-4-4-4-12 text.
std::optional<QString> parseUuid(const QString &raw)
{
    return Corvanti::Uuid::TryCanonical(raw, Corvanti::Uuid::DigitForms);
}

} // namespace

void ProvisioningCipher::EnsureKeyPair()
{
    if (!_keyPair)
        _keyPair = Curve25519::GenerateKeyPair();
}

QByteArray ProvisioningCipher::GetPublicKeySerialized()
{
    EnsureKeyPair();
    return _keyPair->SerializePublicKey();
}

QString ProvisioningCipher::GetPublicKeyBase64()
{
    return QString::fromLatin1(GetPublicKeySerialized().toBase64());
}

ProvisionDecryptResult ProvisioningCipher::Decrypt(QByteArrayView envelopeBytes)
{
    rovoziservice::ProvisionEnvelope envelope;
    if (!envelope.ParseFromArray(envelopeBytes.data(), int(envelopeBytes.size())))
        throw Corvanti::InvalidOperationException(QStringLiteral("ProvisionEnvelope could not be parsed"));
    return Decrypt(envelope);
}

ProvisionDecryptResult ProvisioningCipher::Decrypt(const rovoziservice::ProvisionEnvelope &envelope)
{
    if (envelope.publickey().empty())
        throw Corvanti::InvalidOperationException(QStringLiteral("Missing publicKey in ProvisionEnvelope"));
    if (envelope.body().empty())
        throw Corvanti::InvalidOperationException(QStringLiteral("Missing body in ProvisionEnvelope"));
    EnsureKeyPair();
    const QByteArrayView body = view(envelope.body());
    if (body.size() < MinBodyLength || quint8(body[0]) != 0x01)
        throw Corvanti::InvalidOperationException(QStringLiteral("Bad version number on ProvisioningMessage"));

    const QByteArray shared = Curve25519::CalculateAgreement(view(envelope.publickey()), _keyPair->PrivateKey());
    const auto [cipherKey, macKey, third] = ProvisioningCrypto::DeriveProvisioningSecrets(shared);
    const qsizetype macAt = body.size() - 32;
    const QByteArray mac = ProvisioningCrypto::HmacSha256(macKey, body.first(macAt));
    if (mac.size() < 32)
        throw Corvanti::CryptographicException(QStringLiteral("Bad MAC length"));
    if (!Corvanti::Crypto::constantTimeEquals(QByteArrayView(mac).first(32), body.sliced(macAt)))
        throw Corvanti::CryptographicException(QStringLiteral("Bad MAC"));

    const QByteArray plaintext =
        ProvisioningCrypto::DecryptAes256CbcPkcsPadding(cipherKey, body.sliced(17, macAt - 17), body.sliced(1, 16));
    rovoziservice::ProvisionMessage message;
    if (!message.ParseFromArray(plaintext.constData(), int(plaintext.size())))
        throw Corvanti::InvalidOperationException(QStringLiteral("ProvisionMessage could not be parsed"));

    if (message.aciidentitykeyprivate().empty())
        throw Corvanti::InvalidOperationException(QStringLiteral("Missing aciKeyPrivate in ProvisionMessage"));
    std::optional<Curve25519KeyPair> pniKeyPair;
    if (!message.pniidentitykeyprivate().empty())
        pniKeyPair = Curve25519::CreateKeyPair(view(message.pniidentitykeyprivate()));
    auto aciKeyPair = Curve25519::CreateKeyPair(view(message.aciidentitykeyprivate()));
    auto [aci, pni] = ResolveServiceIds(message);
    ProvisionDecryptResult result{
        .AciKeyPair = std::move(aciKeyPair),
        .PniKeyPair = std::move(pniKeyPair),
        .Number = NullIfEmpty(message.number()),
        .Aci = std::move(aci),
        .Pni = std::move(pni),
        .ProvisioningCode = NullIfEmpty(message.provisioningcode()),
        .UserAgent = NullIfEmpty(message.useragent()),
        .ReadReceipts = message.readreceipts(),
        .ProfileKey = ToOptionalBytes(message.profilekey()),
        .MasterKey = ToOptionalBytes(message.masterkey()),
        .AccountEntropyPool = NullIfEmpty(message.accountentropypool()),
        .MediaRootBackupKey = ToOptionalBytes(message.mediarootbackupkey()),
        .EphemeralBackupKey = ToOptionalBytes(message.ephemeralbackupkey()),
    };
    return result;
}

rovoziservice::ProvisionEnvelope ProvisioningCipher::EncryptForTests(const rovoziservice::ProvisionMessage &message)
{
    EnsureKeyPair();
    const Curve25519KeyPair ephemeral = Curve25519::GenerateKeyPair();
    const QByteArray shared = Curve25519::CalculateAgreement(_keyPair->SerializePublicKey(), ephemeral.PrivateKey());
    const auto [cipherKey, macKey, third] = ProvisioningCrypto::DeriveProvisioningSecrets(shared);
    const QByteArray iv = ProvisioningCrypto::GetRandomBytes(16);
    const std::string serialized = message.SerializeAsString();
    QByteArray body(1, '\x01');
    body += iv;
    body += ProvisioningCrypto::EncryptAes256CbcPkcsPadding(cipherKey, view(serialized), iv);
    body += ProvisioningCrypto::HmacSha256(macKey, body);

    rovoziservice::ProvisionEnvelope envelope;
    envelope.set_publickey(toStd(ephemeral.SerializePublicKey()));
    envelope.set_body(toStd(body));
    return envelope;
}

std::pair<QString, QString> ProvisioningCipher::ResolveServiceIds(const rovoziservice::ProvisionMessage &message)
{
    if (!message.acibinary().empty() && !message.pnibinary().empty()) {
        if (message.acibinary().size() != 16 || message.pnibinary().size() != 16)
            throw Corvanti::InvalidOperationException(QStringLiteral("aciBinary/pniBinary must be 16-byte UUIDs"));
        return {FormatRfc4122Uuid(view(message.acibinary())),
                QStringLiteral("PNI:") + FormatRfc4122Uuid(view(message.pnibinary()))};
    }
    const QString aci = QString::fromStdString(message.aci());
    const QString pni = QString::fromStdString(message.pni());
    if (aci.isEmpty() || pni.isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("Missing aci/pni in provisioning message"));
    if (!parseUuid(pni))
        throw Corvanti::InvalidOperationException(QStringLiteral("ProvisioningCipher: invalid untaggedPni"));
    return {NormalizeAci(aci), NormalizePni(QStringLiteral("PNI:") + pni)};
}

QString ProvisioningCipher::NormalizeAci(const std::optional<QString> &raw)
{
    if (raw) {
        if (const auto uuid = parseUuid(*raw))
            return *uuid;
    }
    throw Corvanti::InvalidOperationException(QStringLiteral("invalid ACI: ") + raw.value_or(QString()));
}

QString ProvisioningCipher::NormalizePni(const std::optional<QString> &raw)
{
    QString untagged = raw.value_or(QString());
    if (untagged.startsWith(QLatin1String("pni:"), Qt::CaseInsensitive))
        untagged = untagged.mid(4);
    if (const auto uuid = parseUuid(untagged))
        return QStringLiteral("PNI:") + *uuid;
    throw Corvanti::InvalidOperationException(QStringLiteral("invalid PNI: ") + raw.value_or(QString()));
}

QString ProvisioningCipher::FormatRfc4122Uuid(QByteArrayView bytes)
{
    const auto uuid = Corvanti::Uuid::TryFromBytes(bytes);
    if (!uuid)
        throw Corvanti::ArgumentException(QStringLiteral("UUID must be 16 bytes"), QStringLiteral("bytes"));
    return Corvanti::Uuid::ToText(*uuid);
}

std::optional<QString> ProvisioningCipher::NullIfEmpty(const std::string &value)
{
    if (value.empty())
        return std::nullopt;
    return QString::fromStdString(value);
}

std::optional<QByteArray> ProvisioningCipher::ToOptionalBytes(const std::string &bytes)
{
    if (bytes.empty())
        return std::nullopt;
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace Quelvan::Protocol::Crypto
