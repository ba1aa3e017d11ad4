#include "client/librovozi/net/ServerMessageAck.h"

#include "client/librovozi/native/ChatConnectionNative.h"
#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"

#include <utility>

namespace Quelvan::Net::Ffi {

namespace Native = LibRovozi::Native;

ServerMessageAck::~ServerMessageAck()
{
    if (!m_ack.Raw)
        return;
    try {
        Native::LibRovoziInterop::Ignore(Native::Exports::rovozi_server_message_ack_destroy(m_ack));
    } catch (...) {
    }
}

void ServerMessageAck::Send()
{
    Native::RovoziMutPointer ack{nullptr};
    {
        std::lock_guard lock(m_mutex);
        if (m_sent)
            return;
        m_sent = true;
        ack = std::exchange(m_ack, Native::RovoziMutPointer{nullptr});
    }
    Native::ChatConnectionNative::SendAck(ack);
}

bool ServerMessageAck::IsSent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

} // namespace Quelvan::Net::Ffi
