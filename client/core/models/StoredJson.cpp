#include "client/core/models/StoredJson.h"

#include <limits>
#include <type_traits>

namespace Quelvan::Core::Models::StoredJson {

namespace Json = Corvanti::Json;

namespace {

// The mapper is lenient (it turns "5" into 5); the stored forms are not: a value of another
// JSON type than the field's makes the whole text unreadable.
template <typename T>
struct Shape;

template <typename T>
bool fits(const Json::Value &v, const Json::Options &o)
{
    return Shape<T>::fits(v, o);
}

template <>
struct Shape<QString> {
    static bool fits(const Json::Value &v, const Json::Options &) { return v.is_string() || v.is_null(); }
};
template <>
struct Shape<bool> {
    static bool fits(const Json::Value &v, const Json::Options &) { return v.is_boolean(); }
};
template <typename T>
struct Shape<std::optional<T>> {
    static bool fits(const Json::Value &v, const Json::Options &o) { return v.is_null() || Shape<T>::fits(v, o); }
};
template <typename T>
struct Shape<QList<T>> {
    static bool fits(const Json::Value &v, const Json::Options &o)
    {
        if (v.is_null())
            return true;
        if (!v.is_array())
            return false;
        for (const auto &e : v)
            if (!Shape<T>::fits(e, o))
                return false;
        return true;
    }
};

template <typename T>
constexpr bool isIntegral = (std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>;

template <typename T>
    requires isIntegral<T>
struct Shape<T> {
    static bool fits(const Json::Value &v, const Json::Options &)
    {
        if (!v.is_number_integer())
            return false;
        using U = std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
        if (v.is_number_unsigned())
            return v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<U>::max());
        const auto n = v.get<std::int64_t>();
        return n >= std::int64_t(std::numeric_limits<U>::min())
               && (n < 0 || std::uint64_t(n) <= std::uint64_t(std::numeric_limits<U>::max()));
    }
};

template <typename T>
    requires Json::IsRecord<T>::value
struct Shape<T> {
    static bool fits(const Json::Value &v, const Json::Options &o)
    {
        if (v.is_null())
            return true;
        if (!v.is_object())
            return false;
        return std::apply(
            [&](const auto &...f) {
                return (fieldFits(v, f, o) && ...);
            },
            Json::JsonRecord<T>::fields);
    }

    template <typename F>
    static bool fieldFits(const Json::Value &obj, const F &f, const Json::Options &o)
    {
        const Json::Value *member = Json::findMember(obj, f.jsonName(o), o.caseInsensitive);
        if (!member)
            return true;
        using M = std::remove_cvref_t<decltype(std::declval<T>().*(f.member))>;
        return Shape<M>::fits(*member, o);
    }
};

bool isBlank(const std::optional<QString> &s) { return !s || s->trimmed().isEmpty(); }

template <typename T>
QString writeText(const T &value)
{
    return QString::fromUtf8(Json::toText(value, RecordOptions()));
}

// Reads the text as T, or gives none for blank text, broken JSON, a JSON null or a mismatched shape.
template <typename T>
std::optional<T> readText(const QByteArray &text, const Json::Options &o)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    try {
        const Json::Value v = Json::parse(text);
        if (v.is_null() || !fits<T>(v, o))
            return std::nullopt;
        return Json::read<T>(v, o);
    } catch (const Json::JsonError &) {
        return std::nullopt;
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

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
    Json::Options o;
    o.naming = Json::Naming::AsDeclared;
    o.writeNulls = true;
    o.caseInsensitive = false;
    return o;
}

Json::Options GifRecentOptions()
{
    Json::Options o;
    o.naming = Json::Naming::CamelCase;
    o.writeNulls = true;
    o.caseInsensitive = true;
    return o;
}

std::optional<QString> SerializeQuote(const std::optional<MessageQuote> &quote)
{
    if (!quote)
        return std::nullopt;
    return writeText(*quote);
}

std::optional<QString> SerializeStoryContext(const std::optional<MessageStoryContext> &context)
{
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
    return readText<QList<GifSearchHit>>(json, GifRecentOptions()).value_or(QList<GifSearchHit>{});
}

} // namespace Quelvan::Core::Models::StoredJson
