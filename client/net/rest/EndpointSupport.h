#pragma once
// Small pieces the endpoint files share: the success range, a JSON answer that may be the null
// literal, and a direct exchange with a per-call client whose failure to answer is raised.

#include "client/net/rest/RovoziHttp.h"
#include "client/net/rest/RovoziRestClient.h"
#include "common/Errors.h"
#include "common/Json.h"
#include "common/http/Client.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http::EndpointSupport {

inline bool IsSuccess(qint32 status)
{
    return status >= 200 && status <= 299;
}

inline bool IsBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// The body read as T with the client's settings; none for the JSON null. Text the reader rejects
// (an empty body included) raises its error.
template <typename T>
std::optional<T> ReadJsonOrNull(const QString &body)
{
    const Corvanti::Json::Value value = Corvanti::Json::parse(body.toUtf8());
    if (value.is_null())
        return std::nullopt;
    return Corvanti::Json::read<T>(value, RovoziRestClient::JsonOpts());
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

} // namespace Quelvan::Net::Http::EndpointSupport
