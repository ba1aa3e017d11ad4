/*
 * Turns loose message fields into quotes and shared contacts, makes the short labels shown for
 * them, and computes new positions for sticker packs. FromParts builds a quote with blank fields
 * turned into none; FormatLabel turns a quote into banner text, and FindSource looks for the
 * message it refers to. The contact functions fill in a missing name from the number and convert
 * between one display name and its given and family parts. Everything works on its arguments alone
 * and keeps no state between calls.
 */
#include "client/core/messages/MessageShares.h"

#include "client/core/conversations/ConversationTexts.h"
#include "client/core/text/TextScan.h"
#include "common/Errors.h"

namespace Quelvan::Core::Util {

namespace {

std::optional<QString> trimmedOrNone(const QString &text)
{
    if (TextScan::IsBlank(text))
        return std::nullopt;
    return text.trimmed();
}

// For message text and paths, where spaces at the ends belong to the value; ids and content types
// go through trimmedOrNone instead.
std::optional<QString> unchangedOrNone(const QString &text)
{
    if (TextScan::IsBlank(text))
        return std::nullopt;
    return text;
}

QString lastPathComponent(const QString &path)
{
    // Without a separator both searches give -1, so the cut starts at 0 and the whole string is
    // kept. A path ending in a separator gives an empty name, which FromParts turns into none.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

} // namespace

namespace QuoteShare {

std::optional<Models::MessageQuote> FromParts(const QString &authorId, qint64 sentAtMs, const QString &text,
                                              const QString &attachmentContentType, const QString &attachmentFileName,
                                              const QString &thumbnailPath)
{
    Models::MessageQuote quote;
    quote.AuthorServiceId = trimmedOrNone(authorId);
    quote.SentAtMs = sentAtMs;
    quote.Text = unchangedOrNone(text);
    quote.AttachmentContentType = trimmedOrNone(attachmentContentType);
    quote.AttachmentFileName =
        TextScan::IsBlank(attachmentFileName) ? std::nullopt : unchangedOrNone(lastPathComponent(attachmentFileName));
    quote.ThumbnailPath = unchangedOrNone(thumbnailPath);
    // A sent time alone is enough to keep the quote, because FindSource can match by time when the
    // author is missing.
    if (!quote.AuthorServiceId && !quote.AttachmentContentType && !quote.AttachmentFileName && !quote.ThumbnailPath &&
        !quote.Text && sentAtMs == 0)
        return std::nullopt;
    return quote;
}

// SVG is left out although its type starts with "image/", so FormatLabel shows such a quote by
// file name or with the general text.
bool IsImage(const QString &contentType)
{
    return TextScan::StartsWithAsciiIgnoreCase(contentType, u"image/") &&
           TextScan::IndexOfAsciiIgnoreCase(contentType, u"svg") < 0;
}

bool IsVideo(const QString &contentType)
{
    return TextScan::StartsWithAsciiIgnoreCase(contentType, u"video/");
}

// "voice" may stand anywhere in the type. FormatLabel asks about images and videos first, so those
// prefixes win over it.
bool IsAudio(const QString &contentType)
{
    return TextScan::StartsWithAsciiIgnoreCase(contentType, u"audio/") ||
           TextScan::IndexOfAsciiIgnoreCase(contentType, u"voice") >= 0;
}

QString FormatLabel(const std::optional<Models::MessageQuote> &quote)
{
    if (!quote)
        return QStringLiteral("");
    // Text takes precedence over the attachment. Without it, "image/png" with the name a.png gives
    // "[图片] a.png", and the label stands alone when there is no name.
    if (quote->Text && !TextScan::IsBlank(*quote->Text))
        return quote->Text->trimmed();
    const QString type = quote->AttachmentContentType.value_or(QString());
    const std::optional<QString> name = quote->AttachmentFileName && !TextScan::IsBlank(*quote->AttachmentFileName)
                                            ? quote->AttachmentFileName
                                            : std::nullopt;
    const auto labelled = [&name](const QString &label) { return name ? label + u' ' + *name : label; };
    if (IsImage(type))
        return labelled(QStringLiteral("[图片]"));
    if (IsVideo(type))
        return labelled(QStringLiteral("[视频]"));
    if (IsAudio(type))
        return labelled(QStringLiteral("[语音]"));
    return name ? *name : QStringLiteral("引用消息");
}

QString FormatLabel(const std::optional<Models::MessageQuote> &quote, const QString &sourceWireBody,
                    const QList<Models::MessageMention> &mentions, const QList<Models::MessageTextStyle> &wireStyles,
                    const MentionCodec::NameResolver &displayName)
{
    if (!TextScan::IsBlank(sourceWireBody)) {
        const QString rendered = ConversationPreview::FromWire(sourceWireBody, mentions, wireStyles, displayName);
        // The rendering can come out blank even for a body that is not, and the quote's own label
        // then takes over.
        if (!TextScan::IsBlank(rendered))
            return rendered;
    }
    return FormatLabel(quote);
}

std::optional<Models::ChatMessage> FindSource(const std::optional<Models::MessageQuote> &quote,
                                              const QList<Models::ChatMessage> &pool, const QString &selfServiceId)
{
    // A sent time of 0 stands for no time; matching on it could pick an unrelated message that has
    // none either.
    if (!quote || quote->SentAtMs == 0 || pool.isEmpty())
        return std::nullopt;
    const QString author = quote->AuthorServiceId.value_or(QString());
    for (const Models::ChatMessage &m : pool) {
        if (m.IsDeleted || m.SentAtMs != quote->SentAtMs)
            continue;
        // A missing author leaves the time as the only key. An outgoing message also matches when
        // the quote names the user's own id, even if its SenderServiceId differs. The first match
        // in pool order is returned.
        if (TextScan::IsBlank(author) || TextScan::EqualsOrdinalIgnoreCase(m.SenderServiceId, author) ||
            (m.IsOutgoing && TextScan::EqualsOrdinalIgnoreCase(selfServiceId, author)))
            return m;
    }
    return std::nullopt;
}

} // namespace QuoteShare

namespace ContactShare {

Models::SharedContactInfo FromLocal(const QString &profileName, const QString &number, const QString &serviceId)
{
    QString name = profileName.trimmed();
    const std::optional<QString> phone = trimmedOrNone(number);
    // The number stands in for a missing name, so the exception below is reached only when both
    // are blank.
    if (name.isEmpty())
        name = phone.value_or(QString());
    if (name.isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("这个联系人没有名字和号码，无法分享。"));
    return {name, phone.value_or(QString()), trimmedOrNone(serviceId)};
}

QString FormatPreview(const Models::SharedContactInfo &contact)
{
    QString shown = contact.DisplayName.trimmed();
    if (shown.isEmpty())
        shown = contact.Number.trimmed();
    if (shown.isEmpty())
        shown = QStringLiteral("联系人");
    return QStringLiteral("[联系人] ") + shown;
}

std::pair<QString, QString> SplitName(const QString &displayName)
{
    const QString name = displayName.trimmed();
    if (name.isEmpty())
        return {QStringLiteral(""), QStringLiteral("")};
    // The name is already trimmed, so the space found lies inside it. "Ann Lee Fox" gives "Ann"
    // and "Lee Fox"; a name without a space goes wholly into the first part.
    const qsizetype space = name.indexOf(u' ');
    if (space < 0)
        return {name, QStringLiteral("")};
    return {name.left(space).trimmed(), name.mid(space + 1).trimmed()};
}

std::optional<QString> JoinName(const QString &given, const QString &family, const QString &nickname)
{
    QStringList parts;
    for (const QString &p : {given, family})
        if (!TextScan::IsBlank(p))
            parts.append(p.trimmed());
    if (!parts.isEmpty())
        return parts.join(u' ');
    // The nickname counts only when both the given and the family name are blank.
    return trimmedOrNone(nickname);
}

} // namespace ContactShare

namespace StickerPackOrder {

std::optional<QList<std::pair<QString, int>>> Move(const QStringList &packIds, const QString &packId, int delta)
{
    if (packIds.size() < 2 || delta == 0)
        return std::nullopt;
    qsizetype i = -1;
    for (qsizetype k = 0; k < packIds.size(); ++k) {
        if (TextScan::EqualsOrdinalIgnoreCase(packIds[k], packId)) {
            i = k;
            break;
        }
    }
    if (i < 0)
        return std::nullopt;
    // The sum is made in 64 bits so that a large delta cannot overflow before the range check.
    const qint64 j = qint64(i) + delta;
    if (j < 0 || j >= packIds.size())
        return std::nullopt;
    QStringList order = packIds;
    // The two packs trade places and those between them stay: moving A by 2 in A, B, C gives C, B,
    // A.
    order.swapItemsAt(i, qsizetype(j));
    QList<std::pair<QString, int>> positions;
    const int count = int(order.size());
    for (int k = 0; k < count; ++k)
        positions.append({order[k], count - k - 1});
    return positions;
}

} // namespace StickerPackOrder

} // namespace Quelvan::Core::Util
