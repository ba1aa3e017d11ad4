/*
 * Finds the proxy for the process and converts it between text, this struct and Qt's own type.
 * Detect tries the sources in order, sending text values through TryParse, and Current stores the
 * outcome in a mutex-guarded holder that SetCurrent can overwrite. TryParse narrows its input step
 * by step: list entry, scheme, credentials, path, then port. Each step relies on the previous one
 * having removed its part.
 */
#include "client/core/config/SystemProxyConfig.h"

#include "client/core/config/ServiceHosts.h"

#include "common/Logging.h"

#include <QMutex>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QUrl>

namespace Quelvan::Core {

namespace {

bool isProtocolWord(const QString &s)
{
    if (s.trimmed().isEmpty())
        return false;
    for (const QChar c : s.trimmed())
        if (!(c.isLetter() && c.unicode() < 128))
            return false;
    return true;
}

// Windows writes "http=a:1;https=b:2", or "https=b:2" for a single protocol: https wins, http counts
// only while nothing was taken.
std::optional<QString> pickFromList(const QString &text)
{
    std::optional<QString> taken;
    for (const QString &entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = entry.left(eq).trimmed().toLower();
        const QString value = entry.mid(eq + 1);
        // A later https entry replaces anything taken so far, while the first http entry is kept
        // over later http ones. Other protocols are passed over, and a list of only those yields
        // none.
        if (key == QLatin1String("https"))
            taken = value;
        else if (key == QLatin1String("http") && !taken)
            taken = value;
    }
    if (taken)
        *taken = taken->trimmed();
    return taken;
}

QString percentDecoded(const QString &s)
{
    return QUrl::fromPercentEncoding(s.toUtf8());
}

struct CurrentHolder {
    QMutex mutex;
    // Kept apart from the value because "no proxy" is itself a valid result that must not trigger
    // detection again.
    bool detected = false;
    std::optional<SystemProxyConfig> value;
};

CurrentHolder &holder()
{
    // Created on first call, with initialisation that is thread-safe and independent of the order
    // of other static objects.
    static CurrentHolder h;
    return h;
}

} // namespace

QString SystemProxyConfig::ToString() const
{
    return QStringLiteral("SystemProxyConfig { Scheme = %1, Host = %2, Port = %3, Username = %4 }")
        .arg(Scheme, Host, QString::number(Port), Username.value_or(QString()));
}

QNetworkProxy SystemProxyConfig::ToNetworkProxy() const
{
    const QString s = Scheme.toLower();
    // Any scheme starting with "socks", such as "socks5h", maps to SOCKS5; everything else, https
    // included, maps to an HTTP proxy.
    const auto type = s.startsWith(QLatin1String("socks")) ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy;
    QNetworkProxy proxy(type, Host, quint16(Port));
    if (Username)
        proxy.setUser(*Username);
    if (Password)
        proxy.setPassword(*Password);
    return proxy;
}

std::optional<SystemProxyConfig> SystemProxyConfig::TryParse(const QString &raw)
{
    QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;

    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq >= 0 && (text.contains(QLatin1Char(';')) || isProtocolWord(text.left(eq)))) {
        const auto picked = pickFromList(text);
        if (!picked)
            return std::nullopt;
        text = *picked;
    }

    QString scheme = QStringLiteral("http");
    QString rest = text;
    const qsizetype sep = text.indexOf(QLatin1String("://"));
    if (sep > 0) {
        scheme = text.left(sep).toLower();
        rest = text.mid(sep + 3);
    }

    std::optional<QString> user;
    std::optional<QString> password;
    // The last "@" separates the host, so an unescaped one in the password is tolerated:
    // "u:p@ss@h:8080" gives user "u", password "p@ss" and "h:8080".
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString info = rest.left(at);
        rest = rest.mid(at + 1);
        const qsizetype colon = info.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            // Decoding comes after the split, so an escaped colon ("%3A") in the user name is not
            // mistaken for the separator.
            user = percentDecoded(info.left(colon));
            password = percentDecoded(info.mid(colon + 1));
        } else {
            user = percentDecoded(info);
        }
    }

    while (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    // The path goes after the credentials, so a slash in a password is not cut, and before the
    // port, since "8080/x" would not parse as a number.
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        rest = rest.left(slash);

    QString host = rest;
    int port = scheme == QLatin1String("https") ? 443 : 80;
    // Split at the last colon wherever it is, so ":8080" is an empty host rather than a host ":8080".
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        const qlonglong n = rest.mid(colon + 1).trimmed().toLongLong(&ok);
        // When the tail is not a number the whole text stays the host: "[::1]" keeps its colons
        // and the default port, while "[::1]:8080" is split.
        if (ok) {
            host = rest.left(colon);
            // Out-of-range numbers become 0 before narrowing and are refused below; 4294967376
            // cast straight to int would typically turn into port 80.
            port = n < 0 || n > 65535 ? 0 : int(n);
        }
    }
    if (host.isEmpty() || port < 1 || port > 65535)
        return std::nullopt;
    return SystemProxyConfig{scheme, host, port, user, password};
}

