#include "core/net/RoutePing.h"

#include "core/net/CertUtil.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace Corvanti::Core::Net {

QCoro::Task<int> RoutePing::Ping(QString address, std::chrono::milliseconds timeout)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        throw InvalidAddressException(QStringLiteral("the route address is not an absolute address"));

    QElapsedTimer clock;
    clock.start();

    // A client per probe: no connection or TLS session is reused, so every probe is checked.
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    QNetworkReply *reply = network->post(request, QByteArray());
    CertUtil::Apply(reply, CertUtil::CreateRestClientValidation());

    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 elapsed = clock.elapsed();
    reply->deleteLater();
    network.release()->deleteLater();
    if (status >= 200 && status <= 299)
        co_return int(elapsed);
    co_return -1;
}

} // namespace Corvanti::Core::Net
