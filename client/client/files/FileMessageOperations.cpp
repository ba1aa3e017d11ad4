/*
 * Sends files and stickers as encrypted attachments, keeps local copies of them, and looks after
 * sticker pack order and recent GIFs. Both send methods follow one path: check the input, read the
 * bytes, encrypt and upload them, draw a timestamp, build and send the data message, then pass the
 * plaintext to keepLocalCopyAsync. The order matters, because the message needs the result of the
 * upload and the local copy needs the id of the sent message. Failures before or during the send
 * reach the caller, while a failed local copy afterwards does not, except for cancellation.
 */
#include "client/client/files/FileMessageOperations.h"

#include "client/client/receiving/wire/MentionWire.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/core/media/GiphyCatalog.h"
#include "client/core/messages/MessageShares.h"
#include "client/core/messages/MessageTexts.h"
#include "client/core/text/SearchMatching.h"
#include "client/core/text/TextStyleCodec.h"
#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "client/net/imaging/SentImageEncoder.h"
#include "client/net/rest/ServiceRecords.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/messages/AttachmentRecord.h"
#include "client/storage/messages/StickerRows.h"
#include "common/Tasks.h"

#include "RovoziService.pb.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace Quelvan::Client::Files {

using Core::Models::AttachmentInfo;
using Core::Models::ChatMessage;
using Core::Models::GifSearchHit;
namespace Crypto = Quelvan::Protocol::Crypto;

namespace {

const QString AttachmentsDirName = QStringLiteral("attachments");

// Id128 gives 32 hex digits without braces or dashes, which can stand in a file name as they are.
QString newGuid()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// ".ext" of the file name, or the empty text.
QString extensionOf(const QString &fileName)
{
    // suffix() is the part after the last dot, so "a.tar.gz" gives ".gz" and "README" gives the
    // empty text. Upper and lower case are kept.
    const QString suffix = QFileInfo(fileName).suffix();
    return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

// Loads the file into memory at once, so a caller has to limit the size beforehand where it can be
// large.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Corvanti::StorageException(QStringLiteral("cannot read ") + path + QStringLiteral(": ") +
                                         file.errorString());
    return file.readAll();
}

// Replaces the whole file. The rights are given with the open call, so a new file is readable by
// its owner alone from the start, with no moment of wider access. A short write counts as a
// failure, as a cut-off attachment would otherwise pass for a complete one.
void writeWhole(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size())
        throw Corvanti::StorageException(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                                         file.errorString());
}

// Needed before QByteArray::fromHex, which silently skips characters that are not hex: "12zz34"
// would decode to two bytes. An empty text passes, so the caller has to rule it out itself.
bool isHexText(const QString &text)
{
    for (const QChar c : text) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return false;
    }
    return true;
}

// Describes an uploaded file to the recipient: where it lies, and the key and digest that belong
// to its ciphertext. Upload and encryption results must come from the same bytes, or the recipient
// could not decrypt what the pointer leads to.
rovoziservice::AttachmentPointer pointerOf(const Net::Http::AttachmentUploadResult &upload,
                                           const Crypto::AttachmentCipher::EncryptResult &encrypted,
                                           const QString &contentType, const QString &fileName, quint32 flags)
{
    rovoziservice::AttachmentPointer pointer;
    pointer.set_cdnkey(upload.CdnKey.toStdString());
    pointer.set_cdnnumber(upload.CdnNumber);
    pointer.set_contenttype(contentType.toStdString());
    pointer.set_key(encrypted.KeyMaterial.toStdString());
    // The length of the plaintext, not of the uploaded ciphertext.
    pointer.set_size(quint32(encrypted.PlaintextLength));
    pointer.set_digest(encrypted.Digest.toStdString());
    pointer.set_filename(fileName.toStdString());
    pointer.set_uploadtimestamp(quint64(QDateTime::currentMSecsSinceEpoch()));
    // Zero leaves the field unset instead of sending an explicit 0.
    if (flags != 0)
        pointer.set_flags(flags);
    return pointer;
}

} // namespace

// What keepLocalCopyAsync needs to know about a sent attachment. The flags start as false and the
// sticker fields as absent, so each send method fills in just what applies to it.
struct FileMessageOperations::Kept {
    QByteArray Plaintext;
    QString Extension;
    QString FileName;
    QString ContentType;
    QString CdnKey;
    bool IsVoiceMessage = false;
    bool IsSticker = false;
    bool IsGif = false;
    std::optional<QString> StickerPackId;
    std::optional<qint32> StickerId;
};

