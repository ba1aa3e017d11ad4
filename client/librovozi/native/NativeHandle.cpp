#include "client/librovozi/native/NativeHandle.h"

#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"

namespace Quelvan::LibRovozi::Native {

void NativeHandle::Reset() noexcept
{
    const RovoziMutPointer handle = std::exchange(m_handle, RovoziMutPointer{nullptr});
    if (!handle.Raw || !m_destroy)
        return;
    try {
        LibRovoziInterop::Ignore((*m_destroy)(handle));
    } catch (...) {
    }
}

} // namespace Quelvan::LibRovozi::Native
