/*
 * Decides which TLS roots a client trusts and which addresses count as the service's own. One
 * process-wide Settings object, guarded by its mutex, holds the PEM text, the host names and the
 * cached parse; the setters change it and the getters return copies. ShouldUseRovoziCa picks the
 * clients that need the extra root, and PinnedConfiguration builds their settings from
 * TrustedRoots. A configuration already handed out is a snapshot, so later calls of SetPem do not
 * alter it.
 */
#include "client/net/rest/RovoziCertificateAuthority.h"

#include "client/core/config/ServiceHosts.h"

#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <optional>

namespace Quelvan::Net::Http {

namespace {

// The adjacent literals join into one PEM text, each "\n" ending a PEM line. It must hold exactly
// one certificate, because RootCertificate and Load turn any other number into a null certificate.
constexpr const char DefaultRootPem[] = "-----BEGIN CERTIFICATE-----\n"
                                        "MIIFpTCCA42gAwIBAgIUaJ1WNmB7FaOJfyGT/FzIMU1wtR4wDQYJKoZIhvcNAQEL\n"
                                        "BQAwWTEZMBcGA1UECgwQUm92b3ppIE1lc3NlbmdlcjEZMBcGA1UECwwQUm92b3pp\n"
                                        "IE1lc3NlbmdlcjEhMB8GA1UEAwwYUm92b3ppIE1lc3NlbmdlciBSb290IENBMCAX\n"
                                        "DTI2MTIyNjIzMzQ0NFoYDzIwNTYxMjE4MjMzNDQ0WjBZMRkwFwYDVQQKDBBSb3Zv\n"
                                        "emkgTWVzc2VuZ2VyMRkwFwYDVQQLDBBSb3ZvemkgTWVzc2VuZ2VyMSEwHwYDVQQD\n"
                                        "DBhSb3ZvemkgTWVzc2VuZ2VyIFJvb3QgQ0EwggIiMA0GCSqGSIb3DQEBAQUAA4IC\n"
                                        "DwAwggIKAoICAQCi1VKP4vu4TBwxvINAZJUkDcabtPaClS09YLM2e+lFiUNcu6xj\n"
                                        "9ICjYo3TUObFjwdgWcXEklAgwERRUBeEGZOGo2YxbOSnYcRtjgVkjqN4YRtKs3Wj\n"
                                        "eWYL3BiXEVwxz/m9ywHOYUce+jMr1qBdTSwH4GdJr8kp2r9pzuXdw/WebiSLw2tL\n"
                                        "Bd4T3KLhmxNP7yHRh2ex7JhrufTsARYoTF45SvVxWK+S/+WAD1Dw7Mrietzshuch\n"
                                        "ZV3D9yZHTqqsykeGe394a/Yuv1EV5kuXHxQ/8uHskadLxO7K7PX71+3DbDrSaQQG\n"
                                        "hLeQ0jf7HChtLdqtk8ZPWSmKj34VJBkQLdBTCBePgXOP4WvKnCT8Ls5sHf3uCA4Q\n"
                                        "GIT/tT58LP+4X0Iqx4zCu2+xB6yatq3Z/0xENt9SLU1jpoWXcuUK92adEagrDkDh\n"
                                        "BGezIyzYiGwQnpVP4jvvck3Jj3M6C3p5RADCVSIBX4Bz3yvzP9HEyPNJSHo9xalu\n"
                                        "43Wcge9Bt4OaqLfPsDNM6854uOSaZVXi0adGcmHvVVSMgwdhrTBc0YCQuKn5QKtu\n"
                                        "wiPTyWIwgbV7DSvqq9+Vd3yDGH701rmdfIHa24GNTWoAseG6CBaI0Hes1bBJvuhy\n"
                                        "W+egR3Kz1f0GN/XYa399ZY+GBNjMELfsR0F5Y6QUHXJXt7OYMKbpex4JOQIDAQAB\n"
                                        "o2MwYTAdBgNVHQ4EFgQUgJ3PuH0gpASQmXOvEm5hqTJzjhEwHwYDVR0jBBgwFoAU\n"
                                        "gJ3PuH0gpASQmXOvEm5hqTJzjhEwDwYDVR0TAQH/BAUwAwEB/zAOBgNVHQ8BAf8E\n"
                                        "BAMCAQYwDQYJKoZIhvcNAQELBQADggIBADlNKf/2RFD3TlEnxIv9c6qPKMJwOGQR\n"
                                        "FT437wG3TPQoL3rRJxTAuwB0UjmYZv7DvCGTE6VXgSHM9EnP/Mcvdt+sKdL+eavK\n"
                                        "Rt4buXXrmWKxFgIPju5ERp30AyQMUEfpGhIsDdi7GgLhVAVR1qqHqXWICtVfD1Rh\n"
                                        "YA8xg7OsKj8QDvFy+s6l/AnZXef2ULGNIokk3WWvlKDCborYQ9/rtXUIWMMwsTmn\n"
                                        "jZRlTrBx/j3gfoPcE6ooZ+ND4BfNevshiJ5FZZkDExBQRMVhKEejD/BgmE9+a9fg\n"
                                        "xU2o6teb7i4feyXrTE8uNJkA1y88DMDYuFZ5d/yhwVYfkjTqZoexUZfkqaXV9YJa\n"
                                        "phTGhJHZ+oB6lsgnWCYGehjUjfBF4fc+lF7Ksc8hhqP5aNWSJp2hTgauzBEwYHRi\n"
                                        "NYH3sU/Nf9CAzm7SPgDHNBdL6Cej1WhlLvAXBIJHO+FxMPQRWzb3v8fD2ityMlXj\n"
                                        "kSXPLZGrq7A36cQd/aVS5wC4YjT9CpMyj1mWdhfJMT/RyVLvRqLQB3YkqQTzsXdn\n"
                                        "HYW+Aar1hf5NHMEXKnw+PTCVXJ6foVH9QWYs4uheLB+UMLpLF1ehjJA2sEox0AGw\n"
                                        "GdDw3CQfSLAX8GENgmxRwm3s6IVmUwqV4S+SB/2vWzIbthUibYaUxp5iqhHmopRg\n"
                                        "MlbugtE27DuM\n"
                                        "-----END CERTIFICATE-----";

// Every access to the members goes through the mutex, which is not recursive: code that holds it
// must not call Pem, ChatHost or Domain, or it would deadlock.
struct Settings {
    QMutex mutex;
    QByteArray pem = QByteArray(DefaultRootPem);
    QString chatHost = QString(Core::ServiceHosts::ProductionChatHost);
    QString domain = QStringLiteral("rovozi.org");
    // The parse of pem, made on first use after each change.
    std::optional<QSslCertificate> root;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe, so callers need no set-up step.
Settings &settings()
{
    static Settings s;
    return s;
}

} // namespace

QByteArray RovoziCertificateAuthority::DefaultPem()
{
    return QByteArray(DefaultRootPem);
}

QByteArray RovoziCertificateAuthority::Pem()
{
    Settings &s = settings();
    QMutexLocker lock(&s.mutex);
    return s.pem;
}

void RovoziCertificateAuthority::SetPem(const QByteArray &pem)
{
    Settings &s = settings();
    QMutexLocker lock(&s.mutex);
    s.pem = pem;
    // Dropping the cached parse in the same locked section keeps root from ever belonging to an
    // older pem.
    s.root.reset();
}

QString RovoziCertificateAuthority::ChatHost()
{
    Settings &s = settings();
    QMutexLocker lock(&s.mutex);
    return s.chatHost;
}

QString RovoziCertificateAuthority::Domain()
{
    Settings &s = settings();
    QMutexLocker lock(&s.mutex);
    return s.domain;
}

void RovoziCertificateAuthority::SetHosts(const QString &chatHost, const QString &domain)
{
    Settings &s = settings();
    QMutexLocker lock(&s.mutex);
    // Both names change under one lock, but readers fetch them with separate calls, so a reader
    // running at the same time may see the old host and the new domain.
    s.chatHost = chatHost;
    s.domain = domain;
}

QSslCertificate RovoziCertificateAuthority::Load()
{
    // Parses afresh on each call and leaves the cache alone. Pem() gives a copy and releases the
    // lock, so the parse itself runs unlocked.
    const QList<QSslCertificate> parsed = QSslCertificate::fromData(Pem(), QSsl::Pem);
    return parsed.size() == 1 ? parsed.first() : QSslCertificate();
}

QSslCertificate RovoziCertificateAuthority::RootCertificate()
{
    Settings &s = settings();
    QMutexLocker lock(&s.mutex);
    // An empty optional means "not parsed yet", while a null certificate inside it means "parsed
    // and unusable". An unreadable PEM is therefore parsed once, not on every call.
    if (!s.root) {
        // Reads s.pem directly, since Pem() would try to take the lock already held here.
        const QList<QSslCertificate> parsed = QSslCertificate::fromData(s.pem, QSsl::Pem);
        s.root = parsed.size() == 1 ? parsed.first() : QSslCertificate();
    }
    return *s.root;
}

bool RovoziCertificateAuthority::ShouldUseRovoziCa(const Core::RovoziServerOptions &options)
{
    return options.IsOfficialLike() || HostLooksLikeRovozi(options.ApiBaseUrl);
}

bool RovoziCertificateAuthority::HostLooksLikeRovozi(const QString &url)
{
    if (url.isEmpty())
        return false;
    const QUrl parsed(url, QUrl::StrictMode);
    // "cdn.rovozi.org" without a scheme parses as a relative path with no host, so it is turned
    // down here.
    if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty())
        return false;
    const QString host = parsed.host();
    if (host.compare(ChatHost(), Qt::CaseInsensitive) == 0)
        return true;
    const QString domain = Domain();
    // An empty domain has to be ruled out first: the suffix would shrink to "." and match a host
    // written with a trailing dot.
    return !domain.isEmpty() && host.endsWith(QLatin1Char('.') + domain, Qt::CaseInsensitive);
}

QList<QSslCertificate> RovoziCertificateAuthority::TrustedRoots()
{
    // The system's roots are read once; the process's own additions are read every time.
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    // Works on a copy, so the additions of one call do not pile up in the static list.
    QList<QSslCertificate> roots = system;
    for (const QSslCertificate &extra : QSslConfiguration::defaultConfiguration().caCertificates())
        if (!roots.contains(extra))
            roots.append(extra);
    const QSslCertificate root = RootCertificate();
    // A null root, from a PEM that could not be read, is left out; the list then holds just the
    // platform's and the process's roots.
    if (!root.isNull() && !roots.contains(root))
        roots.append(root);
    return roots;
}

QSslConfiguration RovoziCertificateAuthority::PinnedConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // This replaces the configuration's list instead of extending it, which is why TrustedRoots
    // already includes the roots of the default configuration.
    configuration.setCaCertificates(TrustedRoots());
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

} // namespace Quelvan::Net::Http
