/*
 * Converts a group's master key and invite password to a shareable link and back. Format
 * serialises both into a protobuf message and appends its URL-safe Base64 to the prefix. TryParse
 * undoes this for text that may have been pasted or re-encoded, and applies the same conditions on
 * key and password as Format. It fills its outputs only on success.
 */
#include "client/net/crypto/links/GroupInviteLinkCodec.h"

#include "client/core/links/InAppLinks.h"
#include "common/Errors.h"

#include "Groups.pb.h"

#include <QUrl>

namespace Quelvan::Protocol::Crypto {

QString GroupInviteLinkCodec::UrlPrefix()
{
    return Quelvan::Core::Util::GroupInviteLinkText::UrlPrefix();
}

QString GroupInviteLinkCodec::Format(QByteArrayView masterKey, QByteArrayView password)
{
    if (masterKey.size() != 32 || password.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("群邀请链接需要 32 字节 master key 和密码。"));
    rovoziservice::GroupInviteLink link;
    auto *contents = link.mutable_contentsv1();
    contents->set_groupmasterkey(masterKey.data(), size_t(masterKey.size()));
    contents->set_invitelinkpassword(password.data(), size_t(password.size()));
    const std::string serialized = link.SerializeAsString();
    return UrlPrefix() + ToBase64Url(QByteArrayView(serialized.data(), qsizetype(serialized.size())));
}

bool GroupInviteLinkCodec::TryParse(const QString &url, QByteArray &masterKey, QByteArray &password)
{
    // Cleared first so that the early returns below leave no values from a previous call.
    masterKey.clear();
    password.clear();
    try {
        QString text = url.trimmed();
        if (text.isEmpty())
            return false;
        const qsizetype hash = text.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            text = text.mid(hash + 1);
        // Percent-decoding comes before the padding is stripped, because an escaped "%3D" only
        // then shows up as "=".
        text = QUrl::fromPercentEncoding(text.toUtf8()).trimmed();
        while (text.endsWith(QLatin1Char('=')))
            text.chop(1);
        if (text.isEmpty())
            return false;
        // The decoder restores the padding itself, so removing it above loses nothing.
        const auto bytes = TryFromBase64Url(text);
        if (!bytes || bytes->isEmpty())
            return false;
        rovoziservice::GroupInviteLink link;
        if (!link.ParseFromArray(bytes->constData(), int(bytes->size())) || !link.has_contentsv1())
            return false;
        const auto &contents = link.contentsv1();
        if (contents.groupmasterkey().size() != 32 || contents.invitelinkpassword().empty())
            return false;
        masterKey = QByteArray(contents.groupmasterkey().data(), qsizetype(contents.groupmasterkey().size()));
        password = QByteArray(contents.invitelinkpassword().data(), qsizetype(contents.invitelinkpassword().size()));
        return true;
    } catch (const std::exception &) {
        // Assigning the password may throw after the master key is already set, so both are
        // cleared again.
        masterKey.clear();
        password.clear();
        return false;
    }
}

QString GroupInviteLinkCodec::ToBase64Url(QByteArrayView data)
{
    return QString::fromLatin1(
        data.toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> GroupInviteLinkCodec::TryFromBase64Url(const QString &text)
{
    QString s = text.trimmed();
    // Maps the URL-safe characters to the standard ones. Text already in the standard alphabet
    // passes through unchanged.
    s.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    if (s.size() % 4 == 2)
        s += QStringLiteral("==");
    else if (s.size() % 4 == 3)
        s += QLatin1Char('=');
    // A remainder of 1 cannot come from whole bytes and is refused here. By contrast, 43
    // characters gain one "=" and decode to 32 bytes.
    if (s.size() % 4 != 0)
        return std::nullopt;
    // Runs before toLatin1, which cannot represent every character and would replace some of them.
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace Quelvan::Protocol::Crypto
