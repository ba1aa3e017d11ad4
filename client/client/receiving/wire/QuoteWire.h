#pragma once
// Quotes between the stored record and the data message, with their thumbnails: a received
// quote's thumbnail is downloaded and kept as "attachments/quote-<message id>.jpg" when it has 1
// to MaxThumbnailBytes bytes; a sent quote of an image carries an uploaded JPEG thumbnail.

#include "client/core/models/MessageModels.h"

#include "RovoziService.pb.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}

namespace Quelvan::Client::Handlers::QuoteWire {

inline constexpr qint64 MaxThumbnailBytes = 614400;

struct BuiltQuote {
    rovoziservice::DataMessage_Quote Proto;
    std::optional<QString> LocalThumbnailPath;

    bool operator==(const BuiltQuote &other) const;
};

// The author's service id: the text form when not blank, else 16 bytes that are not all zero.
std::optional<QString> ResolveAuthor(const rovoziservice::DataMessage_Quote &quote);
std::optional<Core::Models::MessageQuote> FromProto(const rovoziservice::DataMessage_Quote *quote);

// The record with ThumbnailPath set when a thumbnail was stored. A thumbnail announced or found
// larger than MaxThumbnailBytes is not kept (and, when announced, not fetched). Download and file
// errors reach the caller.
QCoro::Task<std::optional<Core::Models::MessageQuote>>
PersistThumbnailAsync(std::optional<rovoziservice::DataMessage_Quote> quote,
                      std::optional<Core::Models::MessageQuote> record, QString messageId,
                      Net::Http::RovoziRestClient &rest, QString dataDirectory, std::stop_token ct);

// Upload and file errors reach the caller.
QCoro::Task<BuiltQuote> BuildOutgoingAsync(Core::Models::ChatMessage quoted, Net::Http::RovoziRestClient &rest,
                                           QString dataDirectory, std::stop_token ct);
// A JPEG thumbnail of an image attachment's local file, or of the first picture of a GIF's or a
// video's; none for anything else.
std::optional<QByteArray> TryQuoteJpeg(const Core::Models::AttachmentInfo &attachment);
QCoro::Task<rovoziservice::AttachmentPointer> UploadJpegAsync(QByteArray jpeg, Net::Http::RovoziRestClient &rest,
                                                              std::stop_token ct);
QCoro::Task<QString> WriteLocalJpegAsync(QByteArray jpeg, QString dataDirectory);

} // namespace Quelvan::Client::Handlers::QuoteWire
