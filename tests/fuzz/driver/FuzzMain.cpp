// libFuzzer's entry points: the target comes from CORVANTI_FUZZ_TARGET, and an application (with
// widgets, on the platform QT_QPA_PLATFORM names) exists for the code that asks for one. With CORVANTI_FUZZ_WRITE_SEEDS
// naming a folder, the target's seeds are written there (named by their SHA-1) instead.
#include "tests/fuzz/targets/FuzzTargets.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {
const Corvanti::Fuzz::FuzzTarget *target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Never destroyed: ended among the exit handlers, its post routines (the browser engine's
    // shared OpenGL context, once a window was shown) would run after the main thread's data is gone.
    static QApplication *app = new QApplication(*argc, *argv);
    Q_UNUSED(app);
    // Runs at exit before the application ends: what the targets keep waits on its event loop.
    std::atexit(Corvanti::Fuzz::ReleaseAll);
    if (qEnvironmentVariableIsSet("CORVANTI_FUZZ_LIST")) {
        for (const auto &each : Corvanti::Fuzz::AllTargets())
            std::printf("%s\n", each.Name);
        std::exit(0);
    }
    const char *name = std::getenv("CORVANTI_FUZZ_TARGET");
    target = name ? Corvanti::Fuzz::FindTarget(name) : nullptr;
    if (!target) {
        std::fprintf(stderr, "CORVANTI_FUZZ_TARGET must name one of:");
        for (const auto &each : Corvanti::Fuzz::AllTargets())
            std::fprintf(stderr, " %s", each.Name);
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    const QString seedDir = qEnvironmentVariable("CORVANTI_FUZZ_WRITE_SEEDS");
    if (!seedDir.isEmpty()) {
        QDir().mkpath(seedDir);
        for (const QByteArray &seed : target->Seeds()) {
            QFile file(QDir(seedDir).filePath(
                QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex())));
            if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size())
                std::exit(1);
        }
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    target->Run(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
