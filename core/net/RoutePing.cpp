#include "core/net/RoutePing.h"

#include "common/http/Client.h"
#include "common/http/Url.h"
#include "core/net/CertUtil.h"

#include <QElapsedTimer>
#include <QNetworkReply>

namespace Corvanti::Core::Net {

QCoro::Task<int> RoutePing::Ping(QString address, std::chrono::milliseconds timeout)
{
    Http::Request request;
    try {
        request.url = Http::JoinUrl(address, {}, QStringLiteral("the route address"));
    } catch (const Http::AddressException &e) {
        throw InvalidAddressException(e.message());
    }
    request.method = "POST";
    request.headers = {{"Content-Length", "0"}};
    request.timeout = timeout;
    request.redirects = Http::Redirects::NoLessSafe;
    request.bodyLimit = 1024 * 1024; // a probe ignores the body; a large one is a failure, not a download
    request.configureReply = [](QNetworkReply *reply) {
        CertUtil::Apply(reply, CertUtil::CreateRestClientValidation());
    };

    QElapsedTimer clock;
    clock.start();
    // A client per probe: no connection or TLS session is reused, so every probe is checked.
    const Http::Response response = co_await Http::SendAsync(nullptr, std::move(request));
    const qint64 elapsed = clock.elapsed();
    co_return response.IsSuccess() ? int(elapsed) : -1;
}

} // namespace Corvanti::Core::Net
