#pragma once
// The JSON texts in which the message store keeps parts of messages, conversations and groups.
// They keep the records' own field names, write none as null and numbers for enumerations, and
// are matched case-sensitively on reading; only the recent-GIF list uses camelCase read in any case.
// A reader never fails: blank, broken or mismatched text reads as none (or an empty list).

#include "client/core/models/GroupModels.h"
#include "client/core/models/MessageModels.h"

#include "common/Json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Quelvan::Core::Models::StoredJson {

// The message store's texts (Formats::ClientStored), read in the strict mode.
Corvanti::Json::Options RecordOptions();
// The recent-GIF list (Formats::CamelWithNulls), read in the strict mode.
Corvanti::Json::Options GifRecentOptions();

// None for a none quote; otherwise the quote, even when all its texts are none.
std::optional<QString> SerializeQuote(const std::optional<MessageQuote> &quote);
// None when the author is blank or the time is not positive.
std::optional<QString> SerializeStoryContext(const std::optional<MessageStoryContext> &context);
// None for an empty list.
std::optional<QString> SerializeMentions(const QList<MessageMention> &mentions);
std::optional<QString> SerializeStyles(const QList<MessageTextStyle> &styles);
// None when the address is blank.
std::optional<QString> SerializePreview(const std::optional<LinkPreview> &preview);

std::optional<MessageQuote> DeserializeQuote(const std::optional<QString> &json);
std::optional<MessageStoryContext> DeserializeStoryContext(const std::optional<QString> &json);
QList<MessageMention> DeserializeMentions(const std::optional<QString> &json);
QList<MessageTextStyle> DeserializeStyles(const std::optional<QString> &json);
std::optional<LinkPreview> DeserializePreview(const std::optional<QString> &json);

QByteArray SerializeGroupChangeLog(const QList<GroupChangeLogEntry> &log);
QList<GroupChangeLogEntry> DeserializeGroupChangeLog(const QByteArray &json);

QByteArray SerializeGifRecents(const QList<GifSearchHit> &recents);
QList<GifSearchHit> DeserializeGifRecents(const QByteArray &json);

// The text read as T with the record settings above; `fallback` for blank or broken text, a JSON
// null, or JSON of another shape.
template <typename T>
T DeserializeJson(const std::optional<QString> &json, T fallback)
{
    if (!json || json->trimmed().isEmpty())
        return fallback;
    try {
        const Corvanti::Json::Value v = Corvanti::Json::parse(json->toUtf8());
        if (v.is_null())
            return fallback;
        return Corvanti::Json::read<T>(v, RecordOptions());
    } catch (...) {
        return fallback;
    }
}

} // namespace Quelvan::Core::Models::StoredJson
