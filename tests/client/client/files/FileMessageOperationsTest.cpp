// Files, stickers and GIFs through the real pipeline and store, with the upload recorded.

#include "client/client/files/FileMessageOperations.h"
#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "client/net/rest/ServiceRecords.h"
#include "client/storage/messages/StickerRows.h"
#include "tests/client/client/files/SendFixture.h"
#include "tests/client/storage/StorageTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <sys/resource.h>

using namespace SendTesting;
using Client::Files::FileMessageOperations;
using Core::Models::ChatMessage;
using Core::Models::GifSearchHit;

namespace {

// Adds the file operations on top of the fixture's store and sender. Only the upload, the GIF
// search and the sticker push are replaced, so encryption, local copies and database rows are the
// real ones.
class FileOps : public SendTest {
protected:
    // Ciphertexts in upload order; the entry at index 0 was answered with key-1.
    QList<QByteArray> uploads;
    bool uploadFails = false;
    // A member of the derived class, so it is destroyed before the base's sender, which it
    // receives by reference.
    std::unique_ptr<FileMessageOperations> files;

    void SetUp() override
    {
        // Must run first: it creates the options, the store and the sender that are passed on
        // below, and sender is dereferenced there.
        SendTest::SetUp();
        files = std::make_unique<FileMessageOperations>(
            options, store, state, *sender,
            [this](QByteArray ciphertext, std::stop_token) -> QCoro::Task<Net::Http::AttachmentUploadResult> {
                // Thrown before the ciphertext is recorded, so a failed upload leaves the list as
                // it was.
                if (uploadFails)
                    throw Corvanti::HttpRequestException(500, QStringLiteral("upload failed"));
                uploads << ciphertext;
                Net::Http::AttachmentUploadResult result;
                result.CdnNumber = 3;
                // The size is read after the append, so numbering starts at 1 and no two uploads
                // of a test share a key.
                result.CdnKey = QStringLiteral("key-%1").arg(uploads.size());
                co_return result;
            },
            [](QString, int, std::stop_token) -> QCoro::Task<QList<GifSearchHit>> {
                // Gives the same single hit whatever the query or limit, so anything else in a
                // result must come from the recents.
                co_return QList<GifSearchHit>{Hit(QStringLiteral("fetched"))};
            },
            FileMessageOperations::StickerPositionsPush{});
    }

