#pragma once
// Whether the calling library "telvoro" is present. Nothing of it is bound; the probe only loads it.

#include "client/librovozi/native/NativeLibrarySearch.h"

#include <QCoro/QCoroGenerator>
#include <QLatin1StringView>

namespace Quelvan::LibRovozi::Native {

class TelvoroNative {
public:
    static constexpr QLatin1StringView LibraryName{"telvoro"};

    // The first call searches once; a library that loads stays loaded.
    static bool IsAvailable();

    static QCoro::Generator<QString> CandidateFilePaths();
    static QCoro::Generator<QString> CandidateFilePaths(const NativeSearchPlaces &places);
};

} // namespace Quelvan::LibRovozi::Native
