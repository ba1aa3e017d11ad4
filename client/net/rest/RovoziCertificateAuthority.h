#pragma once
// The service's own certificate authority. Its hosts present certificates that chain to this root,
// which the operating system does not trust; clients that talk to those hosts trust it in addition
// to the platform's roots. Host names are always checked.

#include "client/core/config/RovoziServerOptions.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace Quelvan::Net::Http {

class RovoziCertificateAuthority {
public:
    // The product's configured root, in PEM form.
    static QByteArray DefaultPem();
    // The root in force; replacing it takes effect for clients made afterwards.
    static QByteArray Pem();
    static void SetPem(const QByteArray &pem);

    // The service's chat API host and its domain (sub-hosts of the domain belong to the service).
    static QString ChatHost();
    static QString Domain();
    static void SetHosts(const QString &chatHost, const QString &domain);

    // The root parsed from Pem(), made once per configured value; null when Pem() is unreadable.
    static QSslCertificate RootCertificate();
    // Parses Pem() as one PEM certificate.
    static QSslCertificate Load();

    // Always for the official and staging profiles; for any other, whether the API host is the
    // service's own.
    static bool ShouldUseRovoziCa(const Core::RovoziServerOptions &options);
    // An absolute address whose host is the chat host or ends in "." + the domain (letter case
    // ignored); the bare domain does not count.
    static bool HostLooksLikeRovozi(const QString &url);

    // The roots a pinned connection trusts: the platform's and the pinned one.
    static QList<QSslCertificate> TrustedRoots();
    // The platform's TLS settings with TrustedRoots() as the only roots. Name checks stay on.
    static QSslConfiguration PinnedConfiguration();
};

} // namespace Quelvan::Net::Http
