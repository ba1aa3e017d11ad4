#pragma once
// Small text tests shared by the helpers. Positions and lengths are UTF-16 code units.

#include <QString>
#include <QStringView>

namespace Quelvan::Core::Util::TextScan {

// Null, empty or white space only.
bool IsBlank(QStringView text);

// Comparisons that fold only the ASCII letters A-Z.
bool StartsWithAsciiIgnoreCase(QStringView text, QStringView prefix);
qsizetype IndexOfAsciiIgnoreCase(QStringView text, QStringView needle, qsizetype from = 0);

// Ordinal comparisons ignoring case: each code unit compared after simple upper-case mapping,
// independent of any culture.
bool EqualsOrdinalIgnoreCase(QStringView a, QStringView b);
bool StartsWithOrdinalIgnoreCase(QStringView text, QStringView prefix);
qsizetype IndexOfOrdinalIgnoreCase(QStringView text, QStringView needle);
inline bool ContainsOrdinalIgnoreCase(QStringView text, QStringView needle)
{
    return IndexOfOrdinalIgnoreCase(text, needle) >= 0;
}

// A letter of any kind (upper, lower, title case, modifier, other) or a decimal digit; number forms
// such as Roman numerals or superscripts are not digits here.
bool IsLetterOrDecimalDigit(char32_t codePoint);

// Removes every character of `chars` from both ends.
QStringView TrimChars(QStringView text, QStringView chars);

// Characters stripped from both ends of pasted link text.
inline constexpr char16_t LinkWrappers[] = u"\"'<>[]()";
// The same plus the corner brackets, for the username and phone lookups.
inline constexpr char16_t LookupWrappers[] = u"\"'<>[]()\u300C\u300D";

// The text up to (not including) the first "?", "&", "#", space, TAB, CR or LF.
QStringView CutAtPayloadStop(QStringView text);

} // namespace Quelvan::Core::Util::TextScan
