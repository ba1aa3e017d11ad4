#pragma once
// A failed HTTP request: the status (0 when no answer came) and the message for the caller.

#include <QString>

#include <stdexcept>

namespace Corvanti::Core::Net {

class HttpRequestException : public std::runtime_error {
public:
    HttpRequestException(int statusCode, const QString &message)
        : std::runtime_error(message.toStdString()), m_statusCode(statusCode), m_message(message)
    {
    }
    int StatusCode() const { return m_statusCode; }
    const QString &Message() const { return m_message; }

private:
    int m_statusCode;
    QString m_message;
};

} // namespace Corvanti::Core::Net
