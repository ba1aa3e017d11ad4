// Verification, account creation, device linking and the transfer-archive wait.

#include "client/librovozi/native/LibRovoziException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "common/Errors.h"

#include <QUrl>

namespace Quelvan::Net::Http {

namespace Json = Corvanti::Json;
using LibRovozi::Native::LibRovoziException;

namespace {

bool isSuccess(qint32 status)
{
    return status >= 200 && status <= 299;
}

// RFC 3986 data escaping: only letters, digits and "-._~" stay as they are.
QString sessionPath(const QString &sessionId)
{
    return QStringLiteral("v1/verification/session/") + QString::fromLatin1(QUrl::toPercentEncoding(sessionId));
}

// A 2xx body read as T; the JSON null raises with emptyText, a body the reader rejects raises its error.
template <typename T>
T readBody(const ApiResponse &response, const QString &emptyText)
{
    const Json::Value value = Json::parse(response.Body.toUtf8());
    if (value.is_null())
        throw RovoziApiException(response.Status, emptyText);
    return Json::read<T>(value, RovoziRestClient::JsonOpts());
}

QString codeRequestMessage(qint32 status, const QString &body)
{
    QString message;
    switch (status) {
    case 409:
        message = QStringLiteral("尚不能发送验证码（可能仍需完成 Captcha，或会话已验证）");
        break;
    case 418:
        message = QStringLiteral("当前短信通道无法投递，请改用语音验证（Call）");
        break;
    case 429:
        message = QStringLiteral("发送过于频繁，请稍后再试");
        break;
    case 440:
        message = QStringLiteral("运营商拒绝投递验证码，请改用语音或稍后再试");
        break;
    default:
        return {};
    }
    return body.trimmed().isEmpty() ? message : message + QStringLiteral(" | ") + RovoziApiException::Truncate(body);
}

} // namespace

QCoro::Task<VerificationSessionResponse>
RovoziRestClient::CreateVerificationSessionAsync(CreateVerificationSessionRequest body, std::stop_token ct)
{
    if (!officialLike()) {
        auto sending = SendVerificationAsync("POST", QStringLiteral("v1/verification/session"), body, ct);
        VerificationSessionResponse session = co_await std::move(sending);
        co_return session;
    }

    if (const auto previous = std::exchange(m_ffiRegistration, nullptr)) {
        auto disposing = previous->DisposeAsync();
        co_await std::move(disposing);
    }
    try {
        // The captcha is not sent on this route.
        auto creating = m_transports->CreateRegistrationServiceAsync(m_options, body.Number, ct);
        auto session = co_await std::move(creating);
        m_ffiRegistration = session;
        VerificationSessionResponse state = session->ReadState();
        co_return state;
    } catch (const LibRovoziException &e) {
        throw MapFfiRegistrationError(e);
    }
}

QCoro::Task<VerificationSessionResponse>
RovoziRestClient::UpdateVerificationSessionAsync(QString sessionId, UpdateVerificationSessionRequest body,
                                                 std::stop_token ct)
{
    if (!officialLike()) {
        const QString path = sessionPath(sessionId);
        auto sending = SendVerificationAsync("PATCH", path, body, ct);
        VerificationSessionResponse session = co_await std::move(sending);
        co_return session;
    }

    if (!body.Captcha || body.Captcha->trimmed().isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("FFI 注册会话目前只支持提交 Captcha。"));
    const auto session = RequireFfiRegistration();
    try {
        auto resuming = session->ResumeAsync(ct);
        co_await std::move(resuming);
        auto submitting = session->SubmitCaptchaAsync(*body.Captcha, ct);
        VerificationSessionResponse state = co_await std::move(submitting);
        co_return state;
    } catch (const LibRovoziException &e) {
        throw MapFfiRegistrationError(e);
    }
}

QCoro::Task<VerificationSessionResponse>
RovoziRestClient::RequestVerificationCodeAsync(QString sessionId, VerificationCodeRequest body, std::stop_token ct)
{
    if (officialLike()) {
        const auto session = RequireFfiRegistration();
        try {
            auto resuming = session->ResumeAsync(ct);
            co_await std::move(resuming);
            const QList<QString> languages = CurrentRegistrationLanguages();
            auto requesting = session->RequestCodeAsync(body.Transport, body.Client, languages, ct);
            VerificationSessionResponse state = co_await std::move(requesting);
            co_return state;
        } catch (const LibRovoziException &e) {
            throw MapFfiRegistrationError(e);
        }
    }

    const QString path = sessionPath(sessionId) + QStringLiteral("/code");
    auto sending = SendRegistrationTransportAsync("POST", path, body, false, ct);
    const ApiResponse response = co_await std::move(sending);
    if (isSuccess(response.Status)) {
        VerificationSessionResponse session;
        if (TryParseVerificationSession(response.Body, session))
            co_return session;
        throw RovoziApiException(response.Status, response.Body.trimmed().isEmpty()
                                                      ? QStringLiteral("Empty verification code response")
                                                      : response.Body);
    }
    // The body stays as the service sent it: the caller reads the session and its waits from it.
    const QString message = codeRequestMessage(response.Status, response.Body);
    if (message.isEmpty())
        throw RovoziApiException(response.Status, response.Body);
    throw RovoziApiException(response.Status, response.Body, message);
}

QCoro::Task<VerificationSessionResponse>
RovoziRestClient::SubmitVerificationCodeAsync(QString sessionId, SubmitVerificationCodeRequest body, std::stop_token ct)
{
    if (!officialLike()) {
        const QString path = sessionPath(sessionId) + QStringLiteral("/code");
        auto sending = SendVerificationAsync("PUT", path, body, ct);
        VerificationSessionResponse session = co_await std::move(sending);
        co_return session;
    }

    const auto session = RequireFfiRegistration();
    try {
        auto resuming = session->ResumeAsync(ct);
        co_await std::move(resuming);
        auto submitting = session->SubmitCodeAsync(body.Code, ct);
        VerificationSessionResponse state = co_await std::move(submitting);
        co_return state;
    } catch (const LibRovoziException &e) {
        throw MapFfiRegistrationError(e);
    }
}

QCoro::Task<AccountCreationResponse> RovoziRestClient::RegisterAccountAsync(RegistrationRequest body,
                                                                            std::stop_token ct)
{
    auto sending = SendRegistrationTransportAsync("POST", QStringLiteral("v1/registration"), body, true, ct);
    const ApiResponse response = co_await std::move(sending);
    if (!isSuccess(response.Status))
        throw RovoziApiException(response.Status, response.Body);
    AccountCreationResponse created =
        readBody<AccountCreationResponse>(response, QStringLiteral("Empty registration response"));
    co_return created;
}

QCoro::Task<LinkDeviceResponse> RovoziRestClient::LinkDeviceAsync(LinkDeviceRequest body, std::stop_token ct)
{
    auto sending = SendRegistrationTransportAsync("PUT", QStringLiteral("v1/devices/link"), body, true, ct);
    const ApiResponse response = co_await std::move(sending);
    if (!isSuccess(response.Status))
        throw RovoziApiException(response.Status, response.Body);
    LinkDeviceResponse linked = readBody<LinkDeviceResponse>(response, QStringLiteral("Empty linkDevice response"));
    co_return linked;
}

QCoro::Task<TransferArchiveWaitResult::Ptr> RovoziRestClient::WaitForTransferArchiveAsync(qint32 timeoutSeconds,
                                                                                          std::stop_token ct)
{
    const qint32 seconds = std::clamp(timeoutSeconds, 1, 3600);
    const QString path = QStringLiteral("v1/devices/transfer_archive?timeout=%1").arg(seconds);
    auto sending = SendAuthenticatedAsync("GET", path, ct);
    const ApiResponse response = co_await std::move(sending);
    if (response.Status == 204) {
        TransferArchiveWaitResult::Ptr waiting = TransferArchiveWaitResult::StillWaiting();
        co_return waiting;
    }
    if (!isSuccess(response.Status))
        throw RovoziApiException(response.Status, response.Body);
    const auto archive = readBody<TransferArchiveDto>(response, QStringLiteral("Empty transfer_archive response"));
    if (archive.Error && !archive.Error->trimmed().isEmpty()) {
        TransferArchiveWaitResult::Ptr failed = TransferArchiveWaitResult::Failed(*archive.Error);
        co_return failed;
    }
    if (!archive.Cdn || !archive.Key || archive.Key->trimmed().isEmpty())
        throw RovoziApiException(response.Status, response.Body);
    TransferArchiveWaitResult::Ptr ready = TransferArchiveWaitResult::Ready(*archive.Cdn, *archive.Key);
    co_return ready;
}

} // namespace Quelvan::Net::Http
