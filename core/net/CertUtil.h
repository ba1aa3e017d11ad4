#pragma once
// Server-certificate checks for the route servers: a certificate with the pinned SHA-1 thumbprint
// is accepted even when normal validation refuses it; any other only when normal validation found
// no error.

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QWebSocket;

namespace Corvanti::Core::Net {

class CertUtil {
public:
    // (server certificate, errors normal validation found) -> accept.
    using ValidationCallback =
        std::function<bool(const QSslCertificate &certificate, const QList<QSslError> &policyErrors)>;
    using CallbackPtr = std::shared_ptr<const ValidationCallback>;

    // SHA-1 of the certificate as upper-case hex without spaces; nothing for a null certificate.
    static std::optional<QString> GetThumbprint(const QSslCertificate &certificate);
    // Against the configured PinnedCertificateThumbprint (spaces and letter case ignored).
    static bool MatchThumbprint(const QSslCertificate &certificate);
    static bool MatchThumbprint(const QSslCertificate &certificate, const QString &pinned);

    // Each is made once per process and then handed out again.
    static CallbackPtr CreateValidationCallback();   // the HTTP client of the streamed answers
    static CallbackPtr CreateRestClientValidation(); // the latency probe

    // Puts the check in charge of a reply's or socket's TLS handshake. It runs once per handshake,
    // also when normal validation found nothing (then with an empty error list).
    static void Apply(QNetworkReply *reply, CallbackPtr callback);
    static void Apply(QWebSocket *socket, CallbackPtr callback);

    static bool Decide(const QSslCertificate &certificate, const QList<QSslError> &policyErrors);
};

} // namespace Corvanti::Core::Net
