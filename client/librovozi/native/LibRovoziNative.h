#pragma once
// librovozi is loaded at run time, never linked: the first use of the binding searches for the library
// once, and every export is looked up by name on its first call and kept.
//
// Include this header only where entry points are called; features that only ask whether the
// library is there include it as well (IsAvailable), nothing heavier.

#include "client/librovozi/native/NativeLibrarySearch.h"
#include "client/librovozi/native/RovoziFfi.h"
#include "common/Errors.h"

#include <QCoro/QCoroGenerator>
#include <QLatin1StringView>
#include <QString>

#include <atomic>

namespace Quelvan::LibRovozi::Native {

// A native library or export that could not be had: the library is not loaded, or it lacks the export.
class NativeLibraryException : public Corvanti::Exception {
public:
    using Corvanti::Exception::Exception;
};

namespace Detail {
// The address of an export of the loaded library; raises NativeLibraryException.
void *ResolveExport(const char *exportName);
} // namespace Detail

// One export of librovozi, called like the function it stands for and resolved on its first call.
template <typename Signature>
class EntryPoint;

template <typename R, typename... A>
class EntryPoint<R(A...)> {
public:
    using Function = R (*)(A...);

    constexpr explicit EntryPoint(const char *exportName) noexcept : m_exportName(exportName) {}
    EntryPoint(const EntryPoint &) = delete;
    EntryPoint &operator=(const EntryPoint &) = delete;

    R operator()(A... args) const { return Resolve()(args...); }

    const char *ExportName() const noexcept { return m_exportName; }

    // Two threads may resolve at once; both find and store the same address.
    Function Resolve() const
    {
        void *address = m_address.load(std::memory_order_acquire);
        if (!address) {
            address = Detail::ResolveExport(m_exportName);
            m_address.store(address, std::memory_order_release);
        }
        return reinterpret_cast<Function>(address);
    }

private:
    const char *m_exportName;
    mutable std::atomic<void *> m_address{nullptr};
};

// The exports that the feature classes declare, named as the library names them.
namespace Exports {
#define QUELVAN_ROVOZI_DECLARE_EXPORT(Result, exportName, Parameters)                                                  \
    inline constinit EntryPoint<Result Parameters> exportName{#exportName};
QUELVAN_ROVOZI_FEATURE_EXPORTS(QUELVAN_ROVOZI_DECLARE_EXPORT)
#undef QUELVAN_ROVOZI_DECLARE_EXPORT
} // namespace Exports

// The static binding holder: the probe, the loader and the exports shared by the whole binding.
class LibRovoziNative {
public:
    // The library name under which every entry point is declared.
    static constexpr QLatin1StringView LibraryName{"rovozi_ffi"};
    // The value librovozi takes for an absent optional 32-bit identifier.
    static constexpr quint32 OptionalU32None = 0xFFFFFFFFu;

    // Whether the one-time probe loaded the library; the first call runs it.
    static bool IsAvailable();

    // The loader: a handle for a name it claims, else none (the name is left to the system).
    static void *Resolve(QStringView libraryName);
    static bool IsFfiLibraryName(QStringView libraryName);
    static QCoro::Generator<QString> CandidateFilePaths();
    // The same sequence over given places instead of the process's own.
    static QCoro::Generator<QString> CandidateFilePaths(const NativeSearchPlaces &places);

#define QUELVAN_ROVOZI_DECLARE_HELD(Binding, Result, exportName, Parameters)                                           \
    static inline constinit EntryPoint<Result Parameters> Binding{#exportName};
    QUELVAN_ROVOZI_HELD_EXPORTS(QUELVAN_ROVOZI_DECLARE_HELD)
#undef QUELVAN_ROVOZI_DECLARE_HELD
};

} // namespace Quelvan::LibRovozi::Native
