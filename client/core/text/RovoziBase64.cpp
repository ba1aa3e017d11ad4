/*
 * Turns Base64 text into bytes and bytes into Base64 text. Decode first rewrites its input into
 * padded standard form, then passes it to DecodeStandard, which does the bit work and can also be
 * called directly. Failures leave both as FormatException, and Decode adds the field name when it
 * has one. No state is kept between calls.
 */
#include "client/core/text/RovoziBase64.h"

#include "client/core/text/TextScan.h"
#include "common/Errors.h"

#include <exception>

namespace Quelvan::Core::Util::RovoziBase64 {
namespace {

int sextet(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

} // namespace

QByteArray DecodeStandard(QStringView text)
{
    // Shared by the length check and the character check, so both failures carry the same text.
    const QString invalid =
        QStringLiteral("The input is not a valid Base64 string: it holds a character outside the Base64 alphabet, "
                       "misplaced padding or an incomplete group.");
    if (text.size() % 4 != 0)
        throw Corvanti::FormatException(invalid);
    qsizetype padding = 0;
    if (text.endsWith(u'='))
        padding = text.endsWith(u"==") ? 2 : 1;
    if (text.size() == 0)
        return {};
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    // At most two trailing "=" are taken off here. With "A===" the data part is still "A=", and
    // the loop rejects that "=" because sextet has no value for it.
    const qsizetype dataChars = text.size() - padding;
    quint32 acc = 0;
    int bits = 0;
    for (qsizetype i = 0; i < dataChars; ++i) {
        const int v = sextet(text[i].unicode());
        if (v < 0)
            throw Corvanti::FormatException(invalid);
        // The accumulator is never masked: old bits fall off the top of the unsigned value, and no
        // more than 12 low bits matter at a time. For "TWFu" the first two sextets, 19 and 22,
        // give 12 bits; the top 8 become "M" and 4 stay for the next byte.
        acc = (acc << 6) | quint32(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((acc >> bits) & 0xFF));
        }
    }
    return out;
}

namespace {

QString withField(const char *message, const QString &fieldName)
{
    QString text = QString::fromLatin1(message);
    if (!fieldName.isNull())
        text += QStringLiteral(" for ") + fieldName;
    return text;
}

} // namespace

QByteArray Decode(const QString &value, const QString &fieldName)
{
    if (TextScan::IsBlank(value))
        throw Corvanti::FormatException(withField("Empty Base64 value", fieldName));
    QString text = value.trimmed();
    const bool hasBreaks = text.contains(u' ') || text.contains(u'\r') || text.contains(u'\n') || text.contains(u'\t');
    if (hasBreaks) {
        QString compact;
        compact.reserve(text.size());
        for (QChar c : std::as_const(text))
            if (!c.isSpace())
                compact.append(c);
        text = compact;
    }
    // This must come before DecodeStandard, whose alphabet has no "-" or "_".
    text.replace(u'-', u'+').replace(u'_', u'/');
    // Padding already present counts towards the length, so "TQ" gains two "=", "TQ=" gains one
    // and "TQ==" stays as it is. A remainder of 1 cannot be completed, since one character holds 6
    // bits and a byte needs 8.
    switch (text.size() % 4) {
    case 1:
        throw Corvanti::FormatException(withField("Invalid Base64 length", fieldName));
    case 2:
        text += QStringLiteral("==");
        break;
    case 3:
        text += u'=';
        break;
    default:
        break;
    }
    // The rethrow has to happen inside the handler, because throw_with_nested stores the exception
    // being handled as the cause.
    try {
        return DecodeStandard(text);
    } catch (const Corvanti::FormatException &decoder) {
        if (fieldName.isNull())
            std::throw_with_nested(Corvanti::FormatException(decoder.message()));
        std::throw_with_nested(Corvanti::FormatException(QStringLiteral("Invalid Base64 for ") + fieldName +
                                                         QStringLiteral(": ") + decoder.message()));
    }
}

QString Encode(QByteArrayView data, bool pad)
{
    const auto options =
        pad ? QByteArray::Base64Encoding : (QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
    return QString::fromLatin1(data.toByteArray().toBase64(options));
}

} // namespace Quelvan::Core::Util::RovoziBase64
