// The remote backup on the official profile: its restore with the media download, the upload, and
// the history import after a device link; against scripted chat connections, a local CDN and the
// protocol library's stand-in.

#include "tests/client/client/backup/ArchiveTestSupport.h"

#include "client/client/backup/ArchiveMediaClient.h"
#include "client/client/backup/ArchiveRestoreClient.h"
#include "client/client/backup/ArchiveUploadClient.h"
#include "client/client/backup/LinkAndSyncHandler.h"
#include "common/crypto/Crypto.h"

#include <QDir>
#include <QFile>

using namespace Quelvan::Testing::Backup;
using Quelvan::Client::Handlers::ArchiveRestoreClient;
using Quelvan::Client::Handlers::ArchiveUploadClient;
using Quelvan::Client::Handlers::LinkAndSyncHandler;
using Quelvan::Core::Models::SidecarEvent;
using Quelvan::LibRovozi::Native::BackupMediaNative;
using Quelvan::Protocol::Crypto::AttachmentCipher;
namespace Code = Quelvan::Core::Models::SidecarErrorCode;

namespace {

// A layer the way the media tier adds one: IV, AES-256-CBC, HMAC-SHA256, under a 64-byte key.
QByteArray layer(const QByteArray &data, const QByteArray &key)
{
    const QByteArray iv(16, '\x31');
    const QByteArray body = iv + Corvanti::Crypto::aesCbcEncrypt(key.left(32), iv, data);
    return body + Corvanti::Crypto::hmacSha256(key.mid(32), body);
}

std::vector<pb::Frame> twoTexts()
{
    return framesOf({selfRecipient(), contactRecipient(2, AliceAci, QStringLiteral("Alice")), chat(1, 2),
                     textItem(1, 2, 1000, QStringLiteral("hello")), textItem(1, 1, 2000, QStringLiteral("hi"), true)});
}

} // namespace

TEST(ArchiveRestoreRules, TheBackupFileIsLookedForUnderThreeNamesOfItsDirectory)
{
    EXPECT_EQ(ArchiveRestoreClient::BackupBlobPaths(QStringLiteral("/d/")),
              (QStringList{QStringLiteral("d/messageBackup"), QStringLiteral("d/backup"), QStringLiteral("d")}));
}

TEST_F(ArchiveTest, ARemoteBackupIsImportedAnnouncedAndItsMediaKeyKept)
{
    openArchive();
    const QByteArray mediaRoot(32, '\x5a');
    onCdn("GET /d/backup", HttpResponse::text(200, sealed(twoTexts(), poolKeys(), mediaRoot)));
    const auto result =
        sync(ArchiveRestoreClient::TryRestoreAfterPinAsync(*rest, *store, *credentials, state, account));
    EXPECT_EQ(result.Kind, ArchiveRestoreClient::Outcome::Restored);
    EXPECT_EQ(result.Messages, 2);
    EXPECT_EQ(cdnRoutes(), (QStringList{QStringLiteral("GET /d/messageBackup"), QStringLiteral("GET /d/backup")}));
    EXPECT_EQ(cdn.requests().last().header("X-Cdn-Read"), "granted");

    const auto events = takeEvents();
    EXPECT_EQ(notices(events, Code::ArchiveRestore), QStringList{QStringLiteral("已从远程备份恢复 2 条文字消息。")});
    bool announced = false;
    for (const auto &event : events)
        announced |= std::holds_alternative<SidecarEvent::ConversationUpdated>(event.kind());
    EXPECT_TRUE(announced);
    EXPECT_EQ(sync(credentials->LoadAsync())->MediaRootBackupKey, mediaRoot);
    EXPECT_EQ(state.Account()->MediaRootBackupKey, mediaRoot);

    // A backup holding no message says so.
    onCdn("GET /d/messageBackup",
          HttpResponse::text(
              200, sealed(framesOf({selfRecipient(), contactRecipient(2, AliceAci), chat(1, 2)}), poolKeys())));
    const auto empty = sync(ArchiveRestoreClient::TryRestoreAfterPinAsync(*rest, *store, *credentials, state, account));
    EXPECT_EQ(empty.Messages, 0);
    EXPECT_EQ(notices(takeEvents(), Code::ArchiveRestore),
              QStringList{QStringLiteral("已找到远程聊天备份，但没有可导入的文字或附件。")});
}

