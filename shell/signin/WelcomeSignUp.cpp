// Sign-up with a one-time code, and the password reset.
#include "shell/signin/WelcomeVM.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "core/backend/Services.h"
#include "core/i18n/T.h"
#include "core/service/LocalServices.h"
#include "core/state/CurrentUserUtil.h"

#include <QDateTime>
#include <QRegularExpression>

namespace Corvanti::SignIn {

using Core::Models::AccessTokenModel;
using Core::Utils::CurrentUserUtil;
using SupabaseClient::Session;

namespace {

struct ErrorRow {
    const char *contains; // nullptr: any other message
    const char *shown;    // nullptr: nothing is shown
};

const QString InvalidFormat = QStringLiteral("Unable to validate email address: invalid format");

// Tested in order; the first row whose text the message holds decides.
QList<ErrorRow> rowsOf(WelcomeVM::Operation operation)
{
    using Op = WelcomeVM::Operation;
    switch (operation) {
    case Op::EmailSignUp:
        return {{"user_already_exists", nullptr},
                {"422", "密码应至少包含6个字符！"},
                {"400", "电子邮件地址未经授权，无法使用！"},
                {"Unable to validate email address: invalid format", "无法验证电子邮件地址：格式无效！"}};
    case Op::SignInWithOtp:
        return {{"422", "密码应至少包含6个字符！"},
                {"400", "电子邮件地址未经授权，无法使用！"},
                {"Unable to validate email address: invalid format", "无法验证电子邮件地址：格式无效！"}};
    case Op::EmailVerifyOTP:
        return {{"otp_expired", "验证码过期！"},
                {"422", "密码应至少包含6个字符！"},
                {"23503", "该邮箱已经注册过啦！"},
                {"400", "电子邮件地址未经授权，无法使用！"},
                {"Unable to validate email address: invalid format", "无法验证电子邮件地址：格式无效！"}};
    case Op::ResetPasswordForEmail:
        return {{"400", "电子邮件地址未经授权，无法使用！"},
                {"Unable to validate email address: invalid format", "无法验证电子邮件地址：格式无效！"}};
    }
    return {};
}

bool isEmailAddress(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::UseUnicodePropertiesOption);
    return form.match(text).hasMatch();
}

} // namespace

std::optional<QString> WelcomeVM::ErrorMessage(Operation operation, const QString &message)
{
    for (const ErrorRow &row : rowsOf(operation)) {
        if (message.contains(QString::fromUtf8(row.contains), Qt::CaseSensitive)) {
            if (!row.shown)
                return std::nullopt;
            return QString::fromUtf8(row.shown);
        }
    }
    // The reset shows nothing for any other failure; the others show the message itself.
    if (operation == Operation::ResetPasswordForEmail)
        return std::nullopt;
    return message;
}

bool WelcomeVM::SignInCheck()
{
    // Said in the interface language; the checks name their texts in Chinese.
    const auto fail = [this](const QString &text) {
        ShowMessage(Core::Utils::T::L(QStringLiteral("Login"), text));
        return false;
    };
    if (!IsCheckedAgree())
        return fail(QStringLiteral("请先勾选并同意"));
    // An empty field would only come back from the backend as a wrong name or password.
    if (UserName().trimmed().isEmpty())
        return fail(QStringLiteral("请输入邮箱账号！"));
    if (Password().isEmpty())
        return fail(QStringLiteral("请输入密码！"));
    return true;
}

bool WelcomeVM::EmailSignUpCheck()
{
    // Said in the interface language; the checks name their texts in Chinese.
    const auto fail = [this](const QString &text) {
        ShowMessage(Core::Utils::T::L(QStringLiteral("Login"), text));
        return false;
    };
    if (!ResIsCheckedAgree())
        return fail(QStringLiteral("请先勾选并同意"));
    if (ResUserName().isEmpty())
        return fail(QStringLiteral("请输入邮箱账号！"));
    if (!isEmailAddress(ResUserName()))
        return fail(QStringLiteral("请输入正确的邮箱！"));
    if (ResPassword().isEmpty())
        return fail(QStringLiteral("请输入密码！"));
    if (ResPassword().size() <= 5)
        return fail(QStringLiteral("密码应至少包含6个字符！"));
    if (ResPassword() != ResPassword2())
        return fail(QStringLiteral("两次输入的密码不一致！"));
    return true;
}

