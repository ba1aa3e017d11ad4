// Received attachments become files named by us and rows that say whether the file exists.

#include "client/client/receiving/attachments/AttachmentPipeline.h"
#include "tests/client/client/receiving/ReceiveFixture.h"

#include <QFileInfo>

using namespace Quelvan::Testing::Client;
namespace Pipeline = Quelvan::Client::Handlers::AttachmentPipeline;
namespace Models = Quelvan::Core::Models;

namespace {

// Runs received attachment pointers through the persisting step and checks three results against
// each other: the returned records, the stored rows and the files on disk. The fixture supplies
// the server stub, the store and the data folder, and Persist files whatever it is given under one
// message id, so rows from repeated calls within a test add up. The plain tests at the end call
// the naming, preview and pointer-collecting helpers directly, with no server or store.
class Attachments : public ReceiveTest {
protected:
    QList<Models::AttachmentInfo> Persist(const QList<rovoziservice::AttachmentPointer> &pointers)
    {
        QList<Pipeline::InboundPointer> list;
        for (const auto &pointer : pointers)
            list.append({pointer, false});
        // The call goes through the instance and its result comes back as a plain list, so a test
        // can look at files and rows as soon as Persist returns.
        return instance->OnInstance([&] {
            return Pipeline::PersistInboundAsync(list, QStringLiteral("msg1"), *instance->rest, store(), dataDir(), {});
        });
    }
};

} // namespace

TEST_F(Attachments, SenderFolderPartsAreDroppedAndTheFileIsNamedByItsId)
{
    rovoziservice::AttachmentPointer pointer = Upload("png bytes", "a1");
    // The sender's name survives only as display text. Its last part, evil.png, goes into
    // FileName, while the path on disk is built from our own id plus the extension, so "../../"
    // has no influence on where the file lands.
    pointer.set_filename("../../evil.png");
    pointer.set_contenttype("image/png");
    const auto infos = Persist({pointer});
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].FileName, QStringLiteral("evil.png"));
    const QString expected = QDir(dataDir()).filePath(QStringLiteral("attachments/")) + infos[0].Id + ".png";
    EXPECT_EQ(infos[0].LocalPath, expected);
    // The id doubles as the file name, so its form matters: 32 lowercase hex digits leave no room
    // for separators or dots.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(infos[0].Id).hasMatch());
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("png bytes"));
    // "png bytes" is 9 characters long, so the recorded size equals the decrypted content.
    EXPECT_EQ(infos[0].Size, 9);
    const auto perms = QFileInfo(expected).permissions();
    EXPECT_FALSE(perms & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    const auto rows = Corvanti::Testing::waitFor(store().ListAttachmentsAsync(QStringLiteral("msg1")));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].CdnKey, QStringLiteral("a1"));
}

TEST_F(Attachments, NamelessCapitalisedImageTypeGetsAGuessedName)
{
    rovoziservice::AttachmentPointer pointer = Upload("x", "a2");
    // The type is written in capitals on purpose: the lookup from content type to extension has to
    // ignore case, or the guessed name would lose its ".png".
    pointer.set_contenttype("IMAGE/PNG");
    const auto infos = Persist({pointer});
    ASSERT_EQ(infos.size(), 1);
    // An id beginning 0a1b2c3d would give attachment-0a1b2c3d.png, so the shown name can be traced
    // back to the file.
    EXPECT_EQ(infos[0].FileName, QStringLiteral("attachment-") + infos[0].Id.left(8) + ".png");
}

TEST_F(Attachments, AFailedDownloadLeavesARowWithoutFile)
{
    rovoziservice::AttachmentPointer pointer = Upload("lost", "a3");
    pointer.clear_cdnkey();
    pointer.set_cdnid(987654321);
    // Nothing gets downloaded here, so the 4 expected below can only come from the size the
    // pointer announced.
    pointer.set_size(4);
    const auto infos = Persist({pointer}); // the stub answers 404 for the number
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].LocalPath, std::nullopt);
    EXPECT_EQ(infos[0].Size, 4);
    const auto rows = Corvanti::Testing::waitFor(store().ListAttachmentsAsync(QStringLiteral("msg1")));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].LocalPath, std::nullopt);
    // A numeric CDN id is stored as decimal text in the same column as a string key, which keeps
    // the row tied to its remote blob even though it has no file.
    EXPECT_EQ(rows[0].CdnKey, QStringLiteral("987654321"));
}

