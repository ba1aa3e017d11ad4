#pragma once
// Failures whose message is meant for the user and is shown exactly as it stands.

#include <QString>

#include <stdexcept>

namespace Corvanti {

class UserFacingException : public std::runtime_error {
public:
    explicit UserFacingException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The message of any exception as text, for logs and status lines.
QString describeException(const std::exception &e);
QString describeCurrentException();

} // namespace Corvanti
