#include "client/librovozi/native/LibRovoziException.h"
#include "client/librovozi/zk/PinNative.h"
#include "client/librovozi/zk/Svr2SgxSession.h"
#include "client/librovozi/zk/SvrSecret.h"
#include "common/crypto/Crypto.h"
#include "tests/client/librovozi/zk/ZkTestSupport.h"

using namespace Quelvan::LibRovozi;
using namespace Quelvan::LibRovozi::Native;
using namespace ZkTesting;

namespace {

const QString Pool = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz01");
const QByteArray Key = Bytes(32, 0x11);
const QString CannotUnwrap = QStringLiteral("无法解密 SVR 返回的主密钥。");

QByteArray wrap(const QByteArray &plaintext, const QByteArray &key = Key)
{
    const QByteArray nonce = Bytes(12, 0x77);
    QByteArray tag;
    const QByteArray ciphertext = Corvanti::Crypto::AesGcm(key, 16).Encrypt(nonce, plaintext, tag);
    return nonce + ciphertext + tag;
}

QString unwrapFailure(const QByteArray &data, const QByteArray &key = Key)
{
    try {
        SvrSecret::Unwrap(data, key);
    } catch (const Corvanti::InvalidOperationException &e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

class PinTest : public ZkTest {
protected:
    const QByteArray mrenclave = Bytes(32, 0x90);
};

class Svr2SessionTest : public ZkTest {
protected:
    const QByteArray mrenclave = Bytes(32, 0x90);
    const quint64 now = 1700000000;
};

} // namespace

TEST(PinNormalizeTest, DigitsInAnyWidthBecomeAsciiBytes)
{
    EXPECT_EQ(PinNative::Normalize(QStringLiteral("  1234 ")), "1234");
    EXPECT_EQ(PinNative::Normalize(QStringLiteral("\u3000１２３４\u3000")), "1234");
    EXPECT_EQ(PinNative::Normalize(QStringLiteral("ｐｉｎ９")), "pin9");
    EXPECT_EQ(PinNative::Normalize(QStringLiteral("Pass word")), "Pass word");
    EXPECT_EQ(PinNative::Normalize(QStringLiteral("é1")), QStringLiteral("e\u03011").toUtf8());
    for (const QString &blank : {QString(), QStringLiteral(" \t ")}) {
        try {
            PinNative::Normalize(blank);
            ADD_FAILURE() << "no failure";
        } catch (const Corvanti::ArgumentException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("PIN 为空。"));
            EXPECT_EQ(e.paramName(), "pin");
        }
    }
}

TEST(SvrSecretTest, BareKeysAndPoolsNeedNoDecryption)
{
    const QByteArray masterKey = Bytes(32, 0x33);
    EXPECT_EQ(SvrSecret::Unwrap(masterKey, QByteArray()), (SvrSecret::Unwrapped{masterKey, std::nullopt}));

    const QByteArray poolKey =
        Corvanti::Crypto::hkdfSha256(Pool.toUtf8(), {}, QByteArrayView("20240801_ROVOZI_SVR_MASTER_KEY"), 32);
    EXPECT_EQ(SvrSecret::Unwrap(Pool.toLatin1(), QByteArray()), (SvrSecret::Unwrapped{poolKey, Pool}));
    EXPECT_EQ(SvrSecret::Unwrap(wrap(Pool.toLatin1()), Key), (SvrSecret::Unwrapped{poolKey, Pool}));
    // The pool's rules are kept here as well as in the client's crypto kit; both must give this
    // key (HKDF-SHA256, computed independently with python3-cryptography).
    EXPECT_EQ(SvrSecret::Unwrap("0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqr", QByteArray())
                  .MasterKey.toHex(),
              "f916ef8a970245afe8e5709e65778354be5b849afddf9da1d7c682fdd7da83bf");

    QByteArray key;
    std::optional<QString> aep = QStringLiteral("left over");
    EXPECT_FALSE(SvrSecret::TryAsciiAep(Pool.toUpper().toLatin1(), key, aep));
    EXPECT_TRUE(key.isEmpty());
    EXPECT_FALSE(aep);
    EXPECT_FALSE(SvrSecret::TryAsciiAep(Pool.toLatin1().left(63) + "\xe1", key, aep));
}

TEST(SvrSecretTest, WrappedKeys)
{
    const QByteArray plaintext = Bytes(48, 0x40);
    EXPECT_EQ(SvrSecret::Unwrap(wrap(plaintext), Key).MasterKey, plaintext.left(32));
    EXPECT_EQ(SvrSecret::Unwrap(wrap(plaintext.left(32)), Key).MasterKey, plaintext.left(32));
    // 64 bytes that are not a pool are wrapped data: a 36-byte plaintext.
    const QByteArray sixtyFour = wrap(plaintext.left(36));
    ASSERT_EQ(sixtyFour.size(), 64);
    EXPECT_EQ(SvrSecret::Unwrap(sixtyFour, Key), (SvrSecret::Unwrapped{plaintext.left(32), std::nullopt}));

    QByteArray flipped = wrap(plaintext);
    flipped[20] = char(flipped[20] ^ 1);
    EXPECT_EQ(unwrapFailure(flipped), CannotUnwrap);
    EXPECT_EQ(unwrapFailure(wrap(plaintext.left(31))), CannotUnwrap);
    EXPECT_EQ(unwrapFailure(wrap(plaintext), Bytes(32, 0x12)), CannotUnwrap);
    EXPECT_EQ(unwrapFailure(wrap(plaintext), Key.left(16)), CannotUnwrap);
    EXPECT_EQ(unwrapFailure(Bytes(28)), CannotUnwrap);
    EXPECT_EQ(unwrapFailure(QByteArray()), CannotUnwrap);
}

TEST_F(PinTest, HashGivesBothKeysAndReleasesTheNativeHash)
{
    const std::optional<PinHashKeys> keys = PinNative::TryHash(QStringLiteral(" １２３４ "), "svr-user", mrenclave);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys, PinNative::TryHash(QStringLiteral("1234"), "svr-user", mrenclave));
    EXPECT_EQ(keys->AccessKey.size(), 32);
    EXPECT_EQ(keys->EncryptionKey.size(), 32);
    EXPECT_NE(keys, PinNative::TryHash(QStringLiteral("1234"), "other-user", mrenclave));
    EXPECT_NE(keys, PinNative::TryHash(QStringLiteral("1234"), "svr-user", Bytes(32, 0x91)));
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_pin_hash_destroy"), 4);

