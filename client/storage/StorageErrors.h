#pragma once
// The store's own failures: an operation that cannot run in the current state, and an argument
// that is not acceptable. Their messages are English and stable; the cause of a failed open is
// nested inside (std::nested_exception).

#include <QString>

#include <stdexcept>

namespace Quelvan::Storage {

class InvalidOperationError : public std::logic_error {
public:
    explicit InvalidOperationError(const QString &message) : std::logic_error(message.toStdString()) {}
};

class InvalidArgumentError : public std::invalid_argument {
public:
    InvalidArgumentError(const QString &message, QString paramName)
        : std::invalid_argument(message.toStdString()), m_paramName(std::move(paramName))
    {
    }
    const QString &paramName() const noexcept { return m_paramName; }

private:
    QString m_paramName;
};

} // namespace Quelvan::Storage
