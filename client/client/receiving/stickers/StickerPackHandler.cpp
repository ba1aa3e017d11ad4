#include "client/client/receiving/stickers/StickerPackHandler.h"

#include "client/client/lifecycle/TaskGroup.h"
#include "client/core/text/TextScan.h"
#include "client/net/crypto/ciphers/StickerPackCipher.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include "Stickers.pb.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Quelvan::Client::Handlers {

using Core::Util::TextScan::IsBlank;
using Storage::StickerFileRow;
using Storage::StickerPackRow;

namespace {

QByteArrayView bytesOf(const std::string &value)
{
    return QByteArrayView(value.data(), qsizetype(value.size()));
}

QString extensionFor(const QString &contentType)
{
    const QString type = contentType.toLower();
    if (type == QStringLiteral("image/png"))
        return QStringLiteral(".png");
    if (type == QStringLiteral("image/jpeg") || type == QStringLiteral("image/jpg"))
        return QStringLiteral(".jpg");
    if (type == QStringLiteral("image/gif"))
        return QStringLiteral(".gif");
    return QStringLiteral(".webp");
}

// Whole or not at all: a crash leaves the old file or none, never half of one.
void writeWhole(const QString &path, const QByteArray &bytes)
{
    Corvanti::Platform::PrivateFiles::EnsureFolder(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Corvanti::StorageException(QStringLiteral("cannot write sticker file ") + path);
    Corvanti::Platform::PrivateFiles::Tighten(path);
}

std::optional<QString> nonBlank(const std::string &text)
{
    const QString value = QString::fromStdString(text);
    return IsBlank(value) ? std::nullopt : std::optional<QString>(value);
}

} // namespace

StickerPackHandler::StickerPackHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                                       std::shared_ptr<Storage::IMessageStore> store, QString dataDirectory,
                                       TaskGroup &tasks)
    : _rest(std::move(rest)), _store(std::move(store)), _dataDirectory(std::move(dataDirectory)), _tasks(tasks)
{}

QString StickerPackHandler::PackIdHex(QByteArrayView packId)
{
    return QString::fromLatin1(packId.toByteArray().toHex());
}

QString StickerPackHandler::DestinationPath(const QString &packIdHex, qint32 stickerId,
                                            const QString &contentType) const
{
    if (IsBlank(_dataDirectory) || IsBlank(packIdHex))
        throw Corvanti::ArgumentException(QStringLiteral("data directory and pack id are required"));
    return QDir(_dataDirectory)
        .filePath(QStringLiteral("stickers/%1/%2%3").arg(packIdHex).arg(stickerId).arg(extensionFor(contentType)));
}

QString StickerPackHandler::WritePackFile(const QString &packIdHex, qint32 stickerId, const QByteArray &bytes,
                                          const QString &contentType) const
{
    const QString path = DestinationPath(packIdHex, stickerId, contentType);
    writeWhole(path, bytes);
    return path;
}

QString StickerPackHandler::CopyIntoPackDir(const QString &packIdHex, qint32 stickerId, const QString &sourcePath,
                                            const QString &contentType) const
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw Corvanti::StorageException(QStringLiteral("cannot read ") + sourcePath);
    return WritePackFile(packIdHex, stickerId, source.readAll(), contentType);
}

QCoro::Task<void> StickerPackHandler::ApplyStorageRecordAsync(rovoziservice::StickerPackRecord record,
                                                              std::stop_token ct)
{
    if (record.packid().size() != 16)
        co_return;
    const QString hex = PackIdHex(bytesOf(record.packid()));
    if (record.deletedattimestamp() != 0) {
        auto deleting = _store->SetStickerPackDeletedAsync(hex, true, ct);
        co_await std::move(deleting);
        co_return;
    }
    if (record.packkey().size() != 32)
        co_return;
    StickerPackRow row;
    row.PackId = hex;
    row.PackKey = QByteArray::fromStdString(record.packkey());
    row.Position = qint32(record.position());
    auto upserting = _store->UpsertStickerPackAsync(row, ct);
    co_await std::move(upserting);
    QList<std::pair<QString, qint32>> positions{{hex, qint32(record.position())}};
    auto positioning = _store->SetStickerPackPositionsAsync(positions, ct);
    co_await std::move(positioning);
    QueueDownload(hex);
}

