#pragma once
// A shared contact card as the first contact of a data message, both ways. Only the name parts and
// the first phone number travel; the service id is never sent.

#include "client/core/models/MessageModels.h"

#include "RovoziService.pb.h"

#include <optional>

namespace Quelvan::Client::Handlers::ContactShareWire {

rovoziservice::DataMessage_Contact ToProto(const Core::Models::SharedContactInfo &contact);
// None when the card has neither a name nor a number.
std::optional<Core::Models::SharedContactInfo> FromProto(const rovoziservice::DataMessage_Contact &contact);
// The first contact of the message; further ones are ignored.
std::optional<Core::Models::SharedContactInfo> FromMessage(const rovoziservice::DataMessage &data);

} // namespace Quelvan::Client::Handlers::ContactShareWire
