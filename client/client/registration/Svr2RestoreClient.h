#pragma once
// Restores the account's master key (and the entropy pool of newer accounts) from the key-recovery
// enclave with the user's PIN. Each attempt talks to one enclave build over its own attested web
// socket; the PIN never leaves the device, only the access key librovozi derives from it.

#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/zk/PinNative.h"
#include "client/librovozi/zk/SvrSecret.h"
#include "client/net/websocket/IClientWebSocketTransport.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Client::Handlers {

struct Svr2RestoreResult {
    QByteArray MasterKey;
    QString RegistrationLockHex;
    std::optional<QString> AccountEntropyPool;
    bool operator==(const Svr2RestoreResult &) const = default;
};

class Svr2RestoreClient {
public:
    using SocketFactory =
        std::function<std::unique_ptr<Net::WebSocket::IClientWebSocketTransport>(const Core::RovoziServerOptions &)>;

    // What a test replaces; each left empty takes the real one.
    struct Parts {
        std::function<bool()> IsAvailable;
        SocketFactory Sockets;
    };

    // The enclave host and builds of the options; InvalidOperationException naming the setting when
    // one is missing or a measurement is not 32 bytes of hex.
    static QString HostOf(const Core::RovoziServerOptions &options);
    static QList<QByteArray> MeasurementsOf(const Core::RovoziServerOptions &options);

    // A larger message from the enclave is refused: its answers are a few kilobytes.
    static constexpr qsizetype MaxMessageBytes = 1024 * 1024;
    static constexpr qsizetype ReceivePiece = 65536;

    static QCoro::Task<Svr2RestoreResult> RestoreAsync(std::shared_ptr<const Core::RovoziServerOptions> options,
                                                       QString pin, QString username, QString password,
                                                       std::stop_token ct = {}, Parts parts = {});
    static QCoro::Task<LibRovozi::SvrSecret::Unwrapped>
    RestoreOnceAsync(std::shared_ptr<const Core::RovoziServerOptions> options, QString host, QByteArray mrenclave,
                     LibRovozi::Native::PinHashKeys keys, QString username, QString password, std::stop_token ct,
                     SocketFactory sockets);

    // The socket of the real attempts: the options' proxy like every other connection of the
    // instance, and the pinned root where the service's own hosts are reached.
    static std::unique_ptr<Net::WebSocket::IClientWebSocketTransport>
    DefaultSocket(const Core::RovoziServerOptions &options);

    static QCoro::Task<void> SendBinaryAsync(Net::WebSocket::IClientWebSocketTransport &socket, QByteArray bytes,
                                             std::stop_token ct);
    static QCoro::Task<QByteArray> ReceiveBinaryAsync(Net::WebSocket::IClientWebSocketTransport &socket,
                                                      std::stop_token ct);
};

} // namespace Quelvan::Client::Handlers
