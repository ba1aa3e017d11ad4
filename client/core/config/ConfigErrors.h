#pragma once
// Argument and state failures of the client's configuration, named as their callers expect them.

#include <QString>

#include <stdexcept>

namespace Quelvan::Core {

class ArgumentException : public std::invalid_argument {
public:
    ArgumentException(const QString &message, const QString &paramName)
        : std::invalid_argument((message + QStringLiteral(" (Parameter '") + paramName + QStringLiteral("')")).toStdString()),
          m_message(message), m_paramName(paramName)
    {
    }
    const QString &message() const noexcept { return m_message; }
    const QString &paramName() const noexcept { return m_paramName; }

private:
    QString m_message;
    QString m_paramName;
};

class ArgumentNullException : public ArgumentException {
public:
    explicit ArgumentNullException(const QString &paramName)
        : ArgumentException(QStringLiteral("Value cannot be null."), paramName)
    {
    }
};

class InvalidOperationException : public std::logic_error {
public:
    explicit InvalidOperationException(const QString &message) : std::logic_error(message.toStdString()) {}
};

// A URL that cannot form an absolute URI.
class UriFormatException : public std::invalid_argument {
public:
    explicit UriFormatException(const QString &message) : std::invalid_argument(message.toStdString()) {}
};

} // namespace Quelvan::Core