// State and sender are held by reference and must outlive this object and its running coroutines.
FileMessageOperations::FileMessageOperations(std::shared_ptr<const Core::RovoziServerOptions> options,
                                             std::shared_ptr<Storage::IMessageStore> messages,
                                             Handlers::ClientState &state, Sending::DataMessageSender &sender,
                                             UploadFunction upload, GifSearchFunction gifSearch,
                                             StickerPositionsPush pushPositions)
    : _options(std::move(options)),
      _messages(std::move(messages)),
      _state(state),
      _sender(sender),
      _upload(std::move(upload)),
      _gifSearch(std::move(gifSearch)),
      _pushPositions(std::move(pushPositions))
{}

QString FileMessageOperations::GuessContentType(const QString &filePath)
{
    // Built once, on the first call. Keys are in lower case to match the lowered suffix, so
    // "Photo.JPG" is found as "jpg" and gives image/jpeg. A new entry also affects sending, where
    // the image/ and video/ prefixes decide about view-once.
    static const QList<std::pair<QString, QString>> table = {
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("opus"), QStringLiteral("audio/ogg")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("wave"), QStringLiteral("audio/wav")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
    };
    // Only the file name counts: a dot in a folder name is no extension.
    const QString suffix = QFileInfo(filePath).suffix().toLower();
    for (const auto &[extension, type] : table)
        if (extension == suffix)
            return type;
    return QStringLiteral("application/octet-stream");
}

QString FileMessageOperations::AttachmentsFolder() const
{
    // A blank directory would turn the result into a path relative to the working directory. The
    // exception is swallowed in keepLocalCopyAsync but reaches the caller of StageAttachmentAsync.
    if (_options->DataDirectory.trimmed().isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("DataDirectory is required"), QStringLiteral("DataDirectory"));
    return QDir(_options->DataDirectory).filePath(AttachmentsDirName);
}