QCoro::Task<void> StickerPackHandler::ApplySyncOperationAsync(rovoziservice::SyncMessage_StickerPackOperation operation,
                                                              std::stop_token ct)
{
    if (operation.packid().size() != 16)
        co_return;
    const QString hex = PackIdHex(bytesOf(operation.packid()));
    if (operation.type() == rovoziservice::SyncMessage_StickerPackOperation_Type_REMOVE) {
        auto deleting = _store->SetStickerPackDeletedAsync(hex, true, ct);
        co_await std::move(deleting);
        co_return;
    }
    if (operation.packkey().size() != 32)
        co_return;
    StickerPackRow row;
    row.PackId = hex;
    row.PackKey = QByteArray::fromStdString(operation.packkey());
    auto upserting = _store->UpsertStickerPackAsync(row, ct);
    co_await std::move(upserting);
    QueueDownload(hex);
}

QCoro::Task<void> StickerPackHandler::RememberFromInboundAsync(rovoziservice::DataMessage_Sticker sticker,
                                                               QList<Core::Models::AttachmentInfo> attachments,
                                                               std::stop_token ct)
{
    if (sticker.packid().size() != 16 || sticker.packkey().size() != 32)
        co_return;
    const QString hex = PackIdHex(bytesOf(sticker.packid()));
    auto reading = _store->GetStickerPackAsync(hex, ct);
    const std::optional<StickerPackRow> stored = co_await std::move(reading);
    if (stored && stored->IsDeleted)
        co_return;
    StickerPackRow row;
    row.PackId = hex;
    row.PackKey = QByteArray::fromStdString(sticker.packkey());
    auto upserting = _store->UpsertStickerPackAsync(row, ct);
    co_await std::move(upserting);

    QString source;
    for (const Core::Models::AttachmentInfo &attachment : attachments)
        if (attachment.IsSticker || attachment.IsImage()) {
            source = attachment.LocalPath.value_or(QString());
            break;
        }
    if (IsBlank(source) || !QFileInfo::exists(source)) {
        QueueDownload(hex);
        co_return;
    }
    const std::optional<QString> contentType =
        sticker.has_data() ? nonBlank(sticker.data().contenttype()) : std::nullopt;
    const qint32 stickerId = qint32(sticker.stickerid());
    StickerFileRow file;
    file.PackId = hex;
    file.StickerId = stickerId;
    file.Emoji = nonBlank(sticker.emoji());
    file.ContentType = contentType.value_or(QStringLiteral("image/webp"));
    file.LocalPath = CopyIntoPackDir(hex, stickerId, source, contentType.value_or(QString()));
    auto saving = _store->UpsertStickerFileAsync(file, ct);
    co_await std::move(saving);
    QueueDownload(hex);
}

QCoro::Task<QList<Core::Models::StickerPackInfo>> StickerPackHandler::ListInstalledAsync(std::stop_token ct)
{
    auto listing = _store->ListStickerPacksAsync(ct);
    const QList<StickerPackRow> packs = co_await std::move(listing);
    QList<Core::Models::StickerPackInfo> out;
    for (const StickerPackRow &pack : packs) {
        auto listingFiles = _store->ListStickerFilesAsync(pack.PackId, ct);
        const QList<StickerFileRow> files = co_await std::move(listingFiles);
        Core::Models::StickerPackInfo info{pack.PackId, pack.Title, pack.Author, pack.CoverId, {}};
        for (const StickerFileRow &file : files)
            if (file.LocalPath && !IsBlank(*file.LocalPath) && QFileInfo::exists(*file.LocalPath))
                info.Stickers << Core::Models::StickerItemInfo{file.StickerId, file.Emoji, *file.LocalPath};
        if (!info.Stickers.isEmpty())
            out << info;
    }
    co_return out;
}

