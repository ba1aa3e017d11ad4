#pragma once
// Small rules the endpoint files of the REST client share: success statuses, path segments taken
// from arguments, answers read as records, and a direct exchange with a per-call client whose
// failure to answer is raised.

#include "client/net/rest/ChatTransports.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziHttp.h"
#include "client/net/rest/ServiceRecords.h"
#include "common/Errors.h"
#include "common/Json.h"
#include "common/http/Client.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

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

// The user name and password of a 2xx answer, both required. The JSON null raises
// RovoziApiException with the status and "Empty <kind> auth response", a blank member "Invalid
// <kind> auth response".
inline StorageAuthCredentials ReadUserPassword(const ApiResponse &response, const QString &kind,
                                               const Corvanti::Json::Options &options)
{
    const std::optional<StorageAuthCredentials> credentials =
        ReadOptional<StorageAuthCredentials>(response.Body, options);
    if (!credentials)
        throw RovoziApiException(response.Status, QStringLiteral("Empty %1 auth response").arg(kind));
    if (IsBlank(credentials->Username) || IsBlank(credentials->Password))
        throw RovoziApiException(response.Status, QStringLiteral("Invalid %1 auth response").arg(kind));
    return *credentials;
}

// Sends on a per-call client and reads the whole answer; no answer raises HttpRequestException
// (status 0) with the stack's own text.
inline QCoro::Task<Corvanti::Http::Response> SendDirectAsync(RovoziHttpClient &http, Corvanti::Http::Request request,
                                                             std::stop_token ct)
{
    auto sending = http.SendAsync(std::move(request), ct);
    Corvanti::Http::Response response = co_await std::move(sending);
    if (response.status == 0)
        throw Corvanti::HttpRequestException(0, response.error);
    co_return response;
}

} // namespace Quelvan::Net::Http::Endpoints
