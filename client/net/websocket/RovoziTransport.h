#pragma once
// A process-wide hook for the web socket under the client's own chat connections; unset, each
// connection opens a platform socket.

#include "client/net/websocket/IClientWebSocketTransport.h"

#include <functional>
#include <memory>

namespace Quelvan::Net::WebSocket {

class RovoziTransport {
public:
    using Factory = std::function<std::unique_ptr<IClientWebSocketTransport>()>;

    static Factory CreateWebSocket();
    static void SetCreateWebSocket(Factory factory);
};

} // namespace Quelvan::Net::WebSocket
