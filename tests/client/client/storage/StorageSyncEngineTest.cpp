// The keys, the manifest write, the conflict retry and the log of the storage-service handler.

#include "tests/client/client/storage/StorageTestSupport.h"

#include <QRegularExpression>

using namespace StorageTesting;

namespace {

// Two fixed identifiers without a byte in common, so a mix-up of the two items cannot go
// unnoticed.
const QByteArray accountRaw = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
const QByteArray contactRaw = QByteArray::fromHex("c0c1c2c3c4c5c6c7c8c9cacbcccdcecf");

// A contact with nothing but an unknown field. Calling mutable_contact() makes it a contact
// record, and the field would be lost if a push of account settings rebuilt it.
QByteArray contactRecord()
{
    pb::StorageRecord record;
    record.mutable_contact()->GetReflection()->MutableUnknownFields(record.mutable_contact())->AddVarint(999, 1);
    return bytesOf(record.SerializeAsString());
}

} // namespace

// Checks each derivation against the openssl tool, so the expected values do not come from the
// code under test.
TEST(StorageKeys, MatchTheOpensslCommandLine)
{
    const QByteArray master = QByteArray::fromHex("5f1e0d9c8b7a69584736251403f2e1d0c0b0a09080706050403020100f0e0d0c");
    const QByteArray storage = StorageCipher::DeriveStorageServiceKey(master);
    EXPECT_EQ(storage, opensslHmac(master, "Storage Service Encryption"));
    // The version goes into the label as plain decimal digits.
    EXPECT_EQ(StorageCipher::DeriveManifestKey(storage, 1234567), opensslHmac(storage, "Manifest_1234567"));
    // Starts with a zero byte, at which C string handling would stop, and its length makes the
    // base64 text need padding: 00 ff 10 ef gives "AP8Q7w==", padding included in the label.
    const QByteArray raw = QByteArray::fromHex("00ff10ef");
    EXPECT_EQ(StorageCipher::DeriveItemKey(storage, {}, raw, QString::fromLatin1(raw.toBase64())),
              opensslHmac(storage, "Item_AP8Q7w=="));
    const QByteArray ikm(32, '\x42');
    // With a record key the item key comes from that key through HKDF, and the label ends in the
    // raw identifier bytes and not in base64. The storage key has no part in the expected value.
    EXPECT_EQ(StorageCipher::DeriveItemKey(storage, ikm, raw, QString::fromLatin1(raw.toBase64())),
              opensslHkdf(ikm, QByteArray("20240801_ROVOZI_STORAGE_SERVICE_ITEM_") + raw));
    EXPECT_EQ(storage.size(), 32);
}

