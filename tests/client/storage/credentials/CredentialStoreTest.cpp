#include "client/storage/credentials/CredentialStore.h"

#include "platform/ProtectedData.h"
#include "tests/client/storage/StorageTestSupport.h"
#include "tests/platform/FileLimit.h"

#include <QTimeZone>

#include <nlohmann/json.hpp>

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;

namespace {

const QStringList MemberNames = {"Aci",
                                 "Pni",
                                 "Number",
                                 "DeviceId",
                                 "DeviceName",
                                 "Password",
                                 "RegistrationId",
                                 "PniRegistrationId",
                                 "AciIdentityPrivateKey",
                                 "AciIdentityPublicKey",
                                 "PniIdentityPrivateKey",
                                 "PniIdentityPublicKey",
                                 "ProfileKey",
                                 "ProfileName",
                                 "About",
                                 "AvatarPath",
                                 "Username",
                                 "UsernameLinkCiphertext",
                                 "UsernameLinkEntropy",
                                 "UsernameLinkHandle",
                                 "DiscoverableByPhoneNumber",
                                 "MasterKey",
                                 "AccountEntropyPool",
                                 "MediaRootBackupKey",
                                 "EphemeralBackupKey",
                                 "ReadReceipts",
                                 "TypingIndicators",
                                 "LinkPreviews",
                                 "UniversalExpireTimerSeconds",
                                 "KeepMutedChatsArchived",
                                 "SealedSenderIndicators",
                                 "StoriesDisabled",
                                 "StoryViewReceiptsEnabled",
                                 "HasViewedOnboardingStory",
                                 "HasSetMyStoriesPrivacy",
                                 "OnboardingStoryTimestamps",
                                 "PreferredReactionEmoji",
                                 "KeysUploadPending",
                                 "AciSignedPreKeyId",
                                 "PniSignedPreKeyId",
                                 "AciLastResortPreKeyId",
                                 "PniLastResortPreKeyId",
                                 "LinkedAt"};

// Every member set to a value other than its default.
AccountCredentials fullAccount()
{
    AccountCredentials c;
    c.Aci = "5e1c0a2b-0000-4000-8000-00000000000a";
    c.Pni = "PNI:7d0c0a2b-0000-4000-8000-00000000000b";
    c.Number = "+8613800000000";
    c.DeviceId = 2;
    c.DeviceName = "桌面";
    c.Password = "device-password";
    c.RegistrationId = 12345;
    c.PniRegistrationId = 54321;
    c.AciIdentityPrivateKey = QByteArray(32, '\x01');
    c.AciIdentityPublicKey = QByteArray(33, '\x05');
    c.PniIdentityPrivateKey = QByteArray(32, '\x02');
    c.PniIdentityPublicKey = QByteArray(33, '\x06');
    c.ProfileKey = QByteArray(32, '\x03');
    c.ProfileName = "Alice";
    c.About = "about me";
    c.AvatarPath = "/data/avatars/self.jpg";
    c.Username = "alice.42";
    c.UsernameLinkCiphertext = QByteArray("\x00\xff", 2);
    c.UsernameLinkEntropy = QByteArray(32, '\x04');
    c.UsernameLinkHandle = "handle-1";
    c.DiscoverableByPhoneNumber = false;
    c.MasterKey = QByteArray(32, '\x07');
    c.AccountEntropyPool = "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz01";
    c.MediaRootBackupKey = QByteArray(32, '\x08');
    c.EphemeralBackupKey = QByteArray(32, '\x09');
    c.ReadReceipts = false;
    c.TypingIndicators = false;
    c.LinkPreviews = false;
    c.UniversalExpireTimerSeconds = 86400;
    c.KeepMutedChatsArchived = true;
    c.SealedSenderIndicators = true;
    c.StoriesDisabled = true;
    c.StoryViewReceiptsEnabled = true;
    c.HasViewedOnboardingStory = true;
    c.HasSetMyStoriesPrivacy = true;
    c.OnboardingStoryTimestamps = "1700000000000,1700000000001";
    c.PreferredReactionEmoji = "❤️,👍";
    c.KeysUploadPending = true;
    c.AciSignedPreKeyId = 7;
    c.PniSignedPreKeyId = 4294967295u;
    c.AciLastResortPreKeyId = 9;
    c.PniLastResortPreKeyId = 10;
    c.LinkedAt = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 456), Qt::OffsetFromUTC, 19800);
    return c;
}

