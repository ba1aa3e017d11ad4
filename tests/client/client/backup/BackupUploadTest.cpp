// The remote backup upload and the copy of local attachments into the backup's media store, on the
// official profile against scripted chat connections, a local CDN and the library's stand-in.

#include "tests/client/client/backup/ArchiveTestSupport.h"

#include "client/client/backup/ArchiveMediaCopyClient.h"
#include "client/client/backup/ArchiveUploadClient.h"

#include <QFile>

#include <atomic>

using namespace Quelvan::Testing::Backup;
using Quelvan::Client::Handlers::ArchiveMediaCopyClient;
using Quelvan::Client::Handlers::ArchiveUploadClient;
using Quelvan::Client::Handlers::MediaCopyResult;
using Quelvan::Protocol::Backup::MessageBackupFile;
namespace Code = Quelvan::Core::Models::SidecarErrorCode;

namespace {

// Starts with one conversation holding one message, which is where the count of 1 in the upload
// notice comes from. Credentials are not issued here; each test picks the kinds it needs.
class BackupUpload : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        sync(store->UpsertConversationAsync(conversation(AliceAci, QStringLiteral("Alice"))));
        sync(store->AddMessageAsync(message(QStringLiteral("m1"), AliceAci, AliceAci, 1000, QStringLiteral("hello"))));
    }
    // Every backup step answered as a service that takes the backup would.
    void acceptEverything()
    {
        service->answer(QStringLiteral("PUT v1/archives/backupid"), 204);
        service->answer(QStringLiteral("PUT v1/archives/keys"), 204);
        // The upload location points at the local CDN, so the file arrives at the "POST /tus"
        // answer set below.
        service->answer(
            QStringLiteral("GET v1/archives/upload/form"), 200,
            QStringLiteral(R"({"cdn":3,"key":"bk","signedUploadLocation":"%1/tus"})").arg(cdn.origin()).toUtf8());
        onCdn("POST /tus", HttpResponse::text(201, ""));
    }
    // remoteMessages is the message count the uploader is told for the remote backup. The
    // fixture's account is passed as it stands, so a test can change its DeviceId just before the
    // call.
    void upload(qint32 remoteMessages = 0)
    {
        sync(ArchiveUploadClient::TryUploadAfterPrimaryAsync(*rest, *store, *credentials, state, account, {},
                                                             remoteMessages));
    }
};

// Starts with an upload form for CDN 3, a CDN that takes each file, and a media store that accepts
// copies until quotaAfter is reached.
class MediaCopy : public ArchiveTest {
protected:
    const QByteArray mediaRoot = QByteArray(32, '\x44');
    // Counts copy requests, refused ones included. Atomic because the reply runs on whichever
    // thread sends the request.
    std::atomic<int> copies{0};
    int quotaAfter = -1; // copies accepted before the store is full; -1: never

    void SetUp() override
    {
        ArchiveTest::SetUp();
        sync(store->UpsertConversationAsync(conversation(AliceAci, QStringLiteral("Alice"))));
        answerForm(3);
        onCdn("POST /tus", HttpResponse::text(201, ""));
        service->answer(QStringLiteral("PUT v1/archives/media/"), [this](const ChatRequest &) {
            // The number before counting, so it starts at 0. With quotaAfter = 5 the requests
            // numbered 0 to 4 are accepted and the sixth, number 5, gets 413.
            const int n = copies++;
            if (quotaAfter >= 0 && n >= quotaAfter)
                return Http::ApiResponse{413, QStringLiteral("full")};
            return Http::ApiResponse{200, QStringLiteral(R"({"cdn":3})")};
        });
    }
    // Replaces the form, so a test can call it again with another CDN number. The upload address
    // stays the local server whatever the number.
    void answerForm(int cdnNumber)
    {
        service->answer(QStringLiteral("GET v1/archives/media/upload/form"), 200,
                        QStringLiteral(R"({"cdn":%1,"key":"mk","signedUploadLocation":"%2/tus"})")
                            .arg(cdnNumber)
                            .arg(cdn.origin())
                            .toUtf8());
    }
    // One message holding a file of each size (distinct contents).
    void messageWithFiles(const QString &id, const QList<qint64> &sizes)
    {
        sync(store->AddMessageAsync(message(id, AliceAci, AliceAci, 1000 + id.size(), QStringLiteral("files"))));
        // File i gets the path "<id>-<i>" and the attachment id "<id><i>", so names do not clash
        // within a message.
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const QString path = temp.file(id + QStringLiteral("-") + QString::number(i));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // The id and index make the contents differ: "many0" and "many80" take 5 and 6 bytes,
            // so files of 8 bytes are still distinct. A size shorter than this prefix would cut it
            // and could make two files equal.
            file.write(id.toUtf8() + QByteArray::number(i));
            file.resize(sizes[i]); // the rest reads as zeros
            file.close();
            Quelvan::Storage::AttachmentRecord record;
            record.Id = id + QString::number(i);
            record.MessageId = id;
            record.ContentType = QStringLiteral("image/png");
            record.Size = sizes[i];
            record.LocalPath = path;
            // Saved only after the file is closed, so the record never points at a half-written
            // file.
            sync(store->SaveAttachmentMetaAsync(record));
        }
    }
    MediaCopyResult copy()
    {
        // The presentation and signature are plain words, which is enough because the scripted
        // service does not check them.
        return sync(ArchiveMediaCopyClient::CopyLocalAsync(*rest, *store, account, mediaRoot, "presentation",
                                                           "signature", std::nullopt));
    }
    // Locators holds a list per message id; this adds up the lists, giving the number of files and
    // not of messages.
    static int locatorCount(const MediaCopyResult &result)
    {
        int n = 0;
        for (const auto &list : result.Locators)
            n += int(list.size());
        return n;
    }
};

} // namespace

