/*
 * Builds the exception for a failed service call, keeping the full body both as text and as the
 * base class's UTF-8 bytes while shortening only the message.
 */
#include "client/net/rest/RovoziApiException.h"

namespace Quelvan::Net::Http {

// The status is filled in before the body is appended, so a "%1" inside the body stays as it is.
RovoziApiException::RovoziApiException(qint32 statusCode, const QString &responseBody)
    : Corvanti::HttpRequestException(statusCode,
                                     QStringLiteral("Rovozi API %1: ").arg(statusCode) + Truncate(responseBody),
                                     responseBody.toUtf8()),
      m_responseBody(responseBody)
{}

RovoziApiException::RovoziApiException(qint32 statusCode, const QString &responseBody, const QString &message)
    : Corvanti::HttpRequestException(statusCode, message, responseBody.toUtf8()), m_responseBody(responseBody)
{}

QString RovoziApiException::Truncate(const QString &text)
{
    // A body of 600 characters yields 513: the first 512 and the ellipsis.
    if (text.size() <= MessageBodyLimit)
        return text;
    return text.left(MessageBodyLimit) + QChar(0x2026);
}

} // namespace Quelvan::Net::Http
