#include "client/librovozi/managed/XEd25519.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <gtest/gtest.h>
#include <sodium.h>

using Quelvan::LibRovozi::Managed::XEd25519;

TEST(XEd25519Test, SignsWithTheEd25519KeyOfTheHashedPrivateKey)
{
    ASSERT_GE(sodium_init(), 0);
    const QByteArray priv = Corvanti::Crypto::randomBytes(32);
    const QByteArray seed = Corvanti::Crypto::sha512(priv).first(32);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char *>(seed.constData()));
    for (const QByteArray &message : {QByteArray(), QByteArray("\x05"), Corvanti::Crypto::randomBytes(1568)}) {
        QByteArray expected(64, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(expected.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(message.constData()), message.size(), sk);
        EXPECT_EQ(XEd25519::Sign(priv, message), expected);
        EXPECT_EQ(XEd25519::SignManaged(seed, message), expected);
    }
    EXPECT_THROW(XEd25519::Sign(priv.first(31), "m"), Corvanti::ArgumentException);
}