QCoro::Task<ChatMessage> FileMessageOperations::SendFileMessageAsync(
    QString conversationId, QString recipientServiceId, QString filePath, std::optional<QString> caption, bool viewOnce,
    bool voiceNote, bool gif, std::stop_token ct, std::optional<QList<Core::Models::MessageTextStyle>> textStyles)
{
    // The checks come before reading and uploading, so a refused combination costs no traffic and
    // leaves nothing behind. Of the parameters viewOnce, voiceNote and gif, at most one can be
    // true past this block.
    const QFileInfo source(filePath);
    if (!source.exists() || !source.isFile())
        throw FileNotFoundException(QStringLiteral("Attachment file not found"), filePath);
    if (voiceNote && viewOnce)
        throw Corvanti::InvalidOperationException(QStringLiteral("阅后即焚不能发送语音"));
    if (gif && viewOnce)
        throw Corvanti::InvalidOperationException(QStringLiteral("阅后即焚不能发送 GIF"));
    if (gif && voiceNote)
        throw Corvanti::InvalidOperationException(QStringLiteral("语音和 GIF 不能同时发"));

    QString fileName = source.fileName();
    QString contentType = GuessContentType(filePath);
    // A file of type image/gif counts as a GIF even without the gif parameter, so it gets the GIF
    // flag and loses its caption like one that was asked for.
    const bool isGif = gif || contentType.compare(QStringLiteral("image/gif"), Qt::CaseInsensitive) == 0;
    const bool isVideo = contentType.startsWith(QStringLiteral("video/"), Qt::CaseInsensitive);
    // The two kinds allowed here are also the two that the view-once preview and protocol version
    // below tell apart.
    if (viewOnce && !contentType.startsWith(QStringLiteral("image/"), Qt::CaseInsensitive) && !isVideo)
        throw Corvanti::InvalidOperationException(QStringLiteral("阅后即焚只能发送照片或视频"));
    // Judged on disk, before a byte is read: a huge file must not reach memory whole.
    if (source.size() > MaxFileBytes)
        throw Corvanti::InvalidOperationException(FileTooLarge);

    QByteArray bytes = readWhole(filePath);
    if (bytes.isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("不能发送空文件"));
    // Bytes, name and type change together, since the pointer and the local row describe all
    // three. If the encoder gives nothing, the original is sent. The quality setting is read at
    // this moment, so a change applies from the next send on.
    if (Core::Util::SentImageQuality::ShouldScale(contentType, isGif, voiceNote)) {
        if (auto encoded = Net::Imaging::SentImageEncoder::TryEncode(filePath, contentType, fileName,
                                                                     _state.HighQualitySentMedia.load())) {
            bytes = std::move(encoded->Bytes);
            fileName = encoded->FileName;
            contentType = encoded->ContentType;
        }
    }

    // Comes after the scaling, so key, digest and length belong to the bytes that really go out.
    // The plaintext stays in memory for the local copy.
    const Crypto::AttachmentCipher::EncryptResult encrypted = Crypto::AttachmentCipher::Encrypt(bytes);
    auto uploading = _upload(encrypted.Ciphertext, ct);
    const Net::Http::AttachmentUploadResult upload = co_await std::move(uploading);

    // The recipient sees a fixed name for a voice note and for a GIF that is a video; a GIF of
    // type image/gif keeps its own file name.
    QString wireName = fileName;
    if (voiceNote)
        wireName = QStringLiteral("voice.wav");
    else if (isGif && contentType.startsWith(QStringLiteral("video/"), Qt::CaseInsensitive))
        wireName = QStringLiteral("gif.mp4");
    // At most one flag is set, with the voice note taking precedence; 0 makes pointerOf leave the
    // field out.
    const quint32 flags = voiceNote ? quint32(rovoziservice::AttachmentPointer::VOICE_MESSAGE)
                          : isGif   ? quint32(rovoziservice::AttachmentPointer::GIF)
                                    : 0u;

    // Drawn after the upload, so a slow upload does not give the message an old time.
    auto stamping = _sender.NextTimestampAsync(QDateTime::currentMSecsSinceEpoch(), ct);
    const qint64 timestamp = co_await std::move(stamping);
    rovoziservice::DataMessage data;
    data.set_timestamp(quint64(timestamp));
    _sender.AttachLocalProfileKey(data);
    const QString rawCaption = caption.value_or(QString());
    const QString trimmedCaption = rawCaption.trimmed();
    // View-once media, voice notes and GIFs go out without their caption, and it is dropped
    // without an error.
    const bool carriesCaption = !trimmedCaption.isEmpty() && !viewOnce && !voiceNote && !isGif;
    QList<Core::Models::MessageTextStyle> styles;
    if (carriesCaption) {
        data.set_body(trimmedCaption.toStdString());
        // The style ranges were counted on the raw caption and have to follow the trimming: in "
        // hi" the h stands at 2, in "hi" at 0. Unadjusted ranges would format the wrong
        // characters.
        styles = Core::Util::TextStyleCodec::ForTrimmed(textStyles.value_or(QList<Core::Models::MessageTextStyle>{}),
                                                        rawCaption, trimmedCaption);
        MentionWire::ApplyStyles(data, styles);
    }
    *data.add_attachments() = pointerOf(upload, encrypted, contentType, wireName, flags);
    // The required version is 3 for a video and 2 for a photo.
    if (viewOnce) {
        data.set_isviewonce(true);
        data.set_requiredprotocolversion(isVideo ? 3u : 2u);
    }

    QString preview;
    // The order of the cases matters: the kinds that drop their caption are tested before it is
    // looked at, so a dropped caption does not show up in the preview. A caption that was sent has
    // its spoilers masked, as the preview would otherwise give the hidden text away.
    if (viewOnce)
        preview = isVideo ? QStringLiteral("阅后即焚视频") : QStringLiteral("阅后即焚照片");
    else if (voiceNote)
        preview = QStringLiteral("语音消息");
    else if (isGif)
        preview = QStringLiteral("[GIF]");
    else if (trimmedCaption.isEmpty())
        preview = QStringLiteral("[文件] ") + wireName;
    else
        preview = Core::Util::SearchSnippet::MaskSpoilers(trimmedCaption, styles);

    // data is moved from here and must not be used afterwards.
    auto sending = _sender.SendDataMessageAsync(conversationId, recipientServiceId, std::move(data), preview, ct);
    ChatMessage sent = co_await std::move(sending);

    // Keeps the bytes that were sent, after any scaling, so the local copy is what the recipient
    // gets and not the original file.
    Kept kept;
    kept.Plaintext = std::move(bytes);
    // Taken from the sent name first, because scaling may have changed the file type; the original
    // path helps out when that name has no extension.
    kept.Extension = extensionOf(wireName);
    if (kept.Extension.isEmpty())
        kept.Extension = extensionOf(filePath);
    kept.FileName = wireName;
    kept.ContentType = contentType;
    kept.CdnKey = upload.CdnKey;
    kept.IsVoiceMessage = voiceNote;
    kept.IsGif = isGif;
    auto keeping = keepLocalCopyAsync(std::move(sent), std::move(kept), ct);
    ChatMessage result = co_await std::move(keeping);
    co_return result;
}

