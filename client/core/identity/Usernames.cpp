#include "client/core/identity/Usernames.h"

#include "client/core/identity/PhoneNumbers.h"
#include "client/core/links/InAppLinks.h"
#include "client/core/links/LinkHosts.h"
#include "client/core/text/RovoziBase64.h"
#include "client/core/text/TextScan.h"
#include "common/Errors.h"
#include "common/Identifiers.h"

namespace Quelvan::Core::Util {
namespace {

bool isAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool allDecimalDigits(QStringView text)
{
    for (QChar c : text)
        if (!c.isDigit())
            return false;
    return true;
}

bool isDiscriminator(QStringView text)
{
    return text.size() >= 2 && text.size() <= 10 && allDecimalDigits(text);
}

QStringView dropLeading(QStringView text, QChar c)
{
    while (!text.isEmpty() && text.front() == c)
        text = text.mid(1);
    return text;
}

} // namespace

namespace UsernameNickname {

bool IsValidNickname(const QString &nickname)
{
    if (nickname.size() < MinLength || nickname.size() > MaxLength)
        return false;
    for (QChar c : nickname)
        if (!isAsciiLetterOrDigit(c) && c != u'_')
            return false;
    return true;
}

std::optional<QString> TryNormalizeNickname(const QString &raw)
{
    if (TextScan::IsBlank(raw))
        return std::nullopt;
    QStringView text = dropLeading(QStringView(raw).trimmed(), u'@');
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot > 0) {
        const QStringView after = text.mid(dot + 1);
        if (!after.isEmpty() && allDecimalDigits(after))
            text = text.first(dot);
    }
    const QString nickname = text.toString().toLower();
    if (!IsValidNickname(nickname))
        return std::nullopt;
    return nickname;
}

std::optional<QString> TryNormalizeFull(const QString &raw)
{
    if (TextScan::IsBlank(raw))
        return std::nullopt;
    const QString text = dropLeading(QStringView(raw).trimmed(), u'@').toString().toLower();
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString nickname = text.first(dot);
    const QStringView discriminator = QStringView(text).mid(dot + 1);
    if (!IsValidNickname(nickname) || !isDiscriminator(discriminator))
        return std::nullopt;
    return nickname + u'.' + discriminator.toString();
}

} // namespace UsernameNickname

namespace UsernameLinkUrl {

QString Prefix()
{
    return QStringLiteral("https://") + QString::fromUtf16(LinkHosts::ContactLinkHost) + QStringLiteral("/#eu/");
}

QString ToWebSafeBase64(QByteArrayView data)
{
    return RovoziBase64::Encode(data, false).replace(u'+', u'-').replace(u'/', u'_');
}

QByteArray FromWebSafeBase64(const QString &value)
{
    QString text = value;
    text.replace(u'-', u'+').replace(u'_', u'/');
    if (text.size() % 4 == 2)
        text += QStringLiteral("==");
    else if (text.size() % 4 == 3)
        text += u'=';
    return RovoziBase64::DecodeStandard(text);
}

bool TryHandleBytes(const QString &handle, QByteArray &serverId)
{
    serverId.clear();
    if (TextScan::IsBlank(handle))
        return false;
    const auto uuid = Corvanti::Uuid::TryParse(QStringView(handle).trimmed());
    if (!uuid || uuid->isNull())
        return false;
    serverId = Corvanti::Uuid::ToBytes(*uuid);
    return true;
}

std::optional<QString> TryFrom(const QByteArray &entropy32, const QString &handle)
{
    QByteArray serverId;
    if (entropy32.size() != EntropyLength || !TryHandleBytes(handle, serverId))
        return std::nullopt;
    return Prefix() + ToWebSafeBase64(entropy32 + serverId);
}

bool TryParse(const QString &text, QByteArray &entropy, QUuid &handle)
{
    entropy.clear();
    handle = QUuid();
    if (TextScan::IsBlank(text))
        return false;
    const auto payload = LinkHosts::PayloadAfter(text, u"#eu/");
    if (!payload || payload->isEmpty())
        return false;
    QByteArray bytes;
    try {
        bytes = FromWebSafeBase64(payload->toString());
    } catch (const Corvanti::FormatException &) {
        return false;
    }
    if (bytes.size() != PayloadLength)
        return false;
    const QUuid parsed = *Corvanti::Uuid::TryFromBytes(QByteArrayView(bytes).sliced(EntropyLength));
    if (parsed.isNull())
        return false;
    entropy = bytes.first(EntropyLength);
    handle = parsed;
    return true;
}

} // namespace UsernameLinkUrl

