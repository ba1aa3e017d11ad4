#include "platform/desktop/CaptureExclusion.h"

namespace Corvanti::Platform::Desktop::CaptureExclusion {

bool IsSupported()
{
    return false;
}

bool TrySet(quintptr, bool)
{
    return false;
}

} // namespace Corvanti::Platform::Desktop::CaptureExclusion
