/*
 * Turns message parts, group change logs and recent GIFs into JSON text and back. The writers
 * leave out values not worth storing, and the readers go through readText, which turns unreadable
 * text into none. Each writer and its reader must use the same options, since these settle the
 * member names.
 */
#include "client/core/models/StoredJson.h"

namespace Quelvan::Core::Models::StoredJson {

namespace Json = Corvanti::Json;

namespace {

bool isBlank(const std::optional<QString> &s)
{
    return !s || s->trimmed().isEmpty();
}

template <typename T>
QString writeText(const T &value)
{
    return QString::fromUtf8(Json::toText(value, RecordOptions()));
}

// Reads the text as T, or gives none for blank text, broken JSON, a JSON null or (the options
// being strict) a mismatched shape.
template <typename T>
std::optional<T> readText(const QByteArray &text, const Json::Options &o)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    // Both the project's own JSON errors and those of the underlying library end as none. Other
    // exceptions, such as running out of memory, pass through, unlike in DeserializeJson, which
    // catches everything.
    try {
        const Json::Value v = Json::parse(text);
        // Caught before the read so that a stored null stays none instead of being handed to the
        // record reader.
        if (v.is_null())
            return std::nullopt;
        return Json::read<T>(v, o);
    } catch (const Json::JsonError &) {
        return std::nullopt;
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

// For texts kept as QString; always uses the record options, so the GIF list has to call the
// overload above.
template <typename T>
std::optional<T> readText(const std::optional<QString> &text)
{
    if (isBlank(text))
        return std::nullopt;
    return readText<T>(text->toUtf8(), RecordOptions());
}

} // namespace

Json::Options RecordOptions()
{
    return Json::Formats::ClientStored.strict();
}

Json::Options GifRecentOptions()
{
    return Json::Formats::CamelWithNulls.strict();
}

std::optional<QString> SerializeQuote(const std::optional<MessageQuote> &quote)
{
    if (!quote)
        return std::nullopt;
    return writeText(*quote);
}

std::optional<QString> SerializeStoryContext(const std::optional<MessageStoryContext> &context)
{
    // Tested on writing only: DeserializeStoryContext would return a stored context with time 0 as
    // it stands.
    if (!context || context->AuthorServiceId.trimmed().isEmpty() || context->SentAtMs <= 0)
        return std::nullopt;
    return writeText(*context);
}

std::optional<QString> SerializeMentions(const QList<MessageMention> &mentions)
{
    if (mentions.isEmpty())
        return std::nullopt;
    return writeText(mentions);
}

std::optional<QString> SerializeStyles(const QList<MessageTextStyle> &styles)
{
    if (styles.isEmpty())
        return std::nullopt;
    return writeText(styles);
}

std::optional<QString> SerializePreview(const std::optional<LinkPreview> &preview)
{
    // Trimmed for the test only; the address is written with any spaces around it.
    if (!preview || preview->Url.trimmed().isEmpty())
        return std::nullopt;
    return writeText(*preview);
}

std::optional<MessageQuote> DeserializeQuote(const std::optional<QString> &json)
{
    return readText<MessageQuote>(json);
}

std::optional<MessageStoryContext> DeserializeStoryContext(const std::optional<QString> &json)
{
    return readText<MessageStoryContext>(json);
}

QList<MessageMention> DeserializeMentions(const std::optional<QString> &json)
{
    // Missing, damaged and empty texts all give an empty list, so a caller cannot tell them apart.
    // One mention of the wrong shape loses the whole list.
    return readText<QList<MessageMention>>(json).value_or(QList<MessageMention>{});
}

QList<MessageTextStyle> DeserializeStyles(const std::optional<QString> &json)
{
    return readText<QList<MessageTextStyle>>(json).value_or(QList<MessageTextStyle>{});
}

std::optional<LinkPreview> DeserializePreview(const std::optional<QString> &json)
{
    return readText<LinkPreview>(json);
}

QByteArray SerializeGroupChangeLog(const QList<GroupChangeLogEntry> &log)
{
    // An empty log is written as text too, where SerializeMentions would give none.
    return Json::toText(log, RecordOptions());
}

QList<GroupChangeLogEntry> DeserializeGroupChangeLog(const QByteArray &json)
{
    return readText<QList<GroupChangeLogEntry>>(json, RecordOptions()).value_or(QList<GroupChangeLogEntry>{});
}

QByteArray SerializeGifRecents(const QList<GifSearchHit> &recents)
{
    return Json::toText(recents, GifRecentOptions());
}

QList<GifSearchHit> DeserializeGifRecents(const QByteArray &json)
{
    // With RecordOptions the reader would look for PreviewUrl and miss the stored previewUrl.
    return readText<QList<GifSearchHit>>(json, GifRecentOptions()).value_or(QList<GifSearchHit>{});
}

} // namespace Quelvan::Core::Models::StoredJson