TEST_F(BackupUpload, TheBackupGoesUpThroughTusAndItsSummaryNamesWhatWasLeftOut)
{
    acceptEverything();
    // A registered backup id answers 409: that is no failure.
    service->answer(QStringLiteral("PUT v1/archives/backupid"), 409);
    // Only the message credential is issued, which brings the second sentence of the notice below.
    issueCredentials('P', false);
    upload();
    EXPECT_EQ(notices(takeEvents(), Code::ArchiveUpload),
              QStringList{QStringLiteral("已上传 1 条消息到远程聊天备份。 没有媒体备份凭证。")});

    const auto saved = sync(credentials->LoadAsync());
    ASSERT_TRUE(saved);
    // An absent key counts as empty here, so the check fails plainly where a dereference would
    // not.
    EXPECT_EQ(saved->MediaRootBackupKey.value_or(QByteArray()).size(), 32);
    const QList<HttpRequest> sent = cdn.requests();
    // A single request both opens the upload and carries the file, so Upload-Length has to equal
    // the size of this body.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("Tus-Resumable"), "1.0.0");
    EXPECT_EQ(sent[0].header("Upload-Length"), QByteArray::number(sent[0].body.size()));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/offset+octet-stream");
    // The file opens with the account's backup keys and holds the message.
    const auto contents = MessageBackupFile::Read(MessageBackupFile::Decrypt(sent[0].body, poolKeys()));
    // The key inside the file must be the one saved locally. With two different keys, media stored
    // under one could not be found with the other after a restore.
    EXPECT_EQ(QByteArray::fromStdString(contents.Info.mediarootbackupkey()), *saved->MediaRootBackupKey);
    EXPECT_EQ(service->to(QStringLiteral("GET v1/archives/upload/form")).size(), 1);
}

TEST_F(BackupUpload, OnlyThePrimaryUploadsAndNeverOverAFullerBackup)
{
    acceptEverything();
    issueCredentials();
    // Only the account passed to the call changes; the snapshot in state still has device 1. The
    // check therefore has to follow the argument.
    account.DeviceId = 2;
    upload();
    EXPECT_TRUE(service->routes().isEmpty());
    EXPECT_TRUE(takeEvents().isEmpty());

    account.DeviceId = 1;
    // The remote backup is said to hold 5 messages against 1 in the local store, so the upload
    // stops before it asks for a form.
    upload(5);
    EXPECT_TRUE(service->to(QStringLiteral("GET v1/archives/upload/form")).isEmpty());
    EXPECT_TRUE(cdn.requests().isEmpty());
    const QStringList told = notices(takeEvents(), Code::ArchiveUpload);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("没有上传"))) << told[0].toStdString();

    // A refusal of the backup service ends it without a word.
    service->answer(QStringLiteral("PUT v1/archives/backupid"), 403);
    // The remote count is back at 0, so only the 403 can stop this upload. The notices so far were
    // already drained, so the queue shows this call alone.
    upload();
    EXPECT_TRUE(takeEvents().isEmpty());
}