class CredentialStoreTest : public Corvanti::Testing::TempDataDirTest {
protected:
    QString dir() const { return temp.file(QStringLiteral("instance")); }
    CredentialStore store{temp.file(QStringLiteral("instance"))};
};

} // namespace

TEST_F(CredentialStoreTest, RoundTripsEveryMember)
{
    EXPECT_EQ(sync(store.LoadAsync()), std::nullopt);

    AccountCredentials defaults; // absent values and empty byte arrays
    AccountCredentials storyOff = fullAccount();
    storyOff.StoryViewReceiptsEnabled = false;
    AccountCredentials storyUnset = fullAccount();
    storyUnset.StoryViewReceiptsEnabled.reset();
    for (const AccountCredentials &c : {fullAccount(), defaults, storyOff, storyUnset}) {
        sync(store.SaveAsync(c));
        const auto loaded = sync(store.LoadAsync());
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, c) << c.ToJson().toStdString();
        EXPECT_EQ(loaded->LinkedAt.offsetFromUtc(), c.LinkedAt.offsetFromUtc());
        EXPECT_EQ(loaded->StoryViewReceiptsEnabled, c.StoryViewReceiptsEnabled);
    }
}

TEST_F(CredentialStoreTest, StoredFormNamesEveryMemberInOrderAndTheFileHidesThem)
{
    const QByteArray json = fullAccount().ToJson();
    const auto j = nlohmann::ordered_json::parse(json.toStdString());
    QStringList names;
    for (auto it = j.begin(); it != j.end(); ++it)
        names << QString::fromStdString(it.key());
    EXPECT_EQ(names, MemberNames);
    EXPECT_EQ(j["AciIdentityPrivateKey"], QByteArray(32, '\x01').toBase64().toStdString());
    EXPECT_EQ(j["LinkedAt"], "2024-05-01T10:20:30.456+05:30");
    EXPECT_FALSE(json.contains('\n'));

    const auto none = nlohmann::json::parse(AccountCredentials{}.ToJson().toStdString());
    EXPECT_TRUE(none["Number"].is_null());
    EXPECT_TRUE(none["StoryViewReceiptsEnabled"].is_null());
    EXPECT_EQ(none["AciIdentityPublicKey"], "");
    EXPECT_TRUE(QString::fromStdString(none["LinkedAt"].get<std::string>()).endsWith("+00:00"));

    sync(store.SaveAsync(fullAccount()));
    const QByteArray file = readFile(store.FilePath());
    ASSERT_FALSE(file.isEmpty());
    for (const QString &name : MemberNames)
        EXPECT_FALSE(file.contains(name.toUtf8())) << name.toStdString();
    EXPECT_FALSE(file.contains("device-password"));
}

TEST_F(CredentialStoreTest, OneChangedByteFailsTheLoadAndTheFileStays)
{
    sync(store.SaveAsync(fullAccount()));
    QByteArray file = readFile(store.FilePath());
    file[file.size() / 2] = char(file[file.size() / 2] ^ 0x20);
    writeFile(store.FilePath(), file);
    EXPECT_THROW(sync(store.LoadAsync()), Corvanti::Platform::ProtectedDataError);
    EXPECT_EQ(readFile(store.FilePath()), file);
}

TEST_F(CredentialStoreTest, SaveThatBreaksOffKeepsThePreviousFileLoadable)
{
    const AccountCredentials before = fullAccount();
    sync(store.SaveAsync(before));
    AccountCredentials after = before;
    after.ProfileName = QString(8000, QLatin1Char('x'));
    {
        Corvanti::Testing::FileSizeLimit limit(512); // the write step fails partway
        EXPECT_ANY_THROW(sync(store.SaveAsync(after)));
    }
    EXPECT_EQ(sync(store.LoadAsync()), before);
    EXPECT_EQ(QDir(dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"credentials.bin"});
}

TEST_F(CredentialStoreTest, SavesAtTheSameTimeLeaveOneWholeFile)
{
    std::vector<QCoro::Task<void>> saves;
    for (int i = 0; i < 8; ++i) {
        AccountCredentials c = fullAccount();
        c.DeviceId = i + 1;
        saves.push_back(store.SaveAsync(c));
    }
    for (auto &s : saves)
        sync(std::move(s));
    const auto loaded = sync(store.LoadAsync());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_GE(loaded->DeviceId, 1);
    EXPECT_EQ(QDir(dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"credentials.bin"});
}

