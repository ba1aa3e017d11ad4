#include "client/core/calls/CallRandom.h"

#include "common/crypto/Crypto.h"

namespace Quelvan::Core::Util {

CallRandomSource CryptoRandomSource()
{
    return [](qsizetype size) { return Corvanti::Crypto::randomBytes(size); };
}

} // namespace Quelvan::Core::Util
