#pragma once
// Host names of the service that appear in link texts, and the two readings every link form shares.
// Each host is also accepted with "www." in front where a link is read.

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace Quelvan::Core::Util::LinkHosts {

// Phone-number links and username links.
inline constexpr char16_t ContactLinkHost[] = u"rvzi.me";
// Group invite links.
inline constexpr char16_t GroupLinkHost[] = u"rvzi.group";
// Call links.
inline constexpr char16_t CallLinkHost[] = u"rvzi.link";

// Pasted link text (trimmed, quotes and brackets stripped, "rvzi://" read as "https://") as an
// absolute http or https address on host or "www." + host; none otherwise.
std::optional<QUrl> TryParseOnHost(const QString &text, QStringView host);

// The payload after the first marker (ASCII letters in any case, for example "#eu/") in pasted link
// text (trimmed, quotes and brackets stripped), up to the first "?", "&", "#" or white space; none
// without the marker.
std::optional<QStringView> PayloadAfter(QStringView text, QStringView marker);

} // namespace Quelvan::Core::Util::LinkHosts
