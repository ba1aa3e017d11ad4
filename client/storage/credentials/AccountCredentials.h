#pragma once
// The account credentials record is shared with the protocol library and kept with the client models.

#include "client/core/models/AccountCredentials.h"

namespace Quelvan::Storage {

using AccountCredentials = Core::Models::AccountCredentials;

} // namespace Quelvan::Storage
