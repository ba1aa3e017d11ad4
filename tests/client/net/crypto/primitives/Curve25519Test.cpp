#include "client/net/crypto/primitives/Curve25519.h"

#include "tests/client/net/crypto/CryptoTestSupport.h"

using namespace Quelvan::Protocol::Crypto;
using namespace CryptoTest;

namespace {

// RFC 7748 section 6.1.
const QByteArray AlicePrivate = unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const QByteArray AlicePublic = unhex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const QByteArray BobPrivate = unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const QByteArray BobPublic = unhex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
const QByteArray Shared = unhex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");

QByteArray djb(const QByteArray &raw)
{
    return QByteArray(1, '\x05') + raw;
}

bool isClamped(const QByteArray &key)
{
    return (quint8(key[0]) & 0x07) == 0 && (quint8(key[31]) & 0x80) == 0 && (quint8(key[31]) & 0x40) != 0;
}

} // namespace

TEST(Curve25519, MatchesRfc7748OnBothPaths)
{
    QByteArray alice = AlicePrivate, bob = BobPrivate;
    Curve25519::ClampPrivateKey(alice);
    Curve25519::ClampPrivateKey(bob);
    EXPECT_EQ(Curve25519::PublicKeySodium(alice), AlicePublic);
    EXPECT_EQ(Curve25519::PublicKeyManaged(alice), AlicePublic);
    EXPECT_EQ(Curve25519::PublicKeySodium(bob), BobPublic);
    EXPECT_EQ(Curve25519::PublicKeyManaged(bob), BobPublic);

    EXPECT_EQ(Curve25519::CalculateAgreementSodium(BobPublic, alice), Shared);
    EXPECT_EQ(Curve25519::CalculateAgreementManaged(BobPublic, alice), Shared);
    EXPECT_EQ(Curve25519::CalculateAgreementSodium(AlicePublic, bob), Shared);
    EXPECT_EQ(Curve25519::CalculateAgreementManaged(AlicePublic, bob), Shared);

    const Curve25519KeyPair pair = Curve25519::CreateKeyPair(AlicePrivate);
    EXPECT_EQ(pair.PublicKeyRaw(), AlicePublic);
    EXPECT_EQ(pair.SerializePublicKey(), djb(AlicePublic));
    // Their key in the 33-byte DJB form and as 32 raw bytes gives the same secret.
    EXPECT_EQ(Curve25519::CalculateAgreement(djb(BobPublic), pair.PrivateKey()), Shared);
    EXPECT_EQ(Curve25519::CalculateAgreement(BobPublic, pair.PrivateKey()), Shared);
}

TEST(Curve25519, GeneratedPairsAgreeAcrossPaths)
{
    const Curve25519KeyPair sodium = Curve25519::GenerateKeyPairSodium();
    const Curve25519KeyPair managed = Curve25519::GenerateKeyPairManaged();
    const Curve25519KeyPair chosen = Curve25519::GenerateKeyPair();
    for (const auto &pair : {sodium, managed, chosen}) {
        EXPECT_TRUE(isClamped(pair.PrivateKey()));
        EXPECT_EQ(Curve25519::PublicKeyManaged(pair.PrivateKey()), pair.PublicKeyRaw());
        EXPECT_EQ(Curve25519::PublicKeySodium(pair.PrivateKey()), pair.PublicKeyRaw());
    }
    EXPECT_NE(sodium.PrivateKey(), managed.PrivateKey());
    EXPECT_NE(chosen.PrivateKey(), sodium.PrivateKey());

    const QByteArray a = Curve25519::CalculateAgreementSodium(managed.PublicKeyRaw(), sodium.PrivateKey());
    EXPECT_EQ(Curve25519::CalculateAgreementManaged(sodium.PublicKeyRaw(), managed.PrivateKey()), a);
    EXPECT_EQ(Curve25519::CalculateAgreement(managed.SerializePublicKey(), sodium.PrivateKey()), a);
}