// Writes the file, then its row, then returns the message with the attachment added. If one of
// these steps fails, the message comes back as it was sent, so the caller cannot take the failure
// for an unsent message and send it twice.
QCoro::Task<ChatMessage> FileMessageOperations::keepLocalCopyAsync(ChatMessage sent, Kept kept, std::stop_token ct)
{
    try {
        const QString folder = AttachmentsFolder();
        Corvanti::Platform::PrivateFiles::EnsureFolder(folder);
        const QString id = newGuid();
        // Named by the new id, so two files called "photo.jpg" do not overwrite each other. The
        // name to show is kept in the row.
        const QString localPath = QDir(folder).filePath(id + kept.Extension);
        // The file comes before the row, so a failed write leaves no row that points to nothing.
        writeWhole(localPath, kept.Plaintext);
        Storage::AttachmentRecord row;
        row.Id = id;
        row.MessageId = sent.Id;
        row.FileName = kept.FileName;
        row.ContentType = kept.ContentType;
        row.Size = kept.Plaintext.size();
        row.LocalPath = localPath;
        row.CdnKey = kept.CdnKey;
        row.IsVoiceMessage = kept.IsVoiceMessage;
        row.IsSticker = kept.IsSticker;
        row.IsGif = kept.IsGif;
        row.StickerPackId = kept.StickerPackId;
        row.StickerId = kept.StickerId;
        auto saving = _messages->SaveAttachmentMetaAsync(row, ct);
        co_await std::move(saving);
        AttachmentInfo info;
        info.Id = id;
        info.MessageId = sent.Id;
        info.FileName = kept.FileName;
        info.ContentType = kept.ContentType;
        info.Size = row.Size;
        info.LocalPath = localPath;
        info.IsVoiceMessage = kept.IsVoiceMessage;
        info.IsSticker = kept.IsSticker;
        info.IsGif = kept.IsGif;
        info.StickerPackId = kept.StickerPackId;
        info.StickerId = kept.StickerId;
        // A copy is changed, not sent itself, which the return at the end hands out untouched. The
        // assignment replaces the list with this one attachment.
        ChatMessage withAttachment = sent;
        withAttachment.Attachments = {info};
        co_return withAttachment;
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (...) {
        // The message went out; a missing local copy must not turn that into a failure.
    }
    // Reached after a swallowed failure only; the success path returned inside the try.
    co_return sent;
}

QCoro::Task<std::optional<AttachmentInfo>>
FileMessageOperations::StageAttachmentAsync(QString messageId, QString filePath, std::stop_token ct)
{
    // Makes a local attachment for a message without sending or uploading, so the row gets no CDN
    // key. A missing source gives none, while a failing copy or save throws.
    const QFileInfo source(filePath);
    if (!source.exists() || !source.isFile())
        co_return std::nullopt;
    const QString folder = AttachmentsFolder();
    Corvanti::Platform::PrivateFiles::EnsureFolder(folder);
    const QString id = newGuid();
    const QString localPath = QDir(folder).filePath(id + extensionOf(filePath));
    // Copied by the file system, never read whole.
    QFile::remove(localPath);
    // QFile::copy does not overwrite an existing file, hence the removal before it.
    if (!QFile::copy(filePath, localPath))
        throw Corvanti::StorageException(QStringLiteral("cannot copy ") + filePath);
    // The copy takes the original's rights; it is the user's alone.
    Corvanti::Platform::PrivateFiles::Tighten(localPath);
    Storage::AttachmentRecord row;
    row.Id = id;
    row.MessageId = messageId;
    row.FileName = source.fileName();
    row.ContentType = GuessContentType(filePath);
    // Measured on the copy, so the row describes the file it points to even if the source changes
    // meanwhile.
    row.Size = QFileInfo(localPath).size();
    row.LocalPath = localPath;
    auto saving = _messages->SaveAttachmentMetaAsync(row, ct);
    co_await std::move(saving);
    AttachmentInfo info;
    info.Id = id;
    info.MessageId = messageId;
    info.FileName = row.FileName;
    info.ContentType = row.ContentType;
    info.Size = row.Size;
    info.LocalPath = localPath;
    std::optional<AttachmentInfo> out = info;
    co_return out;
}

QCoro::Task<ChatMessage> FileMessageOperations::SendStickerMessageAsync(QString conversationId,
                                                                        QString recipientServiceId, QString packId,
                                                                        qint32 stickerId, std::stop_token ct)
{
    // The pack id is checked in full before the store is asked: not blank, hex digits alone, 16
    // bytes.
    const QString trimmed = packId.trimmed();
    if (trimmed.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("packId required"), QStringLiteral("packId"));
    if (!isHexText(trimmed))
        throw Corvanti::FormatException(QStringLiteral("The input is not a valid hex string."));
    const QByteArray packIdBytes = QByteArray::fromHex(trimmed.toLatin1());
    // The odd length needs its own test: fromHex accepts 31 digits and also returns 16 bytes, so
    // the byte count alone would let them pass. A valid id has exactly 32 digits.
    if (trimmed.size() % 2 != 0 || packIdBytes.size() != 16)
        throw Corvanti::ArgumentException(QStringLiteral("packId must be 16 bytes"), QStringLiteral("packId"));

    // Looked up in lower case, so "AB" and "ab" mean the same pack. From here on the stored
    // spelling in pack->PackId is used.
    auto findingPack = _messages->GetStickerPackAsync(trimmed.toLower(), ct);
    const std::optional<Storage::StickerPackRow> pack = co_await std::move(findingPack);
    if (!pack)
        throw Corvanti::InvalidOperationException(QStringLiteral("没有这个贴纸包"));
    // A removed pack can still have a row, so finding one is not enough.
    if (pack->IsDeleted)
        throw Corvanti::InvalidOperationException(QStringLiteral("贴纸包已移除"));
    // The key travels in the message, so one of the wrong length is refused before anything is
    // uploaded.
    if (pack->PackKey.size() != 32)
        throw Corvanti::InvalidOperationException(QStringLiteral("贴纸包密钥无效"));
    auto findingSticker = _messages->GetStickerFileAsync(pack->PackId, stickerId, ct);
    const std::optional<Storage::StickerFileRow> sticker = co_await std::move(findingSticker);
    if (!sticker)
        throw Corvanti::InvalidOperationException(QStringLiteral("没有这张贴纸"));
    const QString stickerPath = sticker->LocalPath.value_or(QString());
    // The row may name a file that has since been deleted, so the disk is asked as well.
    if (stickerPath.trimmed().isEmpty() || !QFileInfo::exists(stickerPath))
        throw Corvanti::InvalidOperationException(QStringLiteral("贴纸文件不在本地"));
    QByteArray bytes = readWhole(stickerPath);
    if (bytes.isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("不能发送空贴纸"));

    const QString storedType = sticker->ContentType.value_or(QString());
    const QString contentType = storedType.trimmed().isEmpty() ? QStringLiteral("image/webp") : storedType;
    // The image is encrypted and uploaded anew for this message, with key material of its own that
    // is apart from the pack key.
    const Crypto::AttachmentCipher::EncryptResult encrypted = Crypto::AttachmentCipher::Encrypt(bytes);
    auto uploading = _upload(encrypted.Ciphertext, ct);
    const Net::Http::AttachmentUploadResult upload = co_await std::move(uploading);

    auto stamping = _sender.NextTimestampAsync(QDateTime::currentMSecsSinceEpoch(), ct);
    const qint64 timestamp = co_await std::move(stamping);
    rovoziservice::DataMessage data;
    data.set_timestamp(quint64(timestamp));
    _sender.AttachLocalProfileKey(data);
    // The image hangs on the sticker part and not in the attachment list. Pack id, pack key and
    // sticker id go along to identify the sticker within its pack.
    auto *part = data.mutable_sticker();
    part->set_packid(packIdBytes.toStdString());
    part->set_packkey(pack->PackKey.toStdString());
    part->set_stickerid(quint32(stickerId));
    part->set_emoji(sticker->Emoji.value_or(QString()).toStdString());
    *part->mutable_data() = pointerOf(upload, encrypted, contentType, QStringLiteral("sticker.webp"), 0);

    auto sending =
        _sender.SendDataMessageAsync(conversationId, recipientServiceId, std::move(data), QStringLiteral("[贴纸]"), ct);
    ChatMessage sent = co_await std::move(sending);

    Kept kept;
    kept.Plaintext = std::move(bytes);
    // The local extension follows the stored sticker file, with ".webp" as the default; the name
    // in the row is the one sent to the recipient.
    kept.Extension = extensionOf(stickerPath);
    if (kept.Extension.isEmpty())
        kept.Extension = QStringLiteral(".webp");
    kept.FileName = QStringLiteral("sticker.webp");
    kept.ContentType = contentType;
    kept.CdnKey = upload.CdnKey;
    kept.IsSticker = true;
    // The local row keeps the pack and the sticker id, so the attachment can still be traced to
    // its pack.
    kept.StickerPackId = pack->PackId;
    kept.StickerId = stickerId;
    auto keeping = keepLocalCopyAsync(std::move(sent), std::move(kept), ct);
    ChatMessage result = co_await std::move(keeping);
    co_return result;
}

QCoro::Task<void> FileMessageOperations::MoveStickerPackAsync(QString packId, qint32 delta, std::stop_token ct)
{
    // Move works on the ids in the order in which the store lists them, so that order has to be
    // the one the user sees.
    auto listing = _messages->ListStickerPacksAsync(ct);
    const QList<Storage::StickerPackRow> packs = co_await std::move(listing);
    QStringList ids;
    for (const auto &pack : packs)
        ids << pack.PackId;
    // No result means there is nothing to store, and then nothing is pushed either.
    const auto positions = Core::Util::StickerPackOrder::Move(ids, packId, delta);
    if (!positions)
        co_return;
    QList<std::pair<QString, qint32>> stored;
    for (const auto &[id, position] : *positions)
        stored.append({id, qint32(position)});
    // Stored before the push: a failure here reaches the caller and prevents the push, while a
    // failing push leaves the new order in place.
    auto storing = _messages->SetStickerPackPositionsAsync(stored, ct);
    co_await std::move(storing);
    auto pushing = PushStickerPositionsSafeAsync(ct);
    co_await std::move(pushing);
}

// Does nothing without a push function. It swallows cancellation too, so its return does not show
// that the positions arrived.
QCoro::Task<void> FileMessageOperations::PushStickerPositionsSafeAsync(std::stop_token ct)
{
    if (!_pushPositions)
        co_return;
    try {
        auto pushing = _pushPositions(ct);
        co_await std::move(pushing);
    } catch (...) {
        // The local order stands whatever the storage service says.
    }
}

QCoro::Task<QList<GifSearchHit>> FileMessageOperations::SearchGifsAsync(QString query, std::stop_token ct)
{
    // The query is passed on untrimmed, even when blank. A failed search throws before the recents
    // are loaded, so they are not shown alone.
    auto searching = _gifSearch(query, GifSearchLimit, ct);
    QList<GifSearchHit> hits = co_await std::move(searching);
    // A real query returns the hits as they are; recents are put in front for a blank one, where
    // the user has not asked for anything yet.
    if (!query.trimmed().isEmpty())
        co_return hits;
    auto loading = _messages->LoadGifRecentsAsync(ct);
    const QList<GifSearchHit> recents = co_await std::move(loading);
    QList<GifSearchHit> merged = Core::Util::GiphyCatalog::PrependRecents(recents, hits);
    co_return merged;
}

QCoro::Task<void> FileMessageOperations::RememberRecentGifAsync(GifSearchHit hit, std::stop_token ct)
{
    // The list is loaded, changed and saved as a whole, so the hit has to be merged into the
    // stored recents and not saved by itself.
    auto loading = _messages->LoadGifRecentsAsync(ct);
    const QList<GifSearchHit> recents = co_await std::move(loading);
    std::optional<QList<GifSearchHit>> remembered = Core::Util::GiphyCatalog::Remember(recents, hit);
    auto saving = _messages->SaveGifRecentsAsync(remembered, ct);
    co_await std::move(saving);
}

} // namespace Quelvan::Client::Files
