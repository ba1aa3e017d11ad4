#include "shell/pages/ServiceAddress.h"

#include "common/Logging.h"

#include <QUrl>

#include <mutex>

namespace Corvanti::View::App {

namespace {

bool usableBase(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

} // namespace

QString ServiceAddress::OverrideBase()
{
    const QString value = qEnvironmentVariable(OverrideVariable).trimmed();
    if (value.isEmpty())
        return {};
    QUrl url(value, QUrl::StrictMode);
    if (!usableBase(url)) {
        static std::once_flag told;
        std::call_once(told, [&] {
            Log::tellUser(QStringLiteral("%1 is not an http(s) address of a server (%2), so the services' own "
                                         "addresses are used.")
                             .arg(QString::fromLatin1(OverrideVariable), value));
        });
        return {};
    }
    // As the engine reports the addresses it shows, so the rules compare like with like.
    if (url.port() == (url.scheme() == QLatin1String("https") ? 443 : 80))
        url.setPort(-1);
    QString base = url.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString ServiceAddress::Resolve(const QString &startAddress)
{
    return Resolve(startAddress, OverrideBase());
}

QString ServiceAddress::Resolve(const QString &startAddress, const QString &base)
{
    if (base.isEmpty())
        return startAddress;
    const QUrl start(startAddress);
    QString local = base + QLatin1Char('/') + start.host() + start.path(QUrl::FullyEncoded);
    if (start.hasQuery())
        local += QLatin1Char('?') + start.query(QUrl::FullyEncoded);
    if (start.hasFragment())
        local += QLatin1Char('#') + start.fragment(QUrl::FullyEncoded);
    return local;
}

} // namespace Corvanti::View::App
