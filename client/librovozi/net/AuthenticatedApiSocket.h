#pragma once
// The lazily connected chat connection over which the REST client sends its requests as the
// registered device, on the official and staging profiles.

#include "client/core/abstractions/ChatApiTransports.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Net::WebSocket {

class AuthenticatedApiSocket final : public IAuthenticatedApiSocket {
public:
    explicit AuthenticatedApiSocket(Http::OptionsPtr options);
    ~AuthenticatedApiSocket() override;

    // Stores the device's credentials; when they differ from the stored ones (the ACI compared
    // without regard to case), the current connection is dropped in the background.
    void SetCredentials(std::optional<QString> aci, qint32 deviceId, std::optional<QString> password) override;
    void ClearCredentials();

    // Connects on the first request and keeps the connection for the next ones; a connection the
    // service interrupted is replaced by a new one at the next request.
    QCoro::Task<ApiResponse> SendAsync(QString verb, QString path, std::optional<QByteArray> body, std::stop_token ct,
                                       QList<QString> extraHeaders) override;
    // "Device credentials are not set" without an ACI or a password.
    QCoro::Task<void> EnsureConnectedAsync(std::stop_token ct = {});

    // Never fails.
    QCoro::Task<void> DisposeConnectionAsync() override;
    QCoro::Task<void> DisposeAsync() override;

    struct State; // shared with the requests and drops still under way

private:
    std::shared_ptr<State> m_state;
};

} // namespace Quelvan::Net::WebSocket
