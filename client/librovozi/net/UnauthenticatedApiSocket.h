#pragma once
// The lazily connected anonymous chat connection of the REST client on the official and staging
// profiles; a request may carry its own authorization.

#include "client/core/abstractions/ChatApiTransports.h"
#include "common/Json.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Net::WebSocket {

class UnauthenticatedApiSocket final : public IUnauthenticatedApiSocket {
public:
    explicit UnauthenticatedApiSocket(Http::OptionsPtr options);
    ~UnauthenticatedApiSocket() override;

    QCoro::Task<void> EnsureConnectedAsync(std::stop_token ct = {});

    // The authorization goes first as an "authorization:" line, then extraHeaders in order. A body
    // without a content type is sent as "application/json".
    QCoro::Task<ApiResponse> SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                       std::optional<QString> authorizationHeader, std::stop_token ct,
                                       std::optional<QString> contentType, QList<QString> extraHeaders) override;

    // The body as UTF-8 JSON written with jsonOpts; none sends no body and no content type.
    template <typename Body>
    QCoro::Task<ApiResponse>
    SendJsonAsync(QString verb, QString path, const std::optional<Body> &body, const Corvanti::Json::Options &jsonOpts,
                  std::optional<QString> authorizationHeader, std::stop_token ct = {}, QList<QString> extraHeaders = {})
    {
        std::optional<QByteArray> bytes;
        if (body)
            bytes = Corvanti::Json::toText(*body, jsonOpts);
        return SendAsync(std::move(verb), std::move(path), std::move(bytes), std::move(authorizationHeader),
                         std::move(ct), std::nullopt, std::move(extraHeaders));
    }

    // Never fails.
    QCoro::Task<void> DisposeAsync() override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace Quelvan::Net::WebSocket
