/*
 * Checks how a backup file is sealed and opened again: frames are written as plaintext,
 * compressed, encrypted under a fixed IV and covered by a MAC, and Decrypt has to undo this.
 * Failing cases damage one layer and, where needed, seal the outer ones properly, so the error
 * comes from the check that is meant. Decrypt tests the length first, then the MAC, and decrypts
 * and unpacks after that.
 */
#include "tests/client/client/backup/BackupTestSupport.h"

#include "common/crypto/Crypto.h"

#include <gtest/gtest.h>

using namespace Quelvan::Testing::Backup;
using Quelvan::Protocol::Backup::MessageBackupFile;

namespace {

const QByteArray Iv(16, '\x5a');

// Builds the optional header that may stand before the IV: magic, length, metadata. The explicit
// size copies the magic array whole, without needing a terminator.
QByteArray magicWithMetadata(const QByteArray &metadata)
{
    QByteArray header(MessageBackupFile::MagicNumber, sizeof MessageBackupFile::MagicNumber);
    header.append(char(metadata.size())); // one varint byte: the tests keep metadata under 128 bytes
    header.append(metadata);
    return header;
}

std::vector<pb::Frame> someFrames()
{
    return framesOf({selfRecipient(), contactRecipient(2, AliceAci, "Alice"), chat(1, 2), textItem(1, 2, 1000, "first"),
                     textItem(1, 1, 2000, "second", true)});
}

pb::BackupInfo someInfo()
{
    pb::BackupInfo info;
    info.set_version(1);
    info.set_backuptimems(1'700'000'000'000);
    info.set_mediarootbackupkey(std::string(32, '\x33'));
    return info;
}

QByteArray sealedFile(const QByteArray &plaintext)
{
    return MessageBackupFile::Encrypt(MessageBackupFile::Gzip(plaintext), testKeys(), Iv);
}

} // namespace

