#include "tests/client/librovozi/protocol/NativeProtocolSupport.h"

#include "client/librovozi/protocol/FingerprintNative.h"

using namespace NativeTesting;
using Quelvan::LibRovozi::Protocol::FingerprintNative;
using Quelvan::LibRovozi::Protocol::NativeFingerprint;

namespace {

class FingerprintNativeTest : public FakeLibraryTest {
protected:
    const QByteArray aliceAci = QByteArray::fromHex("a11ce000000040008000000000000001");
    const QByteArray bobAci = QByteArray::fromHex("b0b00000000040008000000000000002");
    // PublicOf puts a 0x05 byte before 32 key bytes, so both keys are in the 33-byte form.
    const QByteArray aliceKey = PublicOf(Crypto::randomBytes(32));
    const QByteArray bobKey = PublicOf(Crypto::randomBytes(32));
};

} // namespace

TEST_F(FingerprintNativeTest, BadLengthsAndEmptyKeysAskNothingOfTheLibrary)
{
    struct Case {
        const char *what;
        QByteArray localAci, localKey, remoteAci, remoteKey;
    };
    // Each row spoils one argument and leaves the other three valid, so a refusal can be put down
    // to that argument.
    const Case cases[] = {
        {"15-byte local ACI", aliceAci.first(15), aliceKey, bobAci, bobKey},
        {"17-byte remote ACI", aliceAci, aliceKey, bobAci + 'x', bobKey},
        {"empty local key", aliceAci, {}, bobAci, bobKey},
        {"empty remote key", aliceAci, aliceKey, bobAci, {}},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(FingerprintNative::TryCreate(c.localAci, c.localKey, c.remoteAci, c.remoteKey)) << c.what;
        EXPECT_FALSE(FingerprintNative::TryCreateDisplayString(c.localAci, c.localKey, c.remoteAci, c.remoteKey))
            << c.what;
    }
    // An empty result alone could also come from a refusal by the library; the empty log shows
    // that the checks came before any call.
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
}

TEST_F(FingerprintNativeTest, BothSidesAndBothKeyFormsGiveOneNumber)
{
    const std::optional<NativeFingerprint> mine = FingerprintNative::TryCreate(aliceAci, aliceKey, bobAci, bobKey);
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ(mine->DisplayString.size(), 60);
    EXPECT_FALSE(mine->ScannableEncoding.isEmpty());
    const auto scannable = Decode("scannable", mine->ScannableEncoding);
    ASSERT_TRUE(scannable.has_value());
    EXPECT_EQ(scannable->at("version"), "2");
    EXPECT_EQ(scannable->at("local"), aliceAci + aliceKey);

    // Dropping the first byte leaves the raw 32-byte form of the same keys.
    const auto raw = FingerprintNative::TryCreate(aliceAci, aliceKey.sliced(1), bobAci, bobKey.sliced(1));
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->DisplayString, mine->DisplayString);
    // Only the digits are compared across sides: the scannable form puts its owner under "local",
    // so Alice's and Bob's differ.
    const auto theirs = FingerprintNative::TryCreateDisplayString(bobAci, bobKey, aliceAci, aliceKey);
    EXPECT_EQ(theirs, mine->DisplayString);
    EXPECT_NE(FingerprintNative::TryCreateDisplayString(aliceAci, aliceKey, bobAci, PublicOf(Crypto::randomBytes(32))),
              mine->DisplayString);
}

TEST_F(FingerprintNativeTest, RefusedInputAndAMissingScannableForm)
{
    // A 33-byte key of another type goes to the library unchanged; its refusal is no error.
    QByteArray otherType = bobKey;
    otherType[0] = '\x06';
    EXPECT_FALSE(FingerprintNative::TryCreate(aliceAci, aliceKey, bobAci, otherType));
    EXPECT_FALSE(FingerprintNative::TryCreate(aliceAci, aliceKey, bobAci, bobKey.first(20)));
    // Counts one export instead of expecting an empty log, because the keys themselves may already
    // have been handed over.
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_fingerprint_new"), 0);

    // The input is valid here, so the empty result comes from the armed failure.
    FakeRovozi::FailNext("rovozi_fingerprint_new");
    EXPECT_FALSE(FingerprintNative::TryCreate(aliceAci, aliceKey, bobAci, bobKey));

    // Losing the scannable form must not lose the digits; a caller has to expect an empty
    // ScannableEncoding in a present result.
    FakeRovozi::FailNext("rovozi_fingerprint_scannable_encoding");
    const auto digitsOnly = FingerprintNative::TryCreate(aliceAci, aliceKey, bobAci, bobKey);
    ASSERT_TRUE(digitsOnly.has_value());
    EXPECT_FALSE(digitsOnly->DisplayString.isEmpty());
    EXPECT_TRUE(digitsOnly->ScannableEncoding.isEmpty());
}

TEST(FingerprintNativeKeys, EnsureDjb)
{
    // Only a length of 32 gets the prefix. 33 bytes stay as they are even though 'k' is not 0x05,
    // and other lengths pass through, so the result is not proof of a valid key.
    EXPECT_EQ(FingerprintNative::EnsureDjb(QByteArray()), QByteArray());
    EXPECT_EQ(FingerprintNative::EnsureDjb(QByteArray(32, 'k')), QByteArray(1, '\x05') + QByteArray(32, 'k'));
    EXPECT_EQ(FingerprintNative::EnsureDjb(QByteArray(33, 'k')), QByteArray(33, 'k'));
    EXPECT_EQ(FingerprintNative::EnsureDjb(QByteArray(5, 'k')), QByteArray(5, 'k'));
}
