#include "client/librovozi/native/TelvoroNative.h"

namespace Quelvan::LibRovozi::Native {

namespace {

NativeLibrarySearch telvoroSearch()
{
    NativeLibrarySearch search;
    search.EnvironmentVariable = QStringLiteral("TELVORO_PATH");
    search.FileNames = {QStringLiteral("telvoro.dll"), QStringLiteral("libtelvoro.dll"),
                        QStringLiteral("libtelvoro.so"), QStringLiteral("telvoro.so")};
    search.SolutionFiles = {QStringLiteral("Quelvan.sln")};
    search.WalkFromCurrentFolder = true;
    search.BareNames = {QStringLiteral("telvoro"), QStringLiteral("libtelvoro"), QStringLiteral("libtelvoro.so")};
    return search;
}

} // namespace

bool TelvoroNative::IsAvailable()
{
    static const bool available = [] {
        const NativeLibrarySearch search = telvoroSearch();
        return LoadFirstCandidate(search, NativeSearchPlaces::OfProcess(search.EnvironmentVariable)) != nullptr;
    }();
    return available;
}

QCoro::Generator<QString> TelvoroNative::CandidateFilePaths()
{
    return CandidateFilePaths(NativeSearchPlaces::OfProcess(telvoroSearch().EnvironmentVariable));
}

QCoro::Generator<QString> TelvoroNative::CandidateFilePaths(const NativeSearchPlaces &places)
{
    return Native::CandidateFilePaths(telvoroSearch(), places);
}

} // namespace Quelvan::LibRovozi::Native
