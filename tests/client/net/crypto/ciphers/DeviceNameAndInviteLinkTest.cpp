#include "client/net/crypto/ciphers/DeviceNameCipher.h"
#include "client/net/crypto/links/GroupInviteLinkCodec.h"
#include "client/net/crypto/primitives/Curve25519.h"

#include "client/core/links/InAppLinks.h"

#include "tests/client/net/crypto/CryptoTestSupport.h"

#include "DeviceName.pb.h"
#include "Groups.pb.h"

#include <QMessageAuthenticationCode>
#include <QUrl>

using namespace Quelvan::Protocol::Crypto;
using namespace CryptoTest;
namespace GroupInviteLinkText = Quelvan::Core::Util::GroupInviteLinkText;

namespace {

rovoziservice::DeviceName parseName(const QByteArray &bytes)
{
    rovoziservice::DeviceName name;
    EXPECT_TRUE(name.ParseFromArray(bytes.constData(), int(bytes.size())));
    return name;
}

QByteArray fromStd(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

QByteArray hmac(const QByteArray &key, const QByteArray &data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

QString inviteLinkOf(const QByteArray &masterKey, const QByteArray &password)
{
    rovoziservice::GroupInviteLink link;
    link.mutable_contentsv1()->set_groupmasterkey(masterKey.toStdString());
    link.mutable_contentsv1()->set_invitelinkpassword(password.toStdString());
    return GroupInviteLinkCodec::UrlPrefix() + GroupInviteLinkCodec::ToBase64Url(fromStd(link.SerializeAsString()));
}

} // namespace

TEST(DeviceNameCipher, RoundTripsWithTheIdentityKey)
{
    const Curve25519KeyPair aci = Curve25519::GenerateKeyPair();
    for (const QString &name :
         {QStringLiteral("PC"), QStringLiteral("Quelvan on desk-17"), QStringLiteral("我的电脑")}) {
        EXPECT_EQ(
            DeviceNameCipher::Decrypt(DeviceNameCipher::Encrypt(name, aci.SerializePublicKey()), aci.PrivateKey()),
            name);
        EXPECT_EQ(DeviceNameCipher::Decrypt(DeviceNameCipher::Encrypt(name, aci.PublicKeyRaw()), aci.PrivateKey()),
                  name);
    }
    const QString base64 = DeviceNameCipher::EncryptToBase64(QStringLiteral("Laptop"), aci.SerializePublicKey());
    EXPECT_EQ(DeviceNameCipher::Decrypt(QByteArray::fromBase64(base64.toLatin1()), aci.PrivateKey()),
              QStringLiteral("Laptop"));

    // Each encryption uses a new one-time key.
    const auto a = parseName(DeviceNameCipher::Encrypt(QStringLiteral("Laptop"), aci.SerializePublicKey()));
    const auto b = parseName(DeviceNameCipher::Encrypt(QStringLiteral("Laptop"), aci.SerializePublicKey()));
    EXPECT_NE(a.ephemeralpublic(), b.ephemeralpublic());
    EXPECT_NE(a.ciphertext(), b.ciphertext());
    expectFailure<Corvanti::ArgumentException>([&] { DeviceNameCipher::Encrypt(QString(), aci.SerializePublicKey()); },
                                               QStringLiteral("deviceName is required"));
}

TEST(DeviceNameCipher, LayoutMatchesAnIndependentComputation)
{
    const Curve25519KeyPair aci = Curve25519::GenerateKeyPair();
    const QByteArray name("seventeen bytes!!"); // two counter blocks
    ASSERT_EQ(name.size(), 17);
    const auto message = parseName(DeviceNameCipher::Encrypt(QString::fromLatin1(name), aci.SerializePublicKey()));
    ASSERT_EQ(message.ephemeralpublic().size(), 33u);
    EXPECT_EQ(message.ephemeralpublic()[0], '\x05');
    EXPECT_EQ(message.syntheticiv().size(), 16u);
    EXPECT_EQ(message.ciphertext().size(), 17u);

    // Keys with Qt's own HMAC, the cipher with the openssl command line.
    const QByteArray shared = Curve25519::CalculateAgreement(fromStd(message.ephemeralpublic()), aci.PrivateKey());
    const QByteArray siv = hmac(hmac(shared, "auth"), name).first(16);
    EXPECT_EQ(fromStd(message.syntheticiv()), siv);
    const QByteArray cipherKey = hmac(hmac(shared, "cipher"), siv);
    const QByteArray ciphertext = openssl({"enc", "-aes-256-ctr", "-K", QString::fromLatin1(cipherKey.toHex()), "-iv",
                                           QString::fromLatin1(QByteArray(16, '\0').toHex())},
                                          name);
    EXPECT_EQ(fromStd(message.ciphertext()), ciphertext);
}

TEST(DeviceNameCipher, AesCtrWithAnEmptyIvCountsFromZero)
{
    // A short IV is zero-filled, so an empty one, with or without a data pointer, is the zero counter; it
    // is never copied from (a null source, even for no bytes, is undefined behaviour).
    const QByteArray key = pattern(32, 3), data = pattern(40, 4);
    const QByteArray zeroCounter = openssl(
        {"enc", "-aes-256-ctr", "-K", QString::fromLatin1(key.toHex()), "-iv", QString(32, QLatin1Char('0'))}, data);
    for (const QByteArrayView iv : {QByteArrayView(), QByteArrayView("")})
        EXPECT_EQ(DeviceNameCipher::AesCtr(key, iv, data).toHex(), zeroCounter.toHex()) << (iv.data() != nullptr);
}

TEST(DeviceNameCipher, RefusesAlteredOrIncompleteNames)
{
    const Curve25519KeyPair aci = Curve25519::GenerateKeyPair();
    const auto good = parseName(DeviceNameCipher::Encrypt(QStringLiteral("Desktop"), aci.SerializePublicKey()));
    const QString mismatch = QStringLiteral("DeviceName synthetic IV mismatch");

    auto altered = good;
    altered.mutable_ciphertext()->at(2) ^= 0x01;
    expectFailure<Corvanti::CryptographicException>(
        [&] { DeviceNameCipher::Decrypt(fromStd(altered.SerializeAsString()), aci.PrivateKey()); }, mismatch);
    altered = good;
    altered.mutable_syntheticiv()->push_back('\0');
    expectFailure<Corvanti::CryptographicException>(
        [&] { DeviceNameCipher::Decrypt(fromStd(altered.SerializeAsString()), aci.PrivateKey()); }, mismatch);
    expectFailure<Corvanti::CryptographicException>(
        [&] {
            DeviceNameCipher::Decrypt(fromStd(good.SerializeAsString()), Curve25519::GenerateKeyPair().PrivateKey());
        },
        mismatch);

    for (int field = 0; field < 3; ++field) {
        auto incomplete = good;
        (field == 0   ? incomplete.clear_ephemeralpublic()
         : field == 1 ? incomplete.clear_syntheticiv()
                      : incomplete.clear_ciphertext());
        expectFailure<Corvanti::InvalidOperationException>(
            [&] { DeviceNameCipher::Decrypt(fromStd(incomplete.SerializeAsString()), aci.PrivateKey()); },
            QStringLiteral("DeviceName protobuf incomplete"));
    }
}

TEST(GroupInviteLinkCodec, FormatAndParse)
{
    for (int seed = 0; seed < 8; ++seed) {
        const QByteArray masterKey = pattern(32, seed * 5), password = pattern(1 + seed * 7, seed);
        const QString link = GroupInviteLinkCodec::Format(masterKey, password);
        EXPECT_TRUE(link.startsWith(GroupInviteLinkCodec::UrlPrefix()));
        EXPECT_EQ(GroupInviteLinkText::TryExtract(QStringLiteral("join ") + link), link);
        EXPECT_EQ(link, inviteLinkOf(masterKey, password));
        // The Base64 text after the prefix uses the URL-safe alphabet without padding.
        const QString fragment = link.section(QLatin1Char('#'), 1);
        EXPECT_FALSE(link.contains(QLatin1Char('=')) || fragment.contains(QLatin1Char('+')) ||
                     fragment.contains(QLatin1Char('/')))
            << link.toStdString();
        const QString forms[] = {link,
                                 link + "==",
                                 fragment,
                                 QStringLiteral("  ") + fragment + " ",
                                 GroupInviteLinkText::HttpPrefix() + fragment,
                                 QStringLiteral("#") +
                                     QString::fromLatin1(QUrl::toPercentEncoding(fragment, {}, "-_"))};
        for (const QString &form : forms) {
            QByteArray key, pass;
            EXPECT_TRUE(GroupInviteLinkCodec::TryParse(form, key, pass)) << form.toStdString();
            EXPECT_EQ(key, masterKey);
            EXPECT_EQ(pass, password);
        }
    }
}

TEST(GroupInviteLinkCodec, RefusesBadLinks)
{
    const QString bad[] = {inviteLinkOf(pattern(31), "pw"),
                           inviteLinkOf(pattern(32), ""),
                           GroupInviteLinkCodec::UrlPrefix() + "not*base64",
                           GroupInviteLinkCodec::UrlPrefix(),
                           QStringLiteral("   "),
                           QString(),
                           GroupInviteLinkCodec::UrlPrefix() + "AAAA",
                           QStringLiteral("#=")};
    for (const QString &link : bad) {
        QByteArray key("stale"), pass("stale");
        EXPECT_FALSE(GroupInviteLinkCodec::TryParse(link, key, pass)) << link.toStdString();
        EXPECT_TRUE(key.isEmpty());
        EXPECT_TRUE(pass.isEmpty());
    }
    const QString message = QStringLiteral("群邀请链接需要 32 字节 master key 和密码。");
    expectFailure<Corvanti::ArgumentException>([] { GroupInviteLinkCodec::Format(pattern(31), "pw"); }, message);
    expectFailure<Corvanti::ArgumentException>([] { GroupInviteLinkCodec::Format(pattern(32), ""); }, message);
}