TEST_F(CredentialStoreTest, ReadingKeepsDefaultsForMissingMembersAndMatchesNamesExactly)
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    writeFile(
        store.FilePath(),
        Corvanti::Platform::ProtectedData::Protect(
            R"({"Aci":"a","aci":"other","pni":"p","DeviceId":3,"Unknown":[1,2],"LinkedAt":"2024-01-02T03:04:05.1234567-08:00"})"));
    auto loaded = sync(store.LoadAsync());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->Aci, "a");
    EXPECT_EQ(loaded->Pni, "");
    EXPECT_EQ(loaded->DeviceId, 3);
    EXPECT_TRUE(loaded->ReadReceipts && loaded->TypingIndicators && loaded->LinkPreviews &&
                loaded->DiscoverableByPhoneNumber);
    EXPECT_FALSE(loaded->StoryViewReceiptsEnabled.has_value());
    // A file written before the key-upload mark existed: nothing is pending.
    EXPECT_FALSE(loaded->KeysUploadPending);
    EXPECT_FALSE(loaded->AciSignedPreKeyId.has_value());
    EXPECT_EQ(loaded->LinkedAt, QDateTime(QDate(2024, 1, 2), QTime(11, 4, 5, 123), Qt::UTC));

    writeFile(store.FilePath(), Corvanti::Platform::ProtectedData::Protect(R"({"Aci":"a"})"));
    loaded = sync(store.LoadAsync());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_GE(loaded->LinkedAt, start.addSecs(-1)); // the time of loading

    writeFile(store.FilePath(), Corvanti::Platform::ProtectedData::Protect("null"));
    EXPECT_EQ(sync(store.LoadAsync()), std::nullopt);

    for (const char *bad : {"{not json", R"({"DeviceId":"x"})", R"({"LinkedAt":"yesterday"})"}) {
        SCOPED_TRACE(bad);
        writeFile(store.FilePath(), Corvanti::Platform::ProtectedData::Protect(bad));
        EXPECT_ANY_THROW(sync(store.LoadAsync()));
    }
}

TEST_F(CredentialStoreTest, ClearDeletesOnlyTheCredentialsFile)
{
    sync(store.ClearAsync()); // nothing to delete
    sync(store.SaveAsync(fullAccount()));
    writeFile(QDir(dir()).filePath("quelvan.db"), "other");
    auto cleared = store.ClearAsync();
    EXPECT_TRUE(cleared.isReady());
    sync(std::move(cleared));
    EXPECT_EQ(QDir(dir()).entryList(QDir::Files), QStringList{"quelvan.db"});
    EXPECT_EQ(sync(store.LoadAsync()), std::nullopt);
}

TEST_F(CredentialStoreTest, AFileThatCannotBeReadOrDeletedIsAStorageError)
{
    QDir().mkpath(store.FilePath() + QStringLiteral("/inside")); // a folder where the file should be
    EXPECT_THROW(sync(store.LoadAsync()), Corvanti::StorageException);
    EXPECT_THROW(sync(store.ClearAsync()), Corvanti::StorageException);
}

TEST_F(CredentialStoreTest, OpeningTheFolderRemovesOnlyTemporariesOfEarlierRuns)
{
    const QString stale = store.FilePath() + QStringLiteral(".tmp-00000000deadbeef");
    const QString current = store.FilePath() + QStringLiteral(".tmp-00000000cafef00d"); // a save going on elsewhere
    writeStaleFile(stale, "cut off");
    writeFile(current, "in progress");
    CredentialStore again(dir());
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(current));
}

TEST_F(CredentialStoreTest, AccountStatusAndDataDirectory)
{
    Quelvan::Core::RovoziServerOptions options;
    options.DataDirectory = temp.file("x/y/z");
    const CredentialStore nested(options);
    EXPECT_EQ(nested.FilePath(), temp.file("x/y/z/credentials.bin"));
    EXPECT_TRUE(QFileInfo(temp.file("x/y/z")).isDir());

    EXPECT_EQ(CredentialStore::ToAccountStatus(std::nullopt), Quelvan::Core::Models::AccountStatus{});
    const auto status = CredentialStore::ToAccountStatus(fullAccount());
    EXPECT_TRUE(status.IsRegistered);
    EXPECT_EQ(status.ServiceId, "5e1c0a2b-0000-4000-8000-00000000000a");
    EXPECT_EQ(status.Pni, "PNI:7d0c0a2b-0000-4000-8000-00000000000b");
    EXPECT_EQ(status.DeviceId, 2);
    EXPECT_EQ(status.DeviceName, "桌面");
    EXPECT_EQ(status.Number, "+8613800000000");
}
