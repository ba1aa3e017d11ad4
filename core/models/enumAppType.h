#pragma once
// The hosted service kinds, stored by name.

#include <QString>

#include <optional>

namespace Corvanti::ViewModel {

enum class enumAppType {
    AI = 0,
    WhatsApp = 1,
    WhatsAppPlus = 2,
    Telegram = 3,
    Facebook = 4,
    FacebookBusiness = 5,
    Messenger = 6,
    Line = 7,
    Zalo = 8,
    Instagram = 9,
    GoogleVoice = 10,
    Tiktok = 11,
    Discord = 12,
    Skype = 13,
    TelegramK = 14,
    WeChat = 15,
    UserDefined = 16,
    Rovozi = 17,
};

// The stored name ("WhatsApp"); the number as text for a value without a name.
QString EnumAppTypeName(enumAppType type);
// A name (exact spelling) or a decimal number; nothing for anything else.
std::optional<enumAppType> ParseEnumAppType(const QString &text);

} // namespace Corvanti::ViewModel
