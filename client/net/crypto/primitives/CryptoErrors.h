#pragma once
// Failure kinds of the content ciphers. Callers tell them apart: a malformed or short input and a failed
// attachment MAC are InvalidOperationException, a failed provisioning or device-name check and every
// failure of the AES decryptor are CryptographicException.

#include "common/Errors.h"

namespace Quelvan::Protocol::Crypto {

// A caller passed a value of the wrong length or none where one is needed.
class ArgumentException : public Corvanti::UserFacingException {
public:
    explicit ArgumentException(const QString &message, QString paramName = {})
        : UserFacingException(message), m_paramName(std::move(paramName))
    {
    }
    const QString &paramName() const noexcept { return m_paramName; }

private:
    QString m_paramName;
};

// The data is malformed, too short, or failed a check that is not a cryptographic one.
class InvalidOperationException : public Corvanti::UserFacingException {
public:
    using UserFacingException::UserFacingException;
};

// A cryptographic check or operation failed (MAC, tag, padding, key agreement inputs).
class CryptographicException : public Corvanti::UserFacingException {
public:
    using UserFacingException::UserFacingException;
};

} // namespace Quelvan::Protocol::Crypto
