#pragma once
// Quotes above replies, shared contact cards and the stored order of sticker packs.

#include "client/core/models/MessageModels.h"
#include "client/core/text/MentionCodec.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace Quelvan::Core::Util {

namespace QuoteShare {

// Blank parts become none; none at all (and no sent time) gives no quote. The file name keeps only
// its last path component, split at "/" and "\" alike.
std::optional<Models::MessageQuote> FromParts(const QString &authorId, qint64 sentAtMs, const QString &text,
                                              const QString &attachmentContentType, const QString &attachmentFileName,
                                              const QString &thumbnailPath);
// The banner text of a quote.
QString FormatLabel(const std::optional<Models::MessageQuote> &quote);
// The quoted message's own body as the list preview shows it, else the plain banner text.
QString FormatLabel(const std::optional<Models::MessageQuote> &quote, const QString &sourceWireBody,
                    const QList<Models::MessageMention> &mentions, const QList<Models::MessageTextStyle> &wireStyles,
                    const MentionCodec::NameResolver &displayName);
std::optional<Models::ChatMessage> FindSource(const std::optional<Models::MessageQuote> &quote,
                                              const QList<Models::ChatMessage> &pool, const QString &selfServiceId);
bool IsImage(const QString &contentType);
bool IsVideo(const QString &contentType);
bool IsAudio(const QString &contentType);

} // namespace QuoteShare

namespace ContactShare {

// Raises InvalidOperationException when there is neither a name nor a number.
Models::SharedContactInfo FromLocal(const QString &profileName, const QString &number, const QString &serviceId);
QString FormatPreview(const Models::SharedContactInfo &contact);
// (given, family): split at the first space.
std::pair<QString, QString> SplitName(const QString &displayName);
std::optional<QString> JoinName(const QString &given, const QString &family, const QString &nickname);

} // namespace ContactShare

namespace StickerPackOrder {

// Swaps the pack with its neighbour delta places away and gives every pack its stored position
// (the first shown gets count - 1); none when nothing can move.
std::optional<QList<std::pair<QString, int>>> Move(const QStringList &packIds, const QString &packId, int delta);

} // namespace StickerPackOrder

} // namespace Quelvan::Core::Util
