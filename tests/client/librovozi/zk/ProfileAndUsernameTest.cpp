#include "client/librovozi/zk/ProfileKeyNative.h"
#include "client/librovozi/zk/UsernameNative.h"
#include "tests/client/librovozi/zk/ZkTestSupport.h"

#include <QRegularExpression>
#include <QSet>

using namespace Quelvan::LibRovozi::Native;
using namespace ZkTesting;

namespace {

class ProfileKeyTest : public ZkTest {
protected:
    const QByteArray profileKey = Bytes(32, 0x21);
};

class UsernameTest : public ZkTest {};

// Nickname "." 2 to 5 digits, never "00".
void expectFallbackShape(const QStringList &candidates, const QString &nickname)
{
    const QRegularExpression shape("^" + QRegularExpression::escape(nickname) + "\\.\\d{2,5}$");
    EXPECT_FALSE(candidates.isEmpty());
    EXPECT_LE(candidates.size(), 20);
    EXPECT_EQ(QSet<QString>(candidates.cbegin(), candidates.cend()).size(), candidates.size());
    for (const QString &candidate : candidates) {
        EXPECT_TRUE(shape.match(candidate).hasMatch()) << candidate.toStdString();
        EXPECT_FALSE(candidate.endsWith(".00")) << candidate.toStdString();
    }
}

} // namespace

TEST(UsernameNormalizeTest, Cases)
{
    const struct {
        const char *raw;
        const char *normalized;
    } cases[] = {
        {" @Bob ", "Bob.01"}, {"bob.", "bob.01"},    {"bob.123", "bob.123"},  {"", ".01"},
        {"@@bob", "@bob.01"}, {"Bob.x", "Bob.x.01"}, {"bob.1a", "bob.1a.01"}, {"  BOB.07  ", "BOB.07"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UsernameNative::Normalize(QString::fromLatin1(c.raw)), QString::fromLatin1(c.normalized)) << c.raw;
    // A discriminator is any run of decimal digits, not only ASCII ones; librovozi judges the rest.
    EXPECT_EQ(UsernameNative::Normalize(QStringLiteral("bob.\u0664\u0662")), QStringLiteral("bob.\u0664\u0662"));
    EXPECT_EQ(UsernameNative::Normalize(QStringLiteral("bob.\uFF14\uFF12")), QStringLiteral("bob.\uFF14\uFF12"));
}

TEST(UsernameFallbackTest, ShapeAndLimits)
{
    EXPECT_TRUE(UsernameNative::FallbackCandidates("ab").isEmpty());
    EXPECT_TRUE(UsernameNative::FallbackCandidates(QString(33, QLatin1Char('a'))).isEmpty());
    EXPECT_TRUE(UsernameNative::FallbackCandidates(" @@ab ").isEmpty());
    const QStringList candidates = UsernameNative::FallbackCandidates(" @@@NiC ");
    expectFallbackShape(candidates, "nic");
    EXPECT_FALSE(UsernameNative::FallbackCandidates(QString(32, QLatin1Char('a'))).isEmpty());
}

TEST(UsernameFallbackTest, DrawsBecomePaddedDiscriminators)
{
    const QList<quint32> draws{0, 98, 99, 998, 999, 9998, 9999, 98999, 99000, 197999};
    qsizetype next = 0;
    const QStringList candidates =
        UsernameNative::FallbackCandidates("nick", [&] { return draws[std::min(next++, draws.size() - 1)]; });
    // 99000 wraps to 1 and 197999 to 99000: both already there. The last draw repeats to the 80th.
    EXPECT_EQ(candidates, (QStringList{"nick.01", "nick.99", "nick.100", "nick.999", "nick.1000", "nick.9999",
                                       "nick.10000", "nick.99000"}));
    EXPECT_EQ(next, 80);

    int calls = 0;
    EXPECT_EQ(UsernameNative::FallbackCandidates("nick", [&] { return quint32(++calls); }).size(), 20);
    EXPECT_EQ(calls, 20);
}

TEST_F(ProfileKeyTest, VersionCommitmentAndAccessKey)
{
    const std::optional<QString> version = ProfileKeyNative::TryGetProfileKeyVersion(profileKey, "PNI:" + AliceUuid);
    ASSERT_TRUE(version);
    // The stand-in's version: hex of the key xor the 17-byte id, so the PNI's kind byte shows.
    const QByteArray pni = ServiceIdBytes(AliceUuid, 1);
    QByteArray expected(32, '\0');
    for (int i = 0; i < 32; ++i)
        expected[i] = char(profileKey[i] ^ pni[i % 17]);
    EXPECT_EQ(*version, QString::fromLatin1(expected.toHex()));

    const std::optional<QByteArray> commitment = ProfileKeyNative::TryGetCommitment(profileKey, AliceUuid);
    ASSERT_TRUE(commitment);
    EXPECT_EQ(commitment->size(), 97);
    EXPECT_EQ(commitment->mid(1, 17), ServiceIdBytes(AliceUuid, 0));
    EXPECT_EQ(ProfileKeyNative::TryDeriveAccessKey(profileKey)->size(), 16);

    FakeRovozi::ResetCalls();
    EXPECT_EQ(ProfileKeyNative::TryGetProfileKeyVersion(Bytes(31), AliceUuid), std::nullopt);
    EXPECT_EQ(ProfileKeyNative::TryGetProfileKeyVersion(profileKey, "alice"), std::nullopt);
    EXPECT_EQ(ProfileKeyNative::TryGetCommitment(Bytes(33), AliceUuid), std::nullopt);
    EXPECT_EQ(ProfileKeyNative::TryDeriveAccessKey(Bytes(31)), std::nullopt);
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
    FakeRovozi::FailNext("rovozi_profile_key_derive_access_key");
    EXPECT_EQ(ProfileKeyNative::TryDeriveAccessKey(profileKey), std::nullopt);
}

TEST_F(UsernameTest, CandidatesFromLibrovoziOrTheFallback)
{
    // The stand-in's list has an empty item, trailing NULs and blanks, all of which are cleaned.
    EXPECT_EQ(UsernameNative::TryCandidates("  Nick  "), (QStringList{"nick.17", "nick.42", "nick.99"}));
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_free_bytestring_array"), 1);
    // librovozi refuses a nickname that begins with a digit: the own candidates then.
    expectFallbackShape(UsernameNative::TryCandidates("9nick"), "9nick");
    EXPECT_TRUE(UsernameNative::TryCandidates(" ").isEmpty());
}

TEST_F(UsernameTest, HashAndProof)
{
    const std::optional<QByteArray> hash = UsernameNative::TryHash("bob.42");
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->size(), 32);
    EXPECT_EQ(UsernameNative::TryHash("bob"), std::nullopt);
    EXPECT_EQ(UsernameNative::TryHash(" bob.42"), std::nullopt); // handed over unchanged
    EXPECT_EQ(UsernameNative::TryHash(""), std::nullopt);

    const std::optional<QByteArray> first = UsernameNative::TryProof("bob.42");
    const std::optional<QByteArray> second = UsernameNative::TryProof("bob.42");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(UsernameNative::TryProof("bob.00"), std::nullopt);
}