QCoro::Task<void> StickerPackHandler::DownloadPackAsync(QString packIdHex, std::stop_token ct)
{
    auto reading = _store->GetStickerPackAsync(packIdHex, ct);
    const std::optional<StickerPackRow> pack = co_await std::move(reading);
    if (!pack || pack->IsDeleted || pack->PackKey.size() != 32)
        co_return;
    // Self-hosted servers have no sticker CDN.
    if (!_rest->Options().IsOfficialLike())
        co_return;
    rovoziservice::StickerPackManifest manifest;
    try {
        auto fetching = _rest->DownloadStickerCdnAsync(packIdHex, QStringLiteral("manifest.proto"), ct);
        const QByteArray encrypted = co_await std::move(fetching);
        const QByteArray plain = Protocol::Crypto::StickerPackCipher::Decrypt(encrypted, pack->PackKey);
        if (!manifest.ParseFromArray(plain.constData(), int(plain.size())))
            co_return;
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &) {
        co_return;
    }
    StickerPackRow filled = *pack;
    filled.Title = nonBlank(manifest.title()).has_value() ? nonBlank(manifest.title()) : pack->Title;
    filled.Author = nonBlank(manifest.author()).has_value() ? nonBlank(manifest.author()) : pack->Author;
    filled.CoverId = manifest.has_cover() ? qint32(manifest.cover()) : pack->CoverId;
    filled.IsDeleted = false;
    auto upserting = _store->UpsertStickerPackAsync(filled, ct);
    co_await std::move(upserting);

    for (const auto &entry : manifest.stickers()) {
        if (ct.stop_requested())
            throw Corvanti::OperationCanceled();
        const qint32 id = qint32(entry.id());
        const std::optional<QString> emoji = nonBlank(entry.emoji());
        auto gettingFile = _store->GetStickerFileAsync(packIdHex, id, ct);
        const std::optional<StickerFileRow> existing = co_await std::move(gettingFile);
        if (existing && existing->LocalPath && !existing->LocalPath->isEmpty() &&
            QFileInfo::exists(*existing->LocalPath)) {
            if ((!existing->Emoji || IsBlank(*existing->Emoji)) && emoji) {
                StickerFileRow withEmoji = *existing;
                withEmoji.Emoji = emoji;
                auto saving = _store->UpsertStickerFileAsync(withEmoji, ct);
                co_await std::move(saving);
            }
            continue;
        }
        try {
            auto fetching = _rest->DownloadStickerCdnAsync(packIdHex, QStringLiteral("full/%1").arg(id), ct);
            const QByteArray encrypted = co_await std::move(fetching);
            const QByteArray plain = Protocol::Crypto::StickerPackCipher::Decrypt(encrypted, pack->PackKey);
            const std::optional<QString> contentType = nonBlank(entry.contenttype());
            StickerFileRow file;
            file.PackId = packIdHex;
            file.StickerId = id;
            file.Emoji = emoji ? emoji : (existing ? existing->Emoji : std::nullopt);
            file.ContentType = contentType ? contentType
                               : existing && existing->ContentType
                                   ? existing->ContentType
                                   : std::optional<QString>(QStringLiteral("image/webp"));
            file.LocalPath = WritePackFile(packIdHex, id, plain, contentType.value_or(QString()));
            auto saving = _store->UpsertStickerFileAsync(file, ct);
            co_await std::move(saving);
        } catch (const Corvanti::OperationCanceled &) {
            if (ct.stop_requested())
                throw;
        } catch (const std::exception &) {
            // This sticker is skipped; the rest of the pack still comes.
        }
    }
}

QCoro::Task<void> StickerPackHandler::downloadQuietly(QString packIdHex, std::stop_token ct)
{
    try {
        auto downloading = DownloadPackAsync(packIdHex, ct);
        co_await std::move(downloading);
    } catch (...) {
    }
    _downloading.remove(packIdHex);
}

void StickerPackHandler::QueueDownload(const QString &packIdHex)
{
    // Two downloads of one pack would write the same files.
    if (_downloading.contains(packIdHex))
        return;
    _downloading.insert(packIdHex);
    _tasks.Start(downloadQuietly(packIdHex, _tasks.Token()), QStringLiteral("sticker pack download"));
}

} // namespace Quelvan::Client::Handlers
