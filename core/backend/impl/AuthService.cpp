#include "core/backend/impl/ServiceImpl.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"

#include <QRegularExpression>

namespace Corvanti::SupabaseClient::Service::impl {

using Models::UserExceptionModel;

QString AuthService::SignInAddress(const QString &email, const QString &subAccountDomain)
{
    static const QRegularExpression form(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    if (form.match(email).hasMatch())
        return email;
    if (subAccountDomain.isEmpty())
        throw BackendException(0, QStringLiteral("the sub-account login domain is not configured"));
    return email + QLatin1Char('@') + subAccountDomain;
}

QCoro::Task<Session> AuthService::SignIn(QString email, QString password)
{
    auto client = m_client;
    const QString address = SignInAddress(email, client->Settings().SubAccountDomain);
    co_return co_await client->SignInWithPassword(address, password);
}

QCoro::Task<bool> AuthService::EmailSignUp(QString email, QString otp)
{
    auto client = m_client;
    // Accepted even when the address still has to be confirmed and no session comes back.
    co_await client->SignUp(email, otp);
    co_return true;
}

QCoro::Task<bool> AuthService::SignInWithOtp(QString email)
{
    auto client = m_client;
    OtpOptions options;
    options.Email = email;
    options.ShouldCreateUser = true;
    options.Flow = FlowType::Pkce;
    options.Data = Json::Value::object();
    co_await client->SignInWithOtp(std::move(options));
    co_return true;
}

QCoro::Task<Session> AuthService::EmailVerifyOTP(QString email, QString otp)
{
    auto client = m_client;
    co_return co_await client->VerifyOtp(email, otp, QStringLiteral("email"));
}

QCoro::Task<Session> AuthService::RefreshSession(QString accessToken, QString refreshToken)
{
    auto client = m_client;
    co_return co_await client->SetSession(accessToken, refreshToken, false);
}

QCoro::Task<bool> AuthService::ResetPasswordForEmail(QString email)
{
    auto client = m_client;
    co_return co_await client->ResetPasswordForEmail(email);
}

QCoro::Task<User> AuthService::GetUser(QString accessToken)
{
    auto client = m_client;
    co_return co_await client->GetUser(accessToken);
}

QCoro::Task<QList<TransRouteModel>> AuthService::GetRouteList()
{
    auto client = m_client;
    co_return co_await client->From<TransRouteModel>().Get();
}

namespace {

QCoro::Task<void> fileReport(std::shared_ptr<BackendClient> client, UserExceptionModel report)
{
    try {
        co_await client->From<UserExceptionModel>().Insert(report, false);
    } catch (const std::exception &e) {
        // C++ exceptions carry no stack trace; the third line stays empty.
        Log::error(QStringLiteral("WriteToDB"));
        Log::error(describeException(e));
        Log::error(QString());
    }
}

} // namespace

void AuthService::WriteToDB(const std::exception &ex)
{
    try {
        UserExceptionModel report;
        report.message = describeException(ex);
        report.stack_trace = QString(); // no stack trace travels with a C++ exception
        report.created_at = QDateTime::currentDateTimeUtc();
        if (const auto user = m_client->CurrentUser()) {
            report.user_id = user->Id;
            report.user_name = user->Email;
        }
        report.app_version = QStringLiteral("Web");
        fireAndForget(fileReport(m_client, std::move(report)), QStringLiteral("WriteToDB"));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("WriteToDB"));
        Log::error(describeException(e));
        Log::error(QString());
    }
}

} // namespace Corvanti::SupabaseClient::Service::impl
