#pragma once
// The plaintext of a contact-sync attachment: records of a varint length, that many bytes of
// `ContactDetails`, then the avatar's bytes when the record gives an avatar length.

#include "RovoziService.pb.h"

#include <optional>
#include <string_view>
#include <vector>

namespace Quelvan::Schema {

// The records in stream order. A zero or unfinished length, a record or avatar running past the
// end ends the stream and keeps the records before it (a record whose avatar runs past the end is
// not taken). A record that is not a well-formed `ContactDetails` fails the whole read: nothing.
std::optional<std::vector<rovoziservice::ContactDetails>> readContactSyncStream(std::string_view bytes);

} // namespace Quelvan::Schema
