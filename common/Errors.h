#pragma once
// The one family of exceptions both programs raise. Every kind derives from Exception; the kinds
// whose message is meant for the user (the Chinese texts among them) derive from
// UserFacingException, so the interface needs one catch to show any of them.

#include <QByteArray>
#include <QString>

#include <exception>
#include <stdexcept>

namespace Corvanti {

// A failure raised on purpose by our code; message() is the text, what() the same in UTF-8 unless
// a kind adds to it.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString &message) : Exception(message, message) {}
    const QString &message() const noexcept { return m_message; }

protected:
    Exception(const QString &message, const QString &whatText)
        : std::runtime_error(whatText.toStdString()), m_message(message)
    {}

private:
    QString m_message;
};

// A failure whose message is shown to the user exactly as it stands.
class UserFacingException : public Exception {
public:
    using Exception::Exception;
};

// A caller passed a value the operation cannot accept; paramName names it when known. what() adds
// " (Parameter '<name>')"; message() is the text alone.
class ArgumentException : public UserFacingException {
public:
    explicit ArgumentException(const QString &message, QString paramName = {})
        : UserFacingException(message, withParameter(message, paramName)), m_paramName(std::move(paramName))
    {}
    const QString &paramName() const noexcept { return m_paramName; }

private:
    static QString withParameter(const QString &message, const QString &paramName)
    {
        return paramName.isEmpty() ? message
                                   : message + QStringLiteral(" (Parameter '") + paramName + QStringLiteral("')");
    }
    QString m_paramName;
};

// A needed value was missing.
class ArgumentNullException : public ArgumentException {
public:
    explicit ArgumentNullException(const QString &paramName)
        : ArgumentException(QStringLiteral("Value cannot be null."), paramName)
    {}
};

// Text that is not in the expected form (for example invalid Base64). When it wraps a lower
// failure it is thrown with std::throw_with_nested, so std::rethrow_if_nested reaches the cause.
class FormatException : public UserFacingException {
public:
    using UserFacingException::UserFacingException;
};

// An address that cannot form an absolute URI.
class UriFormatException : public FormatException {
public:
    using FormatException::FormatException;
};

// The operation cannot be done in the present state, or the data fails a check that is not a
// cryptographic one.
class InvalidOperationException : public UserFacingException {
public:
    using UserFacingException::UserFacingException;
};

// An operation on an object that was already disposed; objectName names the object's class.
class ObjectDisposedException : public InvalidOperationException {
public:
    explicit ObjectDisposedException(const QString &objectName)
        : InvalidOperationException(
              QStringLiteral("Cannot access a disposed object. Object name: '%1'.").arg(objectName)),
          m_objectName(objectName)
    {}
    const QString &objectName() const noexcept { return m_objectName; }

private:
    QString m_objectName;
};

// The operation is not offered by this implementation (for example a feature of the native
// protocol library while the built-in fallback runs).
class NotSupportedException : public UserFacingException {
public:
    using UserFacingException::UserFacingException;
};

// A cryptographic check or operation failed (MAC, tag, padding, key agreement inputs).
class CryptographicException : public UserFacingException {
public:
    using UserFacingException::UserFacingException;
};

// A failed HTTP request: the status (0 when no answer came), the message for the caller and the
// start of the answer's body (at most BodyLimit bytes are kept).
class HttpRequestException : public UserFacingException {
public:
    static constexpr qsizetype BodyLimit = 64 * 1024;

    HttpRequestException(int statusCode, const QString &message, const QByteArray &body = {})
        : UserFacingException(message), m_statusCode(statusCode), m_body(body.left(BodyLimit))
    {}
    int StatusCode() const noexcept { return m_statusCode; }
    const QString &Message() const noexcept { return message(); }
    const QByteArray &Body() const noexcept { return m_body; }

private:
    int m_statusCode;
    QByteArray m_body;
};

// A storage engine or file failure (not meant for the user; logged and reported as a failed step).
class StorageException : public Exception {
public:
    using Exception::Exception;
};

// The kind of an exception as a reader names it, for logs: our own kinds by their class name
// ("InvalidOperationException"), the standard library's with their namespace ("std::bad_alloc").
QString exceptionKind(const std::exception &e);

// The message of any exception as text, for logs and status lines.
QString describeException(const std::exception &e);
// The same for a failure kept to report later; "unknown error" for none or one of no exception kind.
QString describeException(const std::exception_ptr &failure);

} // namespace Corvanti