TEST(MessageBackupFileTest, WrittenFramesComeBackInOrderWithTheirInfo)
{
    const std::vector<pb::Frame> frames = someFrames();
    const QByteArray plaintext = MessageBackupFile::WritePlaintext(someInfo(), frames);
    const QByteArray decrypted = MessageBackupFile::Decrypt(sealedFile(plaintext), testKeys());
    EXPECT_EQ(decrypted, plaintext);

    const MessageBackupFile::Contents contents = MessageBackupFile::Read(decrypted);
    // Compared as serialized bytes, as generated protobuf messages have no operator==.
    EXPECT_EQ(contents.Info.SerializeAsString(), someInfo().SerializeAsString());
    ASSERT_EQ(contents.Frames.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(contents.Frames[i].SerializeAsString(), frames[i].SerializeAsString()) << "frame " << i;
    EXPECT_EQ(MessageBackupFile::ReadFrames(decrypted).size(), frames.size());

    // An info alone is a backup without frames.
    const QByteArray infoOnly = MessageBackupFile::WritePlaintext(someInfo(), {});
    EXPECT_TRUE(MessageBackupFile::Read(infoOnly).Frames.empty());
    EXPECT_EQ(MessageBackupFile::Read(infoOnly).Info.backuptimems(), 1'700'000'000'000u);
}

TEST(MessageBackupFileTest, TheFileIsIvCiphertextAndAMacOverBoth)
{
    // Encrypt doesn't compress, so empty input leaves just a full block of padding as ciphertext:
    // 16 + 16 + 32 = 64 bytes.
    const QByteArray empty = MessageBackupFile::Encrypt({}, testKeys(), Iv);
    ASSERT_EQ(empty.size(), 64); // IV, one padding block, MAC
    EXPECT_EQ(empty.first(16), Iv);
    EXPECT_EQ(empty.last(32), Corvanti::Crypto::hmacSha256(testKeys().HmacKey, empty.first(32)));
    EXPECT_EQ(Corvanti::Crypto::aesCbcDecrypt(testKeys().AesKey, Iv, empty.sliced(16, 16)), QByteArray());

    // The compressed form is a gzip stream.
    const QByteArray compressed = MessageBackupFile::Gzip("abc");
    EXPECT_EQ(compressed.first(2), QByteArray("\x1f\x8b"));
}

TEST(MessageBackupFileTest, AnyChangedByteOfIvCiphertextOrMacIsRefusedBeforeDecrypting)
{
    const QByteArray file = sealedFile(MessageBackupFile::WritePlaintext(someInfo(), someFrames()));
    // The file has no header, so each byte belongs to IV, ciphertext or MAC. Getting the MAC
    // message at each position, and not a padding or gzip error, shows that the MAC is checked
    // first.
    for (qsizetype i = 0; i < file.size(); ++i) {
        QByteArray changed = file;
        changed[i] = char(changed[i] ^ 0x01);
        EXPECT_EQ(errorOf([&] { MessageBackupFile::Decrypt(changed, testKeys()); }),
                  QStringLiteral("Message backup HMAC mismatch."))
            << "byte " << i;
    }
    MessageBackupFile::Keys otherMac = testKeys();
    // This gives a different key as long as the test key doesn't begin with a zero byte.
    otherMac.HmacKey[0] = '\x00';
    EXPECT_EQ(errorOf([&] { MessageBackupFile::Decrypt(file, otherMac); }),
              QStringLiteral("Message backup HMAC mismatch."));
}

TEST(MessageBackupFileTest, AHeaderOfMagicAndMetadataIsSkippedAndNotAuthenticated)
{
    const QByteArray plaintext = MessageBackupFile::WritePlaintext(someInfo(), someFrames());
    const QByteArray body = sealedFile(plaintext);
    QByteArray withHeader = magicWithMetadata("some metadata") + body;
    EXPECT_EQ(MessageBackupFile::Decrypt(withHeader, testKeys()), plaintext);
    // The magic takes indexes 0 to 7 and the length byte 8, so the metadata begins at 9 and this
    // is its second byte. The length byte must stay intact, or the body would be looked for
    // elsewhere.
    withHeader[10] = 'X'; // inside the metadata
    EXPECT_EQ(MessageBackupFile::Decrypt(withHeader, testKeys()), plaintext);
    EXPECT_EQ(MessageBackupFile::Decrypt(magicWithMetadata({}) + body, testKeys()), plaintext);

    EXPECT_EQ(MessageBackupFile::SkipModernHeader(body), QByteArrayView(body));
    // RBACKUP followed by byte 2 isn't the magic, so the data is returned whole, like a body
    // without a header.
    EXPECT_EQ(MessageBackupFile::SkipModernHeader("RBACKUP\x02rest"), QByteArrayView("RBACKUP\x02rest"));
}

TEST(MessageBackupFileTest, ShortAndMalformedFilesAndWrongKeysAreRefusedWithTheirMessages)
{
    const QByteArray magic(MessageBackupFile::MagicNumber, 8);
    // Each byte has the continuation bit set, and a varint has at most ten bytes, so this is
    // invalid and not merely cut short.
    const QByteArray longVarint(11, '\xff');
    const MessageBackupFile::Keys shortAes{QByteArray(31, 'a'), QByteArray(32, 'h')};
    const MessageBackupFile::Keys shortHmac{QByteArray(32, 'a'), QByteArray(31, 'h')};
    // The smallest body is 48 bytes, IV and MAC: 47 are truncated, while 48 reach the MAC check.
    // After a header the length counts from its end. In the metadata case a length of 5 is
    // followed by two bytes; the literals are joined with + because "\x05ab" would be read as one
    // escape.
    const struct {
        const char *name;
        std::function<void()> call;
        QString message;
    } cases[] = {
        {"47 bytes", [] { MessageBackupFile::Decrypt(QByteArray(47, 'x'), testKeys()); },
         "Message backup file is truncated."},
        {"48 bytes pass the length test", [] { MessageBackupFile::Decrypt(QByteArray(48, 'x'), testKeys()); },
         "Message backup HMAC mismatch."},
        {"header then 47 bytes",
         [&] { MessageBackupFile::Decrypt(magicWithMetadata("m") + QByteArray(47, 'x'), testKeys()); },
         "Message backup file is truncated."},
        {"magic alone", [&] { MessageBackupFile::Decrypt(magic, testKeys()); }, "Truncated protobuf varint."},
        {"metadata beyond the data", [&] { MessageBackupFile::Decrypt(magic + "\x05" + "ab", testKeys()); },
         "Message backup metadata is truncated."},
        {"varint of 11 bytes", [&] { MessageBackupFile::Decrypt(magic + longVarint, testKeys()); },
         "Invalid protobuf varint."},
        {"AES key of 31 bytes (encrypt)", [&] { MessageBackupFile::Encrypt("x", shortAes, Iv); },
         "AES and HMAC keys must be 32 bytes."},
        {"HMAC key of 31 bytes (decrypt)", [&] { MessageBackupFile::Decrypt(QByteArray(64, 'x'), shortHmac); },
         "AES and HMAC keys must be 32 bytes."},
        {"IV of 15 bytes", [] { MessageBackupFile::Encrypt("x", testKeys(), QByteArray(15, 'i')); },
         "IV must be 16 bytes."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorOf(c.call), c.message) << c.name;

    try {
        MessageBackupFile::Encrypt("x", testKeys(), QByteArray(15, 'i'));
        FAIL() << "no error";
    } catch (const Corvanti::ArgumentException &e) {
        EXPECT_EQ(e.paramName(), QStringLiteral("iv"));
    }
}

TEST(MessageBackupFileTest, AuthenticFilesWithBadContentFailWithoutAResult)
{
    // A MAC that matches over a ciphertext that is no whole block, and over a body that is no gzip.
    const auto macOver = [](const QByteArray &ivAndCiphertext) {
        // Seals without Encrypt, so that a ciphertext of a length Encrypt can't produce gets past
        // the MAC check.
        return ivAndCiphertext + Corvanti::Crypto::hmacSha256(testKeys().HmacKey, ivAndCiphertext);
    };
    EXPECT_THROW(MessageBackupFile::Decrypt(macOver(Iv + "short"), testKeys()), std::exception);
    EXPECT_THROW(MessageBackupFile::Decrypt(MessageBackupFile::Encrypt("not gzip", testKeys(), Iv), testKeys()),
                 std::exception);
    // A stream cut in the middle of a frame.
    const QByteArray plaintext = MessageBackupFile::WritePlaintext(someInfo(), someFrames());
    // The last frame announces more bytes than are left. Read has to fail and not return the
    // frames before it.
    EXPECT_THROW(MessageBackupFile::Read(plaintext.first(plaintext.size() - 3)), Corvanti::FormatException);
    // Empty input lacks even the info, so it isn't taken for a backup without frames.
    EXPECT_THROW(MessageBackupFile::Read({}), Corvanti::FormatException);
}

TEST(MessageBackupFileTest, APlaintextBeyondTheReadLimitIsRefusedInsteadOfFillingMemory)
{
    const QByteArray plaintext(100'000, '\0'); // compresses to a few hundred bytes
    const QByteArray file = sealedFile(plaintext);
    // The limit is for the unpacked size and includes it: 100,000 bytes pass a limit of 100,000
    // and fail one of 99,999. The packed file is far smaller than both, so checking the file's
    // size wouldn't be enough.
    EXPECT_EQ(MessageBackupFile::Decrypt(file, testKeys(), plaintext.size()), plaintext);
    EXPECT_EQ(errorOf([&] { MessageBackupFile::Decrypt(file, testKeys(), plaintext.size() - 1); }),
              QStringLiteral("Message backup is too large to read."));
}