TEST_F(BackupUpload, ABlankUploadLocationIsToldAndNothingIsSent)
{
    acceptEverything();
    issueCredentials();
    // A single space, not an empty string, so a plain test for emptiness would let it through.
    service->answer(QStringLiteral("GET v1/archives/upload/form"), 200,
                    R"({"cdn":3,"key":"bk","signedUploadLocation":" "})");
    upload();
    const QStringList told = notices(takeEvents(), Code::ArchiveUpload);
    ASSERT_FALSE(told.isEmpty());
    // Looks at the last notice only, so others may come before it.
    EXPECT_EQ(told.last(), QStringLiteral("服务器没有返回聊天备份上传地址。"));
    // Other CDN requests are allowed; only the upload itself must not happen.
    for (const QString &route : cdnRoutes())
        EXPECT_NE(route, QStringLiteral("POST /tus"));
}

TEST_F(MediaCopy, AFileOfTheLimitIsCopiedAndOneByteMoreIsNot)
{
    // File 0 has exactly the limit and file 1 is one byte over, which pins the limit as inclusive.
    messageWithFiles(QStringLiteral("big"),
                     {ArchiveMediaCopyClient::MaxPlaintextBytes, ArchiveMediaCopyClient::MaxPlaintextBytes + 1});
    const MediaCopyResult result = copy();
    EXPECT_EQ(result.Copied, 1);
    ASSERT_EQ(result.Locators.value(QStringLiteral("big")).size(), 1);
    EXPECT_EQ(result.Locators.value(QStringLiteral("big"))[0].Size, quint32(ArchiveMediaCopyClient::MaxPlaintextBytes));
    // A file that is too large is passed over without a reason; SkipReason is for an end to the
    // whole copy.
    EXPECT_FALSE(result.SkipReason.has_value());
}

TEST_F(MediaCopy, AFullStoreEndsTheCopyWithWhatWasCopied)
{
    // Six files against room for five: the last request is refused, and the five locators gained
    // before it must survive.
    quotaAfter = 5;
    messageWithFiles(QStringLiteral("six"), {10, 11, 12, 13, 14, 15});
    const MediaCopyResult result = copy();
    EXPECT_EQ(result.Copied, 5);
    EXPECT_EQ(locatorCount(result), 5);
    EXPECT_EQ(result.SkipReason, QStringLiteral("远程媒体库配额已满。"));
}

TEST_F(MediaCopy, AFormOfCdn0GoesThroughTusAndNamesCdn3AsTheSource)
{
    // Replaces the form for CDN 3 that SetUp gave.
    answerForm(0);
    messageWithFiles(QStringLiteral("one"), {20});
    const MediaCopyResult result = copy();
    EXPECT_EQ(result.Copied, 1);
    ASSERT_EQ(cdn.requests().size(), 1);
    EXPECT_EQ(cdn.requests()[0].method, "POST");
    EXPECT_EQ(cdn.requests()[0].header("Tus-Resumable"), "1.0.0");
    const auto copied = service->to(QStringLiteral("PUT v1/archives/media/"));
    ASSERT_EQ(copied.size(), 1);
    const auto body = Corvanti::Json::parse(*copied[0].Body);
    // The form said 0, yet the copy request has to name 3 as the place the file was uploaded to.
    EXPECT_EQ(body["sourceAttachment"]["cdn"], 3);
    EXPECT_EQ(body["sourceAttachment"]["key"], "mk");
    // 44 characters is the length of 32 bytes in padded Base64: 11 groups of 4.
    EXPECT_EQ(QString::fromStdString(body["encryptionKey"].get<std::string>()).size(), 44);
}

TEST_F(MediaCopy, AtMostEightyAreCopiedInOneCall)
{
    QList<qint64> sizes;
    // One file more than the limit, so the last one has to stay behind.
    for (int i = 0; i < ArchiveMediaCopyClient::FileLimit + 1; ++i)
        sizes << 8;
    messageWithFiles(QStringLiteral("many"), sizes);
    const MediaCopyResult result = copy();
    // Written as a number and not as FileLimit, so a change of the constant shows up here.
    EXPECT_EQ(result.Copied, 80);
    EXPECT_EQ(locatorCount(result), 80);
    // Counts requests, not results: the file over the limit is not even asked for.
    EXPECT_EQ(copies.load(), 80);
    // Reaching the limit of a call is a normal end, unlike a full store, and gives no reason.
    EXPECT_FALSE(result.SkipReason.has_value());
}
