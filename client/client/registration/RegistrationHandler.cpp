#include "client/client/registration/RegistrationHandler.h"

#include "client/client/backup/ArchiveRestoreClient.h"
#include "client/client/backup/ArchiveUploadClient.h"
#include "client/client/connection/PreKeyManager.h"
#include "client/core/account/RegistrationLock.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/zk/ProfileKeyNative.h"
#include "client/net/crypto/ciphers/ProfileCipher.h"
#include "client/net/crypto/links/LinkDeviceUrl.h"
#include "client/net/crypto/primitives/AccountEntropyPool.h"
#include "client/net/crypto/primitives/Curve25519.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziAuth.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "common/Errors.h"
#include "common/Json.h"
#include "common/Tasks.h"
#include "common/crypto/Crypto.h"

#include <QDateTime>

#include <algorithm>

namespace Quelvan::Client::Handlers {

namespace {

using Core::Models::AccountCredentials;
using Core::Models::AccountStatus;
using Core::Models::RegistrationProgressKind;
using Core::Models::SidecarEvent;
using Net::Http::RovoziApiException;
using Net::Http::VerificationSessionResponse;
namespace Code = Core::Models::SidecarErrorCode;

const QString NoSession = QStringLiteral("尚未创建验证会话，请先输入手机号开始注册");
const QString NoNumber = QStringLiteral("缺少注册手机号");

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QStringList requestedOf(const VerificationSessionResponse &session)
{
    return session.RequestedInformation.value_or(QList<QString>{});
}

bool asks(const QStringList &requested, const char *item)
{
    return requested.contains(QString::fromLatin1(item), Qt::CaseInsensitive);
}

qint64 largestWait(const VerificationSessionResponse &session)
{
    return std::max(
        {session.NextSms.value_or(0), session.NextCall.value_or(0), session.NextVerificationAttempt.value_or(0)});
}

qint32 randomRegistrationId()
{
    const QByteArray bytes = Corvanti::Crypto::randomBytes(8);
    quint64 value = 0;
    for (char b : bytes)
        value = (value << 8) | quint8(b);
    return qint32(value % 16382) + 1;
}

} // namespace

RegistrationHandler::RegistrationHandler(std::shared_ptr<const Core::RovoziServerOptions> options,
                                         std::shared_ptr<Storage::ICredentialStore> credentials,
                                         std::shared_ptr<Storage::IMessageStore> messages,
                                         std::shared_ptr<Net::Http::RovoziRestClient> rest, ClientState &state,
                                         PreKeyManager &preKeys, StartMessageSocket startMessageSocket,
                                         ProtocolFactory protocols, Svr2RestoreClient::Parts svr2)
    : _options(std::move(options)),
      _credentials(std::move(credentials)),
      _messages(std::move(messages)),
      _rest(std::move(rest)),
      _state(state),
      _preKeys(preKeys),
      _startMessageSocket(std::move(startMessageSocket)),
      _protocols(std::move(protocols)),
      _svr2(std::move(svr2))
{}

// ---- pure rules ----

QString RegistrationHandler::NormalizeE164(const QString &raw)
{
    QString number = raw.trimmed();
    number.remove(QLatin1Char(' '));
    number.remove(QLatin1Char('-'));
    if (!number.startsWith(QLatin1Char('+')))
        throw Corvanti::ArgumentException(QStringLiteral("手机号须为 E.164 格式（以 + 开头，如 +8613812345678）"),
                                          QStringLiteral("raw"));
    bool digits = number.size() >= 8 && number.size() <= 16;
    for (qsizetype i = 1; digits && i < number.size(); ++i)
        digits = number.at(i).category() == QChar::Number_DecimalDigit;
    if (!digits)
        throw Corvanti::ArgumentException(QStringLiteral("手机号格式无效：请选择正确国家码，并只输入国内号码数字"),
                                          QStringLiteral("raw"));
    return number;
}

QString RegistrationHandler::NormalizeTransport(const QString &transport)
{
    return transport.compare(QLatin1String("voice"), Qt::CaseInsensitive) == 0 ? QStringLiteral("voice")
                                                                               : QStringLiteral("sms");
}

std::optional<QString> RegistrationHandler::NormalizeCaptcha(const QString &token)
{
    QString text = token.trimmed();
    const auto isQuote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
    while (!text.isEmpty() && isQuote(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && isQuote(text.back()))
        text.chop(1);
    for (const char *prefix : {"https://rovozicaptcha//", "http://rovozicaptcha//", "https://rovozicaptcha/",
                               "http://rovozicaptcha/", "rovozicaptcha://"}) {
        const QString p = QString::fromLatin1(prefix);
        if (text.startsWith(p, Qt::CaseInsensitive)) {
            text.remove(0, p.size());
            break;
        }
    }
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString RegistrationHandler::NormalizeVerificationCode(const QString &code)
{
    QString digits;
    for (const QChar c : code)
        if (c.category() == QChar::Number_DecimalDigit)
            digits.append(c);
    if (digits.size() < 6)
        throw Corvanti::ArgumentException(QStringLiteral("验证码无效"), QStringLiteral("code"));
    return digits;
}

QString RegistrationHandler::GeneratePassword()
{
    QString text = QString::fromLatin1(Corvanti::Crypto::randomBytes(16).toBase64());
    while (text.endsWith(QLatin1Char('=')))
        text.chop(1);
    text.replace(QLatin1Char('+'), QLatin1Char('A'));
    text.replace(QLatin1Char('/'), QLatin1Char('B'));
    return text;
}

QString RegistrationHandler::CutDeviceName(const QString &name)
{
    constexpr qsizetype limit = 50;
    if (name.size() <= limit)
        return name;
    qsizetype end = limit;
    if (name.at(end - 1).isHighSurrogate() && name.at(end).isLowSurrogate())
        --end;
    return name.left(end);
}

qint64 RegistrationHandler::RetryAtUnixMs(qint64 seconds)
{
    return seconds <= 0 ? 0 : nowMs() + seconds * 1000;
}

qint64 RegistrationHandler::NextRequestUnixMs(const VerificationSessionResponse &session, const QString &transport)
{
    qint64 seconds = 0;
    if (transport.compare(QLatin1String("voice"), Qt::CaseInsensitive) == 0)
        seconds = session.NextCall ? *session.NextCall : session.NextSms.value_or(0);
    else
        seconds = session.NextSms ? *session.NextSms : session.NextVerificationAttempt.value_or(0);
    return RetryAtUnixMs(seconds);
}

qint32 RegistrationHandler::WaitSeconds(const VerificationSessionResponse &session, const QString &transport)
{
    const qint64 next = NextRequestUnixMs(session, transport);
    const qint64 now = nowMs();
    if (next <= now)
        return 0;
    const qint64 seconds = (next - now + 999) / 1000;
    return qint32(std::clamp<qint64>(seconds, 1, 3600));
}

std::optional<VerificationSessionResponse> RegistrationHandler::TryReadSession(const QString &body)
{
    const QString text = body.trimmed();
    if (!text.startsWith(QLatin1Char('{')))
        return std::nullopt;
    try {
        VerificationSessionResponse session = Corvanti::Json::fromText<VerificationSessionResponse>(
            text.toUtf8(), Net::Http::RovoziRestClient::JsonOpts());
        if (session.Id.isEmpty())
            return std::nullopt;
        return session;
    } catch (...) {
        return std::nullopt;
    }
}

bool RegistrationHandler::SessionNeedsCaptcha(const VerificationSessionResponse &session)
{
    if (session.Verified || session.AllowedToRequestCode)
        return false;
    const QStringList requested = requestedOf(session);
    return requested.isEmpty() || asks(requested, "captcha");
}

// ---- statuses ----

RegistrationHandler::Status RegistrationHandler::toStatus(const VerificationSessionResponse &session,
                                                          RegistrationProgressKind kind, const QString &message) const
{
    Status status;
    status.Kind = kind;
    status.Message = message;
    status.SessionId = session.Id;
    status.Number = _registrationNumber;
    status.CaptchaRequired = asks(requestedOf(session), "captcha") || kind == RegistrationProgressKind::CaptchaRequired;
    status.AllowedToRequestCode = session.AllowedToRequestCode;
    status.Verified = session.Verified;
    status.ChallengeUrl = _options->ChallengeUrl;
    status.NextRequestAtUnixMs =
        kind == RegistrationProgressKind::CodeRequested ? NextRequestUnixMs(session, _registrationTransport) : 0;
    return status;
}

QString RegistrationHandler::codeSentMessage(const QString &transport, qint32 wait, bool advancing) const
{
    const QString number = _registrationNumber.value_or(QString());
    if (transport == QLatin1String("voice"))
        return wait > 0 ? QStringLiteral("语音验证码已拨打至 ") + number + QStringLiteral("。服务器要求约 ") +
                              QString::number(wait) + QStringLiteral(" 秒后才能再拨。")
                        : QStringLiteral("语音验证码已拨打至 ") + number + QStringLiteral("，请接听。");
    if (wait > 0)
        return QStringLiteral("验证码已向 ") + number + QStringLiteral(" 提交发送。服务器要求约 ") +
               QString::number(wait) + QStringLiteral(" 秒后才能重新发送。");
    return QStringLiteral("验证码已向 ") + number +
           (advancing ? QStringLiteral(" 提交发送。若手机没收到，请等几分钟再点重新发送，或改用 Call。")
                      : QStringLiteral(" 提交发送。若没收到，请等几分钟再点重新发送，或改用 Call。"));
}

QString RegistrationHandler::describeNotAllowed(const VerificationSessionResponse &session) const
{
    const qint64 wait = largestWait(session);
    if (wait > 0)
        return QStringLiteral("短信还在冷却，大约 ") + QString::number(wait) +
               QStringLiteral(" 秒后才能再点下一步。这期间不要重复做人机验证。");
    const QStringList requested = requestedOf(session);
    if (requested.isEmpty())
        return QStringLiteral(
            "服务器未给出可重试时间，当前验证会话的发送次数可能已耗尽。请取消后重新开始注册；不要在此会话中重复提交。");
    return QStringLiteral("服务器还不允许发短信，还要求：") + requested.join(QStringLiteral("、")) +
           QStringLiteral("。");
}

RegistrationHandler::Status RegistrationHandler::MapApiError(const RovoziApiException &error)
{
    const int code = error.StatusCode();
    const QString body = error.ResponseBody();
    if (code == Core::Account::RegistrationLock::HttpStatus) {
        _registrationLockBody = body;
        return Core::Account::RegistrationLock::ToStatus(_registrationSessionId, _registrationNumber,
                                                         _options->ChallengeUrl, body, std::nullopt);
    }
    const std::optional<VerificationSessionResponse> session = TryReadSession(body);
    bool captcha = false;
    QString message;
    switch (code) {
    case 400:
        captcha = true;
        if (body.contains(QLatin1String("normalizedNumber"), Qt::CaseInsensitive) ||
            body.contains(QLatin1String("originalNumber"), Qt::CaseInsensitive))
            message = QStringLiteral("手机号格式未规范化。请确认国家码正确，国内号码不要加 0 或重复国家码。");
        else if (body.trimmed().isEmpty() || body.contains(QLatin1String("Bad Request"), Qt::CaseInsensitive))
            message = QStringLiteral("手机号无效。请选择正确国家码，并只输入国内号码数字（例如中国：11 位，勿加 0）。");
        else
            message = QStringLiteral("注册失败（HTTP 400）：") + error.message();
        break;
    case 401:
        message = QStringLiteral("验证会话未通过，请重新开始注册。");
        break;
    case 403:
        captcha = true;
        message = QStringLiteral(
            "人机验证被拒绝。请重新点「打开验证」做一次，完成后停留在此页等待短信，不要再点下一步或重复提交。");
        break;
    case 404:
        message = QStringLiteral("验证会话不存在或已过期，请重新开始注册。");
        break;
    case 409:
        if (!session) {
            message = QStringLiteral("尚不能发送验证码。请稍后再点下一步，不要重复做人机验证。");
        } else if (asks(requestedOf(*session), "captcha")) {
            captcha = true;
            message = QStringLiteral("尚不能发送验证码：请先完成人机验证并提交。");
        } else {
            message = describeNotAllowed(*session);
        }
        break;
    case 418:
        message = QStringLiteral("短信通道无法投递，请点击 Call 改用语音验证。");
        break;
    case 422:
        message = QStringLiteral("请求参数无效，请检查手机号格式（选择正确国家码，仅输入国内号码数字）。");
        break;
    case 429:
        break;
    case 440:
        message = QStringLiteral("运营商拒绝投递验证码，请改用 Call 语音或稍后再试。");
        break;
    case 498:
        message = QStringLiteral("服务器要求通过 WebSocket 注册。请重试；若仍失败，检查网络是否可访问 wss 端点。");
        break;
    case 499:
        message = QStringLiteral("服务器要求更新的客户端能力（含 PQ）。请确认已构建 librovozi FFI。");
        break;
    default:
        message = QStringLiteral("注册失败（HTTP ") + QString::number(code) + QStringLiteral("）：") + error.message();
        break;
    }
    qint64 until = 0;
    if (code == 429) {
        // The waits count even in a body without a session id: dropping them would hide the
        // service's own cool-down from the user.
        std::optional<VerificationSessionResponse> waits = session;
        if (!waits && body.trimmed().startsWith(QLatin1Char('{'))) {
            try {
                waits = Corvanti::Json::fromText<VerificationSessionResponse>(body.toUtf8(),
                                                                              Net::Http::RovoziRestClient::JsonOpts());
            } catch (...) {
            }
        }
        until = waits ? RetryAtUnixMs(largestWait(*waits)) : 0;
        const qint64 now = nowMs();
        if (until <= now) {
            message = QStringLiteral(
                "服务器仍在限流，响应里没有剩余时间。刚才的 60 秒只是本地估计，不是服务器冷却。请再等几分钟，"
                "或改用 Call。不要连续点重新发送。");
        } else {
            const qint64 seconds = std::max<qint64>(1, (until - now + 999) / 1000);
            message = QStringLiteral("请求过于频繁。服务器要求大约 ") + QString::number(seconds) +
                      QStringLiteral(" 秒后才能再发。请等短信到达，或改用 Call。");
        }
    }
    Status status;
    status.Kind = RegistrationProgressKind::Failed;
    status.Message = message;
    status.SessionId = _registrationSessionId;
    status.Number = _registrationNumber;
    status.CaptchaRequired = captcha && _registrationSessionId && !_registrationSessionId->isEmpty();
    status.ChallengeUrl = _options->ChallengeUrl;
    status.NextRequestAtUnixMs = code == 429 ? until : 0;
    return status;
}

QCoro::Task<RegistrationHandler::Status> RegistrationHandler::emitAsync(Status status, std::stop_token ct)
{
    auto writing = _state.EmitAsync(SidecarEvent(SidecarEvent::RegistrationUpdated{status}), ct);
    co_await std::move(writing);
    co_return status;
}

QCoro::Task<void> RegistrationHandler::failWithAsync(std::exception_ptr refusal, std::stop_token ct)
{
    Status status;
    try {
        std::rethrow_exception(refusal);
    } catch (const RovoziApiException &error) {
        status = MapApiError(error);
    }
    auto emitting = emitAsync(status, ct);
    co_await std::move(emitting);
    try {
        std::rethrow_exception(refusal);
    } catch (...) {
        std::throw_with_nested(Corvanti::InvalidOperationException(status.Message.value_or(QString())));
    }
}

template <typename T>
QCoro::Task<T> RegistrationHandler::announcingRefusalsAsync(QCoro::Task<T> request, std::stop_token ct)
{
    std::exception_ptr refusal;
    try {
        T value = co_await std::move(request);
        co_return value;
    } catch (const RovoziApiException &) {
        refusal = std::current_exception();
    }
    auto failing = failWithAsync(refusal, ct);
    co_await std::move(failing);
    co_return T{};
}

void RegistrationHandler::ClearState()
{
    _registrationSessionId.reset();
    _registrationNumber.reset();
    _registrationTransport = QStringLiteral("sms");
    _registrationLockBody.reset();
    _pendingDeviceName.reset();
}

void RegistrationHandler::requireOfficialLibrary() const
{
    if (_options->IsOfficialLike() && !LibRovozi::Native::LibRovoziNative::IsAvailable())
        throw Corvanti::InvalidOperationException(QStringLiteral(
            "官方/Staging 服务器注册需要 librovozi FFI。Windows：scripts/build-librovozi-ffi.ps1；macOS："
            "scripts/build-librovozi-ffi.sh。"));
}

// ---- the session ----

QCoro::Task<RegistrationHandler::Status> RegistrationHandler::StartAsync(QString e164Number, QString captchaToken,
                                                                         QString transport, std::stop_token ct)
{
    requireOfficialLibrary();
    const QString number = NormalizeE164(e164Number);
    _registrationNumber = number;
    _registrationTransport = NormalizeTransport(transport);
    _registrationSessionId.reset();
    return announcingRefusalsAsync(
        startAsync(number, NormalizeCaptcha(captchaToken).value_or(QString()), _registrationTransport, ct), ct);
}

QCoro::Task<RegistrationHandler::Status> RegistrationHandler::startAsync(QString number, QString captcha, QString,
                                                                         std::stop_token ct)
{
    Net::Http::CreateVerificationSessionRequest request;
    request.Number = number;
    auto creating = _rest->CreateVerificationSessionAsync(request, ct);
    VerificationSessionResponse session = co_await std::move(creating);
    _registrationSessionId = session.Id;
    if (!captcha.isEmpty() && SessionNeedsCaptcha(session)) {
        Net::Http::UpdateVerificationSessionRequest update;
        update.Captcha = captcha;
        const QString id = session.Id;
        auto updating = _rest->UpdateVerificationSessionAsync(id, update, ct);
        session = co_await std::move(updating);
    }
    auto advancing = advanceSessionAsync(session, true, ct);
    Status status = co_await std::move(advancing);
    co_return status;
}

QCoro::Task<RegistrationHandler::Status> RegistrationHandler::SubmitCaptchaAsync(QString captchaToken,
                                                                                 std::stop_token ct)
{
    if (!_registrationSessionId)
        throw Corvanti::InvalidOperationException(NoSession);
    const std::optional<QString> token = NormalizeCaptcha(captchaToken);
    if (!token)
        throw Corvanti::ArgumentException(QStringLiteral("Captcha token 不能为空"), QStringLiteral("captchaToken"));
    return announcingRefusalsAsync(submitCaptchaAsync(*token, ct), ct);
}

QCoro::Task<RegistrationHandler::Status> RegistrationHandler::submitCaptchaAsync(QString token, std::stop_token ct)
{
    Net::Http::UpdateVerificationSessionRequest update;
    update.Captcha = token;
    const QString id = *_registrationSessionId;
    auto updating = _rest->UpdateVerificationSessionAsync(id, update, ct);
    VerificationSessionResponse session = co_await std::move(updating);
    if (session.Verified || session.AllowedToRequestCode) {
        auto advancing = advanceSessionAsync(session, true, ct);
        Status status = co_await std::move(advancing);
        co_return status;
    }
    auto emitting = emitAsync(toStatus(session, RegistrationProgressKind::CaptchaRequired,
                                       QStringLiteral("服务器要求再完成一次 Captcha，请重新打开验证并提交新的令牌。")),
                              ct);
    Status status = co_await std::move(emitting);
    co_return status;
}

QCoro::Task<RegistrationHandler::Status> RegistrationHandler::RequestCodeAsync(QString transport, std::stop_token ct)
{
    if (!_registrationSessionId)
        throw Corvanti::InvalidOperationException(NoSession);
    _registrationTransport = NormalizeTransport(transport);
    return announcingRefusalsAsync(requestCodeAsync(ct), ct);
}

QCoro::Task<RegistrationHandler::Status> RegistrationHandler::requestCodeAsync(std::stop_token ct)
{
    Net::Http::VerificationCodeRequest request;
    request.Transport = _registrationTransport;
    request.Client = _options->IsOfficialLike() ? QStringLiteral("desktop") : QStringLiteral("ios");
    const QString id = *_registrationSessionId;
    auto requesting = _rest->RequestVerificationCodeAsync(id, request, ct);
    const VerificationSessionResponse session = co_await std::move(requesting);
    _registrationSessionId = session.Id;
    const qint32 wait = WaitSeconds(session, _registrationTransport);
    auto emitting = emitAsync(toStatus(session, RegistrationProgressKind::CodeRequested,
                                       codeSentMessage(_registrationTransport, wait, false)),
                              ct);
    Status status = co_await std::move(emitting);
    co_return status;
}

QCoro::Task<RegistrationHandler::Status> RegistrationHandler::advanceSessionAsync(VerificationSessionResponse session,
                                                                                  bool requestCode, std::stop_token ct)
{
    _registrationSessionId = session.Id;
    if (session.Verified) {
        auto emitting = emitAsync(
            toStatus(session, RegistrationProgressKind::Verified, QStringLiteral("手机号已验证，请提交以完成注册")),
            ct);
        Status status = co_await std::move(emitting);
        co_return status;
    }
    QStringList requested = requestedOf(session);
    const bool needsCaptcha = asks(requested, "captcha");
    const bool needsPush = asks(requested, "pushChallenge");
    if (needsPush && !needsCaptcha && !session.AllowedToRequestCode) {
        auto emitting = emitAsync(
            toStatus(session, RegistrationProgressKind::Failed,
                     QStringLiteral("服务器要求 push challenge，桌面端无法完成。请改用自建服务器，或提供 captcha。")),
            ct);
        Status status = co_await std::move(emitting);
        co_return status;
    }
    if (needsCaptcha && !session.AllowedToRequestCode) {
        auto emitting = emitAsync(toStatus(session, RegistrationProgressKind::CaptchaRequired,
                                           QStringLiteral("请点「打开验证」。完成后会自动提交，不要再点下一步。")),
                                  ct);
        Status status = co_await std::move(emitting);
        co_return status;
    }
    bool sent = false;
    if (requestCode && session.AllowedToRequestCode && !needsCaptcha && !needsPush) {
        std::optional<Status> refused;
        try {
            Net::Http::VerificationCodeRequest request;
            request.Transport = _registrationTransport;
            request.Client = _options->IsOfficialLike() ? QStringLiteral("desktop") : QStringLiteral("ios");
            const QString id = session.Id;
            auto requesting = _rest->RequestVerificationCodeAsync(id, request, ct);
            VerificationSessionResponse next = co_await std::move(requesting);
            session = next;
        } catch (const RovoziApiException &error) {
            refused = MapApiError(error);
        }
        if (refused) {
            auto emitting = emitAsync(*refused, ct);
            Status status = co_await std::move(emitting);
            co_return status;
        }
        if (!session.Id.isEmpty())
            _registrationSessionId = session.Id;
        requested = requestedOf(session);
        if (asks(requested, "captcha") && !session.AllowedToRequestCode && !session.Verified) {
            auto emitting = emitAsync(toStatus(session, RegistrationProgressKind::CaptchaRequired,
                                               QStringLiteral("需要完成 Captcha 后才能获取验证码")),
                                      ct);
            Status status = co_await std::move(emitting);
            co_return status;
        }
        sent = true;
    }
    Status status;
    if (sent)
        status = toStatus(session, RegistrationProgressKind::CodeRequested,
                          codeSentMessage(_registrationTransport, WaitSeconds(session, _registrationTransport), true));
    else if (session.AllowedToRequestCode)
        status = toStatus(session, RegistrationProgressKind::SessionCreated,
                          QStringLiteral("验证会话已创建，请再点一次下一步发送短信"));
    else
        status = toStatus(session, RegistrationProgressKind::SessionCreated, describeNotAllowed(session));
    auto emitting = emitAsync(status, ct);
    Status emitted = co_await std::move(emitting);
    co_return emitted;
}

// ---- completion ----

QCoro::Task<AccountStatus> RegistrationHandler::CompleteAsync(QString verificationCode, QString deviceName,
                                                              std::stop_token ct)
{
    if (!_registrationSessionId)
        throw Corvanti::InvalidOperationException(NoSession);
    if (!_registrationNumber)
        throw Corvanti::InvalidOperationException(NoNumber);
    requireOfficialLibrary();
    _pendingDeviceName = deviceName;
    const QString code = NormalizeVerificationCode(verificationCode);
    return announcingRefusalsAsync(completeAsync(code, std::move(deviceName), ct), ct);
}

QCoro::Task<AccountStatus> RegistrationHandler::completeAsync(QString code, QString deviceName, std::stop_token ct)
{
    Net::Http::SubmitVerificationCodeRequest request;
    request.Code = code;
    const QString id = *_registrationSessionId;
    auto submitting = _rest->SubmitVerificationCodeAsync(id, request, ct);
    const VerificationSessionResponse session = co_await std::move(submitting);
    if (!session.Verified) {
        const QString message = QStringLiteral("验证码不正确或尚未生效，请重试");
        auto emitting = emitAsync(toStatus(session, RegistrationProgressKind::CodeRequested, message), ct);
        co_await std::move(emitting);
        throw Corvanti::InvalidOperationException(message);
    }
    auto emitting = emitAsync(
        toStatus(session, RegistrationProgressKind::Verified, QStringLiteral("手机号已验证，正在创建账户…")), ct);
    co_await std::move(emitting);
    const QString number = *_registrationNumber;
    auto finishing =
        FinishPrimaryRegistrationAsync(id, number, deviceName, std::nullopt, std::nullopt, std::nullopt, ct);
    AccountStatus account = co_await std::move(finishing);
    ClearState();
    co_return account;
}

QCoro::Task<AccountStatus> RegistrationHandler::UnlockWithPinAsync(QString pin, QString deviceName, std::stop_token ct)
{
    if (!_registrationSessionId)
        throw Corvanti::InvalidOperationException(QStringLiteral("尚未创建验证会话，请先完成短信验证。"));
    if (!_registrationNumber)
        throw Corvanti::InvalidOperationException(NoNumber);
    if (pin.trimmed().isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("请输入 Rovozi PIN。"));
    if (!Core::Account::RegistrationLock::TryParseSvr2Credentials(_registrationLockBody))
        throw Corvanti::InvalidOperationException(
            QStringLiteral("服务器没有返回 SVR2 凭证，无法用 PIN 解锁。请改用关联设备，或等待锁定期结束。"));
    return announcingRefusalsAsync(unlockAsync(pin.trimmed(), std::move(deviceName), ct), ct);
}

QCoro::Task<AccountStatus> RegistrationHandler::unlockAsync(QString pin, QString deviceName, std::stop_token ct)
{
    const Core::Account::Svr2Auth auth =
        *Core::Account::RegistrationLock::TryParseSvr2Credentials(_registrationLockBody);
    auto restoring = Svr2RestoreClient::RestoreAsync(_options, pin, auth.Username, auth.Password, ct, _svr2);
    const Svr2RestoreResult restored = co_await std::move(restoring);
    QString name = deviceName;
    if (name.trimmed().isEmpty())
        name = _pendingDeviceName ? *_pendingDeviceName : _options->DeviceName;
    const QString id = *_registrationSessionId;
    const QString number = *_registrationNumber;
    auto finishing = FinishPrimaryRegistrationAsync(id, number, name, restored.RegistrationLockHex, restored.MasterKey,
                                                    restored.AccountEntropyPool, ct);
    AccountStatus account = co_await std::move(finishing);
    ClearState();
    co_return account;
}

QCoro::Task<AccountStatus> RegistrationHandler::FinishPrimaryRegistrationAsync(
    QString sessionId, QString number, QString deviceName, std::optional<QString> registrationLock,
    std::optional<QByteArray> masterKey, std::optional<QString> aep, std::stop_token ct)
{
    namespace Crypto = ::Quelvan::Protocol::Crypto;
    AccountCredentials pending;
    pending.Number = number;
    pending.DeviceId = 1;
    const QString rawName = deviceName.trimmed().isEmpty() ? _options->DeviceName : deviceName;
    pending.DeviceName = CutDeviceName(Crypto::LinkDeviceUrl::NormalizeDeviceName(rawName));
    pending.Password = GeneratePassword();
    pending.RegistrationId = randomRegistrationId();
    pending.PniRegistrationId = randomRegistrationId();
    const Crypto::Curve25519KeyPair aciIdentity = Crypto::Curve25519::GenerateKeyPair();
    const Crypto::Curve25519KeyPair pniIdentity = Crypto::Curve25519::GenerateKeyPair();
    pending.AciIdentityPrivateKey = aciIdentity.PrivateKey();
    pending.AciIdentityPublicKey = aciIdentity.SerializePublicKey();
    pending.PniIdentityPrivateKey = pniIdentity.PrivateKey();
    pending.PniIdentityPublicKey = pniIdentity.SerializePublicKey();
    const QByteArray profileKey = Corvanti::Crypto::randomBytes(32);
    pending.ProfileKey = profileKey;
    pending.ReadReceipts = true;
    const bool poolValid = Crypto::AccountEntropyPool::IsValid(aep);
    if (masterKey && masterKey->size() == 32)
        pending.MasterKey = *masterKey;
    else if (poolValid)
        pending.MasterKey = Crypto::AccountEntropyPool::DeriveMasterKey(*aep);
    if (poolValid)
        pending.AccountEntropyPool = *aep;
    else if (!(masterKey && masterKey->size() == 32))
        pending.AccountEntropyPool = Crypto::AccountEntropyPool::Generate();
    if (!pending.MasterKey && Crypto::AccountEntropyPool::IsValid(pending.AccountEntropyPool))
        pending.MasterKey = Crypto::AccountEntropyPool::DeriveMasterKey(*pending.AccountEntropyPool);

    std::optional<QByteArray> accessKey;
    if (LibRovozi::Native::LibRovoziNative::IsAvailable())
        accessKey = LibRovozi::Native::ProfileKeyNative::TryDeriveAccessKey(profileKey);
    if (!accessKey)
        accessKey = Crypto::ProfileCipher::DeriveLegacyUnidentifiedAccessKey(profileKey);

    const ClientState::ProtocolPtr generator =
        _protocols(_messages, std::make_shared<const AccountCredentials>(pending));
    auto generating = generator->GenerateDeviceKeysAsync(pending, true, ct);
    const LibRovozi::Protocol::GeneratedDeviceKeys keys = co_await std::move(generating);
    if (!keys.AciPqLastResortPreKey || !keys.PniPqLastResortPreKey)
        throw Corvanti::InvalidOperationException(
            QStringLiteral("注册需要 PQ（Kyber）last-resort 预密钥。官方服务器请启用 librovozi FFI。"));

    auto numberAuth = _rest->SetNumberAuth(number, pending.Password);
    co_await std::move(numberAuth);

    Net::Http::RegistrationRequest request;
    request.SessionId = sessionId;
    request.SkipDeviceTransfer = true;
    request.AciIdentityKey = QString::fromLatin1(pending.AciIdentityPublicKey.toBase64());
    request.PniIdentityKey = QString::fromLatin1(pending.PniIdentityPublicKey->toBase64());
    auto &attributes = request.AccountAttributes;
    attributes.FetchesMessages = true;
    attributes.RegistrationId = pending.RegistrationId;
    attributes.PniRegistrationId = pending.PniRegistrationId;
    attributes.Capabilities = QMap<QString, bool>{{QStringLiteral("spqr"), true}, {QStringLiteral("storage"), true}};
    attributes.UnidentifiedAccessKey = QString::fromLatin1(accessKey->toBase64());
    attributes.UnrestrictedUnidentifiedAccess = false;
    attributes.DiscoverableByPhoneNumber = true;
    attributes.RegistrationLock = registrationLock;
    request.AciSignedPreKey = PreKeyManager::ToSignedEntity(keys.AciSignedPreKey);
    request.PniSignedPreKey = PreKeyManager::ToSignedEntity(keys.PniSignedPreKey);
    request.AciPqLastResortPreKey = PreKeyManager::ToKyberEntity(*keys.AciPqLastResortPreKey);
    request.PniPqLastResortPreKey = PreKeyManager::ToKyberEntity(*keys.PniPqLastResortPreKey);

    std::optional<Net::Http::AccountCreationResponse> created;
    try {
        auto registering = _rest->RegisterAccountAsync(request, ct);
        created = co_await std::move(registering);
    } catch (const RovoziApiException &error) {
        if (error.StatusCode() != 409)
            throw;
        std::throw_with_nested(Corvanti::InvalidOperationException(QStringLiteral(
            "该账户可从其他设备迁移数据。本客户端以 skipDeviceTransfer 重新注册失败，请确认服务器响应。")));
    }
    if (!created->Uuid || created->Uuid->trimmed().isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("注册响应缺少 uuid"));
    pending.Aci = Net::Http::RovoziAuth::NormalizeAci(*created->Uuid);
    pending.Pni = created->Pni && !created->Pni->trimmed().isEmpty()
                      ? Net::Http::RovoziAuth::NormalizeAci(*created->Pni)
                      : QString();
    if (created->Number && !created->Number->trimmed().isEmpty())
        pending.Number = *created->Number;
    pending.DeviceId = 1;
    pending.LinkedAt = QDateTime::currentDateTimeUtc();
    // Saved as not yet holding its keys on the service, so a refused or broken-off upload below is
    // repaired by the next connect.
    pending.KeysUploadPending = true;
    PreKeyManager::RecordKeyIds(pending, keys);

    auto saving = _credentials->SaveAsync(pending, ct);
    co_await std::move(saving);
    const auto saved = std::make_shared<const AccountCredentials>(pending);
    const ClientState::ProtocolPtr protocol = _protocols(_messages, saved);
    _state.SetAccountAndProtocol(saved, protocol);
    _messages->SetSelfAci(pending.Aci);
    _rest->SetDeviceAuth(pending.Aci, 1, pending.Password);

    // Without keys on the service nobody can start a session with this device: a refusal fails the
    // registration instead of passing for success.
    const QString refusedKeys = QStringLiteral("服务器拒绝了预密钥上传，注册未完成。请稍后重新连接以重试上传。");
    auto uploadingAci = _preKeys.TryRegisterAsync(PreKeyManager::AciPath, keys.AciSignedPreKey, keys.OneTimePreKeys,
                                                  keys.AciPqLastResortPreKey, keys.OneTimeKyberPreKeys, ct);
    const bool aciTaken = co_await std::move(uploadingAci);
    if (!aciTaken)
        throw Corvanti::InvalidOperationException(refusedKeys);
    auto uploadingPni = _preKeys.TryRegisterAsync(PreKeyManager::PniPath, keys.PniSignedPreKey, keys.OneTimePreKeys,
                                                  keys.PniPqLastResortPreKey, {}, ct);
    const bool pniTaken = co_await std::move(uploadingPni);
    if (!pniTaken)
        throw Corvanti::InvalidOperationException(refusedKeys);
    pending.KeysUploadPending = false;
    auto marking = _credentials->SaveAsync(pending, ct);
    co_await std::move(marking);
    _state.SetAccount(std::make_shared<const AccountCredentials>(pending));
    auto certifying = _preKeys.RefreshSenderCertificateAsync(ct);
    co_await std::move(certifying);

    const AccountStatus accountStatus = Storage::CredentialStore::ToAccountStatus(pending);
    Status registered;
    registered.Kind = RegistrationProgressKind::Registered;
    registered.Message = QStringLiteral("已注册为主设备：") + (pending.Number ? *pending.Number : pending.Aci);
    registered.SessionId = sessionId;
    registered.Number = pending.Number;
    registered.Verified = true;
    registered.ChallengeUrl = _options->ChallengeUrl;
    auto announcing = emitAsync(registered, ct);
    co_await std::move(announcing);
    auto statusEvent = _state.EmitAsync(SidecarEvent(SidecarEvent::AccountStatusChanged{accountStatus}), ct);
    co_await std::move(statusEvent);

    if (_startMessageSocket) {
        auto starting = _startMessageSocket(ct);
        co_await std::move(starting);
    }
    auto backingUp = restoreThenUploadAsync(pending, ct);
    co_await std::move(backingUp);
    co_return accountStatus;
}

QCoro::Task<void> RegistrationHandler::restoreThenUploadAsync(AccountCredentials account, std::stop_token ct)
{
    ArchiveRestoreClient::Result restored;
    std::optional<QString> restoreFailure;
    try {
        auto restoring =
            ArchiveRestoreClient::TryRestoreAfterPinAsync(*_rest, *_messages, *_credentials, _state, account, ct);
        restored = co_await std::move(restoring);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        restoreFailure = Corvanti::describeException(e);
    }
    if (restoreFailure) {
        restored.Kind = ArchiveRestoreClient::Outcome::Failed;
        auto notifying =
            _state.EmitAsync(SidecarEvent::Error{QString(Code::ArchiveRestore),
                                                 QStringLiteral("恢复远程聊天备份失败：") + *restoreFailure},
                             ct);
        co_await std::move(notifying);
    }
    // An upload replaces the remote backup whole: without knowing what the service holds, the
    // history there may be fuller than this store's, so nothing is uploaded.
    if (restored.Kind == ArchiveRestoreClient::Outcome::Failed) {
        auto notifying = ArchiveUploadClient::NotifyAsync(
            _state, QStringLiteral("未能读取远程聊天备份，本次不上传，以免覆盖远程已有的聊天记录。"), ct);
        co_await std::move(notifying);
        co_return;
    }
    // The restore may have given the account the backup's media key: the upload keeps it.
    const ClientState::AccountPtr current = _state.Account();
    if (current && current->Aci == account.Aci)
        account = *current;
    std::optional<QString> uploadFailure;
    try {
        auto uploading = ArchiveUploadClient::TryUploadAfterPrimaryAsync(*_rest, *_messages, *_credentials, _state,
                                                                         account, ct, restored.Items);
        co_await std::move(uploading);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        uploadFailure = Corvanti::describeException(e);
    }
    if (uploadFailure) {
        auto notifying =
            ArchiveUploadClient::NotifyAsync(_state, QStringLiteral("上传远程聊天备份失败：") + *uploadFailure, ct);
        co_await std::move(notifying);
    }
}

} // namespace Quelvan::Client::Handlers
