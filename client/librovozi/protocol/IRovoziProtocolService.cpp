#include "client/librovozi/protocol/IRovoziProtocolService.h"

#include "common/Errors.h"

#include <sodium.h>

namespace Quelvan::LibRovozi::Protocol {

qint32 NewRegistrationId()
{
    if (sodium_init() < 0)
        throw Corvanti::CryptographicException(QStringLiteral("libsodium could not be initialised"));
    // Uniform over [0, 16382) without modulo bias, so 1..16382 once shifted.
    return qint32(randombytes_uniform(16382)) + 1;
}

} // namespace Quelvan::LibRovozi::Protocol
