#include "client/net/crypto/provisioning/ProvisioningCipher.h"
#include "client/net/crypto/links/LinkDeviceUrl.h"
#include "client/net/crypto/provisioning/ProvisioningCrypto.h"

#include "tests/client/net/crypto/CryptoTestSupport.h"

#include "DeviceMessages.pb.h"

#include <QUrl>

using namespace Quelvan::Protocol::Crypto;
using namespace CryptoTest;

namespace {

std::string bytes(const QByteArray &b)
{
    return b.toStdString();
}

QByteArray fromStd(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

const QByteArray AciPrivate = pattern(32, 11);
const QByteArray PniPrivate = pattern(32, 12);

rovoziservice::ProvisionMessage fullMessage()
{
    rovoziservice::ProvisionMessage m;
    m.set_aciidentitykeypublic("not read");
    m.set_aciidentitykeyprivate(bytes(AciPrivate));
    m.set_pniidentitykeyprivate(bytes(PniPrivate));
    m.set_number("+8613800000000");
    m.set_provisioningcode("code-1");
    m.set_useragent("Phone/1.0");
    m.set_profilekey(bytes(pattern(32, 13)));
    m.set_readreceipts(true);
    m.set_aci("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    m.set_pni("11112222333344445555666677778888");
    m.set_provisioningversion(1);
    m.set_masterkey(bytes(pattern(32, 14)));
    m.set_ephemeralbackupkey(bytes(pattern(32, 15)));
    m.set_accountentropypool("0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqr");
    m.set_mediarootbackupkey(bytes(pattern(32, 16)));
    return m;
}

// An envelope for cipher whose body is built by hand from the given parts.
rovoziservice::ProvisionEnvelope handMadeEnvelope(ProvisioningCipher &cipher, const QByteArray &iv,
                                                  const QByteArray &ciphertext)
{
    const Curve25519KeyPair ephemeral = Curve25519::GenerateKeyPair();
    const QByteArray shared = Curve25519::CalculateAgreement(cipher.GetPublicKeySerialized(), ephemeral.PrivateKey());
    const auto [cipherKey, macKey, third] = ProvisioningCrypto::DeriveProvisioningSecrets(shared);
    QByteArray body = QByteArray(1, '\x01') + iv + ciphertext;
    body += ProvisioningCrypto::HmacSha256(macKey, body);
    rovoziservice::ProvisionEnvelope envelope;
    envelope.set_publickey(bytes(ephemeral.SerializePublicKey()));
    envelope.set_body(bytes(body));
    return envelope;
}

} // namespace

TEST(ProvisioningCipher, RoundTripReturnsEveryField)
{
    ProvisioningCipher cipher;
    const auto envelope = cipher.EncryptForTests(fullMessage());
    EXPECT_EQ(envelope.publickey().size(), 33u);
    EXPECT_EQ(envelope.publickey()[0], '\x05');

    for (const auto &r : {cipher.Decrypt(envelope), cipher.Decrypt(fromStd(envelope.SerializeAsString()))}) {
        // The key pairs are rebuilt from the private keys; the public key in the message is not read.
        EXPECT_EQ(r.AciKeyPair, Curve25519::CreateKeyPair(AciPrivate));
        ASSERT_TRUE(r.PniKeyPair);
        EXPECT_EQ(*r.PniKeyPair, Curve25519::CreateKeyPair(PniPrivate));
        EXPECT_EQ(r.Number, QStringLiteral("+8613800000000"));
        EXPECT_EQ(r.Aci, QStringLiteral("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));
        EXPECT_EQ(r.Pni, QStringLiteral("PNI:11112222-3333-4444-5555-666677778888"));
        EXPECT_EQ(r.ProvisioningCode, QStringLiteral("code-1"));
        EXPECT_EQ(r.UserAgent, QStringLiteral("Phone/1.0"));
        EXPECT_TRUE(r.ReadReceipts);
        EXPECT_EQ(r.ProfileKey, pattern(32, 13));
        EXPECT_EQ(r.MasterKey, pattern(32, 14));
        EXPECT_EQ(r.EphemeralBackupKey, pattern(32, 15));
        EXPECT_EQ(r.AccountEntropyPool,
                  QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqr"));
        EXPECT_EQ(r.MediaRootBackupKey, pattern(32, 16));
    }
}

TEST(ProvisioningCipher, EmptyFieldsAreNone)
{
    auto message = fullMessage();
    message.set_number("");
    message.set_profilekey("");
    message.clear_pniidentitykeyprivate();
    message.clear_useragent();
    message.clear_readreceipts();
    ProvisioningCipher cipher;
    const auto r = cipher.Decrypt(cipher.EncryptForTests(message));
    EXPECT_EQ(r.Number, std::nullopt);
    EXPECT_EQ(r.ProfileKey, std::nullopt);
    EXPECT_EQ(r.PniKeyPair, std::nullopt);
    EXPECT_EQ(r.UserAgent, std::nullopt);
    EXPECT_FALSE(r.ReadReceipts);

    message.clear_aciidentitykeyprivate();
    expectFailure<Corvanti::InvalidOperationException>([&] { cipher.Decrypt(cipher.EncryptForTests(message)); },
                                                       QStringLiteral("Missing aciKeyPrivate in ProvisionMessage"));
}

TEST(ProvisioningCipher, EnvelopeChecks)
{
    ProvisioningCipher cipher;
    const auto good = cipher.EncryptForTests(fullMessage());
    const QByteArray body = fromStd(good.body());

    auto withBody = [&](const QByteArray &b, const std::string &publicKey) {
        rovoziservice::ProvisionEnvelope e;
        e.set_publickey(publicKey);
        e.set_body(bytes(b));
        return e;
    };
    const QString version = QStringLiteral("Bad version number on ProvisioningMessage");
    // The version check runs before the key agreement: an unusable public key is never reached.
    expectFailure<Corvanti::InvalidOperationException>([&] { cipher.Decrypt(withBody(body.first(48), "xx")); },
                                                       version);
    QByteArray v2 = body;
    v2[0] = '\x02';
    expectFailure<Corvanti::InvalidOperationException>([&] { cipher.Decrypt(withBody(v2, "xx")); }, version);

    expectFailure<Corvanti::InvalidOperationException>([&] { cipher.Decrypt(withBody(body, "")); },
                                                       QStringLiteral("Missing publicKey in ProvisionEnvelope"));
    expectFailure<Corvanti::InvalidOperationException>([&] { cipher.Decrypt(withBody({}, good.publickey())); },
                                                       QStringLiteral("Missing body in ProvisionEnvelope"));

    for (qsizetype at : {qsizetype(1), qsizetype(16), qsizetype(17), body.size() - 33, body.size() - 1}) {
        QByteArray tampered = body;
        tampered[at] = char(tampered[at] ^ 0x01);
        expectFailure<Corvanti::CryptographicException>([&] { cipher.Decrypt(withBody(tampered, good.publickey())); },
                                                        QStringLiteral("Bad MAC"));
    }
    // Another cipher (another key) sees a wrong MAC too.
    ProvisioningCipher other;
    expectFailure<Corvanti::CryptographicException>([&] { other.Decrypt(good); }, QStringLiteral("Bad MAC"));
    // After a failure the same cipher still decrypts.
    EXPECT_EQ(cipher.Decrypt(good).UserAgent, QStringLiteral("Phone/1.0"));
}

TEST(ProvisioningCipher, ShortestBodyFailsInTheDecryptor)
{
    ProvisioningCipher cipher;
    // Version, IV, no ciphertext, valid MAC: 49 bytes pass the version and MAC checks.
    const auto envelope = handMadeEnvelope(cipher, pattern(16), {});
    ASSERT_EQ(envelope.body().size(), 49u);
    EXPECT_THROW(cipher.Decrypt(envelope), Corvanti::CryptographicException);
    try {
        cipher.Decrypt(envelope);
    } catch (const Corvanti::CryptographicException &e) {
        EXPECT_NE(e.message(), QStringLiteral("Bad MAC"));
    }
}

TEST(ProvisioningCipher, ServiceIds)
{
    const QByteArray aciBin = unhex("00112233445566778899aabbccddeeff");
    const QByteArray pniBin = unhex("ffeeddccbbaa99887766554433221100");
    auto message = fullMessage();
    message.set_acibinary(bytes(aciBin));
    message.set_pnibinary(bytes(pniBin));
    // Both binary ids win over the text fields.
    EXPECT_EQ(ProvisioningCipher::ResolveServiceIds(message),
              std::make_pair(QStringLiteral("00112233-4455-6677-8899-aabbccddeeff"),
                             QStringLiteral("PNI:ffeeddcc-bbaa-9988-7766-554433221100")));
    message.set_pnibinary(bytes(pniBin.first(15)));
    expectFailure<Corvanti::InvalidOperationException>([&] { ProvisioningCipher::ResolveServiceIds(message); },
                                                       QStringLiteral("aciBinary/pniBinary must be 16-byte UUIDs"));
    // Only one binary id: the text fields are used.
    message.clear_pnibinary();
    EXPECT_EQ(ProvisioningCipher::ResolveServiceIds(message).first,
              QStringLiteral("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));

    struct Case {
        const char *aci, *pni;
        QString error;
    } failures[] = {
        {"", "11112222-3333-4444-5555-666677778888", QStringLiteral("Missing aci/pni in provisioning message")},
        {"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", "", QStringLiteral("Missing aci/pni in provisioning message")},
        {"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", "PNI:11112222-3333-4444-5555-666677778888",
         QStringLiteral("ProvisioningCipher: invalid untaggedPni")},
        {"not-a-uuid", "11112222-3333-4444-5555-666677778888", QStringLiteral("invalid ACI: not-a-uuid")},
    };
    for (const auto &f : failures) {
        message.clear_acibinary();
        message.set_aci(f.aci);
        message.set_pni(f.pni);
        expectFailure<Corvanti::InvalidOperationException>([&] { ProvisioningCipher::ResolveServiceIds(message); },
                                                           f.error);
    }
    message.set_aci(" (0A1B2C3D4E5F60718293A4B5C6D7E8F9) ");
    message.set_pni("{11112222-3333-4444-5555-666677778888}");
    EXPECT_EQ(ProvisioningCipher::ResolveServiceIds(message),
              std::make_pair(QStringLiteral("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"),
                             QStringLiteral("PNI:11112222-3333-4444-5555-666677778888")));
}

TEST(ProvisioningCipher, Normalisers)
{
    EXPECT_EQ(ProvisioningCipher::NormalizePni(QStringLiteral("pNi:11112222-3333-4444-5555-66667777888A")),
              QStringLiteral("PNI:11112222-3333-4444-5555-66667777888a"));
    EXPECT_EQ(ProvisioningCipher::NormalizePni(QStringLiteral("11112222333344445555666677778888")),
              QStringLiteral("PNI:11112222-3333-4444-5555-666677778888"));
    expectFailure<Corvanti::InvalidOperationException>(
        [] { ProvisioningCipher::NormalizePni(QStringLiteral("PNI:xyz")); }, QStringLiteral("invalid PNI: PNI:xyz"));
    expectFailure<Corvanti::InvalidOperationException>([] { ProvisioningCipher::NormalizeAci(std::nullopt); },
                                                       QStringLiteral("invalid ACI: "));
    for (const char *bad : {"{11112222-3333-4444-5555-666677778888)", "11112222-3333-4444-5555-6666777788889",
                            "1111222233334444555566667777888g", "11112222_3333-4444-5555-666677778888"})
        EXPECT_THROW(ProvisioningCipher::NormalizeAci(QString::fromLatin1(bad)), Corvanti::InvalidOperationException)
            << bad;
    expectFailure<Corvanti::ArgumentException>([] { ProvisioningCipher::FormatRfc4122Uuid(pattern(15)); },
                                               QStringLiteral("UUID must be 16 bytes"));
    EXPECT_EQ(ProvisioningCipher::NullIfEmpty(""), std::nullopt);
    EXPECT_EQ(ProvisioningCipher::ToOptionalBytes(""), std::nullopt);
}

TEST(ProvisioningCipher, PublishedKeyIsKeptForTheAttempt)
{
    ProvisioningCipher cipher;
    const QString base64 = cipher.GetPublicKeyBase64();
    const QByteArray key = QByteArray::fromBase64(base64.toLatin1());
    ASSERT_EQ(key.size(), 33);
    EXPECT_EQ(key[0], '\x05');
    EXPECT_EQ(cipher.GetPublicKeySerialized(), key);
    EXPECT_NE(ProvisioningCipher().GetPublicKeyBase64(), base64);

    const QString url = LinkDeviceUrl::Build(QStringLiteral("addr"), base64);
    EXPECT_TRUE(url.startsWith(QStringLiteral("rvzi://linkdevice?uuid=addr&pub_key=")));
    const QString escapedKey = url.section(QStringLiteral("pub_key="), 1).section(QLatin1Char('&'), 0, 0);
    EXPECT_FALSE(escapedKey.contains(QLatin1Char('+')) || escapedKey.contains(QLatin1Char('/')) ||
                 escapedKey.contains(QLatin1Char('=')));
    EXPECT_EQ(QUrl::fromPercentEncoding(escapedKey.toLatin1()), base64);
}
