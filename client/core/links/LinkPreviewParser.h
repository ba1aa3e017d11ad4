#pragma once
// Link previews: the first web link of a text, whether an address may be fetched at all (public
// http and https hosts only), and the title, description and image of a fetched HTML page from
// its Open Graph, Twitter-card and plain HTML tags. No HTTP here; the fetcher connects only to an
// address that ResolvePublicAddresses returned and runs the same tests on every redirect target.

#include "client/core/models/MessageModels.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Quelvan::Core::Util::LinkPreviewParser {

inline constexpr int MaxTitleChars = 200;
inline constexpr int MaxDescriptionChars = 300;

std::optional<QString> FindFirstHttpUrl(const QString &text);
// One web address in a text: where it stands (UTF-16 start and length, the trailing punctuation of
// the sentence left out) and the address it opens, as FindFirstHttpUrl gives it.
struct TextLink {
    qsizetype Start = 0;
    qsizetype Length = 0;
    QString Url;
};
// Every http and https address of the text, in order.
QList<TextLink> FindHttpUrls(const QString &text);
// http or https with a host that is not local, not one of the service's link hosts, and not a
// private address literal. Host names are not resolved here.
bool IsPublicHttpUrl(const QString &url);
// Resolves the host (blocking) and accepts it only when every address is public.
bool HostResolvesPublic(const QString &host);
// The addresses of the host when there is at least one and all are public; empty otherwise. The
// fetch connects to one of these, so a second lookup cannot hand it another address.
QList<QHostAddress> ResolvePublicAddresses(const QString &host);
// The addresses unchanged when there is at least one and none is private; empty otherwise.
QList<QHostAddress> VetAddresses(const QList<QHostAddress> &addresses);
std::optional<Models::LinkPreview> ParseHtml(const QString &url, const QString &html);
std::optional<QString> ExtractImageUrl(const QString &pageUrl, const QString &html);
std::optional<QString> ExtractIconHref(const QString &html);
std::optional<QString> ResolvePublicImageUrl(const QString &pageUrl, const QString &raw);
// Loopback, private, link-local, unique- and site-local, unspecified, carrier-grade NAT, multicast
// and broadcast addresses; IPv4-mapped, IPv4-compatible and NAT64 IPv6 forms are judged by the
// IPv4 address they carry.
bool IsPrivate(const QHostAddress &ip);
// HTML character references decoded, line breaks as spaces, trimmed, runs of spaces as one.
QString Decode(const QString &raw);
std::optional<QString> FirstNonEmpty(const QList<std::optional<QString>> &values);
// Trimmed; longer texts cut to max characters, trailing white space dropped, and "…" added.
std::optional<QString> Clip(const QString &text, int max);

} // namespace Quelvan::Core::Util::LinkPreviewParser
