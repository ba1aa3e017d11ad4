#pragma once
// One native object owned by the operation that made it: destroyed with its kind's destroy export
// when the holder goes, on every way out, unless it was handed on.

#include "client/librovozi/native/RovoziFfi.h"

#include <utility>

namespace Quelvan::LibRovozi::Native {

template <typename Signature>
class EntryPoint;

using DestroyExport = EntryPoint<RovoziError *(RovoziMutPointer)>;

class NativeHandle {
public:
    NativeHandle() noexcept = default;
    // `destroy` is one of LibRovoziNative's destroy exports; a null handle owns nothing.
    NativeHandle(RovoziMutPointer handle, const DestroyExport &destroy) noexcept : m_handle(handle), m_destroy(&destroy)
    {}
    // Empty, ready to receive a handle through Out().
    explicit NativeHandle(const DestroyExport &destroy) noexcept : m_destroy(&destroy) {}
    NativeHandle(NativeHandle &&other) noexcept
        : m_handle(std::exchange(other.m_handle, RovoziMutPointer{nullptr})), m_destroy(other.m_destroy)
    {}
    NativeHandle &operator=(NativeHandle &&other) noexcept
    {
        if (this != &other) {
            Reset();
            m_handle = std::exchange(other.m_handle, RovoziMutPointer{nullptr});
            m_destroy = other.m_destroy;
        }
        return *this;
    }
    NativeHandle(const NativeHandle &) = delete;
    NativeHandle &operator=(const NativeHandle &) = delete;
    ~NativeHandle() { Reset(); }

    explicit operator bool() const noexcept { return m_handle.Raw != nullptr; }
    RovoziMutPointer Get() const noexcept { return m_handle; }
    RovoziConstPointer Const() const noexcept { return RovoziConstPointer::From(m_handle); }
    // Where an export writes the new handle; whatever was held before is destroyed first.
    RovoziMutPointer *Out() noexcept
    {
        Reset();
        return &m_handle;
    }
    // Hands the handle on: it is no longer destroyed here.
    RovoziMutPointer Release() noexcept { return std::exchange(m_handle, RovoziMutPointer{nullptr}); }
    // Destroys it now; a failure to destroy is ignored (clean-up never raises).
    void Reset() noexcept;

private:
    RovoziMutPointer m_handle{nullptr};
    const DestroyExport *m_destroy = nullptr;
};

} // namespace Quelvan::LibRovozi::Native
