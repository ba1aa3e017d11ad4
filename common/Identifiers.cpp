/*
 * Converts UUIDs between text, QUuid and 16 raw bytes, and builds service ids on top of that.
 * TryParse picks a parser from the brackets and the length; each parser fills the 16 bytes in the
 * order the text shows them and ends in fromRaw. The service id functions add a marker to the
 * UUID: a "PNI:" prefix in text, a leading kind byte in binary. Bad input gives an empty optional,
 * not an exception.
 */
#include "common/Identifiers.h"

#include <array>

namespace Corvanti::Uuid {
namespace {

// Takes ASCII digits only, in either case: 'b' and 'B' give 11. Anything else gives -1, which
// callers test as negative.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reads exactly `count` hex digits at `pos` into the byte array, two digits per byte.
bool readHexBytes(QStringView s, qsizetype pos, int count, quint8 *out)
{
    if (pos + count > s.size())
        return false;
    for (int i = 0; i < count; i += 2) {
        const int hi = hexValue(s[pos + i]);
        const int lo = hexValue(s[pos + i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // For "a7", hi is 10 and lo is 7, so the byte is 10 * 16 + 7 = 167.
        out[i / 2] = quint8(hi << 4 | lo);
    }
    return true;
}

std::optional<QUuid> fromRaw(const std::array<quint8, 16> &raw)
{
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(raw.data()), 16));
}

std::optional<QUuid> parseN(QStringView s)
{
    std::array<quint8, 16> raw{};
    if (s.size() != 32 || !readHexBytes(s, 0, 32, raw.data()))
        return std::nullopt;
    return fromRaw(raw);
}

// 36 characters are 32 digits and 4 hyphens. The groups start at 0, 9, 14, 19 and 24 and fill the
// bytes from 0, 4, 6, 8 and 10.
std::optional<QUuid> parseD(QStringView s)
{
    if (s.size() != 36 || s[8] != u'-' || s[13] != u'-' || s[18] != u'-' || s[23] != u'-')
        return std::nullopt;
    std::array<quint8, 16> raw{};
    if (!readHexBytes(s, 0, 8, raw.data()) || !readHexBytes(s, 9, 4, raw.data() + 4) ||
        !readHexBytes(s, 14, 4, raw.data() + 6) || !readHexBytes(s, 19, 4, raw.data() + 8) ||
        !readHexBytes(s, 24, 12, raw.data() + 10))
        return std::nullopt;
    return fromRaw(raw);
}

// One "0x" constant of 1..maxDigits hex digits at pos; pos moves past it.
bool readHexConstant(QStringView s, qsizetype &pos, int maxDigits, quint32 &value)
{
    if (pos + 2 > s.size() || s[pos] != u'0' || (s[pos + 1] != u'x' && s[pos + 1] != u'X'))
        return false;
    pos += 2;
    int digits = 0;
    value = 0;
    while (pos < s.size() && hexValue(s[pos]) >= 0) {
        // Refuses surplus digits instead of shifting the first ones out: with maxDigits 4,
        // "0x12345" fails at the 5. On failure pos may stand inside the constant, so the caller
        // has to give up the whole text.
        if (++digits > maxDigits)
            return false;
        value = value << 4 | quint32(hexValue(s[pos]));
        ++pos;
    }
    return digits > 0;
}

bool expect(QStringView s, qsizetype &pos, char16_t c)
{
    if (pos >= s.size() || s[pos] != c)
        return false;
    ++pos;
    return true;
}

// Reads {a,b,c,{d0,...,d7}}, each part a "0x" constant. White space is dropped beforehand wherever
// it stands, even inside a constant.
std::optional<QUuid> parseX(QStringView text)
{
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace())
            s.append(c);
    qsizetype pos = 0;
    quint32 a = 0, b = 0, c = 0;
    if (!expect(s, pos, u'{') || !readHexConstant(s, pos, 8, a) || !expect(s, pos, u',') ||
        !readHexConstant(s, pos, 4, b) || !expect(s, pos, u',') || !readHexConstant(s, pos, 4, c) ||
        !expect(s, pos, u',') || !expect(s, pos, u'{'))
        return std::nullopt;
    std::array<quint8, 16> raw{};
    // Highest byte first, so a short constant is filled with zeros on the left: 0x1F becomes 00 00
    // 00 1F.
    raw[0] = quint8(a >> 24);
    raw[1] = quint8(a >> 16);
    raw[2] = quint8(a >> 8);
    raw[3] = quint8(a);
    raw[4] = quint8(b >> 8);
    raw[5] = quint8(b);
    raw[6] = quint8(c >> 8);
    raw[7] = quint8(c);
    for (int i = 0; i < 8; ++i) {
        quint32 v = 0;
        if (!readHexConstant(s, pos, 2, v))
            return std::nullopt;
        raw[8 + i] = quint8(v);
        // Commas stand between the eight bytes, not after the last one.
        if (i < 7 && !expect(s, pos, u','))
            return std::nullopt;
    }
    // Both braces must close, and nothing may follow them.
    if (!expect(s, pos, u'}') || !expect(s, pos, u'}') || pos != s.size())
        return std::nullopt;
    return fromRaw(raw);
}

} // namespace