namespace UsernameLookupText {

std::optional<QString> TryExtract(const QString &text)
{
    if (TextScan::IsBlank(text))
        return std::nullopt;
    const QString t = text.trimmed();
    QByteArray entropy;
    QUuid handle;
    if (UsernameLinkUrl::TryParse(t, entropy, handle))
        return UsernameLinkUrl::TryFrom(entropy, Corvanti::Uuid::ToText(handle));
    if (t.size() > 48 || GroupInviteLinkText::TryExtract(t) || PhoneLookupText::TryExtract(t))
        return std::nullopt;
    QStringView s = TextScan::TrimChars(t, TextScan::LookupWrappers);
    if (s.startsWith(u'@'))
        s = s.mid(1);
    s = s.trimmed();
    if (s.isEmpty() || s.count(u'.') != 1)
        return std::nullopt;
    const qsizetype dot = s.indexOf(u'.');
    const QString nickname = s.first(dot).toString();
    const QStringView discriminator = s.mid(dot + 1);
    if (!UsernameNickname::IsValidNickname(nickname) || !isDiscriminator(discriminator))
        return std::nullopt;
    return nickname.toLower() + u'.' + discriminator.toString();
}

} // namespace UsernameLookupText

namespace ConversationUsername {
namespace {

std::optional<QString> usernameLine(const QString &username)
{
    if (const auto full = UsernameNickname::TryNormalizeFull(username))
        return u'@' + *full;
    return std::nullopt;
}

} // namespace

std::optional<QString> ForChatSettings(const QString &username, bool isGroup, bool isNoteToSelf)
{
    if (isGroup || isNoteToSelf)
        return std::nullopt;
    return usernameLine(username);
}

bool MatchesQuery(const QString &query, const QString &username, bool isGroup, bool isNoteToSelf)
{
    if (TextScan::IsBlank(query))
        return false;
    const auto line = ForChatSettings(username, isGroup, isNoteToSelf);
    if (!line)
        return false;
    const QStringView q = QStringView(query).trimmed();
    if (TextScan::ContainsOrdinalIgnoreCase(*line, q))
        return true;
    return TextScan::ContainsOrdinalIgnoreCase(QStringView(*line).mid(1), dropLeading(q, u'@'));
}

std::optional<QString> ForListRow(const QString &username, const QString &displayName)
{
    const auto line = usernameLine(username);
    if (!line)
        return std::nullopt;
    const QStringView name = QStringView(displayName).trimmed();
    if (!name.isEmpty()) {
        if (TextScan::EqualsOrdinalIgnoreCase(name, *line) ||
            TextScan::EqualsOrdinalIgnoreCase(dropLeading(name, u'@'), QStringView(*line).mid(1)))
            return std::nullopt;
    }
    return line;
}

QString ForSearchHitTitle(const QString &title, const QString &username, bool isGroup)
{
    QString t = title.trimmed();
    if (t.isEmpty())
        t = QStringLiteral("聊天");
    if (isGroup)
        return t;
    if (const auto line = ForListRow(username, t))
        return t + QStringLiteral("  ") + *line;
    return t;
}

} // namespace ConversationUsername

} // namespace Quelvan::Core::Util
