#pragma once
// A lenient Base64 codec for values that arrive from JSON, QR codes, storage records and user
// input: white space and the URL-safe alphabet are accepted, missing padding is restored.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace Quelvan::Core::Util::RovoziBase64 {

// Raises FormatException: "Empty Base64 value[ for <field>]", "Invalid Base64 length[ for
// <field>]", or the decoder's failure (wrapped with its cause nested). A null fieldName names no
// field.
QByteArray Decode(const QString &value, const QString &fieldName = QString());

// Strict RFC 4648 decoding of the standard alphabet: whole groups of four, "=" only at the end.
// Raises FormatException with the decoder's message.
QByteArray DecodeStandard(QStringView text);

// Standard alphabet ("+" and "/"); without pad the trailing "=" are left out.
QString Encode(QByteArrayView data, bool pad);

} // namespace Quelvan::Core::Util::RovoziBase64
