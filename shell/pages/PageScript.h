#pragma once
// Text the host writes into the snippets it runs in a hosted page.

#include <QString>
#include <QStringList>

namespace Corvanti::View {

class PageScript {
public:
    // For a place between single quotes: backslash, quote, line feed, carriage return, U+2028, U+2029.
    static QString Quote(const QString &text);
    // A JSON string literal (double quotes).
    static QString JsonString(const QString &text);
    // "function('a','b');" with each argument quoted as above.
    static QString Call(const QString &function, const QStringList &texts);
    static QString Bool(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
};

// The address rules of the service pages. A hosted page gets the product scripts only on addresses
// of its own service, so the rules parse the address and compare scheme, host and port exactly
// before they compare the rest as text.
class AddressRules {
public:
    // The address is the start address followed by anything (or nothing), on the start address's
    // scheme, host and port, without user information.
    static bool BeginsWith(const QString &url, const QString &start);
    // As BeginsWith, and something follows the start address.
    static bool Extends(const QString &url, const QString &start);
};

} // namespace Corvanti::View