// Changes one account setting and checks the whole result: version, source device, record key,
// identifiers, unknown fields and the untouched contact. It runs once for each way of deriving
// item keys.
TEST_F(StorageSyncTest, AWriteDecryptsWithKeysMadeApartAndKeepsWhatItDoesNotKnow)
{
    // The storage key made with openssl. Reading back with the handler's own derivation would hide
    // a mistake that writing and reading have in common.
    const QByteArray openStorageKey = opensslHmac(masterKey, "Storage Service Encryption");
    struct Case {
        const char *what;
        QByteArray ikm;
    };
    quint64 version = 0;
    // Both cases share one service, so the version runs on: seeded as 1 and pushed to 2, then
    // seeded as 3 and pushed to 4.
    for (const Case &c : {Case{"item keys by HMAC", {}}, Case{"item keys by HKDF", QByteArray(32, '\x17')}}) {
        SCOPED_TRACE(c.what);
        const QByteArray original = accountRecord([](pb::AccountRecord &account) {
            account.set_avatarcolor(pb::AvatarColor(3));
            account.GetReflection()->MutableUnknownFields(&account)->AddLengthDelimited(999, "later field");
        });
        seed({{accountRaw, Type::ACCOUNT, original}, {contactRaw, Type::CONTACT, contactRecord()}}, ++version,
             std::nullopt, c.ikm);
        const QByteArray contactBefore = storedItem(contactRaw);
        // The account is copied, changed and set anew, so the object that the state currently
        // holds is not altered.
        auto account = std::make_shared<Quelvan::Core::Models::AccountCredentials>(*state.Account());
        // A device id of 0 has to be written as source device 1, see below.
        account->DeviceId = 0;
        state.SetAccount(account);

        ASSERT_TRUE(Testing::waitFor(handler().TryPushReadReceiptsAsync(true)));
        ++version;

        const pb::StorageManifest written = manifest();
        ASSERT_EQ(written.version(), version);
        pb::ManifestRecord record;
        ASSERT_TRUE(record.ParseFromString(stdOf(StorageCipher::Decrypt(
            opensslHmac(openStorageKey, "Manifest_" + QByteArray::number(version)), bytesOf(written.value())))));
        // The version stands both outside and inside the encrypted manifest, and a write has to
        // set both to the same number.
        EXPECT_EQ(record.version(), version);
        EXPECT_EQ(record.sourcedevice(), 1u);
        // The record key must be carried over as it was: without it the items that were not
        // rewritten could no longer be opened.
        EXPECT_EQ(bytesOf(record.recordikm()), c.ikm);
        ASSERT_EQ(record.identifiers_size(), 2);
        EXPECT_EQ(bytesOf(record.identifiers(0).raw()), accountRaw);
        // The manifest record has to keep its unknown field as well, just like the items.
        EXPECT_EQ(record.GetReflection()->GetUnknownFields(record).field_count(), 1);

        const QByteArray itemKey =
            c.ikm.isEmpty() ? opensslHmac(openStorageKey, "Item_" + accountRaw.toBase64())
                            : opensslHkdf(c.ikm, QByteArray("20240801_ROVOZI_STORAGE_SERVICE_ITEM_") + accountRaw);
        const QByteArray stored = StorageCipher::Decrypt(itemKey, storedItem(accountRaw));
        // The original bytes with the one field changed: nothing else rebuilt, nothing lost.
        pb::StorageRecord expected;
        expected.ParseFromString(stdOf(original));
        expected.mutable_account()->set_readreceipts(true);
        EXPECT_EQ(stored, bytesOf(expected.SerializeAsString()));
        EXPECT_TRUE(stored.contains("later field"));
        // Nothing deleted or cleared: the contact item is as it was.
        EXPECT_EQ(storedItem(contactRaw), contactBefore);
    }
}

// Seeds a manifest whose outer version is 1 and inner version 40. The next version has to be 2,
// counted from the outer one, and the written record then holds 2 inside too.
TEST_F(StorageSyncTest, TheWrittenVersionFollowsTheServiceManifestNotTheInnerOne)
{
    seed({{accountRaw, Type::ACCOUNT, accountRecord()}}, 1, 40);
    auto account = std::make_shared<Quelvan::Core::Models::AccountCredentials>(*state.Account());
    account->DeviceId = 4;
    state.SetAccount(account);
    ASSERT_TRUE(Testing::waitFor(handler().TryPushTypingIndicatorsAsync(true)));
    const pb::StorageManifest written = manifest();
    EXPECT_EQ(written.version(), 2u);
    pb::ManifestRecord record;
    record.ParseFromString(
        stdOf(StorageCipher::Decrypt(StorageCipher::DeriveManifestKey(storageKey(), 2), bytesOf(written.value()))));
    EXPECT_EQ(record.version(), 2u);
    // A device id other than 0 is written unchanged, in contrast to the 0 that became 1 above.
    EXPECT_EQ(record.sourcedevice(), 4u);
    EXPECT_EQ(logLines(), QStringList{u"write account ok version=2 typingIndicators=True"_qs});
}