TEST(Curve25519, CreateKeyPairClampsACopy)
{
    const QByteArray input(32, '\xFF');
    const Curve25519KeyPair pair = Curve25519::CreateKeyPair(input);
    EXPECT_EQ(input, QByteArray(32, '\xFF'));
    QByteArray expected(32, '\xFF');
    expected[0] = char(0xF8);
    expected[31] = char(0x7F);
    EXPECT_EQ(pair.PrivateKey(), expected);
    EXPECT_EQ(pair.PublicKeyRaw(), Curve25519::PublicKeyManaged(expected));
}

TEST(Curve25519, StripTypeByte)
{
    const QByteArray raw05 = QByteArray(1, '\x05') + pattern(31);
    EXPECT_EQ(Curve25519KeyPair::StripTypeByte(raw05), raw05);
    EXPECT_EQ(Curve25519KeyPair::StripTypeByte(djb(pattern(32))), pattern(32));
    for (const QByteArray &bad : {QByteArray(1, '\x06') + pattern(32), pattern(31), djb(pattern(33)), QByteArray()})
        expectFailure<Corvanti::ArgumentException>(
            [&] { Curve25519KeyPair::StripTypeByte(bad); },
            QStringLiteral("Expected 33-byte DJB public key or 32-byte raw key"));
}

TEST(Curve25519, RefusesAllZeroAndSmallOrderPoints)
{
    const QByteArray ours = Curve25519::GenerateKeyPair().PrivateKey();
    QByteArray one(32, '\0');
    one[0] = 1; // the point of order 4
    for (const QByteArray &point : {QByteArray(32, '\0'), one}) {
        const QString message = QStringLiteral("X25519 agreement failed");
        expectFailure<Corvanti::InvalidOperationException>([&] { Curve25519::CalculateAgreementSodium(point, ours); },
                                                           message);
        expectFailure<Corvanti::InvalidOperationException>([&] { Curve25519::CalculateAgreementManaged(point, ours); },
                                                           message);
        expectFailure<Corvanti::InvalidOperationException>([&] { Curve25519::CalculateAgreement(djb(point), ours); },
                                                           message);
    }
}

TEST(Curve25519, LengthChecks)
{
    const QString priv = QStringLiteral("private key must be 32 bytes");
    // The private key is checked before the public key.
    expectFailure<Corvanti::ArgumentException>([] { Curve25519KeyPair(pattern(31), pattern(31)); }, priv);
    expectFailure<Corvanti::ArgumentException>([] { Curve25519KeyPair(pattern(32), pattern(33)); },
                                               QStringLiteral("public key must be 32 bytes"));
    expectFailure<Corvanti::ArgumentException>([] { Curve25519::CreateKeyPair(pattern(31)); },
                                               QStringLiteral("key must be 32 bytes long"));
    expectFailure<Corvanti::ArgumentException>([] { Curve25519::CalculateAgreement(BobPublic, pattern(31)); }, priv);
    expectFailure<Corvanti::ArgumentException>([] { Curve25519::CalculateAgreementManaged(BobPublic, pattern(33)); },
                                               priv);
    QByteArray shortKey = pattern(16);
    expectFailure<Corvanti::ArgumentException>([&] { Curve25519::ClampPrivateKey(shortKey); }, priv);
    // The DJB check runs first, before the private key is looked at.
    expectFailure<Corvanti::ArgumentException>([] { Curve25519::CalculateAgreement(pattern(30), pattern(31)); },
                                               QStringLiteral("Expected 33-byte DJB public key or 32-byte raw key"));
}

TEST(SodiumAvailability, ReportsMissingLibraryThroughNestedErrors)
{
    EXPECT_TRUE(SodiumAvailability::TryX25519());
    EXPECT_TRUE(SodiumAvailability::IsMissingSodium(SodiumUnavailableException("gone")));
    EXPECT_FALSE(SodiumAvailability::IsMissingSodium(std::runtime_error("other")));
    try {
        try {
            throw SodiumUnavailableException("inner");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (const std::exception &e) {
        EXPECT_TRUE(SodiumAvailability::IsMissingSodium(e));
    }
    try {
        try {
            throw std::logic_error("inner");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (const std::exception &e) {
        EXPECT_FALSE(SodiumAvailability::IsMissingSodium(e));
    }
}
