#include "client/librovozi/native/LibRovoziNative.h"

#include "client/librovozi/native/NativeLibrarySearch.h"

#include <dlfcn.h>

namespace Quelvan::LibRovozi::Native {

namespace {

NativeLibrarySearch rovoziSearch()
{
    NativeLibrarySearch search;
    search.EnvironmentVariable = QStringLiteral("ROVOZI_FFI_PATH");
    search.FileNames = {QStringLiteral("rovozi_ffi.dll"), QStringLiteral("librovozi_ffi.dll"),
                        QStringLiteral("librovozi_ffi.so"), QStringLiteral("rovozi_ffi.so")};
    search.SolutionFiles = {QStringLiteral("Quelvan.sln"), QStringLiteral("Quelvan.slnx")};
    search.BareNames = {QStringLiteral("rovozi_ffi"), QStringLiteral("librovozi_ffi"),
                        QStringLiteral("librovozi_ffi.so")};
    return search;
}

// Loaded once per process, never unloaded.
void *libraryHandle()
{
    static void *const handle = LibRovoziNative::Resolve(u"rovozi_ffi");
    return handle;
}

} // namespace

void *Detail::ResolveExport(const char *exportName)
{
    void *library = libraryHandle();
    if (!library)
        throw NativeLibraryException(
            QStringLiteral("Unable to load the native library '%1'.").arg(LibRovoziNative::LibraryName));
    void *address = dlsym(library, exportName);
    if (!address)
        throw NativeLibraryException(QStringLiteral("Unable to find the entry point '%1' in the native library '%2'.")
                                         .arg(QLatin1String(exportName), LibRovoziNative::LibraryName));
    return address;
}

bool LibRovoziNative::IsAvailable()
{
    return libraryHandle() != nullptr;
}

bool LibRovoziNative::IsFfiLibraryName(QStringView libraryName)
{
    const auto is = [&](const char *name) {
        return libraryName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    const auto endsWith = [&](const char *suffix) {
        return libraryName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
    };
    return is("rovozi_ffi") || is("librovozi_ffi") || endsWith("rovozi_ffi.dll") || endsWith("librovozi_ffi.dylib") ||
           endsWith("librovozi_ffi.so");
}

void *LibRovoziNative::Resolve(QStringView libraryName)
{
    if (!IsFfiLibraryName(libraryName))
        return nullptr;
    const NativeLibrarySearch search = rovoziSearch();
    return LoadFirstCandidate(search, NativeSearchPlaces::OfProcess(search.EnvironmentVariable));
}

QCoro::Generator<QString> LibRovoziNative::CandidateFilePaths()
{
    return CandidateFilePaths(NativeSearchPlaces::OfProcess(rovoziSearch().EnvironmentVariable));
}

QCoro::Generator<QString> LibRovoziNative::CandidateFilePaths(const NativeSearchPlaces &places)
{
    return Native::CandidateFilePaths(rovoziSearch(), places);
}

} // namespace Quelvan::LibRovozi::Native
