#include "client/core/links/LinkPreviewParser.h"

#include "client/core/links/LinkHosts.h"
#include "client/core/text/TextScan.h"

#include <QHash>
#include <QHostInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace Quelvan::Core::Util {
namespace {

struct Entity {
    std::string_view name;
    std::u32string_view text;
};

constexpr Entity kEntities[] = {
#include "client/core/links/HtmlEntities.inc"
};

constexpr auto CI = QRegularExpression::CaseInsensitiveOption;

// The two attribute orders of a tag: the keyed attribute first, or the value attribute first.
QString twoOrders(const QString &tag, const QString &keyAttr, const QString &keys, const QString &valueAttr,
                  const QString &value, const QString &keyGroup, const QString &valueGroup)
{
    const QString q = QStringLiteral("[\"']");
    const QString keyed =
        keyAttr + QStringLiteral("\\s*=\\s*") + q + QStringLiteral("(?<%1>") + keys + QStringLiteral(")") + q;
    const QString valued =
        valueAttr + QStringLiteral("\\s*=\\s*") + q + QStringLiteral("(?<%2>") + value + QStringLiteral(")") + q;
    const QString open = QStringLiteral("<") + tag + QStringLiteral("\\s[^>]*?");
    const QString between = QStringLiteral("[^>]*?");
    const QString close = QStringLiteral("[^>]*?/?>");
    const QString first = open + keyed.arg(keyGroup) + between + valued.arg(valueGroup) + close;
    const QString second = open + valued.arg(valueGroup + u'2') + between + keyed.arg(keyGroup + u'2') + close;
    return QStringLiteral("(?:") + first + QStringLiteral("|") + second + QStringLiteral(")");
}

const QRegularExpression &urlRegex()
{
    static const QRegularExpression re(QStringLiteral("https?://[^\\s<>\"']+"), CI);
    return re;
}

const QRegularExpression &metaRegex()
{
    static const QRegularExpression re(twoOrders("meta", "(?:property|name)",
                                                 "og:title|og:description|twitter:title|twitter:description", "content",
                                                 "[^\"']*", "key", "value"),
                                       CI);
    return re;
}

const QRegularExpression &imageMetaRegex()
{
    static const QRegularExpression re(twoOrders("meta", "(?:property|name)", "og:image|og:image:url|twitter:image",
                                                 "content", "[^\"']*", "key", "value"),
                                       CI);
    return re;
}

const QRegularExpression &titleRegex()
{
    static const QRegularExpression re(QStringLiteral("<title[^>]*>(?<t>[\\s\\S]*?)</title>"), CI);
    return re;
}

const QRegularExpression &descriptionRegex()
{
    static const QRegularExpression re(twoOrders("meta", "name", "description", "content", "[^\"']*", "key", "value"),
                                       CI);
    return re;
}

const QRegularExpression &iconRegex()
{
    static const QRegularExpression re(twoOrders("link", "rel",
                                                 "apple-touch-icon|apple-touch-icon-precomposed|shortcut icon|icon",
                                                 "href", "[^\"']+", "rel", "href"),
                                       CI);
    return re;
}

QString group(const QRegularExpressionMatch &m, const QString &name)
{
    const QString first = m.captured(name);
    return !first.isEmpty() ? first : m.captured(name + u'2');
}

bool blank(const QString &s)
{
    return TextScan::IsBlank(s);
}

// The decoded value of each meta key (lower case) where it first appears in the page.
class MetaValues {
public:
    MetaValues(const QRegularExpression &re, const QString &html)
    {
        auto it = re.globalMatch(html);
        while (it.hasNext()) {
            const auto m = it.next();
            const QString key = group(m, QStringLiteral("key")).toLower();
            if (!m_first.contains(key))
                m_first.insert(key, LinkPreviewParser::Decode(group(m, QStringLiteral("value"))));
        }
    }
    std::optional<QString> get(const char *key) const
    {
        const auto found = m_first.find(QString::fromLatin1(key));
        return found == m_first.end() ? std::nullopt : std::optional<QString>(*found);
    }

private:
    QHash<QString, QString> m_first;
};

std::optional<QUrl> absolute(const QString &text)
{
    const QUrl u(text.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.isRelative())
        return std::nullopt;
    return u;
}

bool isHttp(const QUrl &u)
{
    return u.scheme() == u"http" || u.scheme() == u"https";
}

QString absoluteText(QUrl u)
{
    if (u.path().isEmpty())
        u.setPath(QStringLiteral("/"));
    return u.toString(QUrl::FullyEncoded);
}

std::optional<QHostAddress> ipLiteral(QString host)
{
    host = host.trimmed();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    QHostAddress address;
    if (host.isEmpty() || !address.setAddress(host))
        return std::nullopt;
    return address;
}

bool isPrivateV4(quint32 a)
{
    const auto in = [a](quint32 net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8)     // "this network", 0.0.0.0 included
           || in(0x0A000000, 8)  // 10/8
           || in(0x7F000000, 8)  // loopback
           || in(0x64400000, 10) // carrier-grade NAT 100.64/10
           || in(0xA9FE0000, 16) // link-local
           || in(0xAC100000, 12) // 172.16/12
           || in(0xC0A80000, 16) // 192.168/16
           || in(0xE0000000, 4)  // multicast
           || a == 0xFFFFFFFF;   // broadcast
}

std::optional<QString> decodeNamed(QStringView name)
{
    const std::string key = name.toString().toStdString();
    const auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), key,
                                     [](const Entity &e, const std::string &k) { return e.name < k; });
    if (it == std::end(kEntities) || it->name != key)
        return std::nullopt;
    return QString::fromUcs4(it->text.data(), qsizetype(it->text.size()));
}