    // Puts the input under "in", apart from the "data" folder of the store, so a kept copy can't
    // be mistaken for its source. The same name overwrites the earlier file, and the file is
    // closed when the function returns.
    QString Write(const QString &name, const QByteArray &bytes)
    {
        const QString path = temp.file(QStringLiteral("in/") + name);
        // Opening a file for writing doesn't create its folder, so that has to exist first.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    QString Png(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0, Qt::red);
        gradient.setColorAt(1, Qt::blue);
        painter.fillRect(image.rect(), gradient);
        // Painting has to end before the image is saved. The path is fixed, so a second call
        // replaces the first picture.
        painter.end();
        const QString path = temp.file(QStringLiteral("in/photo.png"));
        QDir().mkpath(QFileInfo(path).path());
        image.save(path, "PNG");
        return path;
    }
    ChatMessage Send(const QString &path, std::optional<QString> caption = std::nullopt, bool viewOnce = false,
                     bool voice = false, bool gif = false)
    {
        return Testing::waitFor(files->SendFileMessageAsync(Peer, Peer, path, caption, viewOnce, voice, gif, {}));
    }
    // Returns the message of the exception, or an empty string if the send went through, so
    // comparing with a text also proves that the send was refused. Exceptions outside
    // Corvanti::Exception pass on and fail the test.
    QString Failure(const QString &path, bool viewOnce, bool voice, bool gif)
    {
        try {
            Send(path, std::nullopt, viewOnce, voice, gif);
        } catch (const Corvanti::Exception &e) {
            return e.message();
        }
        return {};
    }
    // Each field depends on the id alone, so two hits with one id are full repeats of each other.
    static GifSearchHit Hit(const QString &id)
    {
        return GifSearchHit{id, id, QStringLiteral("https://media.giphy.com/media/%1/200w.mp4").arg(id),
                            QStringLiteral("https://media.giphy.com/media/%1/giphy.mp4").arg(id), false};
    }
    // QDir sorts by name unless told otherwise, so two listings of an unchanged folder compare
    // equal.
    QStringList AttachmentFiles() { return QDir(files->AttachmentsFolder()).entryList(QDir::Files); }
    // Every attachment row of the store, whichever message it names.
    qint64 AttachmentRows()
    {
        // A failed send returns no message whose attachments could be listed, so the rows are
        // counted with plain SQL on a separate connection.
        const auto raw = Storage::Testing::openRaw(options->DataDirectory);
        return Storage::Testing::scalar(*raw, QStringLiteral("SELECT count(*) FROM attachments;"));
    }
    static long PeakMemoryKiB()
    {
        // On Linux ru_maxrss is the highest resident size so far, in KiB. It never falls, so a
        // difference of two readings shows only growth beyond the earlier peak.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
};

} // namespace

TEST(GuessContentType, FollowsTheExtensionTableInAnyCase)
{
    // Paths are only looked at as text and need not exist. The last three rows cover the fallback:
    // an extension outside the table, none at all, and a dot that belongs to a folder and not to
    // the file name.
    const QList<std::pair<QString, QString>> cases = {
        {"a.JPG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.png", "image/png"},
        {"a.gif", "image/gif"},
        {"a.bmp", "image/bmp"},
        {"a.webp", "image/webp"},
        {"a.mp4", "video/mp4"},
        {"a.mov", "video/quicktime"},
        {"a.webm", "video/webm"},
        {"a.aac", "audio/aac"},
        {"a.m4a", "audio/mp4"},
        {"a.mp3", "audio/mpeg"},
        {"a.ogg", "audio/ogg"},
        {"a.OPUS", "audio/ogg"},
        {"a.wav", "audio/wav"},
        {"a.wave", "audio/wav"},
        {"a.pdf", "application/pdf"},
        {"a.txt", "text/plain"},
        {"a.json", "application/json"},
        {"a.zip", "application/zip"},
        {"a.docx", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
        {"dir.png/file", "application/octet-stream"},
    };
    for (const auto &[path, type] : cases)
        EXPECT_EQ(FileMessageOperations::GuessContentType(path), type) << path.toStdString();
}

TEST_F(FileOps, FlagRulesDecideFlagsPreviewBodyAndProtocolVersion)
{
    // Sent with the gif switch off: the extension alone, here in capitals, makes it a GIF. That
    // drops the caption without an error and sets the attachment's flag and the preview.
    const QString gif = Write(QStringLiteral("X.GIF"), "GIF89a....");
    const ChatMessage sentGif = Send(gif, QStringLiteral("caption dropped"));
    auto data = delivery->ToPeers().last();
    EXPECT_FALSE(data.has_body());
    ASSERT_EQ(data.attachments_size(), 1);
    EXPECT_EQ(data.attachments(0).flags(), 8u);
    EXPECT_EQ(data.attachments(0).filename(), "X.GIF");
    EXPECT_EQ(Testing::waitFor(store->GetConversationAsync(Peer))->LastMessagePreview, QStringLiteral("[GIF]"));
    ASSERT_EQ(sentGif.Attachments.size(), 1);
    EXPECT_TRUE(sentGif.Attachments[0].IsGif);

    // View once drops the caption too, and the kind of media decides the required version: 3 for
    // this video, 2 for the photo below.
    const QString clip = Write(QStringLiteral("clip.mp4"), "....ftypmp42");
    Send(clip, QStringLiteral("never carried"), true);
    data = delivery->ToPeers().last();
    EXPECT_TRUE(data.isviewonce());
    EXPECT_EQ(data.requiredprotocolversion(), 3u);
    EXPECT_FALSE(data.has_body());
    EXPECT_EQ(Testing::waitFor(store->GetConversationAsync(Peer))->LastMessagePreview, QStringLiteral("阅后即焚视频"));

    // These bytes only begin like a JPEG and hold no picture, yet the send goes through, so a
    // photo that can't be decoded is not refused.
    Send(Write(QStringLiteral("p.jpg"), "\xff\xd8\xff tiny"), std::nullopt, true);
    data = delivery->ToPeers().last();
    EXPECT_EQ(data.requiredprotocolversion(), 2u);
    EXPECT_EQ(Testing::waitFor(store->GetConversationAsync(Peer))->LastMessagePreview, QStringLiteral("阅后即焚照片"));

    // A GIF picked from search is an MP4 with the flag.
    Send(clip, std::nullopt, false, false, true);
    // The file name is replaced: clip.mp4 goes out as gif.mp4 while its type stays video/mp4.
    EXPECT_EQ(delivery->ToPeers().last().attachments(0).filename(), "gif.mp4");
    EXPECT_EQ(delivery->ToPeers().last().attachments(0).contenttype(), "video/mp4");

    // Counts every delivery, including those to Self, so the check at the end shows that none of
    // the refused sends reached any destination.
    const qsizetype before = delivery->Sent.size();
    const QString pdf = Write(QStringLiteral("doc.pdf"), "%PDF-1.4");
    // The switches are view once, voice and GIF, in that order. Each pair of them is refused with
    // its own text, and view once alone is refused for a file that is neither photo nor video.
    EXPECT_EQ(Failure(Write(QStringLiteral("v.ogg"), "OggS"), true, true, false),
              QStringLiteral("阅后即焚不能发送语音"));
    EXPECT_EQ(Failure(gif, true, false, true), QStringLiteral("阅后即焚不能发送 GIF"));
    EXPECT_EQ(Failure(gif, false, true, true), QStringLiteral("语音和 GIF 不能同时发"));
    EXPECT_EQ(Failure(pdf, true, false, false), QStringLiteral("阅后即焚只能发送照片或视频"));
    // Refused with no switch set, as is the missing file after it, so these checks don't depend on
    // the flag rules.
    EXPECT_EQ(Failure(Write(QStringLiteral("empty.txt"), {}), false, false, false), QStringLiteral("不能发送空文件"));
    EXPECT_EQ(Failure(temp.file(QStringLiteral("missing.pdf")), false, false, false),
              QStringLiteral("Attachment file not found"));
    EXPECT_EQ(delivery->Sent.size(), before);
}

TEST_F(FileOps, APngIsSentAndKeptAsABoundedJpeg)
{
    for (const bool high : {false, true}) {
        SCOPED_TRACE(high);
        // Changed on the state after the operations were built, and the next send follows it, so
        // the setting is read for each send.
        state.HighQualitySentMedia = high;
        // Past the high-quality bound too, so both are scaled down.
        const ChatMessage sent = Send(high ? Png(5000, 2500) : Png(3000, 2000));
        ASSERT_EQ(sent.Attachments.size(), 1);
        const auto &info = sent.Attachments[0];
        EXPECT_EQ(info.ContentType, QStringLiteral("image/jpeg"));
        EXPECT_TRUE(info.FileName->endsWith(QStringLiteral(".jpg")));
        const QFileInfo local(*info.LocalPath);
        // The kept copy is named after the attachment id and not after photo.png, so sending the
        // same file again doesn't overwrite an earlier copy.
        EXPECT_EQ(local.fileName(), info.Id + QStringLiteral(".jpg"));
        EXPECT_EQ(local.dir().dirName(), QStringLiteral("attachments"));
        const QSize size = QImageReader(*info.LocalPath).size();
        // The bound applies to the longer side: 3000 by 2000 comes down to a width of 1600, and
        // 5000 by 2500 to 4096.
        EXPECT_EQ(qMax(size.width(), size.height()), high ? 4096 : 1600);
        // The size is that of the converted JPEG on disk, not of the PNG that was passed in.
        EXPECT_EQ(info.Size, local.size());
        const auto pointer = delivery->ToPeers().last().attachments(0);
        EXPECT_EQ(pointer.contenttype(), "image/jpeg");
        // The pointer states the length of the plain file, not of the ciphertext, and Decrypt is
        // given this length below.
        EXPECT_EQ(pointer.size(), quint32(local.size()));
        EXPECT_EQ(pointer.key().size(), 64u);
        EXPECT_EQ(pointer.cdnnumber(), 3u);
        // What went up is the kept copy, encrypted.
        const QByteArray plain = Protocol::Crypto::AttachmentCipher::Decrypt(
            uploads.last(), QByteArray::fromStdString(pointer.key()), pointer.size());
        QFile kept(*info.LocalPath);
        kept.open(QIODevice::ReadOnly);
        EXPECT_EQ(plain, kept.readAll());
        const auto rows = Testing::waitFor(store->ListAttachmentsAsync(sent.Id));
        ASSERT_EQ(rows.size(), 1);
        // The uploads are not cleared between the two rounds, so the expected key follows the
        // running count and ties the row to this round's upload.
        EXPECT_EQ(rows[0].CdnKey, QStringLiteral("key-%1").arg(uploads.size()));
    }
}

TEST_F(FileOps, ACaptionOfBlanksGivesTheFilePreviewAndAFailedUploadKeepsNothing)
{
    const QString pdf = Write(QStringLiteral("name.pdf"), "%PDF-1.4 body");
    // Trimming leaves nothing of this caption, so it counts as no caption. The later one loses
    // only its outer blanks and becomes the body.
    const ChatMessage bare = Send(pdf, QStringLiteral("   "));
    EXPECT_FALSE(delivery->ToPeers().last().has_body());
    EXPECT_EQ(Testing::waitFor(store->GetConversationAsync(Peer))->LastMessagePreview,
              QStringLiteral("[文件] name.pdf"));
    // The preview line is the list's: the message itself has no text, as at the receiver.
    EXPECT_EQ(bare.Body, QString());
    EXPECT_EQ(Testing::waitFor(store->GetMessageAsync(bare.Id))->Body, QString());
    const ChatMessage captioned = Send(pdf, QStringLiteral("  see this  "));
    EXPECT_EQ(delivery->ToPeers().last().body(), "see this");
    EXPECT_EQ(Testing::waitFor(store->GetMessageAsync(captioned.Id))->Body, QStringLiteral("see this"));

    // Taken after two good sends, so the folder and the table are not empty and a cleanup that
    // removed too much would show as well.
    const QStringList keptBefore = AttachmentFiles();
    const int messagesBefore = int(Testing::waitFor(store->GetMessagesAsync(Peer, 50)).size());
    const qint64 rowsBefore = AttachmentRows();
    // One row for each good send, which also proves that the raw count sees the store's rows.
    EXPECT_EQ(rowsBefore, 2);
    // The first failure comes at the upload: no file, row or message may remain from it.
    uploadFails = true;
    EXPECT_THROW(Send(pdf), Corvanti::HttpRequestException);
    EXPECT_EQ(AttachmentFiles(), keptBefore);
    EXPECT_EQ(AttachmentRows(), rowsBefore);
    EXPECT_EQ(Testing::waitFor(store->GetMessagesAsync(Peer, 50)).size(), messagesBefore);

    uploadFails = false;
    // Now the upload succeeds and the delivery throws, so the failure comes later in the send. The
    // copy and its row must be gone all the same, and the error still reaches the caller.
    delivery->Fail = true;
    EXPECT_THROW(Send(pdf), Corvanti::InvalidOperationException);
    EXPECT_EQ(AttachmentFiles(), keptBefore);
    EXPECT_EQ(AttachmentRows(), rowsBefore);
}

TEST_F(FileOps, AFileAboveTheLimitIsRefusedBeforeItIsRead)
{
    const QString path = temp.file(QStringLiteral("in/big.bin"));
    QDir().mkpath(QFileInfo(path).path());
    {
        // The inner scope closes the file before it is sent.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over is the smallest size to be refused; the same file cut to exactly the limit
        // is accepted further down.
        ASSERT_TRUE(file.resize(FileMessageOperations::MaxFileBytes + 1)); // sparse: nothing is written
    }
    // Reading the file whole would raise the process's peak memory by its 80 MiB.
    const long peakBefore = PeakMemoryKiB();
    // Has to come before the accepted send, which handles the full 80 MiB. After that the peak
    // would already be high and the memory check could no longer fail.
    EXPECT_EQ(Failure(path, false, false, false), QStringLiteral("文件太大（最大 80 MiB）"));
    // The bound is 40 MiB in KiB, half the file: room for unrelated allocations, but too little
    // for a whole read.
    EXPECT_LT(PeakMemoryKiB() - peakBefore, 40 * 1024);
    EXPECT_TRUE(uploads.isEmpty());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Shortens the file by one byte to the limit itself, so the limit is inclusive.
        ASSERT_TRUE(file.resize(FileMessageOperations::MaxFileBytes));
    }
    const ChatMessage sent = Send(path);
    ASSERT_EQ(sent.Attachments.size(), 1);
    EXPECT_EQ(sent.Attachments[0].Size, FileMessageOperations::MaxFileBytes);
}

TEST_F(FileOps, StickersNeedAWellFormedLivePack)
{
    // Asks for sticker 1 each time while the test adds one missing piece after another, so the
    // message moves on from check to check.
    auto failure = [&](const QString &packId) {
        try {
            Testing::waitFor(files->SendStickerMessageAsync(Peer, Peer, packId, 1, {}));
        } catch (const Corvanti::Exception &e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(failure(QStringLiteral("  ")), QStringLiteral("packId required"));
    EXPECT_EQ(failure(QStringLiteral("abc")), QStringLiteral("packId must be 16 bytes"));
    // 32 hex digits make the 16 bytes asked for, so this id passes the format check and fails only
    // because no such pack is stored.
    const QString id = QStringLiteral("00112233445566778899aabbccddeeff");
    EXPECT_EQ(failure(id), QStringLiteral("没有这个贴纸包"));

    Storage::StickerPackRow pack;
    pack.PackId = id;
    pack.PackKey = QByteArray(32, 'p');
    Testing::waitFor(store->UpsertStickerPackAsync(pack));
    // The id in capitals finds the pack stored in lower case: the complaint is now about the
    // sticker and no longer about the pack.
    EXPECT_EQ(failure(id.toUpper()), QStringLiteral("没有这张贴纸"));
    Storage::StickerFileRow sticker;
    sticker.PackId = id;
    sticker.StickerId = 1;
    sticker.Emoji = QStringLiteral("🙂");
    // The source file is named "1" with no extension, so the .webp names and the type expected
    // below can't come from its name.
    sticker.LocalPath = Write(QStringLiteral("1"), "RIFF....WEBP");
    Testing::waitFor(store->UpsertStickerFileAsync(sticker));
    const ChatMessage sent = Testing::waitFor(files->SendStickerMessageAsync(Peer, Peer, id, 1, {}));
    const auto data = delivery->ToPeers().last();
    // The pack id travels as raw bytes, so it is turned back into hex to compare.
    EXPECT_EQ(QByteArray::fromStdString(data.sticker().packid()).toHex(), id.toLatin1());
    EXPECT_EQ(data.sticker().data().filename(), "sticker.webp");
    EXPECT_EQ(data.sticker().data().contenttype(), "image/webp");
    ASSERT_EQ(sent.Attachments.size(), 1);
    EXPECT_TRUE(sent.Attachments[0].IsSticker);
    EXPECT_TRUE(sent.Attachments[0].LocalPath->endsWith(QStringLiteral(".webp")));

    // Only the deleted mark changes. The sticker sent a moment ago is still stored but is now
    // refused, with a text other than the one for an unknown pack.
    Testing::waitFor(store->SetStickerPackDeletedAsync(id, true));
    EXPECT_EQ(failure(id), QStringLiteral("贴纸包已移除"));
}

TEST_F(FileOps, RecentGifsKeepSixteenNewestFirstWithoutRepeats)
{
    Testing::waitFor(files->RememberRecentGifAsync(Hit(QStringLiteral("g1")), {}));
    Testing::waitFor(files->RememberRecentGifAsync(Hit(QStringLiteral("g1")), {}));
    auto recents = Testing::waitFor(store->LoadGifRecentsAsync());
    ASSERT_EQ(recents.size(), 1);
    EXPECT_EQ(recents[0].Id, QStringLiteral("g1"));
    // Adds g2 to g17, sixteen more after g1 and so one too many, which pushes out g1 as the
    // oldest.
    for (int i = 2; i <= 17; ++i)
        Testing::waitFor(files->RememberRecentGifAsync(Hit(QStringLiteral("g%1").arg(i)), {}));
    recents = Testing::waitFor(store->LoadGifRecentsAsync());
    ASSERT_EQ(recents.size(), 16);
    EXPECT_EQ(recents.first().Id, QStringLiteral("g17"));
    EXPECT_EQ(recents.last().Id, QStringLiteral("g2"));

    // Trending starts with the recents; a search shows only what it found.
    const auto trending = Testing::waitFor(files->SearchGifsAsync(QStringLiteral(" "), {}));
    // A blank query counts as trending: 16 recents first, then the one fetched hit, 17 in all.
    EXPECT_EQ(trending.size(), 17);
    EXPECT_TRUE(trending.first().IsRecent);
    EXPECT_EQ(trending.last().Id, QStringLiteral("fetched"));
    EXPECT_EQ(Testing::waitFor(files->SearchGifsAsync(QStringLiteral("cat"), {})).size(), 1);
}

TEST_F(FileOps, StagingCopiesTheFileWithoutSending)
{
    // A missing file gives an empty result here, whereas sending one throws.
    EXPECT_FALSE(
        Testing::waitFor(files->StageAttachmentAsync(QStringLiteral("m1"), temp.file(QStringLiteral("no")), {})));
    const auto staged =
        Testing::waitFor(files->StageAttachmentAsync(QStringLiteral("m1"), Write(QStringLiteral("n.txt"), "note"), {}));
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->ContentType, QStringLiteral("text/plain"));
    // The four bytes of "note": a text file is copied at its own size.
    EXPECT_EQ(staged->Size, 4);
    EXPECT_TRUE(staged->LocalPath->endsWith(staged->Id + QStringLiteral(".txt")));
    EXPECT_TRUE(delivery->Sent.isEmpty());
    EXPECT_TRUE(uploads.isEmpty());
}
