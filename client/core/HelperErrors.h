#pragma once
// Errors the client helpers raise for arguments they cannot work with.

#include <QString>

#include <stdexcept>

namespace Quelvan::Core::Util {

// A caller passed an argument the operation cannot accept; paramName names it.
class ArgumentException : public std::invalid_argument {
public:
    ArgumentException(const QString &message, const QString &paramName)
        : std::invalid_argument(message.toStdString()), m_message(message), m_paramName(paramName)
    {
    }
    const QString &message() const noexcept { return m_message; }
    const QString &paramName() const noexcept { return m_paramName; }

private:
    QString m_message;
    QString m_paramName;
};

// Text that is not in the expected format (for example invalid Base64). When it wraps a lower
// failure it is thrown with std::throw_with_nested, so std::rethrow_if_nested reaches the cause.
class FormatException : public std::runtime_error {
public:
    explicit FormatException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The operation cannot be done in the present state; the message is meant for the user.
class InvalidOperationException : public std::logic_error {
public:
    explicit InvalidOperationException(const QString &message)
        : std::logic_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace Quelvan::Core::Util
