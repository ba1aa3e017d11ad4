#pragma once
// Files, stickers and GIFs the user sends: the bytes are encrypted with the attachment cipher and
// uploaded, the message goes through the data-message pipeline, and only after it was sent is the
// plaintext kept under "attachments" with its row. Staging copies a file without sending it; the
// sticker-pack order and the recent GIFs are kept in the store.
//
// No state of its own; each operation runs on the caller's task.

#include "client/client/lifecycle/ClientState.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/GroupModels.h"
#include "client/core/models/MessageModels.h"
#include "common/Errors.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http {
struct AttachmentUploadResult;
}
namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Sending {
class DataMessageSender;
}

namespace Quelvan::Client::Files {

// A file the operation needs is not there; FileName() is the path.
class FileNotFoundException : public Corvanti::UserFacingException {
public:
    FileNotFoundException(const QString &message, QString fileName)
        : UserFacingException(message, message + QStringLiteral(": ") + fileName), m_fileName(std::move(fileName))
    {}
    const QString &FileName() const noexcept { return m_fileName; }

private:
    QString m_fileName;
};

class FileMessageOperations {
public:
    using UploadFunction =
        std::function<QCoro::Task<Net::Http::AttachmentUploadResult>(QByteArray ciphertext, std::stop_token ct)>;
    using GifSearchFunction =
        std::function<QCoro::Task<QList<Core::Models::GifSearchHit>>(QString query, int limit, std::stop_token ct)>;
    // Writes the sticker positions to the storage service and announces the new manifest; never fails.
    using StickerPositionsPush = std::function<QCoro::Task<void>(std::stop_token ct)>;

    // Larger files are refused before they are read: the most the image encoder and stories take.
    static constexpr qint64 MaxFileBytes = 83886080;
    static constexpr int GifSearchLimit = 24;
    // The refusal says the limit, so that the user knows what would go.
    static inline const QString FileTooLarge = QStringLiteral("文件太大（最大 80 MiB）");

    FileMessageOperations(std::shared_ptr<const Core::RovoziServerOptions> options,
                          std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                          Sending::DataMessageSender &sender, UploadFunction upload, GifSearchFunction gifSearch,
                          StickerPositionsPush pushPositions);

    static QString GuessContentType(const QString &filePath);

    QCoro::Task<Core::Models::ChatMessage>
    SendFileMessageAsync(QString conversationId, QString recipientServiceId, QString filePath,
                         std::optional<QString> caption, bool viewOnce, bool voiceNote, bool gif, std::stop_token ct,
                         std::optional<QList<Core::Models::MessageTextStyle>> textStyles = std::nullopt);
    QCoro::Task<std::optional<Core::Models::AttachmentInfo>> StageAttachmentAsync(QString messageId, QString filePath,
                                                                                  std::stop_token ct);
    QCoro::Task<Core::Models::ChatMessage> SendStickerMessageAsync(QString conversationId, QString recipientServiceId,
                                                                   QString packId, qint32 stickerId,
                                                                   std::stop_token ct);
    QCoro::Task<void> MoveStickerPackAsync(QString packId, qint32 delta, std::stop_token ct);
    QCoro::Task<void> PushStickerPositionsSafeAsync(std::stop_token ct);
    QCoro::Task<QList<Core::Models::GifSearchHit>> SearchGifsAsync(QString query, std::stop_token ct);
    QCoro::Task<void> RememberRecentGifAsync(Core::Models::GifSearchHit hit, std::stop_token ct);

    // "attachments" in the data directory; ArgumentException without one.
    QString AttachmentsFolder() const;

private:
    struct Kept;
    // Writes the plaintext and its row after the send; any failure leaves the message as sent.
    QCoro::Task<Core::Models::ChatMessage> keepLocalCopyAsync(Core::Models::ChatMessage sent, Kept kept,
                                                              std::stop_token ct);

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::IMessageStore> _messages;
    Handlers::ClientState &_state;
    Sending::DataMessageSender &_sender;
    UploadFunction _upload;
    GifSearchFunction _gifSearch;
    StickerPositionsPush _pushPositions;
};

} // namespace Quelvan::Client::Files