TEST_F(ArchiveTest, WhetherTheServiceHoldsNothingOrCouldNotBeAskedIsTold)
{
    // Every name answered 404: there is no backup.
    openArchive();
    auto result = sync(ArchiveRestoreClient::TryRestoreAfterPinAsync(*rest, *store, *credentials, state, account));
    EXPECT_EQ(result.Kind, ArchiveRestoreClient::Outcome::NothingFound);
    // No credentials for the account: nothing either.
    service->answer(QStringLiteral("GET v1/archives/auth"), 404);
    result = sync(ArchiveRestoreClient::TryRestoreAfterPinAsync(*rest, *store, *credentials, state, account));
    EXPECT_EQ(result.Kind, ArchiveRestoreClient::Outcome::NothingFound);
    // The service failing is no answer.
    service->answer(QStringLiteral("GET v1/archives/auth"), 500);
    result = sync(ArchiveRestoreClient::TryRestoreAfterPinAsync(*rest, *store, *credentials, state, account));
    EXPECT_EQ(result.Kind, ArchiveRestoreClient::Outcome::Failed);
    openArchive();
    onCdn("GET /d/backup", HttpResponse::text(503, "down"));
    result = sync(ArchiveRestoreClient::TryRestoreAfterPinAsync(*rest, *store, *credentials, state, account));
    EXPECT_EQ(result.Kind, ArchiveRestoreClient::Outcome::Failed);
    EXPECT_TRUE(takeEvents().isEmpty());
}

TEST_F(ArchiveTest, BackupMediaIsFetchedByItsIdThenByHexAndOnlyWhatOpensIsStored)
{
    const QByteArray mediaRoot(32, '\x5a');
    account.MediaRootBackupKey = mediaRoot;
    openArchive();

    const QByteArray picture("picture bytes");
    const AttachmentCipher::EncryptResult own = AttachmentCipher::Encrypt(picture);
    const auto place = [&](const QString &name, const QByteArray &inner, bool byHex) {
        const QByteArray mediaId = *BackupMediaNative::TryMediaId(mediaRoot, name);
        const QByteArray encKey = *BackupMediaNative::TryMediaEncryptionKey(mediaRoot, mediaId);
        const QByteArray path = "/m/" + (byHex ? mediaId.toHex() : BackupMediaNative::MediaIdPath(mediaId).toLatin1());
        onCdn("GET " + path, HttpResponse::text(200, layer(inner, encKey)));
    };
    // The first only under its hex name; the second's inner layer does not open under its key.
    place(QStringLiteral("aa11"), own.Ciphertext, true);
    place(QStringLiteral("bb22"), AttachmentCipher::Encrypt(picture).Ciphertext, false);
    onCdn(
        "GET /d/messageBackup",
        HttpResponse::text(
            200,
            sealed(framesOf({selfRecipient(), contactRecipient(2, AliceAci), chat(1, 2),
                             mediaItem(1, 2, 1000, QStringLiteral("aa11"), own.KeyMaterial, quint32(picture.size())),
                             mediaItem(1, 2, 2000, QStringLiteral("bb22"), own.KeyMaterial, quint32(picture.size()))}),
                   poolKeys())));
    sync(ArchiveRestoreClient::TryRestoreAfterPinAsync(*rest, *store, *credentials, state, account));
    EXPECT_EQ(notices(takeEvents(), Code::ArchiveRestore),
              QStringList{QStringLiteral("已从远程备份恢复 2 条消息，并下载了 1 个附件。")});
    const QStringList files = QDir(options->DataDirectory + QStringLiteral("/attachments")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile stored(options->DataDirectory + QStringLiteral("/attachments/") + files[0]);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), picture);
}