TEST_F(UsernameTest, LinksHoldOnlyTheEncryptedUsername)
{
    const QByteArray entropy = Bytes(32, 0x80);
    const std::optional<QByteArray> encrypted = UsernameNative::TryCreateLink("bob.42", entropy);
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(*encrypted, "Lbob.42");
    EXPECT_EQ(UsernameNative::TryDecryptLink(entropy, *encrypted), "bob.42");

    // A result that does not begin with the entropy is the encrypted username as it stands.
    const QString longName = QString(31, QLatin1Char('b')) + ".42";
    LinkWithEntropy(false);
    const std::optional<QByteArray> whole = UsernameNative::TryCreateLink(longName, entropy);
    LinkWithEntropy(true);
    EXPECT_EQ(whole, "L" + longName.toLatin1());
    EXPECT_EQ(UsernameNative::TryCreateLink(longName, entropy), "L" + longName.toLatin1());

    EXPECT_EQ(UsernameNative::TryCreateLink("bob.42", entropy.left(31)), std::nullopt);
    EXPECT_EQ(UsernameNative::TryCreateLink("  ", entropy), std::nullopt);
    EXPECT_EQ(UsernameNative::TryDecryptLink(entropy, QByteArray()), std::nullopt);
    EXPECT_EQ(UsernameNative::TryDecryptLink(entropy, "garbage"), std::nullopt);
}