std::optional<QString> decodeNumeric(QStringView digits, bool hex)
{
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    bool ok = false;
    const uint cp = digits.toString().toUInt(&ok, hex ? 16 : 10);
    if (!ok)
        return std::nullopt;
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return QString(QChar(0xFFFD));
    const char32_t c = cp;
    return QString::fromUcs4(&c, 1);
}

QString decodeEntities(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'&') {
            const qsizetype semi = text.indexOf(u';', i + 1);
            if (semi > i + 1 && semi - i <= 40) {
                const QStringView body = QStringView(text).mid(i + 1, semi - i - 1);
                std::optional<QString> decoded;
                if (body.startsWith(u'#')) {
                    const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
                    decoded = decodeNumeric(body.mid(hex ? 2 : 1), hex);
                } else {
                    decoded = decodeNamed(body);
                }
                if (decoded) {
                    out += *decoded;
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace

std::optional<QString> LinkPreviewParser::FindFirstHttpUrl(const QString &text)
{
    if (blank(text))
        return std::nullopt;
    const auto match = urlRegex().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QString candidate = match.captured(0);
    static const QString trailing = QStringLiteral(".,;:)]!?");
    while (!candidate.isEmpty() && trailing.contains(candidate.back()))
        candidate.chop(1);
    const auto u = absolute(candidate);
    if (!u || !isHttp(*u))
        return std::nullopt;
    return absoluteText(*u);
}

QList<LinkPreviewParser::TextLink> LinkPreviewParser::FindHttpUrls(const QString &text)
{
    QList<TextLink> links;
    if (blank(text))
        return links;
    static const QString trailing = QStringLiteral(".,;:)]!?");
    for (auto it = urlRegex().globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        QString candidate = match.captured(0);
        while (!candidate.isEmpty() && trailing.contains(candidate.back()))
            candidate.chop(1);
        const auto u = absolute(candidate);
        if (!u || !isHttp(*u) || u->host().isEmpty())
            continue;
        links.append({match.capturedStart(0), candidate.size(), absoluteText(*u)});
    }
    return links;
}

bool LinkPreviewParser::IsPublicHttpUrl(const QString &url)
{
    const auto u = absolute(url);
    if (!u || !isHttp(*u))
        return false;
    QString host = u->host().toLower();
    if (host.endsWith(u'.'))
        host.chop(1); // "localhost." names the same host
    if (blank(host))
        return false;
    if (host == u"localhost" || host.endsWith(QLatin1StringView(".local")))
        return false;
    for (const char16_t *linkHost : {LinkHosts::ContactLinkHost, LinkHosts::GroupLinkHost, LinkHosts::CallLinkHost}) {
        const QString h = QString::fromUtf16(linkHost);
        if (host == h || host.endsWith(u'.' + h))
            return false;
    }
    if (const auto ip = ipLiteral(host))
        return !IsPrivate(*ip);
    return true;
}

QList<QHostAddress> LinkPreviewParser::VetAddresses(const QList<QHostAddress> &addresses)
{
    if (addresses.isEmpty())
        return {};
    for (const QHostAddress &a : addresses)
        if (a.isNull() || IsPrivate(a))
            return {};
    return addresses;
}

QList<QHostAddress> LinkPreviewParser::ResolvePublicAddresses(const QString &host)
{
    if (blank(host))
        return {};
    if (const auto ip = ipLiteral(host))
        return VetAddresses({*ip});
    const QHostInfo info = QHostInfo::fromName(host.trimmed());
    if (info.error() != QHostInfo::NoError)
        return {};
    return VetAddresses(info.addresses());
}

bool LinkPreviewParser::HostResolvesPublic(const QString &host)
{
    return !ResolvePublicAddresses(host).isEmpty();
}

bool LinkPreviewParser::IsPrivate(const QHostAddress &ip)
{
    if (ip.protocol() == QAbstractSocket::IPv4Protocol)
        return isPrivateV4(ip.toIPv4Address());
    if (ip.protocol() != QAbstractSocket::IPv6Protocol)
        return true; // nothing we can judge is fetched
    const Q_IPV6ADDR a = ip.toIPv6Address();
    const auto v4At12 = [&a] { return quint32(a[12]) << 24 | quint32(a[13]) << 16 | quint32(a[14]) << 8 | a[15]; };
    const auto zeros = [&a](int from, int to) {
        for (int i = from; i < to; ++i)
            if (a[i] != 0)
                return false;
        return true;
    };
    // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (compatible; :: and ::1 included) carry an IPv4 address.
    if (zeros(0, 10) && a[10] == 0xFF && a[11] == 0xFF)
        return isPrivateV4(v4At12());
    if (zeros(0, 12))
        return true;
    // NAT64: 64:ff9b::/96 carries an IPv4 address; 64:ff9b:1::/48 is for local use.
    if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xFF && a[3] == 0x9B) {
        if (zeros(4, 12))
            return isPrivateV4(v4At12());
        if (a[4] == 0x00 && a[5] == 0x01)
            return true;
    }
    if (a[0] == 0xFF)
        return true; // multicast
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80)
        return true; // link-local fe80::/10
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0)
        return true; // site-local fec0::/10
    if ((a[0] & 0xFE) == 0xFC)
        return true; // unique-local fc00::/7
    return false;
}