// A push has two attempts. The first 409 makes it start over with the current manifest, so its
// change lands on top of the other one; the second 409 ends it with false.
TEST_F(StorageSyncTest, OneConflictIsRetriedFromAFreshManifestAndASecondFails)
{
    seed({{accountRaw, Type::ACCOUNT, accountRecord()}});
    // The counts are taken after seeding, so that only the requests of the pushes are compared.
    const int authBefore = requestsTo("/v1/storage/auth");
    const int manifestBefore = requestsTo("/v1/storage/manifest");

    // Two handlers of one account start from the same manifest: one of them meets 409 once.
    service.HoldManifestReads({2});
    auto first = handler(0).TryPushReadReceiptsAsync(true);
    auto second = handler(1).TryPushLinkPreviewsAsync(true);
    EXPECT_TRUE(Testing::waitFor(std::move(first)));
    EXPECT_TRUE(Testing::waitFor(std::move(second)));
    const QStringList both = logLines(0) + logLines(1);
    EXPECT_EQ(both.filter(u" 409, retry"_qs).size(), 1) << both.join(u'\n').toStdString();
    EXPECT_TRUE(both.contains(u"write readReceipts=True 409, retry"_qs) ||
                both.contains(u"write linkPreviews=True 409, retry"_qs));
    // Two first attempts and one retry. The retry asks for the storage credentials again as well
    // as for the manifest.
    EXPECT_EQ(requestsTo("/v1/storage/auth") - authBefore, 3);
    EXPECT_EQ(requestsTo("/v1/storage/manifest") - manifestBefore, 3);
    // Neither change was lost.
    const auto record = Testing::waitFor(handler(0).TryReadAccountRecordAsync(masterKey));
    // Both settings lie in the same account record, so a retry that sent its first version again
    // would have undone the other handler's change.
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->readreceipts());
    EXPECT_TRUE(record->linkpreviews());
    EXPECT_EQ(manifest().version(), 3u);

    // Three at once: the last one meets 409 on both attempts.
    service.HoldManifestReads({3, 2});
    // The three start together from version 3. One writes 4 and two meet 409; those two read 4
    // together, one writes 5 and the other meets its second 409.
    auto a1 = handler(2).TryPushSealedSenderIndicatorsAsync(true);
    auto a2 = handler(3).TryPushStoriesDisabledAsync(true);
    auto a3 = handler(4).TryPushKeepMutedChatsArchivedAsync(true);
    const QList<bool> results{Testing::waitFor(std::move(a1)), Testing::waitFor(std::move(a2)),
                              Testing::waitFor(std::move(a3))};
    EXPECT_EQ(results.count(false), 1);
    // The results are numbered from 0 but belong to handlers 2 to 4, hence the offset.
    const int loser = 2 + int(results.indexOf(false));
    const QStringList lines = logLines(loser);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(u" 409, retry"_qs));
    EXPECT_TRUE(lines[1].contains(u" fail: "_qs)) << lines[1].toStdString();
    // Two of the three changes were written; the push that failed left no version behind.
    EXPECT_EQ(manifest().version(), 5u);
}

// Without a storage address, or with a master key of the wrong length, a push returns false before
// any request and before the log file is even created. Such a setup is a normal state and not an
// error.
TEST_F(StorageSyncTest, NothingIsAskedOrLoggedWithoutStorageOrAMasterKey)
{
    seed({{accountRaw, Type::ACCOUNT, accountRecord()}});
    const qsizetype before = service.Requests().size();

    // The test client's own REST client, not owned here.
    const std::shared_ptr<Quelvan::Net::Http::RovoziRestClient> selfHostedRest(std::shared_ptr<void>(), &a->Rest());
    // The pointer to the REST client owns nothing, so the test client has to outlive this handler.
    // There is no store either; the two pushes below have to end without one.
    StorageSyncHandler selfHosted(selfHostedRest, nullptr, state, tasks);
    EXPECT_FALSE(Testing::waitFor(selfHosted.TryPushReadReceiptsAsync(true)));
    EXPECT_FALSE(Testing::waitFor(selfHosted.TryPushUsernameAsync(u"ann"_qs)));

    auto account = std::make_shared<Quelvan::Core::Models::AccountCredentials>(*state.Account());
    // One byte short of the 32 required; only the length can give it away before a request is
    // made.
    account->MasterKey = QByteArray(31, '\x01');
    state.SetAccount(account);
    EXPECT_FALSE(Testing::waitFor(handler().TryPushReadReceiptsAsync(true)));
    EXPECT_FALSE(Testing::waitFor(handler().TryPushPhoneNumberPrivacyAsync(true, true)));

    EXPECT_EQ(service.Requests().size(), before);
    EXPECT_FALSE(QFile::exists(selfHosted.LogPath()));
    EXPECT_FALSE(QFile::exists(handler().LogPath()));
}