TEST_F(Attachments, NeitherUndecryptedBytesNorAPathToAnUnwrittenFileAreKept)
{
    // A blob that fails its check against the key: nothing of it reaches the folder.
    rovoziservice::AttachmentPointer forged = Upload("secret", "a4");
    std::string key = forged.key();
    // Flipping the lowest bit of the last byte always changes the key but keeps its length, so the
    // failure comes from the check of the content and not from a malformed key.
    key.back() = char(key.back() ^ 1);
    forged.set_key(key);
    const auto forgedInfos = Persist({forged});
    ASSERT_EQ(forgedInfos.size(), 1);
    EXPECT_EQ(forgedInfos[0].LocalPath, std::nullopt);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also fail
    // this. A folder that was never created lists as empty and passes.
    EXPECT_TRUE(QDir(QDir(dataDir()).filePath(QStringLiteral("attachments")))
                    .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());

    // A file that cannot be written: the row does not point at it.
    QDir(QDir(dataDir()).filePath(QStringLiteral("attachments"))).removeRecursively();
    // A regular file now occupies the folder's name, so the folder cannot be created and the write
    // must fail although the download succeeds. Any existing folder has to be removed first, or
    // opening this path for writing would fail.
    QFile blocker(QDir(dataDir()).filePath(QStringLiteral("attachments")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto infos = Persist({Upload("fine", "a5")});
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].LocalPath, std::nullopt);
    const auto rows = Corvanti::Testing::waitFor(store().ListAttachmentsAsync(QStringLiteral("msg1")));
    // One row is from the forged pointer and one from the unwritable file, since both calls used
    // the same message id.
    ASSERT_EQ(rows.size(), 2);
    for (const auto &row : rows)
        EXPECT_EQ(row.LocalPath, std::nullopt) << row.Id.toStdString();
}

TEST(AttachmentNames, OnlyShortAlphanumericExtensionsOfTheSenderCount)
{
    // The sender's extension wins when it is usable, with its case kept: photo.JPG stays .JPG
    // despite image/png. A space, a hyphen or 11 characters disqualify it and the content type
    // decides instead. A type with parameters, such as "image/png; charset=x", matches nothing, so
    // the extension stays empty.
    const QList<std::tuple<QString, QString, QString>> cases = {
        // sender's name, content type, extension on disk
        {QStringLiteral("photo.JPG"), QStringLiteral("image/png"), QStringLiteral(".JPG")},
        {QStringLiteral("run.de sktop"), QStringLiteral("text/plain"), QStringLiteral(".txt")},
        {QStringLiteral("a.") + QString(11, QLatin1Char('x')), QStringLiteral("application/pdf"),
         QStringLiteral(".pdf")},
        {QStringLiteral("noext"), QStringLiteral("image/png; charset=x"), QString()},
        {QStringLiteral("x.tar-gz"), QStringLiteral("unknown/type"), QString()},
    };
    for (const auto &[name, type, ext] : cases) {
        const QString own = Pipeline::SafeExtension(name);
        EXPECT_EQ(own.isEmpty() ? Pipeline::ExtensionForContentType(type) : own, ext) << name.toStdString();
    }
    EXPECT_EQ(Pipeline::SafeExtension(QStringLiteral("run.sh")), QStringLiteral(".sh")); // allowed, never executable
    // Backslashes separate folders as well as slashes do, whatever platform the test runs on.
    EXPECT_EQ(Pipeline::FileNamePart(QStringLiteral("C:\\Users\\me\\doc.pdf")), QStringLiteral("doc.pdf"));
    // The null character is taken out and the rest is kept; cutting the name there would give "ab"
    // and lose the extension.
    EXPECT_EQ(Pipeline::FileNamePart(QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("c.txt")),
              QStringLiteral("abc.txt"));
    // A last part of ".." would name a folder, so the result is empty, not "..".
    EXPECT_EQ(Pipeline::FileNamePart(QStringLiteral("dir/..")), QString());
}

TEST(AttachmentPreview, FirstAttachmentDecides)
{
    Models::AttachmentInfo voice;
    voice.IsVoiceMessage = true;
    Models::AttachmentInfo photo;
    photo.ContentType = QStringLiteral("Image/JPEG");
    photo.FileName = QStringLiteral("cat.jpg");
    // A text of blanks counts as no text. The voice flag alone is enough for the label, as no
    // content type is set.
    EXPECT_EQ(Pipeline::Preview(QStringLiteral(" "), {voice}), QStringLiteral("[语音]"));
    EXPECT_EQ(Pipeline::Preview(QString(), {photo}), QStringLiteral("[图片] cat.jpg"));
    EXPECT_EQ(Pipeline::Preview(QString(), {}), QStringLiteral("[消息]"));
    EXPECT_EQ(Pipeline::Preview(QStringLiteral("text"), {photo}), QStringLiteral("text"));
}

TEST(AttachmentPointers, TheStickerDataIsAppendedAsTheSticker)
{
    // The sticker's data sits outside the attachment list, so it has to be collected separately.
    // It comes last, and only the flag tells the two images apart afterwards.
    rovoziservice::DataMessage data;
    data.add_attachments()->set_contenttype("image/png");
    data.mutable_sticker()->mutable_data()->set_contenttype("image/webp");
    const auto pointers = Pipeline::PointersForPersist(data);
    ASSERT_EQ(pointers.size(), 2);
    EXPECT_FALSE(pointers[0].IsSticker);
    EXPECT_TRUE(pointers[1].IsSticker);
}
