// Sign-up with an e-mailed one-time code, and the password reset.
#include "tests/shell/signin/SignInTestSupport.h"

using namespace Corvanti;
using namespace Corvanti::Testing;
using Core::Utils::CurrentUserUtil;
using SignIn::WelcomeItemVM;
using SignIn::WelcomeVM;

namespace {

HttpResponse authError(int status, const char *code, const char *message)
{
    return HttpResponse::json(
        status,
        QByteArray::fromStdString(Json::Value{{"code", status}, {"error_code", code}, {"msg", message}}.dump()));
}

} // namespace

TEST_F(SignInTest, SignUpFormIsCheckedInOrderAndStopsAtTheFirstFailure)
{
    auto vm = makeVm();
    struct Case {
        bool agree;
        QString email, password, repeat;
        QString shown; // empty: the form passes
    };
    const QString ok = QStringLiteral("abcdef");
    const Case cases[] = {
        {false, QString(), QString(), QString(), QStringLiteral("请先勾选并同意")}, // everything fails: the first wins
        {false, QStringLiteral("a@b.cn"), ok, ok, QStringLiteral("请先勾选并同意")},
        {true, QString(), ok, ok, QStringLiteral("请输入邮箱账号！")},
        {true, QStringLiteral("a@b"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("请输入正确的邮箱！")},
        {true, QStringLiteral("a b@c.d"), ok, ok, QStringLiteral("请输入正确的邮箱！")},
        {true, QStringLiteral(" a@b.cn"), ok, ok, QStringLiteral("请输入正确的邮箱！")}, // not trimmed
        {true, QStringLiteral("a@b.cn"), QString(), QString(), QStringLiteral("请输入密码！")},
        {true, QStringLiteral("a@b.cn"), QStringLiteral("12345"), QStringLiteral("54321"),
         QStringLiteral("密码应至少包含6个字符！")},
        {true, QStringLiteral("a@b.cn"), QStringLiteral("abcdef"), QStringLiteral("abcdeF"),
         QStringLiteral("两次输入的密码不一致！")},
        {true, QStringLiteral("A@B.CN"), QStringLiteral("123456"), QStringLiteral("123456"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.email + " / " + c.password).toStdString());
        messages.clear();
        vm->setResIsCheckedAgree(c.agree);
        vm->setResUserName(c.email);
        vm->setResPassword(c.password);
        vm->setResPassword2(c.repeat);
        EXPECT_EQ(vm->EmailSignUpCheck(), c.shown.isEmpty());
        EXPECT_EQ(messages, c.shown.isEmpty() ? QStringList() : QStringList{c.shown});
    }
    EXPECT_EQ(backend.server().requestCount(), 0);
}

TEST_F(SignInTest, BackendErrorsTurnIntoTheirFixedMessages)
{
    auto vm = makeVm();
    vm->setResUserName(QStringLiteral("new@host.cn"));
    vm->setResPassword(QStringLiteral("abcdef"));
    vm->setResCode(QStringLiteral("123456"));
    vm->setForGetUserName(QStringLiteral("new@host.cn"));
    struct Case {
        const char *what;
        QByteArray path;
        HttpResponse answer;
        std::function<QCoro::Task<bool>()> call;
        QString shown; // empty: no message
    };
    const auto signUp = [&] { return vm->EmailSignUp(); };
    const auto sendCode = [&] { return vm->SignInWithOtp(); };
    const auto verify = [&] { return vm->EmailVerifyOTP(); };
    const auto reset = [&] { return vm->ResetPasswordForEmail(); };
    const QString unauthorised = QStringLiteral("电子邮件地址未经授权，无法使用！");
    const Case cases[] = {
        {"address taken", "/auth/v1/signup", authError(422, "user_already_exists", "User already registered"), signUp,
         QString()},
        {"400 and the format text: 400 wins", "/auth/v1/signup",
         authError(400, "validation_failed", "Unable to validate email address: invalid format"), signUp, unauthorised},
        {"weak password", "/auth/v1/signup", authError(422, "weak_password", "Password is too weak"), signUp,
         QStringLiteral("密码应至少包含6个字符！")},
        {"format text alone", "/auth/v1/signup",
         HttpResponse::json(500, R"({"msg":"Unable to validate email address: invalid format"})"), signUp,
         QStringLiteral("无法验证电子邮件地址：格式无效！")},
        {"unlisted sign-up error", "/auth/v1/signup", authError(429, "over_email_send_rate_limit", "too many mails"),
         signUp, QStringLiteral("HTTP 429: too many mails (over_email_send_rate_limit)")},
        {"code request refused", "/auth/v1/otp", authError(400, "validation_failed", "bad address"), sendCode,
         unauthorised},
        {"code expired", "/auth/v1/verify", authError(403, "otp_expired", "Token has expired or is invalid"), verify,
         QStringLiteral("验证码过期！")},
        {"reset refused with 400", "/auth/v1/recover", authError(400, "validation_failed", "bad address"), reset,
         unauthorised},
        {"unlisted reset error", "/auth/v1/recover", authError(500, "unexpected_failure", "mailer down"), reset,
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        backend.SetOverride([&c](const HttpRequest &r) -> std::optional<HttpResponse> {
            if (r.path == c.path)
                return c.answer;
            return std::nullopt;
        });
        messages.clear();
        EXPECT_FALSE(Testing::waitFor(c.call()));
        EXPECT_EQ(messages, c.shown.isEmpty() ? QStringList() : QStringList{c.shown});
    }
    EXPECT_TRUE(logins().GetAccessTokenModelList().isEmpty());
    EXPECT_TRUE(CurrentUserUtil::Instance().CurrentUser.UserName.isEmpty());

    // A reset without an address sends nothing.
    backend.server().clearRequests();
    vm->setForGetUserName(QString());
    messages.clear();
    EXPECT_FALSE(Testing::waitFor(vm->ResetPasswordForEmail()));
    EXPECT_EQ(messages, QStringList{QStringLiteral("请输入邮箱账号！")});
    EXPECT_EQ(backend.server().requestCount(), 0);
    // Nor with something that is no address.
    vm->setForGetUserName(QStringLiteral("notanemail"));
    messages.clear();
    EXPECT_FALSE(Testing::waitFor(vm->ResetPasswordForEmail()));
    EXPECT_EQ(messages, QStringList{QStringLiteral("请输入正确的邮箱！")});
    EXPECT_EQ(backend.server().requestCount(), 0);
}

TEST_F(SignInTest, AVerifiedCodeCreatesTheProfileAndTheSavedLogin)
{
    const QString email = QStringLiteral("new.user@host.cn");
    auto vm = makeVm();
    vm->setResUserName(email);
    vm->setResPassword(QStringLiteral("abcdef1"));
    vm->setRememberPassword(false);
    vm->setAutoLogin(false);

    ASSERT_TRUE(Testing::waitFor(vm->EmailSignUp()));
    ASSERT_TRUE(Testing::waitFor(vm->SignInWithOtp()));
    // A wrong code first: the user stays where they are.
    vm->setResCode(QStringLiteral("000000"));
    EXPECT_FALSE(Testing::waitFor(vm->EmailVerifyOTP()));
    EXPECT_EQ(messages, QStringList{QStringLiteral("验证码过期！")});
    messages.clear();
    vm->setResCode(backend.SentCode(email));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(Testing::waitFor(vm->EmailVerifyOTP())) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.isEmpty());

    const QString userId = backend.UserId(email);
    const auto profile = backend.Profile(userId);
    ASSERT_TRUE(profile);
    for (const char *column : {"email", "full_name", "user_name"})
        EXPECT_EQ((*profile)[column], email.toStdString()) << column;
    EXPECT_TRUE(profile->contains("created_at"));

    auto stored = logins().accessTokenModel(email);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->userId, userId);
    EXPECT_EQ(stored->Password, QString()); // not remembered, so not kept
    EXPECT_FALSE(stored->RememberPassword);
    EXPECT_GE(stored->LastUpdateTime, before);
    EXPECT_EQ(CurrentUserUtil::Instance().CurrentUser.AccessToken, stored->AccessToken);
    ASSERT_EQ(vm->UserNameList().size(), 1);
    EXPECT_EQ(qobject_cast<WelcomeItemVM *>(vm->UserNameList().first())->UserName(), email);

    // A second code for the same address, remembering the password: replaced, no second row.
    vm->setRememberPassword(true);
    ASSERT_TRUE(Testing::waitFor(vm->SignInWithOtp()));
    vm->setResCode(backend.SentCode(email));
    ASSERT_TRUE(Testing::waitFor(vm->EmailVerifyOTP()));
    EXPECT_EQ(vm->UserNameList().size(), 1);
    stored = logins().accessTokenModel(email);
    EXPECT_EQ(stored->Password, QStringLiteral("abcdef1"));
    EXPECT_EQ(logins().GetAccessTokenModelList().size(), 1);
}

