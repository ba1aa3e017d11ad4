#include "core/utils/TranslateHelper.h"

#include "common/Json.h"
#include "common/Logging.h"
#include "common/http/Client.h"
#include "common/http/Url.h"
#include "core/net/ServerSettings.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QNetworkRequest>

CORVANTI_JSON_RECORD(Corvanti::Core::Utils::AudioToTextResponse, success, text)

namespace Corvanti::Core::Utils {

bool TranslateHelper::ContainsChinese(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i; // beyond U+FFFF: never in the range
            continue;
        }
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

QCoro::Task<std::optional<QString>> TranslateHelper::AudioToText1(QString token, QByteArray wav)
{
    Http::Request request;
    try {
        request.url = Http::JoinUrl(Net::ServerSettings::Current().SpeechToTextBaseAddress, QStringLiteral("api/Audio"),
                                    QStringLiteral("the speech-to-text address"));
    } catch (const Http::AddressException &e) {
        throw HttpRequestException(0, e.message());
    }
    request.method = "POST";
    request.timeout = DefaultTimeout;
    request.redirects = Http::Redirects::SameOrigin;
    request.headers = {{"Authorization", "Bearer " + token.toUtf8()}};
    request.bodyLimit = 1024 * 1024; // the text of one segment
    request.form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArrayLiteral("form-data; name=\"audio\"; filename=\"audio.wav\""));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    part.setBody(wav);
    request.form->append(part);

    QElapsedTimer clock;
    clock.start();
    // A client per call, so segments may be converted in parallel.
    const Http::Response response = co_await Http::SendAsync(nullptr, std::move(request));
    Log::info(QStringLiteral("转换服务:%1").arg(clock.elapsed()));
    Http::EnsureSuccess(response, [](const Http::Response &r) {
        return QStringLiteral("Request failed with status code %1").arg(r.status);
    });

    try {
        co_return Json::fromText<AudioToTextResponse>(response.body).text;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace Corvanti::Core::Utils