QString LinkPreviewParser::Decode(const QString &raw)
{
    QString text = decodeEntities(raw);
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    text = text.trimmed();
    while (text.contains(QStringLiteral("  ")))
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return text;
}

std::optional<QString> LinkPreviewParser::FirstNonEmpty(const QList<std::optional<QString>> &values)
{
    for (const auto &v : values)
        if (v && !blank(*v))
            return v;
    return std::nullopt;
}

std::optional<QString> LinkPreviewParser::Clip(const QString &text, int max)
{
    if (blank(text))
        return std::nullopt;
    const QString t = text.trimmed();
    if (t.size() <= max)
        return t;
    qsizetype cut = std::max(max, 0);
    if (cut > 0 && t[cut - 1].isHighSurrogate())
        --cut; // never leave half a character behind
    QString head = t.left(cut);
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    return head + QStringLiteral("…");
}

std::optional<Models::LinkPreview> LinkPreviewParser::ParseHtml(const QString &url, const QString &html)
{
    if (blank(html))
        return std::nullopt;
    const MetaValues meta(metaRegex(), html);
    std::optional<QString> title = FirstNonEmpty({meta.get("og:title"), meta.get("twitter:title")});
    if (!title)
        if (const auto m = titleRegex().match(html); m.hasMatch())
            title = Decode(m.captured(QStringLiteral("t")));
    std::optional<QString> description = FirstNonEmpty({meta.get("og:description"), meta.get("twitter:description")});
    if (!description)
        if (const auto m = descriptionRegex().match(html); m.hasMatch())
            description = Decode(group(m, QStringLiteral("value")));
    const auto clippedTitle = Clip(title.value_or(QString()), MaxTitleChars);
    const auto clippedDescription = Clip(description.value_or(QString()), MaxDescriptionChars);
    if (!clippedTitle && !clippedDescription)
        return std::nullopt;
    Models::LinkPreview preview;
    preview.Url = url;
    preview.Title = clippedTitle;
    preview.Description = clippedDescription;
    return preview;
}

std::optional<QString> LinkPreviewParser::ExtractIconHref(const QString &html)
{
    QHash<QString, QString> first;
    auto it = iconRegex().globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString rel = group(m, QStringLiteral("rel")).trimmed().toLower();
        if (!first.contains(rel))
            first.insert(rel, group(m, QStringLiteral("href")));
    }
    for (const char *rel : {"apple-touch-icon", "apple-touch-icon-precomposed", "shortcut icon", "icon"})
        if (const QString href = first.value(QString::fromLatin1(rel)); !blank(href))
            return href;
    return std::nullopt;
}

std::optional<QString> LinkPreviewParser::ExtractImageUrl(const QString &pageUrl, const QString &html)
{
    if (blank(html) || blank(pageUrl))
        return std::nullopt;
    const MetaValues meta(imageMetaRegex(), html);
    const auto candidate = FirstNonEmpty(
        {meta.get("og:image"), meta.get("og:image:url"), meta.get("twitter:image"), ExtractIconHref(html)});
    return ResolvePublicImageUrl(pageUrl, candidate.value_or(QString()));
}

std::optional<QString> LinkPreviewParser::ResolvePublicImageUrl(const QString &pageUrl, const QString &raw)
{
    if (blank(raw))
        return std::nullopt;
    const auto page = absolute(pageUrl);
    if (!page)
        return std::nullopt;
    const QUrl reference(raw.trimmed(), QUrl::StrictMode);
    if (!reference.isValid())
        return std::nullopt;
    const QUrl resolved = page->resolved(reference);
    if (!resolved.isValid() || resolved.isRelative())
        return std::nullopt;
    const QString text = absoluteText(resolved);
    return IsPublicHttpUrl(text) ? std::optional<QString>(text) : std::nullopt;
}

} // namespace Quelvan::Core::Util
