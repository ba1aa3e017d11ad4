#pragma once
// The service's answer for a number whose account holds a registration-lock PIN (HTTP 423): the
// explanation the registration screen shows, the status it turns into, and the key-recovery
// credentials it carries. Pure functions; no operation raises.

#include "client/core/models/AccountModels.h"
#include "common/Json.h"

#include <QString>

#include <exception>
#include <optional>

namespace Quelvan::Core::Account {

struct Svr2Auth {
    QString Username;
    QString Password;
    bool operator==(const Svr2Auth &) const = default;
};

class RegistrationLock {
public:
    static constexpr int HttpStatus = 423;
    static inline const QString Title = QStringLiteral("该号码已启用 Registration Lock");
    static inline const QString Body = QStringLiteral(
        "官方 Rovozi 为该账号设置了 Registration Lock PIN。请输入 Rovozi PIN 解锁注册。也可以改用「关联已有设备」扫码，"
        "或返回改号码。");

    static bool IsLocked(int statusCode) { return statusCode == HttpStatus; }
    // The error or one it wraps (std::throw_with_nested) names the lock or a 423 answer.
    static bool LooksLike(const std::exception &ex);
    static QString UserMessage(const std::exception &ex);
    static QString Message(const std::optional<QString> &responseBody);
    static Models::RegistrationSessionStatus ToStatus(const std::optional<QString> &sessionId,
                                                      const std::optional<QString> &number,
                                                      const std::optional<QString> &challengeUrl,
                                                      const std::optional<QString> &responseBody,
                                                      const std::optional<QString> &message);
    static std::optional<qint64> TryParseTimeRemainingMs(const std::optional<QString> &responseBody);
    static std::optional<QString> FormatTimeRemaining(std::optional<qint64> remainingMs);
    static std::optional<Svr2Auth> TryParseSvr2Credentials(const std::optional<QString> &responseBody);
    static bool TryReadAuth(const Corvanti::Json::Value &root, const QString &name, std::optional<Svr2Auth> &auth);
    static bool TryGetPropertyIgnoreCase(const Corvanti::Json::Value &obj, const QString &name,
                                         const Corvanti::Json::Value *&value);
    static std::optional<QString> TryExtractApiBody(const std::exception &ex);
};

} // namespace Quelvan::Core::Account
