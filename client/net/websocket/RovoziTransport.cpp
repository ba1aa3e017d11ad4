#include "client/net/websocket/RovoziTransport.h"

#include <QMutex>
#include <QMutexLocker>

namespace Quelvan::Net::WebSocket {

namespace {

struct Hook {
    QMutex mutex;
    RovoziTransport::Factory factory;
};

Hook &hook()
{
    static Hook state;
    return state;
}

} // namespace

RovoziTransport::Factory RovoziTransport::CreateWebSocket()
{
    QMutexLocker lock(&hook().mutex);
    return hook().factory;
}

void RovoziTransport::SetCreateWebSocket(Factory factory)
{
    QMutexLocker lock(&hook().mutex);
    hook().factory = std::move(factory);
}

} // namespace Quelvan::Net::WebSocket