std::optional<QUuid> TryParse(QStringView text, Forms forms)
{
    const QStringView s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    // A failure here is not final: 32 plain digits in braces also come this way, fail at the
    // missing "0x" and are tried again below.
    if (forms.testFlag(Form::HexConstants) && s.front() == u'{' && !s.contains(u'-')) {
        if (auto x = parseX(s))
            return x;
    }
    const bool braced = s.size() >= 2 && s.front() == u'{' && s.back() == u'}';
    const bool parenthesised = s.size() >= 2 && s.front() == u'(' && s.back() == u')';
    if (braced || parenthesised) {
        // The bracket kind and the text inside need a flag each: 32 digits in parentheses pass
        // only with both Parentheses and BracketedDigits.
        if (!forms.testFlag(braced ? Form::Braces : Form::Parentheses))
            return std::nullopt;
        const QStringView inner = s.sliced(1, s.size() - 2);
        if (inner.size() == 32)
            return forms.testFlag(Form::BracketedDigits) ? parseN(inner) : std::nullopt;
        return forms.testFlag(Form::Hyphens) ? parseD(inner) : std::nullopt;
    }
    if (s.size() == 32)
        return forms.testFlag(Form::Digits) ? parseN(s) : std::nullopt;
    // Every other length ends here too; parseD turns away whatever is not 36 characters long.
    return forms.testFlag(Form::Hyphens) ? parseD(s) : std::nullopt;
}

bool IsUuidText(QStringView text)
{
    return TryParse(text).has_value();
}

QString ToText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

// Gives one spelling for all accepted forms, so results can be compared as plain strings.
std::optional<QString> TryCanonical(QStringView text, Forms forms)
{
    if (const auto u = TryParse(text, forms))
        return ToText(*u);
    return std::nullopt;
}

QByteArray ToBytes(const QUuid &uuid)
{
    return uuid.toRfc4122();
}

std::optional<QUuid> TryFromBytes(QByteArrayView bytes)
{
    // Checked first because QUuid turns a wrong length into the null UUID, which could not be told
    // from 16 real zero bytes.
    if (bytes.size() != 16)
        return std::nullopt;
    return QUuid::fromRfc4122(bytes);
}

} // namespace Corvanti::Uuid

namespace Corvanti::ServiceIds {
namespace {

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

bool isBlank(QStringView text)
{
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

} // namespace

// Ignores ASCII case, so "pni:" and "PNI:" both count. Only the prefix is looked at; the rest may
// still be no UUID.
bool HasPniPrefix(QStringView serviceId)
{
    if (serviceId.size() < 4)
        return false;
    for (qsizetype i = 0; i < 4; ++i)
        if (asciiLower(serviceId[i].unicode()) != u"pni:"[i])
            return false;
    return true;
}

QStringView WithoutPniPrefix(QStringView serviceId)
{
    return HasPniPrefix(serviceId) ? serviceId.mid(4) : serviceId;
}

// 16 bytes are a bare UUID; 17 are a kind byte and a UUID. An unknown kind or another length gives
// nullopt.
std::optional<QString> TryFromBinary(QByteArrayView bytes)
{
    if (bytes.size() == 16)
        return Uuid::ToText(*Uuid::TryFromBytes(bytes));
    if (bytes.size() == 17) {
        const auto kind = quint8(bytes[0]);
        const QString text = Uuid::ToText(*Uuid::TryFromBytes(bytes.sliced(1)));
        if (kind == PniKind)
            return QString::fromUtf16(PniPrefix) + text;
        if (kind == AciKind)
            return text;
    }
    return std::nullopt;
}

// Writes 17 bytes for a prefixed id and 16 for a bare one. AciKind is not written, so a 17-byte id
// of that kind comes back from text as 16 bytes.
std::optional<QByteArray> TryToBinary(QStringView serviceId)
{
    const bool pni = HasPniPrefix(serviceId);
    const auto uuid = Uuid::TryParse(WithoutPniPrefix(serviceId));
    if (!uuid)
        return std::nullopt;
    QByteArray bytes = Uuid::ToBytes(*uuid);
    if (pni)
        bytes.prepend(char(PniKind));
    return bytes;
}

// Text wins over binary and is returned as it stands, neither parsed nor lowered. The binary form
// counts only when the text is empty or blank, and an empty string means neither gave an id.
QString FromPair(const QString &text, QByteArrayView binary, bool treatZeroAsAbsent)
{
    if (!isBlank(text))
        return text;
    // Covers the 16-byte form alone; a 17-byte value with a zero UUID is still converted.
    if (treatZeroAsAbsent && binary.size() == 16 && QUuid::fromRfc4122(binary).isNull())
        return QString();
    if (const auto id = TryFromBinary(binary))
        return *id;
    return QString();
}

} // namespace Corvanti::ServiceIds