// Two ways to fail that both give false but read differently in the log: a missing manifest is a
// "skip", a manifest that does not open is a "fail".
TEST_F(StorageSyncTest, NoManifestAndFailuresOfTheServiceAreLoggedAndGiveFalse)
{
    // No manifest yet: the service answers 404, which is no manifest, and the handler makes none.
    EXPECT_FALSE(Testing::waitFor(handler().TryPushReadReceiptsAsync(true)));
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_EQ(logLines()[0], u"write account skip: empty manifest (readReceipts=True)"_qs);

    // A wrong master key cannot open the manifest.
    seed({{accountRaw, Type::ACCOUNT, accountRecord()}});
    auto account = std::make_shared<Quelvan::Core::Models::AccountCredentials>(*state.Account());
    // The right length, so the length check lets it pass and the failure comes only when the
    // fetched manifest is decrypted.
    account->MasterKey = QByteArray(32, '\x09');
    state.SetAccount(account);
    EXPECT_FALSE(Testing::waitFor(handler().TryPushLinkPreviewsAsync(false)));
    ASSERT_EQ(logLines().size(), 2);
    EXPECT_TRUE(logLines()[1].startsWith(u"write linkPreviews=False fail: "_qs));
    // Still the seeded version: a handler that cannot read the manifest must not replace it.
    EXPECT_EQ(manifest().version(), 1u);
}

// Checks the file as bytes on disk, since logLines() gives the text without the stamps.
TEST_F(StorageSyncTest, LogLinesAreStampedAndEndedByCrLfWithoutByteOrderMark)
{
    seed({{accountRaw, Type::ACCOUNT, accountRecord()}});
    ASSERT_TRUE(Testing::waitFor(handler().TryPushReadReceiptsAsync(true)));
    // Characters outside ASCII show that the file is written as UTF-8.
    handler().Log(u"zweite Zeile 同步"_qs);
    QFile file(handler().LogPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // The pattern covers the whole content from start to end, so an extra blank line or a missing
    // CR would break the match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d write account ok "
                                                  "version=2 readReceipts=True\r\n\\d{4}-\\d\\d-\\d\\d "
                                                  "\\d\\d:\\d\\d:\\d\\d zweite Zeile 同步\r\n$"))
                    .match(QString::fromUtf8(content))
                    .hasMatch())
        << content.toStdString();
    EXPECT_EQ(QFileInfo(handler().LogPath()).dir().dirName(), u"logs"_qs);
}

// Moves the process to a zone away from UTC, because on a machine running in UTC a stamp in the
// wrong time would look the same.
TEST_F(StorageSyncTest, TheStampIsTheLocalTime)
{
    const QByteArray zone = qgetenv("TZ");
    // POSIX zone strings count westward, so the -8 means eight hours ahead of UTC.
    qputenv("TZ", "CST-8"); // eight hours east of UTC, no daylight saving
    // Makes the C library take over the changed variable before the handler writes its stamp.
    tzset();
    // The expected wall-clock time is worked out from UTC by hand and does not depend on the zone
    // setting under test. The two readings enclose the call.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(8 * 3600);
    handler().Log(u"stamped"_qs);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(8 * 3600);
    QFile file(handler().LogPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The stamp is the first 19 characters, the length of yyyy-MM-dd HH:mm:ss.
    QDateTime stamp = QDateTime::fromString(QString::fromUtf8(file.readAll().left(19)), u"yyyy-MM-dd HH:mm:ss"_qs);
    // Marks the parsed time as UTC without shifting it, so it compares directly with the two
    // bounds, which are UTC values moved by eight hours.
    stamp.setTimeSpec(Qt::UTC);
    // The zone belongs to the whole process, so it is put back for the tests that follow.
    qputenv("TZ", zone);
    tzset();
    // The stamp has no milliseconds, so the lower bound is cut to the full second: with a start at
    // 10:00:00.700 a correct stamp reads 10:00:00 and would otherwise seem too early.
    EXPECT_GE(stamp, before.addMSecs(-before.time().msec()));
    EXPECT_LE(stamp, after);
}