SystemProxyConfig SystemProxyConfig::FailClosed()
{
    // IsFailClosed recognises this value by comparing all fields, so a copy with, say, a user name
    // added no longer counts.
    return SystemProxyConfig{QStringLiteral("http"), QStringLiteral("proxy.invalid"), 9, std::nullopt, std::nullopt};
}

SystemProxyConfig::SystemSource SystemProxyConfig::QtSystemProxy()
{
    // Nothing is queried until Detect calls the returned function, so a proxy found in the
    // environment spares the desktop query.
    return []() -> std::optional<SystemProxyConfig> {
        // The desktop is asked about the official API address whichever server is configured,
        // because its rules can vary by URL.
        const QNetworkProxyQuery query(QUrl(QString(ServiceHosts::Official.ApiBaseUrl)));
        // The first usable entry wins. Direct connections and other proxy types are skipped, so a
        // list with only those gives none.
        for (const QNetworkProxy &p : QNetworkProxyFactory::systemProxyForQuery(query)) {
            QString scheme;
            if (p.type() == QNetworkProxy::HttpProxy)
                scheme = QStringLiteral("http");
            else if (p.type() == QNetworkProxy::Socks5Proxy)
                scheme = QStringLiteral("socks5");
            else
                continue;
            if (p.hostName().isEmpty() || p.port() == 0)
                continue;
            SystemProxyConfig config{scheme, p.hostName(), int(p.port())};
            if (!p.user().isEmpty())
                config.Username = p.user();
            if (!p.password().isEmpty())
                config.Password = p.password();
            return config;
        }
        return std::nullopt;
    };
}

std::optional<SystemProxyConfig> SystemProxyConfig::Detect(const EnvironmentReader &environment,
                                                           const SystemSource &system)
{
    const QString explicitProxy = environment(QStringLiteral("QUELVAN_PROXY"));
    if (!IsBlank(explicitProxy)) {
        if (auto parsed = TryParse(explicitProxy))
            return parsed;
        // The user asked for a proxy; going out directly instead would leak the traffic.
        Corvanti::Log::tellUser(QStringLiteral("QUELVAN_PROXY names no usable proxy, so the Rovozi client's connections are blocked."));
        return FailClosed();
    }
    // Order is precedence: upper case before lower, and HTTPS before ALL before HTTP within each.
    // Unlike QUELVAN_PROXY, an unusable value here just moves on to the next name.
    static const char *const variables[] = {"HTTPS_PROXY", "ALL_PROXY", "HTTP_PROXY",
                                            "https_proxy", "all_proxy", "http_proxy"};
    for (const char *name : variables) {
        const QString value = environment(QString::fromLatin1(name));
        if (IsBlank(value))
            continue;
        if (auto parsed = TryParse(value))
            return parsed;
    }
    // An empty function is allowed and means there is no desktop source; calling it would throw.
    if (!system)
        return std::nullopt;
    try {
        return system();
    } catch (...) {
        // A failing desktop query counts as having no setting, so Detect returns none.
        return std::nullopt;
    }
}

std::optional<SystemProxyConfig> SystemProxyConfig::Current()
{
    auto &h = holder();
    // The lock is held during detection, so simultaneous first callers wait and share one result.
    // QMutex is not recursive: anything Detect runs must not call Current or SetCurrent.
    QMutexLocker lock(&h.mutex);
    if (!h.detected) {
        h.value = Detect();
        h.detected = true;
    }
    return h.value;
}

void SystemProxyConfig::SetCurrent(std::optional<SystemProxyConfig> proxy)
{
    auto &h = holder();
    QMutexLocker lock(&h.mutex);
    h.value = std::move(proxy);
    // Set even for an empty value, so a call made before first use suppresses detection and
    // "direct" stays in force.
    h.detected = true;
}

} // namespace Quelvan::Core
