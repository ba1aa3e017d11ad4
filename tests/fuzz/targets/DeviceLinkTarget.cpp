// What another device of the account or a link hands over: the contacts sync stream, provisioning
// envelopes (raw, and messages sealed to our own linking key so the reading of their fields is
// reached), encrypted device names, and group invite links.
#include "client/net/crypto/ciphers/DeviceNameCipher.h"
#include "client/net/crypto/links/GroupInviteLinkCodec.h"
#include "client/net/crypto/links/LinkDeviceUrl.h"
#include "client/net/crypto/primitives/Curve25519.h"
#include "client/net/crypto/provisioning/ProvisioningCipher.h"
#include "client/schema/ContactSyncStream.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include "DeviceMessages.pb.h"
#include "DeviceName.pb.h"

namespace Corvanti::Fuzz {

namespace Crypto = Quelvan::Protocol::Crypto;

namespace {

// One cipher lasts for the whole process, because what EncryptForTests seals has to be opened by
// the same object's Decrypt. The runs and the seeds both get it here, so EnsureKeyPair has been
// called before either uses it.
Crypto::ProvisioningCipher &linkingCipher()
{
    static Crypto::ProvisioningCipher cipher;
    cipher.EnsureKeyPair();
    return cipher;
}

// Generated on first use and then kept: the device name seed is sealed to this pair's public half
// and mode 3 opens it with the private half, so a new pair per call would break the match.
const Crypto::Curve25519KeyPair &identity()
{
    static const Crypto::Curve25519KeyPair pair = Crypto::Curve25519::GenerateKeyPair();
    return pair;
}

} // namespace

void RunDeviceLink(QByteArrayView data)
{
    InputReader in(data);
    // The first byte picks the path by its remainder, so 7 reaches the same case as 2. Empty input
    // reads as 0 and goes to the contact stream with no bytes.
    const quint8 mode = in.byte();
    const QByteArray bytes = in.rest();
    switch (mode % 5) {
    case 0: {
        // Not wrapped in RejectingCleanly like the other paths: a bad stream has to come back as
        // an empty result, since even one of our own exceptions would escape the target from here.
        const auto records =
            Quelvan::Schema::readContactSyncStream(std::string_view(bytes.constData(), size_t(bytes.size())));
        if (records)
            for (const auto &record : *records)
                (void)record.ByteSizeLong();
        break;
    }
    case 1:
        RejectingCleanly([&] { (void)linkingCipher().Decrypt(bytes); });
        break;
    case 2:
        // The input here is the unsealed message, and bytes that do not parse as one end the run
        // as a pass.
        RejectingCleanly([&] {
            rovoziservice::ProvisionMessage message;
            if (!message.ParseFromArray(bytes.constData(), int(bytes.size())))
                return;
            (void)linkingCipher().Decrypt(linkingCipher().EncryptForTests(message));
        });
        break;
    case 3:
        RejectingCleanly([&] { (void)Crypto::DeviceNameCipher::Decrypt(bytes, identity().PrivateKey()); });
        break;
    default: {
        const QString text = QString::fromUtf8(bytes);
        QByteArray masterKey, password;
        RejectingCleanly([&] { (void)Crypto::GroupInviteLinkCodec::TryParse(text, masterKey, password); });
        // Wrapped on its own, so a link refused by an exception still lets the same text reach
        // this call.
        RejectingCleanly([&] { (void)Crypto::LinkDeviceUrl::NormalizeDeviceName(text); });
        break;
    }
    }
}

QList<QByteArray> DeviceLinkSeeds()
{
    QList<QByteArray> seeds;
    {
        std::string stream;
        for (int i = 0; i < 2; ++i) {
            rovoziservice::ContactDetails details;
            details.set_aci("aaaaaaaa-0000-4000-8000-00000000000" + std::to_string(i + 1));
            details.set_name(i == 0 ? "Alice" : "Bob");
            if (i == 0) {
                details.mutable_avatar()->set_contenttype("image/png");
                // Must equal the count of bytes added after the first record below, 0x89 and the
                // letters PNG, which the record's own length leaves out.
                details.mutable_avatar()->set_length(4);
            }
            const std::string record = details.SerializeAsString();
            // The length is a single byte, so the record has to stay short: the cast would drop
            // the high bits of a size above 255.
            stream += char(record.size());
            stream += record;
            if (i == 0)
                stream += "\x89PNG";
        }
        seeds << QByteArray(1, char(0)) + QByteArray::fromStdString(stream);
    }
    {
        rovoziservice::ProvisionMessage message;
        const auto aci = Crypto::Curve25519::GenerateKeyPair();
        message.set_aciidentitykeypublic(aci.SerializePublicKey().toStdString());
        message.set_aciidentitykeyprivate(aci.PrivateKey().toStdString());
        message.set_aci("aaaaaaaa-0000-4000-8000-000000000001");
        message.set_pni("PNI:bbbbbbbb-0000-4000-8000-000000000002");
        message.set_number("+15550000001");
        message.set_provisioningcode("123456");
        message.set_profilekey(std::string(32, 'p'));
        message.set_readreceipts(true);
        message.set_provisioningversion(1);
        message.set_masterkey(std::string(32, 'm'));
        const QByteArray plain = QByteArray::fromStdString(message.SerializeAsString());
        seeds << QByteArray(1, char(2)) + plain;
        // The same message as the seed before, but sealed already, since mode 1 hands its bytes
        // straight to Decrypt.
        seeds << QByteArray(1, char(1)) +
                     QByteArray::fromStdString(linkingCipher().EncryptForTests(message).SerializeAsString());
    }
    seeds << QByteArray(1, char(3)) +
                 Crypto::DeviceNameCipher::Encrypt(QStringLiteral("Desk"), identity().SerializePublicKey());
    seeds << QByteArray(1, char(4)) + Crypto::GroupInviteLinkCodec::Format(QByteArray(32, 'k'), "pw").toUtf8();
    return seeds;
}

} // namespace Corvanti::Fuzz
