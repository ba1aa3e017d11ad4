#pragma once
// Small rules the endpoint files of the REST client share: success statuses, path segments taken
// from arguments, and answers read as records.

#include "client/net/rest/ChatTransports.h"
#include "client/net/rest/RovoziApiException.h"
#include "common/Json.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace Quelvan::Net::Http::Endpoints {

inline bool IsSuccess(qint32 status)
{
    return status >= 200 && status <= 299;
}

inline bool IsBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

inline bool IsBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// RFC 3986 data escaping: only letters, digits and "-._~" stay as they are.
inline QString Escape(const QString &segment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

// Raises RovoziApiException with the status and the body unless the status is a success.
inline void EnsureSuccess(const ApiResponse &response)
{
    if (!IsSuccess(response.Status))
        throw RovoziApiException(response.Status, response.Body);
}

// The body read as T, none for the JSON null; a body the reader rejects raises its error.
template <typename T>
std::optional<T> ReadOptional(const QString &body, const Corvanti::Json::Options &options)
{
    const Corvanti::Json::Value value = Corvanti::Json::parse(body.toUtf8());
    if (value.is_null())
        return std::nullopt;
    return Corvanti::Json::read<T>(value, options);
}

} // namespace Quelvan::Net::Http::Endpoints
