#include "core/utils/TranslateHelper.h"

#include "common/Json.h"
#include "common/Logging.h"
#include "core/net/HttpRequestException.h"
#include "core/net/ServerSettings.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <memory>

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
    QString base = Net::ServerSettings::Current().SpeechToTextBaseAddress;
    if (base.isEmpty())
        throw Net::HttpRequestException(0, QStringLiteral("the speech-to-text address is not configured"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/") + QStringLiteral("api/Audio"), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw Net::HttpRequestException(0, QStringLiteral("the speech-to-text address is not an absolute address"));

    // A client per call, so segments may be converted in parallel.
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setTransferTimeout(int(DefaultTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());

    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArrayLiteral("form-data; name=\"audio\"; filename=\"audio.wav\""));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    part.setBody(wav);
    form->append(part);

    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = network->post(request, form);
    form->setParent(reply);
    co_await reply;
    Log::info(QStringLiteral("转换服务:%1").arg(clock.elapsed()));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray body = reply->readAll();
    const QString error = reply->errorString();
    reply->deleteLater();
    network.release()->deleteLater();
    if (!status.isValid())
        throw Net::HttpRequestException(0, error);
    const int code = status.toInt();
    if (code < 200 || code > 299)
        throw Net::HttpRequestException(code, QStringLiteral("Request failed with status code %1").arg(code));

    try {
        co_return Json::fromText<AudioToTextResponse>(body).text;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace Corvanti::Core::Utils
