/*
 * Compares, searches and trims text one UTF-16 code unit at a time. There are two families of
 * comparison, one folding ASCII letters and one using Unicode upper case; in both, the index
 * search slides the matching prefix test along the text. Functions that return a view point into
 * the caller's text, which must outlive the result.
 */
#include "client/core/text/TextScan.h"

namespace Quelvan::Core::Util::TextScan {
namespace {

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

char16_t simpleUpper(QChar c)
{
    // The mapping is one unit to one unit, so a match has the length of the needle. As a result
    // "ß" does not equal "SS".
    return c.toUpper().unicode();
}

} // namespace

bool IsBlank(QStringView text)
{
    // Empty text has no character to fail the test and so counts as blank.
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

bool IsLetterOrDecimalDigit(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
        return true;
    default:
        return false;
    }
}

bool StartsWithAsciiIgnoreCase(QStringView text, QStringView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (asciiLower(text[i].unicode()) != asciiLower(prefix[i].unicode()))
            return false;
    return true;
}

qsizetype IndexOfAsciiIgnoreCase(QStringView text, QStringView needle, qsizetype from)
{
    // A needle longer than the remaining text never enters the loop and gives -1, while an empty
    // one matches at once at the starting position.
    for (qsizetype i = from; i + needle.size() <= text.size(); ++i)
        if (StartsWithAsciiIgnoreCase(text.mid(i), needle))
            return i;
    return -1;
}

bool EqualsOrdinalIgnoreCase(QStringView a, QStringView b)
{
    // With equal sizes, a prefix match covers the whole text.
    return a.size() == b.size() && StartsWithOrdinalIgnoreCase(a, b);
}

bool StartsWithOrdinalIgnoreCase(QStringView text, QStringView prefix)
{
    if (text.size() < prefix.size())
        return false;
    // Identical units skip the case mapping, which is needed only when they differ.
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (text[i] != prefix[i] && simpleUpper(text[i]) != simpleUpper(prefix[i]))
            return false;
    return true;
}

qsizetype IndexOfOrdinalIgnoreCase(QStringView text, QStringView needle)
{
    for (qsizetype i = 0; i + needle.size() <= text.size(); ++i)
        if (StartsWithOrdinalIgnoreCase(text.mid(i), needle))
            return i;
    return -1;
}

QStringView TrimChars(QStringView text, QStringView chars)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && chars.contains(text[begin]))
        ++begin;
    // Stopping at begin keeps the length from going negative when the text consists entirely of
    // stripped characters; the result is then empty.
    while (end > begin && chars.contains(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

QStringView CutAtPayloadStop(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text[i].unicode()) {
        case u'?':
        case u'&':
        case u'#':
        case u' ':
        case u'\t':
        case u'\r':
        case u'\n':
            return text.first(i);
        default:
            break;
        }
    }
    return text;
}

} // namespace Quelvan::Core::Util::TextScan
