// The backup with the protocol library loaded (its stand-in): the file takes the keys the library
// derives as they come, and an imported group is named by the identifier the library derives.
#include "BuildPaths.h"
#include "tests/client/client/backup/BackupTestSupport.h"

#include "client/client/backup/MessageBackupImporter.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/BackupNative.h"
#include "client/librovozi/zk/GroupV2Native.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Quelvan::Testing::Backup;
using Quelvan::LibRovozi::MessageBackupImporter;
using Quelvan::LibRovozi::Native::GroupV2Native;
using Quelvan::LibRovozi::Native::LibRovoziNative;
using Quelvan::LibRovozi::Native::MessageBackupNative;
using Quelvan::Protocol::Backup::MessageBackupFile;

namespace {

// Set before anything touches the binding, which reads it once; every test of this program runs
// with the library, as a client on a machine that has it.
const bool s_libraryPointedAt = [] {
    setenv("ROVOZI_FFI_PATH", QUELVAN_FAKE_ROVOZI_FFI, 1);
    return true;
}();

class MessageBackupLibraryTest : public BackupStoreTest {
protected:
    void SetUp() override { ASSERT_TRUE(LibRovoziNative::IsAvailable()); }
};

} // namespace

TEST_F(MessageBackupLibraryTest, TheKeysTheLibraryDerivesSealAndOpenTheFile)
{
    const std::optional<MessageBackupFile::Keys> keys =
        MessageBackupNative::TryKeysFromEphemeral(QByteArray(32, '\x0e'), SelfAci);
    ASSERT_TRUE(keys);
    pb::BackupInfo info;
    info.set_version(1);
    const QByteArray plaintext = MessageBackupFile::WritePlaintext(
        info, framesOf({selfRecipient(), contactRecipient(2, AliceAci), chat(1, 2), textItem(1, 2, 1000, "hi")}));
    const QByteArray file = MessageBackupFile::Encrypt(MessageBackupFile::Gzip(plaintext), *keys, QByteArray(16, 'i'));
    EXPECT_EQ(MessageBackupFile::Decrypt(file, *keys), plaintext);
}

TEST_F(MessageBackupLibraryTest, AnImportedGroupIsNamedByItsDerivedIdentifier)
{
    Quelvan::Storage::SqliteMessageStore &store = openStore();
    const QByteArray masterKey(32, '\x07');
    const std::optional<QByteArray> groupIdentifier = GroupV2Native::TryGetGroupIdentifier(masterKey);
    ASSERT_TRUE(groupIdentifier);
    const QString groupId = QStringLiteral("group:") + QString::fromLatin1(groupIdentifier->toHex());

    const auto result = sync(
        MessageBackupImporter::ImportAsync(store, SelfAci,
                                           framesOf({selfRecipient(), groupRecipient(2, '\x07', QStringLiteral("Team")),
                                                     chat(1, 2), textItem(1, 1, 1000, "to the team", true)})));
    EXPECT_EQ(result.ConversationIds, QStringList{groupId});
    const auto group = sync(store.GetConversationAsync(groupId));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->ServiceId, QStringLiteral("gvmk:") + QString::fromLatin1(masterKey.toHex()));
    EXPECT_TRUE(group->IsGroup);
    EXPECT_EQ(sync(store.GetMessagesAsync(groupId, 10)).size(), 1);
}
