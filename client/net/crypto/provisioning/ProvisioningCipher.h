#pragma once
// One device-linking attempt: the ephemeral X25519 key pair that the link-device address publishes, and
// the decryption of the provisioning envelope the primary device sends back.

#include "client/net/crypto/primitives/Curve25519.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string>
#include <utility>

namespace rovoziservice {
class ProvisionEnvelope;
class ProvisionMessage;
} // namespace rovoziservice

namespace Quelvan::Protocol::Crypto {

struct ProvisionDecryptResult {
    Curve25519KeyPair AciKeyPair;
    std::optional<Curve25519KeyPair> PniKeyPair;
    std::optional<QString> Number;
    QString Aci; // lower-case hyphenated UUID
    QString Pni; // "PNI:" + lower-case hyphenated UUID
    std::optional<QString> ProvisioningCode;
    std::optional<QString> UserAgent;
    bool ReadReceipts = false;
    std::optional<QByteArray> ProfileKey;
    std::optional<QByteArray> MasterKey;
    std::optional<QString> AccountEntropyPool;
    std::optional<QByteArray> MediaRootBackupKey;
    std::optional<QByteArray> EphemeralBackupKey;
};

class ProvisioningCipher {
public:
    ProvisioningCipher() = default;

    void EnsureKeyPair();
    QByteArray GetPublicKeySerialized();
    QString GetPublicKeyBase64();

    ProvisionDecryptResult Decrypt(QByteArrayView envelopeBytes);
    ProvisionDecryptResult Decrypt(const rovoziservice::ProvisionEnvelope &envelope);
    // The inverse of Decrypt, addressed to this cipher's own key pair.
    rovoziservice::ProvisionEnvelope EncryptForTests(const rovoziservice::ProvisionMessage &message);

    // (aci, pni) from the binary ids when both are set, else from the text ids.
    static std::pair<QString, QString> ResolveServiceIds(const rovoziservice::ProvisionMessage &message);
    static QString NormalizeAci(const std::optional<QString> &raw);
    static QString NormalizePni(const std::optional<QString> &raw);
    static QString FormatRfc4122Uuid(QByteArrayView bytes);
    static std::optional<QString> NullIfEmpty(const std::string &value);
    static std::optional<QByteArray> ToOptionalBytes(const std::string &bytes);

private:
    std::optional<Curve25519KeyPair> _keyPair;
};

} // namespace Quelvan::Protocol::Crypto
