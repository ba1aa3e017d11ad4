/*
 * Converts service kinds to and from their stored text, with the decimal number as fallback, so a
 * value without a name survives the round trip: 42 is written as "42" and read back as 42.
 */
#include "core/models/enumAppType.h"

namespace Corvanti::ViewModel {

namespace {
// Indexed by the enum's number, so the order must follow enumAppType: Names[3] is "Telegram",
// whose value is 3.
const char *const Names[] = {"AI",        "WhatsApp", "WhatsAppPlus", "Telegram",  "Facebook",    "FacebookBusiness",
                             "Messenger", "Line",     "Zalo",         "Instagram", "GoogleVoice", "Tiktok",
                             "Discord",   "Skype",    "TelegramK",    "WeChat",    "UserDefined", "Rovozi"};
constexpr int Count = int(sizeof(Names) / sizeof(Names[0]));
} // namespace

QString EnumAppTypeName(enumAppType type)
{
    const int value = int(type);
    if (value >= 0 && value < Count)
        return QString::fromLatin1(Names[value]);
    return QString::number(value);
}

std::optional<enumAppType> ParseEnumAppType(const QString &text)
{
    for (int i = 0; i < Count; ++i) {
        if (text == QLatin1String(Names[i]))
            return enumAppType(i);
    }
    // Only numbers are trimmed: " 3" parses, " Line" does not.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok)
        return enumAppType(value);
    return std::nullopt;
}

} // namespace Corvanti::ViewModel
