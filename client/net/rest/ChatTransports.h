#pragma once
// The chat connections through which the official and staging profiles reach the chat API (and run
// the verification session), as the REST client uses them (client/core/abstractions declares them).
// The protocol library provides them; a process without it gets transports that refuse with the
// library's message.

#include "client/core/abstractions/ChatApiTransports.h"
#include "client/net/rest/RegistrationRecords.h"

#include <memory>

namespace Quelvan::Net::Http {

// Without the protocol library: every connection and session fails with an invalid-operation error
// "FFI 聊天连接需要 rovozi_ffi（native/rovozi_ffi.dll）。" when used; nothing fails before that.
std::shared_ptr<IChatApiTransports> UnavailableChatApiTransports();
// That message.
QString ChatConnectionLibraryMissing();

} // namespace Quelvan::Net::Http
