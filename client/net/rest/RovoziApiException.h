#pragma once
// The failure of a call to the chat service: the status and the complete answer, with a message
// that quotes only the start of it.

#include "common/Errors.h"

#include <QString>

namespace Quelvan::Net::Http {

class RovoziApiException : public Corvanti::HttpRequestException {
public:
    // Bodies longer than this many characters are cut in the message.
    static constexpr qsizetype MessageBodyLimit = 512;

    RovoziApiException(qint32 statusCode, const QString &responseBody);
    // A message of the caller's own; the body stays the service's answer for callers that read it.
    RovoziApiException(qint32 statusCode, const QString &responseBody, const QString &message);

    // The whole answer, unchanged.
    const QString &ResponseBody() const noexcept { return m_responseBody; }

    // The text when it has at most 512 characters, else its first 512 and "…".
    static QString Truncate(const QString &text);

private:
    QString m_responseBody;
};

} // namespace Quelvan::Net::Http