    FakeRovozi::ResetCalls();
    EXPECT_EQ(PinNative::TryHash(QStringLiteral("1234"), " ", mrenclave), std::nullopt);
    EXPECT_EQ(PinNative::TryHash(QStringLiteral("1234"), "svr-user", QByteArray()), std::nullopt);
    EXPECT_EQ(PinNative::TryHash(QStringLiteral("  "), "svr-user", mrenclave), std::nullopt);
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());

    FakeRovozi::FailNext("rovozi_pin_hash_encryption_key");
    EXPECT_EQ(PinNative::TryHash(QStringLiteral("1234"), "svr-user", mrenclave), std::nullopt);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_pin_hash_destroy"), 1);
}

TEST_F(PinTest, RegistrationLock)
{
    const std::optional<QByteArray> lock = PinNative::TryDeriveRegistrationLock(Bytes(32));
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->size(), 32);
    EXPECT_EQ(PinNative::TryDeriveRegistrationLock(Bytes(31)), std::nullopt);
    const QString hex = PinNative::ToLockHex(*lock);
    EXPECT_EQ(hex.size(), 64);
    EXPECT_EQ(hex, hex.toLower());
    EXPECT_EQ(PinNative::ToLockHex(Hex("00AB")), "00ab");
}

TEST_F(Svr2SessionTest, HandshakeThenRequestsAndAnswers)
{
    Svr2SgxSession session = Svr2SgxSession::Create(mrenclave, mrenclave + "attestation", now);
    EXPECT_EQ(session.InitialRequest(), "HELLO");
    session.CompleteHandshake("WELCOME");
    EXPECT_EQ(session.EstablishedSend("restore"), "Srestore");
    EXPECT_EQ(session.EstablishedRecv("Rsecret"), "secret");
    session.Dispose();
    session.Dispose();
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_sgx_client_state_destroy"), 1);
    EXPECT_THROW(session.EstablishedSend("again"), Corvanti::InvalidOperationException);
}

TEST_F(Svr2SessionTest, LibrovoziRefusalsRaise)
{
    EXPECT_THROW(Svr2SgxSession::Create(mrenclave, Bytes(32) + "attestation", now), LibRovoziException);
    {
        Svr2SgxSession session = Svr2SgxSession::Create(mrenclave, mrenclave, now);
        session.InitialRequest();
        EXPECT_THROW(session.CompleteHandshake("NOPE"), LibRovoziException);
        EXPECT_THROW(session.EstablishedSend("restore"), LibRovoziException);
    }
    // Going out of scope destroyed it.
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_sgx_client_state_destroy"), 1);
}
