#pragma once
// A failure reported by librovozi (or raised by the binding in its name), with the native error's
// code and the details that callers branch on.

#include "common/Errors.h"

#include <QLatin1StringView>

#include <optional>

namespace Quelvan::LibRovozi::Native {

// librovozi's error codes that the program tests (others fall to the caller's default).
namespace LibRovoziErrorCode {
inline constexpr quint32 RateLimited = 145;
inline constexpr quint32 RegistrationInvalidSessionId = 190;
inline constexpr quint32 RegistrationSessionNotFound = 193;
inline constexpr quint32 RegistrationSessionNotReadyForVerification = 194;
inline constexpr quint32 RegistrationSendVerificationCodeFailed = 195;
inline constexpr quint32 RegistrationCodeNotDeliverable = 196;
inline constexpr quint32 RegistrationSessionUpdateRejected = 197;
inline constexpr quint32 RegistrationCredentialsCouldNotBeParsed = 198;
inline constexpr quint32 RegistrationDeviceTransferPossible = 199;
inline constexpr quint32 RegistrationLock = 201;
} // namespace LibRovoziErrorCode

class LibRovoziException : public Corvanti::Exception {
public:
    // The message when the library gives none.
    static constexpr QLatin1StringView DefaultMessage{"librovozi error"};

    // errorType 0 marks a failure the program itself raises with this type.
    explicit LibRovoziException(const QString &message, quint32 errorType = 0,
                                std::optional<quint32> retryAfterSeconds = std::nullopt,
                                std::optional<QString> registrationNotDeliverableReason = std::nullopt,
                                std::optional<bool> registrationNotDeliverablePermanentFailure = std::nullopt)
        : Corvanti::Exception(message),
          m_errorType(errorType),
          m_retryAfterSeconds(retryAfterSeconds),
          m_reason(std::move(registrationNotDeliverableReason)),
          m_permanentFailure(registrationNotDeliverablePermanentFailure)
    {}

    quint32 ErrorType() const noexcept { return m_errorType; }
    // Present only for errors that carry a retry delay (rate limiting).
    std::optional<quint32> RetryAfterSeconds() const noexcept { return m_retryAfterSeconds; }
    // The reason of a "verification code not deliverable" registration error; absent when none was given.
    const std::optional<QString> &RegistrationNotDeliverableReason() const noexcept { return m_reason; }
    // Present exactly when that registration error was read.
    std::optional<bool> RegistrationNotDeliverablePermanentFailure() const noexcept { return m_permanentFailure; }

private:
    quint32 m_errorType;
    std::optional<quint32> m_retryAfterSeconds;
    std::optional<QString> m_reason;
    std::optional<bool> m_permanentFailure;
};

} // namespace Quelvan::LibRovozi::Native
