// The update feed's "releases.json" as the updater reads it: the record, the version compared with
// the running one, the package address resolved against the feed and checked for its source, and
// the offered digest and signature checked against a package on disk (signed by the key the target
// names as the release key, so that a genuine feed verifies).
#include "common/crypto/Crypto.h"
#include "shell/settings/FeedUpdater.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QVersionNumber>

#include <cstdio>
#include <cstdlib>

namespace Corvanti::Fuzz {

using Settings::FeedUpdateManager;

namespace {

const QString FeedUrl = QStringLiteral("https://updates.example.com/corvanti/");
const QString Running = QStringLiteral("1.2.6");
const QByteArray Seed(32, '\x11');
const QByteArray Package("PK\x03\x04 the package bytes", 22);

const QString &packagePath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("update.zip"));
        QFile file(p);
        if (file.open(QIODevice::WriteOnly))
            file.write(Package);
        return p;
    }();
    return path;
}

// The target's release key stands in for the built-in one while it runs.
struct ReleaseKeyScope {
    QByteArray old = qgetenv("CORVANTI_UPDATE_PUBLIC_KEY");
    bool had = qEnvironmentVariableIsSet("CORVANTI_UPDATE_PUBLIC_KEY");
    ReleaseKeyScope() { qputenv("CORVANTI_UPDATE_PUBLIC_KEY", Crypto::ed25519PublicKey(Seed).toHex()); }
    ~ReleaseKeyScope()
    {
        if (had)
            qputenv("CORVANTI_UPDATE_PUBLIC_KEY", old);
        else
            qunsetenv("CORVANTI_UPDATE_PUBLIC_KEY");
    }
};

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "update feed: %s\n", what);
        std::abort();
    }
}

} // namespace

void RunUpdateFeed(QByteArrayView data)
{
    const QByteArray body = data.toByteArray();
    const ReleaseKeyScope key;
    RejectingCleanly([&] {
        const auto offered = FeedUpdateManager::ReadFeed(body, FeedUrl, Running);
        if (!offered)
            return;
        check(QVersionNumber::fromString(offered->Version) > QVersionNumber::fromString(Running),
              "an offered version not newer than the running one");
        (void)FeedUpdateManager::IsAcceptableSource(QUrl(offered->PackageUrl));
        const bool verified = FeedUpdateManager::VerifyPackage(packagePath(), *offered);
        if (verified)
            check(offered->Sha256 == Crypto::sha256(Package), "a package verified under another digest");
    });
}

QList<QByteArray> UpdateFeedSeeds()
{
    const QByteArray digest = Crypto::sha256(Package);
    const QByteArray signature = Crypto::ed25519Sign(Seed, digest);
    const auto feed = [&](const char *version, const char *package, const QByteArray &sha, const QByteArray &sig) {
        return QByteArray(R"({"version": ")") + version + R"(", "size": 24, "package": ")" + package +
               R"(", "sha256": ")" + sha.toHex() + R"(", "signature": ")" + sig.toBase64() + "\"}";
    };
    QList<QByteArray> seeds;
    seeds << feed("1.2.7", "Corvanti-1.2.7.zip", digest, signature);
    seeds << feed("2.0", "https://mirror.example.net/Corvanti-2.0.zip", digest, signature.first(32));
    seeds << feed("1.2.6", "Corvanti-1.2.6.zip", digest, signature);
    seeds << feed("1.3.0-beta", "../../x.zip", QByteArray(32, '\0'), signature);
    seeds << QByteArray(R"({"version": 127, "size": "big"})");
    return seeds;
}

} // namespace Corvanti::Fuzz