TEST_F(SignInTest, AVerificationThatCannotSignInIsAFailure)
{
    const QString email = QStringLiteral("taken@host.cn");
    backend.AddAccount(email, kPassword);
    auto vm = makeVm();
    vm->setResUserName(email);
    vm->setResCode(QStringLiteral("123456"));
    struct Case {
        const char *what;
        std::function<std::optional<HttpResponse>(const HttpRequest &)> override;
        QString shown;
    };
    const Case cases[] = {
        {"no session in the answer",
         [](const HttpRequest &r) -> std::optional<HttpResponse> {
             if (r.path == "/auth/v1/verify")
                 return HttpResponse::json(200, R"({"id":"u-1","email":"taken@host.cn"})");
             return std::nullopt;
         },
         QString::fromUtf8(WelcomeVM::NoSessionMessage)},
        {"a session without its user",
         [](const HttpRequest &r) -> std::optional<HttpResponse> {
             if (r.path == "/auth/v1/verify")
                 return HttpResponse::json(200, R"({"access_token":"at","refresh_token":"rt","expires_in":3600})");
             return std::nullopt;
         },
         QString::fromUtf8(WelcomeVM::NoSessionMessage)},
        {"the profile row is refused",
         [this](const HttpRequest &r) -> std::optional<HttpResponse> {
             if (r.path == "/auth/v1/verify") {
                 const auto session = backend.IssueSession(QStringLiteral("taken@host.cn"));
                 return HttpResponse::json(200, QByteArray::fromStdString(Json::Value{
                                                    {"access_token", session.AccessToken.toStdString()},
                                                    {"refresh_token", session.RefreshToken.toStdString()},
                                                    {"expires_in", 3600},
                                                    {"user", {{"id", "unknown-user"}, {"email", "taken@host.cn"}}}}
                                                                              .dump()));
             }
             return std::nullopt;
         },
         QStringLiteral("该邮箱已经注册过啦！")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        backend.SetOverride(c.override);
        messages.clear();
        EXPECT_FALSE(Testing::waitFor(vm->EmailVerifyOTP()));
        EXPECT_EQ(messages, QStringList{c.shown});
        EXPECT_TRUE(logins().GetAccessTokenModelList().isEmpty());
        EXPECT_TRUE(CurrentUserUtil::Instance().CurrentUser.userId.isEmpty());
        EXPECT_TRUE(vm->UserNameList().isEmpty());
    }
}
