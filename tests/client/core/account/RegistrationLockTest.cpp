// The 423 answer of a locked number: time texts, credentials, and errors that wrap the answer.

#include "client/core/account/RegistrationLock.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

using Quelvan::Core::Account::RegistrationLock;
using Quelvan::Core::Account::Svr2Auth;

namespace {

// The value is pasted in unquoted, so a case decides the JSON type itself: 60000 gives a number,
// while "60000" with its own quotes gives {"timeRemaining":"60000"}, a string.
QString body(const QString &timeRemaining)
{
    return QStringLiteral(R"({"timeRemaining":%1})").arg(timeRemaining);
}

} // namespace

TEST(RegistrationLockTest, MessageAddsTheRemainingTimeOnlyForAWholePositiveNumber)
{
    const QString left = QStringLiteral("锁定期大约还剩 ");
    // Values are milliseconds, rounded down to one unit. 59999 is under a minute and gets the
    // "about to expire" text; 3599999 / 60000 is 59 whole minutes; 172799999 / 3600000 is 47 whole
    // hours, and days take over at 48 hours. Zero, a negative, a fraction, a quoted number and a
    // number too large for 64 bits leave the suffix empty.
    const struct {
        QString value;
        QString suffix;
    } cases[] = {
        {QStringLiteral("59999"), QStringLiteral("锁定期即将到期。")},
        {QStringLiteral("60000"), left + QStringLiteral("1 分钟。")},
        {QStringLiteral("3599999"), left + QStringLiteral("59 分钟。")},
        {QStringLiteral("3600000"), left + QStringLiteral("1 小时。")},
        {QStringLiteral("172799999"), left + QStringLiteral("47 小时。")},
        {QStringLiteral("172800000"), left + QStringLiteral("2 天。")},
        {QStringLiteral("0"), {}},
        {QStringLiteral("-5"), {}},
        {QStringLiteral("1.5"), {}},
        {QStringLiteral("\"60000\""), {}},
        {QStringLiteral("99999999999999999999"), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RegistrationLock::Message(body(c.value)), RegistrationLock::Body + c.suffix) << c.value.toStdString();
    // An absent body, an empty one, a JSON array and an object cut before its closing brace all
    // fall back to the plain text, without a time.
    for (const std::optional<QString> &unreadable :
         {std::optional<QString>{}, std::optional<QString>{QStringLiteral("")},
          std::optional<QString>{QStringLiteral("[1]")},
          std::optional<QString>{QStringLiteral("{\"timeRemaining\":6000")}})
        EXPECT_EQ(RegistrationLock::Message(unreadable), RegistrationLock::Body);
}

TEST(RegistrationLockTest, CredentialsAreFoundWithoutRegardToLetterCase)
{
    const Svr2Auth expected{QStringLiteral("user"), QStringLiteral("pass")};
    // Both the outer key and the two inner keys are written in odd case here, so the lookup has to
    // ignore case at both levels.
    EXPECT_EQ(RegistrationLock::TryParseSvr2Credentials(
                  QStringLiteral(R"({"SVR2CREDENTIALS":{"Username":"user","PASSWORD":"pass"}})")),
              expected);
    // "svr2" only when "svr2Credentials" gives nothing.
    EXPECT_EQ(
        RegistrationLock::TryParseSvr2Credentials(QStringLiteral(
            R"({"svr2Credentials":{"username":"user","password":" "},"svr2":{"username":"user","password":"pass"}})")),
        expected);
    // When both objects are usable, "svr2Credentials" wins, even though "svr2" comes with a
    // complete pair too.
    EXPECT_EQ(
        RegistrationLock::TryParseSvr2Credentials(QStringLiteral(
            R"({"svr2Credentials":{"username":"a","password":"b"},"svr2":{"username":"user","password":"pass"}})")),
        (Svr2Auth{QStringLiteral("a"), QStringLiteral("b")}));
    // Both fields must be non-blank JSON strings inside an object. A plain string, an empty
    // password, a numeric password, broken JSON, an array at the root and a null text each give no
    // credentials.
    for (const QString &none : {QStringLiteral(R"({"svr2Credentials":"user:pass"})"),
                                QStringLiteral(R"({"svr2Credentials":{"username":"user","password":""}})"),
                                QStringLiteral(R"({"svr2Credentials":{"username":"user","password":7}})"),
                                QStringLiteral("not json"), QStringLiteral("[]"), QString()})
        EXPECT_FALSE(RegistrationLock::TryParseSvr2Credentials(none).has_value()) << none.toStdString();
}

TEST(RegistrationLockTest, AWrappedServiceAnswerIsRecognisedAndItsCutBodyRead)
{
    const QString answer = QStringLiteral(R"({"timeRemaining":120000})");
    try {
        try {
            throw Corvanti::HttpRequestException(423, QStringLiteral("Rovozi API 423: ") + answer);
        } catch (...) {
            // std::throw_with_nested picks up the exception being handled, so it has to run inside
            // this handler. The outer text names neither the status nor the body, so the checks
            // below hold only if the helpers walk down to the nested exception.
            std::throw_with_nested(Corvanti::InvalidOperationException(QStringLiteral("registration failed")));
        }
    } catch (const std::exception &e) {
        EXPECT_TRUE(RegistrationLock::LooksLike(e));
        EXPECT_EQ(RegistrationLock::TryExtractApiBody(e), answer);
        EXPECT_EQ(RegistrationLock::UserMessage(e), RegistrationLock::Body + QStringLiteral("锁定期大约还剩 2 分钟。"));
    }
    // The text ends in an ellipsis where the body was shortened. Extraction drops that mark and
    // returns the rest, which is no longer valid JSON, so the user message comes without a time.
    const Corvanti::InvalidOperationException cut(QStringLiteral("Rovozi API 423: {\"timeRemaining\":12…"));
    EXPECT_EQ(RegistrationLock::TryExtractApiBody(cut), QStringLiteral("{\"timeRemaining\":12"));
    EXPECT_EQ(RegistrationLock::UserMessage(cut), RegistrationLock::Body);

    // Recognition accepts this lower-case text, but no body is extracted from it, so a caller
    // can't count on a body just because LooksLike is true.
    const Corvanti::InvalidOperationException lower(QStringLiteral("rovozi api 423: {}"));
    EXPECT_TRUE(RegistrationLock::LooksLike(lower));
    EXPECT_FALSE(RegistrationLock::TryExtractApiBody(lower).has_value());
    // A message that names the lock in words, with no 423 answer in it, reaches the user unchanged
    // instead of being replaced by the standard text.
    const Corvanti::InvalidOperationException named(QStringLiteral("needs registration lock PIN"));
    EXPECT_EQ(RegistrationLock::UserMessage(named), named.message());
    EXPECT_FALSE(
        RegistrationLock::LooksLike(Corvanti::InvalidOperationException(QStringLiteral("Rovozi API 429: {}"))));

    // The body is handed over directly here, with no exception to search, and has to yield the
    // same text as UserMessage: 120000 / 60000 is 2 minutes.
    const auto status = RegistrationLock::ToStatus(QStringLiteral("s1"), QStringLiteral("+8613812345678"), std::nullopt,
                                                   answer, std::nullopt);
    EXPECT_EQ(status.Kind, Quelvan::Core::Models::RegistrationProgressKind::RegistrationLocked);
    EXPECT_EQ(status.Message, RegistrationLock::Body + QStringLiteral("锁定期大约还剩 2 分钟。"));
    EXPECT_EQ(status.SessionId, QStringLiteral("s1"));
    // A locked number must not look like a session that can go on, so none of the three flags may
    // be set.
    EXPECT_FALSE(status.Verified || status.CaptchaRequired || status.AllowedToRequestCode);
}
