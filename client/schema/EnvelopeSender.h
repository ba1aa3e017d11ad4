#pragma once

#include "RovoziService.pb.h"

#include <QString>

#include <optional>

namespace Quelvan::Schema {

// The sender of an envelope in text form: `sourceServiceId` when it is not blank, else the binary
// form (16 bytes: ACI; 17 bytes: kind byte, 1 meaning PNI, then the UUID). Binary ids of any other
// length are malformed and give no sender (they are logged), so they never become conversation ids.
std::optional<QString> envelopeSender(const rovoziservice::Envelope &envelope);

// UUID text of a 16-byte (ACI) or 17-byte (kind + UUID) binary service id; nothing for other lengths.
std::optional<QString> serviceIdFromBinary(const std::string &bytes);

} // namespace Quelvan::Schema
