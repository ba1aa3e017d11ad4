#pragma once
// The account id as the service's credentials spell it, shared by the REST client's Basic
// credentials and the native chat connections' user names.

#include <QString>

namespace Quelvan::Core::Util::AciText {

// A UUID in any accepted form becomes its lower-case hyphenated text; other text is trimmed and
// lower-cased.
QString NormalizeAci(const QString &aci);

} // namespace Quelvan::Core::Util::AciText
