#include "client/net/crypto/ciphers/MessagePadding.h"
#include "client/net/crypto/primitives/AccountEntropyPool.h"

#include "tests/client/net/crypto/CryptoTestSupport.h"

#include <QSet>

using namespace Quelvan::Protocol::Crypto;
using namespace CryptoTest;

namespace {
const QString Pool = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqr");
}

TEST(AccountEntropyPool, DeriveMasterKeyIsHkdfOfThePool)
{
    // HKDF-SHA256(ikm = pool, salt empty, info "20240801_ROVOZI_SVR_MASTER_KEY", 32), computed with
    // python3-cryptography.
    EXPECT_EQ(AccountEntropyPool::DeriveMasterKey(Pool).toHex(),
              "f916ef8a970245afe8e5709e65778354be5b849afddf9da1d7c682fdd7da83bf");
    // Independently again with the openssl command line.
    const QByteArray cli = openssl({"kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "key:" + Pool,
                                    "-kdfopt", "info:20240801_ROVOZI_SVR_MASTER_KEY", "HKDF"});
    EXPECT_EQ(cli.trimmed().replace(":", "").toLower(), AccountEntropyPool::DeriveMasterKey(Pool).toHex());
    expectFailure<Corvanti::ArgumentException>([] { AccountEntropyPool::DeriveMasterKey(Pool.toUpper()); },
                                               QStringLiteral("Invalid AccountEntropyPool"));
}

TEST(AccountEntropyPool, IsValid)
{
    struct Case {
        std::optional<QString> pool;
        bool valid;
    } cases[] = {
        {Pool, true},
        {QString(64, QLatin1Char('z')), true},
        {Pool.left(63), false},
        {Pool + QLatin1Char('a'), false},
        {Pool.left(63) + QLatin1Char('A'), false},
        {Pool.left(63) + QLatin1Char('-'), false},
        {Pool.left(63) + QChar(0x00E9), false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AccountEntropyPool::IsValid(c.pool), c.valid) << c.pool.value_or("<none>").toStdString();
}

TEST(AccountEntropyPool, GenerateUsesTheWholeAlphabet)
{
    QSet<QChar> seen;
    QSet<QString> pools;
    for (int i = 0; i < 100; ++i) {
        const QString pool = AccountEntropyPool::Generate();
        ASSERT_TRUE(AccountEntropyPool::IsValid(pool)) << pool.toStdString();
        pools.insert(pool);
        for (QChar c : pool)
            seen.insert(c);
    }
    EXPECT_EQ(pools.size(), 100);
    EXPECT_EQ(seen.size(), 36);
}

TEST(AccountEntropyPool, ResolveMasterKey)
{
    const QByteArray key = pattern(32);
    EXPECT_EQ(AccountEntropyPool::ResolveMasterKey(key, Pool), key);
    EXPECT_EQ(AccountEntropyPool::ResolveMasterKey(pattern(31), Pool), AccountEntropyPool::DeriveMasterKey(Pool));
    EXPECT_EQ(AccountEntropyPool::ResolveMasterKey(std::nullopt, Pool), AccountEntropyPool::DeriveMasterKey(Pool));
    EXPECT_EQ(AccountEntropyPool::ResolveMasterKey(pattern(31), Pool.toUpper()), std::nullopt);
    EXPECT_EQ(AccountEntropyPool::ResolveMasterKey(std::nullopt, std::nullopt), std::nullopt);
}

TEST(MessagePadding, PadLengths)
{
    struct Case {
        qsizetype content, padded;
    } cases[] = {{0, 159}, {1, 159}, {158, 159}, {159, 319}, {160, 319}, {318, 319}, {319, 479}};
    for (const auto &c : cases) {
        const QByteArray content = pattern(c.content, 1).replace('\0', '\x01');
        const QByteArray padded = MessagePadding::Pad(content);
        ASSERT_EQ(padded.size(), c.padded) << c.content;
        EXPECT_EQ(padded.first(c.content), content);
        EXPECT_EQ(quint8(padded[c.content]), 0x80);
        EXPECT_EQ(padded.sliced(c.content + 1), QByteArray(c.padded - c.content - 1, '\0'));
        EXPECT_EQ(MessagePadding::Unpad(padded), content);
    }
    EXPECT_EQ(MessagePadding::Pad({}), QByteArray(1, '\x80') + QByteArray(158, '\0'));
    EXPECT_EQ(MessagePadding::Unpad(MessagePadding::Pad({})), QByteArray());
}

TEST(MessagePadding, ContentEndingInTerminatorSurvives)
{
    const QByteArray content = QByteArray("abc\x80\x00\x80", 6);
    EXPECT_EQ(MessagePadding::Unpad(MessagePadding::Pad(content)), content);
    EXPECT_EQ(MessagePadding::UnpadOrOriginal(MessagePadding::Pad(content)), content);
}

TEST(MessagePadding, UnpadFailuresAndFallback)
{
    const QByteArray inputs[] = {QByteArray("hello\x42", 6) + QByteArray(20, '\0'), QByteArray(40, '\0'), QByteArray(),
                                 QByteArray("\x80x", 2)};
    for (const QByteArray &input : inputs) {
        expectFailure<Corvanti::InvalidOperationException>([&] { MessagePadding::Unpad(input); },
                                                           QStringLiteral("Invalid message padding"));
        EXPECT_EQ(MessagePadding::UnpadOrOriginal(input), input);
    }
}

TEST(MessagePadding, GetPaddedMessageLength)
{
    EXPECT_EQ(MessagePadding::GetPaddedMessageLength(0), 0);
    EXPECT_EQ(MessagePadding::GetPaddedMessageLength(1), 160);
    EXPECT_EQ(MessagePadding::GetPaddedMessageLength(160), 160);
    EXPECT_EQ(MessagePadding::GetPaddedMessageLength(161), 320);
}
