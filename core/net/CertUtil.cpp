/*
 * Decides whether a server's TLS certificate is accepted and ties that decision to HTTP replies
 * and web sockets. A certificate matching the pin passes despite validation errors; any other
 * passes only with an empty error list. Apply listens both for errors and for success, with a flag
 * shared by the two handlers, so a handshake judged with its errors is not judged again as clean.
 * It has to be called before the handshake, because signals already emitted are missed.
 */
#include "core/net/CertUtil.h"

#include "common/Logging.h"
#include "core/net/ServerSettings.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QWebSocket>

namespace Corvanti::Core::Net {

namespace {

QString normalised(QString thumbprint)
{
    // Only spaces are dropped: "ab cd" becomes "ABCD", but colons stay, and a pin containing them
    // matches nothing.
    thumbprint.remove(QLatin1Char(' '));
    return thumbprint.toUpper();
}

// When the configuration holds no peer certificate, the first one named by an error is used. The
// result may still be null, which Decide refuses.
QSslCertificate certificateOf(const QSslConfiguration &configuration, const QList<QSslError> &errors)
{
    QSslCertificate certificate = configuration.peerCertificate();
    if (certificate.isNull()) {
        for (const QSslError &e : errors) {
            if (!e.certificate().isNull())
                return e.certificate();
        }
    }
    return certificate;
}

} // namespace

std::optional<QString> CertUtil::GetThumbprint(const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return std::nullopt;
    const QByteArray digest = certificate.digest(QCryptographicHash::Sha1);
    if (digest.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(digest.toHex()).toUpper();
}

bool CertUtil::MatchThumbprint(const QSslCertificate &certificate)
{
    // The pin is read at each check, so a changed setting counts from the next handshake on.
    return MatchThumbprint(certificate, ServerSettings::Current().PinnedCertificateThumbprint);
}

bool CertUtil::MatchThumbprint(const QSslCertificate &certificate, const QString &pinned)
{
    if (certificate.isNull())
        return false;
    const auto thumbprint = GetThumbprint(certificate);
    const QString expected = normalised(pinned);
    // An unset pin matches nothing.
    if (!thumbprint || expected.isEmpty())
        return false;
    return thumbprint->compare(expected, Qt::CaseInsensitive) == 0;
}

bool CertUtil::Decide(const QSslCertificate &certificate, const QList<QSslError> &policyErrors)
{
    // Has to come first: without it, an empty error list would accept a connection that shows no
    // certificate.
    if (certificate.isNull())
        return false;
    if (MatchThumbprint(certificate)) {
        Log::info(QStringLiteral("✔ TLS 验证成功：指纹匹配"));
        return true;
    }
    Log::info(QStringLiteral("❌ 指纹不匹配，改为执行系统正常 TLS 验证..."));
    return policyErrors.isEmpty();
}

CertUtil::CallbackPtr CertUtil::CreateValidationCallback()
{
    static const CallbackPtr callback = std::make_shared<const ValidationCallback>(&CertUtil::Decide);
    return callback;
}

CertUtil::CallbackPtr CertUtil::CreateRestClientValidation()
{
    static const CallbackPtr callback = std::make_shared<const ValidationCallback>(&CertUtil::Decide);
    return callback;
}

void CertUtil::Apply(QNetworkReply *reply, CallbackPtr callback)
{
    // Shared by both handlers, since it has to outlive this call.
    auto decided = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply, callback, decided](const QList<QSslError> &errors) {
                         *decided = true;
                         // Qt honours ignoreSslErrors() only while the signal is being handled, so
                         // the decision must be made synchronously here.
                         if ((*callback)(certificateOf(reply->sslConfiguration(), errors), errors))
                             reply->ignoreSslErrors();
                     });
    // Without errors Qt asks nobody; the check still runs (and logs) once.
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [reply, callback, decided] {
        // exchange tests and sets in one step, so a handshake already judged, or a repeated
        // signal, ends here.
        if (std::exchange(*decided, true))
            return;
        if (!(*callback)(certificateOf(reply->sslConfiguration(), {}), {}))
            reply->abort();
    });
}

void CertUtil::Apply(QWebSocket *socket, CallbackPtr callback)
{
    auto decided = std::make_shared<bool>(false);
    QObject::connect(socket, &QWebSocket::sslErrors, socket,
                     [socket, callback, decided](const QList<QSslError> &errors) {
                         *decided = true;
                         if ((*callback)(certificateOf(socket->sslConfiguration(), errors), errors))
                             socket->ignoreSslErrors();
                     });
    QObject::connect(socket, &QWebSocket::connected, socket, [socket, callback, decided] {
        // A plain ws connection has no certificate and would be aborted by the check, so the
        // scheme is tested first.
        if (socket->requestUrl().scheme() != QLatin1String("wss") || std::exchange(*decided, true))
            return;
        if (!(*callback)(certificateOf(socket->sslConfiguration(), {}), {}))
            socket->abort();
    });
}

} // namespace Corvanti::Core::Net
