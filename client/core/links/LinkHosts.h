#pragma once
// Host names of the service that appear in link texts. Each is also accepted with "www." in front
// where a link is read.

namespace Quelvan::Core::Util::LinkHosts {

// Phone-number links and username links.
inline constexpr char16_t ContactLinkHost[] = u"rvzi.me";
// Group invite links.
inline constexpr char16_t GroupLinkHost[] = u"rvzi.group";
// Call links.
inline constexpr char16_t CallLinkHost[] = u"rvzi.link";

} // namespace Quelvan::Core::Util::LinkHosts
