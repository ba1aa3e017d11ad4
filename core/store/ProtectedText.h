#pragma once
// The stored form of a secret text member (a password, a token): protected for the user at rest,
// as "protected:" and the protected bytes in Base64. A record names this codec for such a field.

#include "common/Json.h"

#include <QString>

namespace Corvanti::Core::Store {

QString ProtectText(const QString &clear);
// Whether a stored text is in the protected form.
bool IsProtectedText(const QString &stored);
// Clear text again; a value that cannot be unprotected (another user's key) reads as empty.
// Text without the prefix is taken as it is.
QString UnprotectText(const QString &stored, const QString &field);

struct ProtectedText {
    // An empty text stays empty.
    static Json::Value write(const QString &clear, const Json::Options &o);
    static void read(const Json::Value &v, QString &out, const Json::Options &o, const char *field);
};

} // namespace Corvanti::Core::Store
