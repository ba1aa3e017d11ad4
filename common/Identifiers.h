#pragma once
// The one place that reads and writes UUIDs and service ids in their text and byte forms.
//
// Text forms accepted (StandardForms): 32 hex digits ("N"), hyphenated 8-4-4-4-12 ("D"), "D" in braces
// ("B") or in parentheses ("P"), and the hex-constant form {0x..,0x..,0x..,{0x..,..8 bytes}} ("X");
// surrounding white space is ignored. A reader that takes fewer forms names them (Forms). Text written
// is always the lower-case hyphenated form. Bytes are always the RFC 4122 order (first three groups
// big-endian), never the mixed-endian layout some platforms keep in memory.

#include <QByteArray>
#include <QByteArrayView>
#include <QFlags>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace Corvanti::Uuid {

// Braces and Parentheses wrap the hyphenated form; with BracketedDigits they wrap the 32 digits too.
enum class Form : unsigned {
    Digits = 0x01,       // N
    Hyphens = 0x02,      // D
    Braces = 0x04,       // B
    Parentheses = 0x08,  // P
    HexConstants = 0x10, // X
    BracketedDigits = 0x20,
};
Q_DECLARE_FLAGS(Forms, Form)
Q_DECLARE_OPERATORS_FOR_FLAGS(Forms)

inline constexpr Forms StandardForms =
    Form::Digits | Form::Hyphens | Form::Braces | Form::Parentheses | Form::HexConstants;
// N or D, bare, in braces or in parentheses; no X form (the provisioning message's ids).
inline constexpr Forms DigitForms =
    Form::Digits | Form::Hyphens | Form::Braces | Form::Parentheses | Form::BracketedDigits;
// D, bare or in braces (the backend's rows).
inline constexpr Forms HyphenatedForms = Form::Hyphens | Form::Braces;

std::optional<QUuid> TryParse(QStringView text, Forms forms = StandardForms);
bool IsUuidText(QStringView text);

// Lower-case hyphenated 8-4-4-4-12 text.
QString ToText(const QUuid &uuid);
// The canonical text of any accepted form, or none.
std::optional<QString> TryCanonical(QStringView text, Forms forms = StandardForms);

QByteArray ToBytes(const QUuid &uuid);
// Exactly 16 bytes in RFC 4122 order, otherwise none.
std::optional<QUuid> TryFromBytes(QByteArrayView bytes);

} // namespace Corvanti::Uuid

namespace Corvanti::ServiceIds {

inline constexpr char16_t PniPrefix[] = u"PNI:";
inline constexpr quint8 PniKind = 1;
inline constexpr quint8 AciKind = 0;

// The first four characters are "pni:" in any letter case; the text is not trimmed.
bool HasPniPrefix(QStringView serviceId);
// The text after a leading "pni:" (any case), or the text itself.
QStringView WithoutPniPrefix(QStringView serviceId);

// Byte form to text: 16 bytes are an ACI; 17 bytes are a kind byte (0 ACI, 1 PNI) and the UUID.
std::optional<QString> TryFromBinary(QByteArrayView bytes);
// Text to byte form: an ACI gives its 16 bytes, a "PNI:" id the kind byte 1 and its 16 bytes.
std::optional<QByteArray> TryToBinary(QStringView serviceId);

// A text/byte field pair of a service message: the text when it is not blank (as given),
// otherwise the id the bytes carry, otherwise a null string. With treatZeroAsAbsent, 16 zero
// bytes count as no id (where an author is read).
QString FromPair(const QString &text, QByteArrayView binary, bool treatZeroAsAbsent = false);

} // namespace Corvanti::ServiceIds
