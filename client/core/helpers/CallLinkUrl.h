#pragma once
// Call links: "https://" + call-link host + "/call/#key=" + the URL-safe Base64 of a 16-byte root key.

#include <QByteArray>
#include <QString>

namespace Quelvan::Core::Util::CallLinkUrl {

inline constexpr int RootKeyLength = 16;

QString Prefix();

// A pasted call link (https, http or "rvzi://", optionally in quotes or brackets); rootKey gets
// the 16 key bytes, and is empty when false. Never throws.
bool TryParse(const QString &text, QByteArray &rootKey);

} // namespace Quelvan::Core::Util::CallLinkUrl