QCoro::Task<bool> WelcomeVM::EmailSignUp()
{
    auto auth = m_services.Auth;
    const QString email = ResUserName();
    const QString password = ResPassword();
    QString failure;
    try {
        co_await auth->EmailSignUp(email, password);
        co_return true;
    } catch (const std::exception &e) {
        failure = describeException(e);
    }
    if (const auto shown = ErrorMessage(Operation::EmailSignUp, failure))
        ShowMessage(*shown);
    co_return false;
}

QCoro::Task<bool> WelcomeVM::SignInWithOtp()
{
    auto auth = m_services.Auth;
    const QString email = ResUserName();
    QString failure;
    try {
        co_await auth->SignInWithOtp(email);
        co_return true;
    } catch (const std::exception &e) {
        failure = describeException(e);
    }
    if (const auto shown = ErrorMessage(Operation::SignInWithOtp, failure))
        ShowMessage(*shown);
    co_return false;
}

QCoro::Task<bool> WelcomeVM::EmailVerifyOTP()
{
    auto auth = m_services.Auth;
    auto profiles = m_services.UserProfiles;
    auto logins = m_services.AccessTokens;
    const QString email = ResUserName();
    const QString code = ResCode();
    const QString password = ResPassword();
    const bool remember = RememberPassword();
    const bool autoLogin = AutoLogin();
    QString failure;
    bool noSession = false;
    try {
        const Session session = co_await auth->EmailVerifyOTP(email, code);
        // Without a session there is nobody to sign in: going on would leave the program without
        // a current user.
        if (session.AccessToken.isEmpty() || session.user.Id.isEmpty() || session.user.Email.isEmpty())
            throw SupabaseClient::NoSessionException(200);

        SupabaseClient::Models::UserProfilesModel profile;
        profile.Id = session.user.Id;
        profile.fullName = session.user.Email;
        profile.userName = session.user.Email;
        profile.email = session.user.Email;
        profile.created_at = QDateTime::currentDateTimeUtc();
        co_await profiles->Insert(profile);

        AccessTokenModel record;
        record.LastUpdateTime = QDateTime::currentMSecsSinceEpoch();
        record.ID = session.user.Email;
        record.UserName = session.user.Email;
        // Kept only when the user asked for it, as the password sign-in does.
        record.Password = remember ? password : QString();
        record.RememberPassword = remember;
        record.AutoLogin = autoLogin;
        record.userId = session.user.Id;
        record.AccessToken = session.AccessToken;
        record.RefreshToken = session.RefreshToken;
        if (logins->GetAccessTokenModel(record.UserName)) {
            CurrentUserUtil::Instance().CurrentUser = record;
            logins->UpdateAccessToken(record);
        } else {
            logins->AddAccessToken(record);
            CurrentUserUtil::Instance().CurrentUser = record;
            appendRow(record);
        }
        co_return true;
    } catch (const SupabaseClient::NoSessionException &) {
        noSession = true;
    } catch (const std::exception &e) {
        failure = describeException(e);
    }
    if (noSession) {
        ShowMessage(QString::fromUtf8(NoSessionMessage));
    } else if (const auto shown = ErrorMessage(Operation::EmailVerifyOTP, failure)) {
        ShowMessage(*shown);
    }
    co_return false;
}

QCoro::Task<bool> WelcomeVM::ResetPasswordForEmail()
{
    const QString email = ForGetUserName();
    if (email.isEmpty()) {
        ShowMessage(Core::Utils::T::L(QStringLiteral("Login"), QStringLiteral("请输入邮箱账号！")));
        co_return false;
    }
    // The same address rule as the sign-up: a mail can go only to an address.
    if (!isEmailAddress(email)) {
        ShowMessage(Core::Utils::T::L(QStringLiteral("Login"), QStringLiteral("请输入正确的邮箱！")));
        co_return false;
    }
    auto auth = m_services.Auth;
    QString failure;
    try {
        const bool sent = co_await auth->ResetPasswordForEmail(email);
        co_return sent;
    } catch (const std::exception &e) {
        failure = describeException(e);
    }
    if (const auto shown = ErrorMessage(Operation::ResetPasswordForEmail, failure))
        ShowMessage(*shown);
    co_return false;
}

} // namespace Corvanti::SignIn
